-- The cost that live utilisation adds to every change of an account.
--
-- The routines the triggers on tblLoans run are planned once per session:
-- their queries take arrays of keys, which a custom plan re-plans at every
-- call for no better plan; the generic plan is kept (plan_cache_mode).
--
-- A lender's utilisation figures are the database's own (kept by the
-- triggers): the application role may update every column of mtblLender
-- but those four, and its write check runs on writes of those columns
-- only, not on the triggers' writes of the figures.

alter function fnMandateContractUse(bigint[]) set plan_cache_mode = force_generic_plan;
alter function fnMandateRefreshContracts(bigint[]) set plan_cache_mode = force_generic_plan;
alter function fnMandateUseApply(tMandateUseDelta[]) set plan_cache_mode = force_generic_plan;
alter function trgLoansMandateUse() set plan_cache_mode = force_generic_plan;

-- As before; every lender or the given ones, on one plan kept for the session.
create or replace function fnMandateLenderUse(p_ids integer[])
returns table (idLender integer, fUtilized numeric, fPending numeric, fPartUtilized numeric, fPartPending numeric)
language plpgsql stable set plan_cache_mode = force_generic_plan as $$
#variable_conflict use_column
begin
    return query
    select l.idLender,
           coalesce(sum(case when s.idCurrency = l.idCurrency then s.fUtilized
                             else fnMandateConvert(s.fUtilized, s.idCurrency, l.idCurrency) end), 0),
           coalesce(sum(case when s.idCurrency = l.idCurrency then s.fPending
                             else fnMandateConvert(s.fPending, s.idCurrency, l.idCurrency) end), 0),
           coalesce(sum(case when s.idCurrency = l.idCurrency then s.fPartUtilized
                             else fnMandateConvert(s.fPartUtilized, s.idCurrency, l.idCurrency) end), 0),
           coalesce(sum(case when s.idCurrency = l.idCurrency then s.fPartPending
                             else fnMandateConvert(s.fPartPending, s.idCurrency, l.idCurrency) end), 0)
    from mtblLender l
    left join tblLenderUtilisation s on s.idLender = l.idLender
    -- no keys: every lender (the list is read only then)
    where l.idLender = any (coalesce(p_ids, array(select x.idLender from mtblLender x)))
    group by l.idLender;
end
$$;

update qv_app_tables
   set cUpdateColumns = (select string_agg(a.attname, ', ' order by a.attnum)
                           from pg_attribute a
                          where a.attrelid = 'mtbllender'::regclass and a.attnum > 0 and not a.attisdropped
                            and a.attname not in ('idlender', 'futilized', 'fpending', 'fpartutilized', 'fpartpending'))
 where cTable = 'mtbllender';

-- As before, with the write check limited to the columns the role may update.
create or replace function qvGrantApp() returns void
language plpgsql set client_min_messages = warning as $$
declare
    p record;
    t record;
    v_args text;
    v_names text;
    v_actor boolean;
begin
    revoke all on schema qv_app from public;
    grant usage on schema qv_app to quorvane_app;
    revoke execute on all procedures in schema public from public;
    revoke execute on all procedures in schema qv_app from public;
    revoke execute on all functions in schema qv_app from public;

    for p in select r.cName, r.cRights, r.bCustom, f.oid
               from qv_app_procedures r
               join pg_proc f on f.proname = lower(r.cName) and f.prokind = 'p'
               join pg_namespace n on n.oid = f.pronamespace and n.nspname = 'public' loop
        if not p.bCustom then
            v_args := pg_get_function_arguments(p.oid);
            select string_agg(quote_ident(a.name), ', ' order by a.ord),
                   coalesce(bool_or(a.name = 'iduser'), false)
              into v_names, v_actor
              from unnest((select f.proargnames from pg_proc f where f.oid = p.oid)) with ordinality a(name, ord);
            execute format(
                'create or replace procedure qv_app.%I(%s) language plpgsql security definer '
                'set search_path = public, pg_temp as $w$ begin perform public.qvGuard(%L, %L, %s); '
                'call public.%I(%s); end $w$',
                lower(p.cName), v_args, p.cRights, v_actor, case when v_actor then 'iduser' else 'null' end,
                lower(p.cName), coalesce(v_names, ''));
        end if;
        execute format('grant execute on procedure qv_app.%I to quorvane_app', lower(p.cName));
    end loop;
    grant execute on procedure public.qvRunAllOpenBegin, public.qvRunAllOpenBatch, public.qvRunAllOpenWhole,
                               public.sysspRecalcLoan_Interest_Release to quorvane_app;
    grant execute on procedure sp_AppVersion, sp_LoginAuth, sp_LoginCheckPassword, sp_LoginBind,
                               spSysUserSetPassword to quorvane_app;

    -- Triggers that the tables a screen writes fire, and that keep other
    -- tables (the mandates' utilisation) in step, run with the owner's rights.
    for p in select f.oid from pg_proc f join pg_namespace n on n.oid = f.pronamespace and n.nspname = 'public'
              where f.proname in ('trgcurrencyhistmandateuse', 'trglendercurrencyuse', 'trgmandatelinesuse',
                                  'trgmandatecontractuse', 'trgloansmandateuse') loop
        execute format('alter function %s security definer set search_path = public, pg_temp', p.oid::regprocedure);
    end loop;

    -- reads: every table but the secret ones; writes only as registered
    for t in select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
              where n.nspname = 'public' and c.relkind in ('r', 'v', 'p') loop
        execute format('revoke all on table %I from quorvane_app', t.relname);
        if not fnAppSecretTable(t.relname) then
            execute format('grant select on table %I to quorvane_app', t.relname);
        end if;
    end loop;

    for t in select r.*, c.relname from qv_app_tables r
               join pg_class c on c.relname = r.cTable
               join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public' loop
        if t.bInsert then
            execute format('grant insert on table %I to quorvane_app', t.relname);
        end if;
        if t.bUpdate then
            execute format('grant update %s on table %I to quorvane_app',
                           coalesce('(' || t.cUpdateColumns || ')', ''), t.relname);
        end if;
        if t.bDelete then
            execute format('grant delete on table %I to quorvane_app', t.relname);
        end if;
        execute format('drop trigger if exists qv_app_write on %I', t.relname);
        -- a table whose columns the role may update in part is checked on
        -- writes of those columns only: the others are the database's own
        execute format('create trigger qv_app_write before insert or delete or update%s on %I for each row '
                       'execute function public.trgAppWrite(%L, %L)',
                       coalesce(' of ' || t.cUpdateColumns, ''), t.relname, t.cRights, coalesce(t.cCheck, ''));
    end loop;
end
$$;
