-- Who is signed in, and with which rights, is established and checked here,
-- so that four eyes holds against someone who has the workstation's
-- settings file, a SQL client and a password of their own.
--
-- Roles. The owner (the role that runs the migrations; "quorvane") owns
-- every object. The program connects as the application role
-- "quorvane_app", which may:
--   * call the login routines (sp_AppVersion, sp_LoginAuth,
--     sp_LoginCheckPassword, sp_LoginBind) at any time;
--   * once its database session is bound to a user (sp_LoginBind), call the
--     guarded procedures of schema qv_app, read the tables, and write the
--     tables a screen writes, each as far as the bound user's rights allow
--     (a trigger on each such table checks them for every row written; not
--     row-level security, under which the server withholds the key and
--     value of a duplicate, which the program names to the user);
--   * nothing else: no procedure of schema public, no credential, no session
--     binding, no token.
-- Sessions of the owner (and of superusers) are trusted: they pass idUser as
-- before (migrations, the demo seed, the book generator, database tests).
--
-- The binding. sp_LoginCheckPassword checks the password on the
-- authentication connection and hands out a one-time token (its SHA-256
-- alone is kept, for two minutes); sp_LoginBind on the working connection
-- redeems it and binds that database session, keyed by backend pid and
-- backend start, to the user in tblSysSessions, which only these routines
-- write.
--
-- Passwords. The server keeps them in tblSysUserCredential as bcrypt hashes
-- (pgcrypto, cost 12), out of the application role's reach; tblSysUsers.
-- cUserPassword stays for the screens' "select *" and is always NULL. A
-- stored Argon2id hash or legacy scrambled value is accepted once, when the
-- client proves the typed password against it (the client alone can compute
-- those forms), and replaced by a bcrypt hash at that login.
--
-- The grants are made by qvGrantApp(), which scripts/dbsetup runs after
-- every migration run: a later migration that adds a procedure the program
-- calls adds a row to qv_app_procedures (and a table a screen writes, one
-- to qv_app_tables), and the next run wraps and grants it.

create extension if not exists pgcrypto;

-- The application role; created here when the migrating role may create
-- roles (the private and test servers), otherwise a DBA creates it first.
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'quorvane_app') then
        begin
            create role quorvane_app login;
        exception
            when duplicate_object or unique_violation then null;  -- created meanwhile by another run
            when insufficient_privilege then
                raise exception 'The role quorvane_app does not exist and % may not create it; a DBA creates it '
                                '(see README, "A shared PostgreSQL server")', current_user;
        end;
    end if;
    -- the owner sees the application role's sessions (fnSessionStart)
    if not pg_has_role(current_user, 'quorvane_app', 'usage') then
        begin
            execute format('grant quorvane_app to %I', current_user);
        exception when insufficient_privilege then
            raise exception 'Grant quorvane_app to % first (see README, "A shared PostgreSQL server")',
                current_user;
        end;
    end if;
end
$$;


-- ---------------------------------------------------------------------------
-- Credentials
-- ---------------------------------------------------------------------------

-- One password hash per user: bcrypt ("$2a$12$..."), or until its next
-- login an Argon2id hash or legacy scrambled value brought over from
-- tblSysUsers.cUserPassword.
create table tblSysUserCredential (
    idUser                  integer primary key references tblSysUsers (idUser) on delete cascade
                                deferrable initially deferred,
    cHash                   varchar(255) not null,
    dtChanged               timestamp(3) not null default localtimestamp
);

insert into tblSysUserCredential (idUser, cHash)
select u.idUser, u.cUserPassword from tblSysUsers u where coalesce(u.cUserPassword, '') <> '';
update tblSysUsers set cUserPassword = null where cUserPassword is not null;

-- A value written to tblSysUsers.cUserPassword (by the owner: a seed, a
-- script, a test) becomes the user's credential and the column stays NULL.
-- The application role cannot write the column at all.
create function trgSysUsersCredential() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    if coalesce(new.cUserPassword, '') <> '' then
        insert into tblSysUserCredential (idUser, cHash) values (new.idUser, new.cUserPassword)
        on conflict (idUser) do update set cHash = excluded.cHash, dtChanged = localtimestamp;
    end if;
    new.cUserPassword := null;
    return new;
end
$$;
create trigger trgSysUsersCredential before insert or update of cUserPassword on tblSysUsers
    for each row execute function trgSysUsersCredential();

-- The bcrypt hash of a password as the server stores it.
create function fnPasswordHash(p_cPassword text) returns varchar
language sql volatile as $$
    select crypt(p_cPassword, gen_salt('bf', 12))::varchar
$$;


-- ---------------------------------------------------------------------------
-- Sessions and tokens
-- ---------------------------------------------------------------------------

create table tblSysSessions (
    iPid                    integer not null,
    dtBackendStart          timestamptz not null,
    idUser                  integer not null references tblSysUsers (idUser) on delete cascade,
    dtBound                 timestamp(3) not null default localtimestamp,
    constraint pk_syssessions primary key (iPid, dtBackendStart)
);

create table tblSysLoginTokens (
    cTokenHash              bytea primary key,
    idUser                  integer not null references tblSysUsers (idUser) on delete cascade,
    dtExpires               timestamp(3) not null
);

-- This backend's start, which with its pid names the session for good. The
-- login routines run as the owner, who sees it only for sessions of roles
-- it is a member of: the owner is a member of quorvane_app (granted above,
-- or by the DBA).
create function fnSessionStart() returns timestamptz
language plpgsql stable as $$
declare
    v_start timestamptz;
begin
    select a.backend_start into v_start from pg_stat_get_activity(pg_backend_pid()) a;
    if v_start is null then
        raise exception 'The role % cannot see this session''s start; grant % to %',
            current_user, session_user, current_user using errcode = '42501';
    end if;
    return v_start;
end
$$;

-- Whether this database session passes idUser as it likes: one of the
-- owner's (the owner of tblSysUsers) or a superuser's.
create function fnSessionTrusted() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
    select coalesce((select r.rolsuper or r.oid = c.relowner
                       from pg_roles r, pg_class c
                      where r.rolname = session_user and c.oid = 'public.tblsysusers'::regclass), false)
$$;

-- The user bound to this database session; NULL while none is.
create function fnSessionUser() returns integer
language sql stable security definer set search_path = public, pg_temp as $$
    select s.idUser from tblSysSessions s
     where s.iPid = pg_backend_pid() and s.dtBackendStart = fnSessionStart()
$$;

-- Whether the session may act with one of the rights (names of tblSysUsers'
-- right columns separated by "|"; empty: no right needed): a trusted session
-- always; otherwise its bound user, while active, holding one of them.
create function fnSessionRight(p_cRights text) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
    v_user jsonb;
begin
    if fnSessionTrusted() then
        return true;
    end if;
    select to_jsonb(u) into v_user from tblSysUsers u where u.idUser = fnSessionUser() and u.bActive;
    if v_user is null then
        return false;
    end if;
    return coalesce(p_cRights, '') = ''
        or exists (select 1 from unnest(string_to_array(p_cRights, '|')) r(name)
                    where coalesce((v_user ->> lower(r.name))::boolean, false));
end
$$;

-- The check every guarded procedure makes first. Raises (SQLSTATE 42501)
-- when the session is not bound, when the acting user passed differs from
-- the bound one, or when the bound user lacks the rights.
create function qvGuard(p_cRights text, p_bActor boolean, p_idUser integer) returns void
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
    v_bound integer;
begin
    if fnSessionTrusted() then
        return;
    end if;
    v_bound := fnSessionUser();
    if v_bound is null then
        raise exception 'Not signed in: sign in through the program first' using errcode = '42501';
    end if;
    if p_bActor and p_idUser is distinct from v_bound then
        raise exception 'The acting user (%) is not the signed-in user', coalesce(p_idUser::text, 'none')
            using errcode = '42501';
    end if;
    if not fnSessionRight(p_cRights) then
        raise exception 'The signed-in user does not have the right for this (%)', replace(p_cRights, '|', ' or ')
            using errcode = '42501';
    end if;
end
$$;


-- ---------------------------------------------------------------------------
-- Login routines
-- ---------------------------------------------------------------------------

-- What the client needs to prove a password in a stored form only it can
-- compute, and nothing that would let anyone sign in: the Argon2id hash
-- without its hash part, the bcrypt prefix and salt, or "$legacy$".
create function fnPasswordSetting(p_cHash text) returns varchar
language sql immutable as $$
    select case
               when p_cHash like '$argon2id$%' then regexp_replace(p_cHash, '\$[^$]*$', '')
               when p_cHash like '$2_$%' then left(p_cHash, 29)
               when p_cHash ~ '^([0-9A-F]{2})+$' then '$legacy$'
               else ''
           end
$$;

drop procedure sp_LoginAuth(varchar, varchar, varchar, integer);

-- The user of that login name (matched without regard to case):
--   'User is Good'    with the user's key and, in cPassword, the setting of
--                     the stored password (fnPasswordSetting; empty when the
--                     user has none);
--   'User Not Active' for a user who may no longer sign in;
--   'User is Bad'     for a name that is unknown or empty.
-- The password is checked by sp_LoginCheckPassword.
create procedure sp_LoginAuth(cUserName varchar(100), inout Result varchar(20), inout cPassword varchar(255),
                              inout idUser integer)
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    u record;
begin
    Result := 'User is Bad';
    cPassword := '';
    idUser := 0;
    if coalesce(cUserName, '') = '' then
        return;
    end if;

    select s.idUser as id, s.bActive as active, c.cHash as hash into u
    from tblSysUsers s
    left join tblSysUserCredential c on c.idUser = s.idUser
    where upper(s.cUserLoginName) = upper(sp_LoginAuth.cUserName);
    if not found then
        return;
    end if;

    if not coalesce(u.active, false) then
        Result := 'User Not Active';
        return;
    end if;

    Result := 'User is Good';
    cPassword := coalesce(fnPasswordSetting(u.hash), '');
    idUser := u.id;
end
$$;

-- Checks the password of an active user and answers a one-time token for
-- sp_LoginBind (valid two minutes), or an empty token when the password is
-- wrong or the user may not sign in. A bcrypt hash is checked here;
-- an Argon2id hash or legacy value is matched against cProof, the typed
-- password in that form as the client computed it from sp_LoginAuth's
-- setting, and on a match replaced by the bcrypt hash of cPassword.
create procedure sp_LoginCheckPassword(cUserName varchar(100), cPassword text, cProof text,
                                       inout cToken varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    u record;
    v_ok boolean := false;
    v_token text;
begin
    cToken := '';
    if coalesce(cUserName, '') = '' or coalesce(cPassword, '') = '' then
        return;
    end if;
    select s.idUser as id, c.cHash as hash into u
    from tblSysUsers s
    join tblSysUserCredential c on c.idUser = s.idUser
    where upper(s.cUserLoginName) = upper(sp_LoginCheckPassword.cUserName) and s.bActive
    for update of c;
    if not found then
        return;
    end if;

    if u.hash like '$2_$%' then
        v_ok := crypt(cPassword, u.hash) = u.hash;
    elsif fnPasswordSetting(u.hash) <> '' then
        v_ok := coalesce(cProof, '') <> '' and cProof = u.hash;
        if v_ok then
            update tblSysUserCredential c set cHash = fnPasswordHash(cPassword), dtChanged = localtimestamp
             where c.idUser = u.id;
        end if;
    end if;
    if not v_ok then
        return;
    end if;

    delete from tblSysLoginTokens t where t.dtExpires < localtimestamp;
    v_token := encode(gen_random_bytes(32), 'hex');
    insert into tblSysLoginTokens (cTokenHash, idUser, dtExpires)
    values (digest(v_token, 'sha256'), u.id, localtimestamp + interval '2 minutes');
    cToken := v_token;
end
$$;

-- Redeems a token of sp_LoginCheckPassword and binds this database session
-- to its user; answers the user's key, or 0 with the reason.
create procedure sp_LoginBind(cToken varchar(100), inout idUser integer, inout Out_ErrorMessage varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_user integer;
begin
    idUser := 0;
    Out_ErrorMessage := '';
    delete from tblSysLoginTokens t
     where t.cTokenHash = digest(coalesce(cToken, ''), 'sha256') and t.dtExpires >= localtimestamp
    returning t.idUser into v_user;
    if v_user is null then
        Out_ErrorMessage := 'The sign-in is not valid or has expired.';
        return;
    end if;
    -- bindings of sessions that are gone
    delete from tblSysSessions s where not exists (select 1 from pg_stat_activity a where a.pid = s.iPid);
    insert into tblSysSessions (iPid, dtBackendStart, idUser)
    values (pg_backend_pid(), fnSessionStart(), v_user)
    on conflict (iPid, dtBackendStart) do update set idUser = excluded.idUser, dtBound = localtimestamp;
    idUser := v_user;
end
$$;

-- Sets a user's password: one's own, or anyone's with the users right
-- (b_SysGeneralSettings). Answers why not, empty when set.
create procedure spSysUserSetPassword(idUser integer, cPassword text, inout Out_ErrorMessage varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    idTarget constant integer := idUser;
begin
    Out_ErrorMessage := '';
    if not fnSessionTrusted() then
        if fnSessionUser() is null then
            raise exception 'Not signed in: sign in through the program first' using errcode = '42501';
        end if;
        if idTarget is distinct from fnSessionUser() and not fnSessionRight('b_SysGeneralSettings') then
            raise exception 'Only a user with the users right may set another user''s password'
                using errcode = '42501';
        end if;
    end if;
    if coalesce(cPassword, '') = '' then
        Out_ErrorMessage := 'The password may not be empty.';
        return;
    end if;
    if not exists (select 1 from tblSysUsers u where u.idUser = idTarget) then
        Out_ErrorMessage := 'The user was not found.';
        return;
    end if;
    insert into tblSysUserCredential (idUser, cHash) values (idTarget, fnPasswordHash(cPassword))
    on conflict on constraint tblsysusercredential_pkey
    do update set cHash = excluded.cHash, dtChanged = localtimestamp;
    update tblSysUsers u set dPasswLastUpdate = localtimestamp where u.idUser = idTarget;
end
$$;

-- The client verified passwords itself and sent the hash to store; the
-- server checks them now (sp_LoginCheckPassword).
drop procedure sp_LoginUpgradePassword(integer, varchar, varchar, varchar);


-- ---------------------------------------------------------------------------
-- What the application role may call and write
-- ---------------------------------------------------------------------------

create schema qv_app;

-- Procedures of schema public the program calls, with the rights one of
-- which the bound user must hold (names separated by "|"; empty: any bound
-- user). qvGrantApp() puts a guarded procedure of the same name and
-- parameters into schema qv_app for each that exists; an idUser parameter
-- must be the bound user. bCustom: its guarded form is written by hand.
create table qv_app_procedures (
    cName                   varchar(63) primary key,
    cRights                 varchar(200) not null default '',
    bCustom                 boolean not null default false
);
insert into qv_app_procedures (cName, cRights, bCustom) values
    ('spNewBorrowerAccountNum', 'b_MasBorrowers|b_MasLenders', false),
    ('spNewMandateContNumber', 'b_MasMandates', false),
    ('spNewMandateContTraceNumber', 'b_MasMandates', false),
    ('spNewLoanAccountNumber', 'b_TrnAccessAccounts|b_TrnManageAccounts', false),
    ('spNewLoanTraceNumber', 'b_TrnAccessAccounts|b_TrnManageAccounts', false),
    ('spNewDepositAccountNumber', 'b_TrnAccessAccounts|b_TrnManageAccounts', false),
    ('spAddEditBorrowerParent', 'b_MasBorrowers', false),
    ('spMandateContractApproveTrace', 'b_MasMandates', false),
    ('spMandateContractDeclineTrace', 'b_MasMandates', false),
    ('spMandateContractAddEditTrace', 'b_MasMandates', false),
    ('sysspCreateDailyExchangeRates', 'b_SetGeneralSettings', false),
    ('sysspRecalcLoan_Interest_AllOpen', 'b_TrnManageAccounts', true),
    ('sysspRecalcLoan_Interest_Release', 'b_TrnManageAccounts', false),
    ('sysspRecalcCollat_Totals_AllOpen', 'b_TrnManageAccounts', false),
    ('spRecalcLoan_Interest_FromBegining', 'b_TrnManageAccounts', false),
    ('spLoanAccount_IssueNew', 'b_TrnManageAccounts', false),
    ('spLoanAccount_IssueAction', 'b_TrnManageAccounts', false),
    ('spLoanTransaction_Issue', 'b_TrnManageAccounts', false),
    ('spLoanTransaction_Action', 'b_TrnManageAccounts', false);

-- Tables a screen writes through its dataset, the rights one of which the
-- bound user must hold to write them, what may be done, and for updates the
-- columns that may be set (NULL: all). cCheck is an extra condition on the
-- row written: 'own-login' (its idUser is the bound user), 'new-trace' (its
-- contract trace is still New).
create table qv_app_tables (
    cTable                  varchar(63) primary key,
    cRights                 varchar(200) not null,
    bInsert                 boolean not null default true,
    bUpdate                 boolean not null default true,
    bDelete                 boolean not null default false,
    cUpdateColumns          varchar(1000),
    cCheck                  varchar(1000)
);
insert into qv_app_tables (cTable, cRights, bInsert, bUpdate, bDelete, cUpdateColumns, cCheck) values
    ('tbllupmarketsegment', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tbllupsectorcode', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tbllupadministrator', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tbllupmarketer', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tbllupborrowertype', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tbllupexcomember', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tbllupcountry', 'b_SetBorrowerLookups', true, true, true, null, null),
    ('tblsyscurrency', 'b_SysGeneralSettings', true, true, true, null, null),
    ('tblsyscurrencyhist', 'b_SetGeneralSettings', true, true, true, null, null),
    ('tblsysdefaults', 'b_SysSystemSettings', true, true, true, null, null),
    ('tblsystrntypes', 'b_SysSystemSettings', true, true, true, null, null),
    ('mtblproduct', 'b_SysSystemSettings', true, true, true, null, null),
    ('mtblborrower', 'b_MasBorrowers', true, true, false, null, null),
    ('mtbllender', 'b_MasLenders', true, true, false, null, null),
    ('tblsysusers', 'b_SysGeneralSettings', true, true, false,
     'cUserLoginName, cUserFullName, cEmailAddress, bActive, bPasswExpires, b_SysSystemSettings, '
     'b_SysGeneralSettings, b_SetBorrowerLookups, b_SetGeneralSettings, b_MasBorrowers, b_MasLenders, '
     'b_MasMandates, b_TrnAccessAccounts, b_TrnManageAccounts', null),
    -- the login history: one's own logins, written once
    ('tblsysloginhist', '', true, false, false, null, 'own-login'),
    -- a contract trace's three lists, written by the editor after its
    -- procedure submitted the trace, while the trace is still New
    ('tblmandate_trace_products', 'b_MasMandates', true, true, true, null, 'new-trace'),
    ('tblmandate_trace_participants', 'b_MasMandates', true, true, true, null, 'new-trace'),
    ('tblmandate_trace_limits', 'b_MasMandates', true, true, true, null, 'new-trace');

-- Refuses (SQLSTATE 42501) a row that a session which is not trusted writes
-- itself (not through a procedure running with the owner's rights) without
-- the rights (TG_ARGV[0]) or against the table's condition (TG_ARGV[1], see
-- qv_app_tables.cCheck). Runs with the writer's rights, so that it knows who
-- writes.
create function trgAppWrite() returns trigger
language plpgsql set search_path = public, pg_temp as $$
declare
    v_rows jsonb[];
    v_row jsonb;
begin
    if not fnSessionTrusted()
       and not exists (select 1 from pg_roles r join pg_class c on c.oid = tg_relid
                        where r.rolname = current_user and (r.rolsuper or r.oid = c.relowner)) then
        if not fnSessionRight(tg_argv[0]) then
            raise exception 'The signed-in user does not have the right to change %', tg_table_name
                using errcode = '42501';
        end if;
        v_rows := array_remove(array[case when tg_op <> 'INSERT' then to_jsonb(old) end,
                                     case when tg_op <> 'DELETE' then to_jsonb(new) end], null);
        foreach v_row in array v_rows loop
            if tg_argv[1] = 'own-login' and (v_row ->> 'iduser')::integer is distinct from fnSessionUser() then
                raise exception 'Only one''s own login is recorded' using errcode = '42501';
            end if;
            if tg_argv[1] = 'new-trace' and not exists (
                   select 1 from tblMandate_Trace_Contract t
                    where t.idMandateTraceContract = (v_row ->> 'idmandatetracecontract')::bigint
                      and t.iActionStatus = 0) then
                raise exception 'The lists of a trace change only while the trace is New' using errcode = '42501';
            end if;
        end loop;
    end if;
    if tg_op = 'DELETE' then
        return old;
    end if;
    return new;
end
$$;

-- Tables the application role never reads.
create function fnAppSecretTable(p_cTable text) returns boolean
language sql immutable as $$
    select lower(p_cTable) in ('tblsysusercredential', 'tblsyssessions', 'tblsyslogintokens')
$$;

-- The start-of-day run commits after every batch, which a procedure running
-- with its owner's rights may not; so its guarded form runs with the
-- caller's rights and takes each step through one that runs with the
-- owner's. The steps follow public.sysspRecalcLoan_Interest_AllOpen.
create procedure qvRunAllOpenBegin(toDate timestamp, inout Out_ErrorMessage varchar(100), inout p_asAt timestamp,
                                   inout p_ids bigint[], inout p_flagged boolean[], inout p_asAts timestamp[])
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    perform qvGuard('b_TrnManageAccounts', false, null);
    Out_ErrorMessage := coalesce(fnLimitDate('Run Date', toDate), '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    p_asAt := coalesce(toDate, localtimestamp)::date;
    call sysspRecalcLoan_Interest_Release();
    if not pg_try_advisory_lock(727274, 4102) then
        Out_ErrorMessage := 'A start-of-day run is already under way';
        return;
    end if;
    select coalesce(array_agg(l.idLoan order by l.idLoan), '{}'),
           coalesce(array_agg(l.bMustRecalc order by l.idLoan), '{}'),
           coalesce(array_agg(l.dFigures_AsAt order by l.idLoan), '{}')
      into p_ids, p_flagged, p_asAts
      from tblLoans l where l.iStatus = 2;
    update tblLoans l set bMustRecalc = true
     where l.idLoan = any (p_ids) and l.iStatus = 2 and not l.bMustRecalc
       and l.dFigures_AsAt is distinct from p_asAt;
end
$$;

create procedure qvRunAllOpenBatch(p_idLoans bigint[], p_flagged boolean[], p_asAts timestamp[], p_asAt timestamp)
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    perform qvGuard('b_TrnManageAccounts', false, null);
    if fnLedgerRunLockHeld() = 0 then
        raise exception 'No start-of-day run of this session is under way' using errcode = '42501';
    end if;
    call spLedgerRunBatch(p_idLoans, p_flagged, p_asAts, p_asAt);
end
$$;

create procedure qvRunAllOpenWhole(toDate timestamp, inout Out_ErrorMessage varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    perform qvGuard('b_TrnManageAccounts', false, null);
    call sysspRecalcLoan_Interest_AllOpen(toDate, true, Out_ErrorMessage);
end
$$;

create procedure qv_app.sysspRecalcLoan_Interest_AllOpen(toDate timestamp, bOneTransaction boolean default null,
                                                         inout Out_ErrorMessage varchar(100) default '')
language plpgsql as $$
declare
    c_batch constant integer := 250;
    v_asAt timestamp;
    v_ids bigint[];
    v_flagged boolean[];
    v_asAts timestamp[];
    v_from integer := 1;
begin
    Out_ErrorMessage := '';
    if coalesce(bOneTransaction, false) then
        call public.qvRunAllOpenWhole(toDate, Out_ErrorMessage);
        return;
    end if;
    call public.qvRunAllOpenBegin(toDate, Out_ErrorMessage, v_asAt, v_ids, v_flagged, v_asAts);
    if Out_ErrorMessage <> '' then
        return;
    end if;
    commit;
    while v_from <= cardinality(v_ids) loop
        call public.qvRunAllOpenBatch(v_ids[v_from:v_from + c_batch - 1], v_flagged[v_from:v_from + c_batch - 1],
                                      v_asAts[v_from:v_from + c_batch - 1], v_asAt);
        commit;
        v_from := v_from + c_batch;
    end loop;
    call public.sysspRecalcLoan_Interest_Release();
end
$$;

-- Brings the application role's rights in line with the registries above:
-- guarded procedures, EXECUTE, table privileges and the write triggers.
-- Idempotent; scripts/dbsetup runs it after every migration run.
create function qvGrantApp() returns void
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
        execute format('create trigger qv_app_write before insert or update or delete on %I for each row '
                       'execute function public.trgAppWrite(%L, %L)', t.relname, t.cRights, coalesce(t.cCheck, ''));
    end loop;
end
$$;

select qvGrantApp();
