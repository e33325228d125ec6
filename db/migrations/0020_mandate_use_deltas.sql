-- A change of accounts moves the figures of the contracts they draw on by
-- what the accounts add or take away, instead of summing every account of
-- each contract again.
--
-- The sums are linear: the header and every line of a contract hold the sum
-- of what their matching accounts add, so an account that changes moves each
-- of them by its new figures less its old ones (tMandateUseDelta carries
-- both, the old with their sign turned), and the amounts are exact numerics.
-- The matching is the one fnMandateContractUse sums by: the header takes
-- every account the contract draws on; a product line the accounts of its
-- product; a participant line of type 1 every account, of type 2 or 3 the
-- accounts whose participant is the line's party; a limit line both rules.
--
-- A line in another currency than its contract's shows its sum converted,
-- and converting each change and adding up would round differently from
-- converting the sum: a contract with such a line is figured again from its
-- accounts as before (fnMandateRefreshContracts). So is everything the
-- other events touch (new lines, new parties, a new rate), and
-- sysspRecalcMandate_Utilisation still figures everything from scratch and
-- must find nothing to change.
--
-- Locks are those of before: the borrowers' use locks, then the contract
-- rows in key order (held before any figure of theirs moves, so each
-- addition starts from the last committed figures), then the lender rows.

create or replace function fnMandateUseApply(p_d tMandateUseDelta[]) returns void
language plpgsql volatile as $$
declare
    v_contracts bigint[];
    v_whole bigint[];
    v_moved integer;
    v_lenders integer[];
begin
    if coalesce(cardinality(p_d), 0) = 0 then
        return;
    end if;
    perform pg_advisory_xact_lock_shared(727275, b.id)
    from (select distinct d.idBorrower as id from unnest(p_d) d order by 1) b;

    -- the contracts the accounts draw on, locked in key order
    select coalesce(array_agg(s.id order by s.id), '{}') into v_contracts
    from (select mc.idMandateContract as id
          from tblMandateContract mc
          where (mc.idBorrower, mc.idLender, mc.idCurrency) in
                (select d.idBorrower, d.idLender, d.idCurrency from unnest(p_d) d)
          order by mc.idMandateContract
          for no key update) s;

    -- those with a line in another currency are figured again from their accounts
    select coalesce(array_agg(mc.idMandateContract), '{}') into v_whole
    from tblMandateContract mc
    where mc.idMandateContract = any (v_contracts)
      and (exists (select 1 from tblMandateParticipants x
                   where x.idMandateContract = mc.idMandateContract and x.idCurrency <> mc.idCurrency)
           or exists (select 1 from tblMandateLimits x
                      where x.idMandateContract = mc.idMandateContract and x.idCurrency <> mc.idCurrency));
    perform fnMandateRefreshContracts(v_whole);

    -- the others move by what the accounts add or take away
    with d as materialized (
        select mc.idMandateContract, d.idProduct, d.idParticipant, d.fUtilized as u, d.fPending as p
        from unnest(p_d) d
        join tblMandateContract mc
          on mc.idBorrower = d.idBorrower and mc.idLender = d.idLender and mc.idCurrency = d.idCurrency
        where mc.idMandateContract = any (v_contracts)
          and not mc.idMandateContract = any (v_whole)
          and (d.fUtilized <> 0 or d.fPending <> 0)
    ),
    uc as (
        update tblMandateContract x
           set fUtilized = coalesce(x.fUtilized, 0) + s.u, fPending = coalesce(x.fPending, 0) + s.p
          from (select d.idMandateContract as id, sum(d.u) as u, sum(d.p) as p from d group by 1) s
         where x.idMandateContract = s.id and (s.u <> 0 or s.p <> 0)
        returning 1),
    up as (
        update tblMandateProducts x
           set fUtilized = coalesce(x.fUtilized, 0) + s.u, fPending = coalesce(x.fPending, 0) + s.p
          from (select l.idMandateProduct as id, sum(d.u) as u, sum(d.p) as p
                from d join tblMandateProducts l
                  on l.idMandateContract = d.idMandateContract and l.idProduct = d.idProduct
                group by 1) s
         where x.idMandateProduct = s.id and (s.u <> 0 or s.p <> 0)
        returning 1),
    ua as (
        update tblMandateParticipants x
           set fUtilized = coalesce(x.fUtilized, 0) + s.u, fPending = coalesce(x.fPending, 0) + s.p
          from (select l.idMandateParticipant as id, sum(d.u) as u, sum(d.p) as p
                from d join tblMandateParticipants l
                  on l.idMandateContract = d.idMandateContract
                 and (l.iType = 1 or d.idParticipant = l.idLender_Participant)
                group by 1) s
         where x.idMandateParticipant = s.id and (s.u <> 0 or s.p <> 0)
        returning 1),
    ul as (
        update tblMandateLimits x
           set fUtilized = coalesce(x.fUtilized, 0) + s.u, fPending = coalesce(x.fPending, 0) + s.p
          from (select l.idMandateLimits as id, sum(d.u) as u, sum(d.p) as p
                from d join tblMandateLimits l
                  on l.idMandateContract = d.idMandateContract and l.idProduct = d.idProduct
                 and (l.iType = 1 or d.idParticipant = l.idLender_Participant)
                group by 1) s
         where x.idMandateLimits = s.id and (s.u <> 0 or s.p <> 0)
        returning 1)
    select (select count(*) from uc) + (select count(*) from up) + (select count(*) from ua)
           + (select count(*) from ul)
      into v_moved;

    -- lender rows first (key order), then their sums, then their figures
    select coalesce(array_agg(s.id order by s.id), '{}') into v_lenders
    from (select l.idLender as id
          from mtblLender l
          where l.idLender in (select d.idLender from unnest(p_d) d
                               union
                               select d.idParticipant from unnest(p_d) d where d.idParticipant <> d.idLender)
          order by l.idLender
          for no key update) s;

    insert into tblLenderUtilisation as t (idLender, idCurrency, fUtilized, fPending, fPartUtilized, fPartPending)
    select g.idLender, g.idCurrency, sum(g.u), sum(g.p), sum(g.pu), sum(g.pp)
    from (
        select d.idLender, d.idCurrency, d.fUtilized as u, d.fPending as p, 0::numeric as pu, 0::numeric as pp
        from unnest(p_d) d
        union all
        select d.idParticipant, d.idCurrency, 0, 0, d.fUtilized, d.fPending
        from unnest(p_d) d
        where d.idParticipant <> d.idLender
    ) g
    group by g.idLender, g.idCurrency
    having sum(g.u) <> 0 or sum(g.p) <> 0 or sum(g.pu) <> 0 or sum(g.pp) <> 0
    order by g.idLender, g.idCurrency
    on conflict (idLender, idCurrency) do update
       set fUtilized = t.fUtilized + excluded.fUtilized,
           fPending = t.fPending + excluded.fPending,
           fPartUtilized = t.fPartUtilized + excluded.fPartUtilized,
           fPartPending = t.fPartPending + excluded.fPartPending;

    update mtblLender l
       set fUtilized = f.fUtilized, fPending = f.fPending,
           fPartUtilized = f.fPartUtilized, fPartPending = f.fPartPending
      from fnMandateLenderUse(v_lenders) f
     where l.idLender = f.idLender
       and (l.fUtilized, l.fPending, l.fPartUtilized, l.fPartPending)
           is distinct from (f.fUtilized, f.fPending, f.fPartUtilized, f.fPartPending);
end
$$;

alter function fnMandateUseApply(tMandateUseDelta[]) set plan_cache_mode = force_generic_plan;
