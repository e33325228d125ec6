-- Mandate contracts: the submission of a trace, and the live utilisation of
-- contracts, their lines and the lenders.
--
-- Submitting. spMandateContractAddEditTrace creates a new contract with its
-- first trace (iAction 0), a further trace from the contract (1), or a
-- further trace from a trace that is still new (2; that trace becomes 3
-- "Cancelled (Edited)"). Contract and trace numbers come from their series.
-- The editor writes the trace's three lists itself, in the same transaction.
-- A contract that was never approved holds its parties, currency, numbers and
-- review date as submitted, cStatus 'New', no limit and bActive false: the
-- contract row is the approved state, and nothing of it is approved yet.
--
-- Utilisation. An account draws on a contract when it is a loan
-- (LoanDeposit 1) that is new or open (iStatus 1 or 2) of the contract's
-- borrower, with the contract's lender as its lender and in the contract's
-- currency. Each such account adds
--     fUtilized: the approved balance it owes, greatest(-fCurrentBalance, 0)
--     fPending:  its pending debits not yet approved, fPendingDebits
-- to the contract's header, and to the lines it matches:
--     products:          the line's idProduct is the account's;
--     participants:      a Total line (type 1) takes every account, a Lend or
--                        Part line (2, 3) the accounts whose idParticipant is
--                        the line's idLender_Participant;
--     limits:            as participants, and the product as products.
-- A line in another currency than the contract's shows the sum converted to
-- its own currency. A lender's fUtilized / fPending sum the accounts (any
-- contract or none) whose idLender it is; fPartUtilized / fPartPending those
-- whose idParticipant it is while another lender lends. A lender's figures
-- are in its own currency.
-- Conversion: at the last rate of the day (fnsysGetLastExchRateConversion
-- as at localtimestamp), amount * fRateFrom / fRateTo rounded to 4 decimals,
-- a lender's sum per account currency first; a currency without a rate that
-- day is left out until it has one.
--
-- Upkeep. Every change of tblLoans (any procedure: capture, decisions,
-- issue, capitalisation, close, refinance, the start-of-day run) moves the
-- figures in the same transaction, by statement triggers: the contracts the
-- changed accounts draw on are locked and figured again from their accounts;
-- a lender's sums per currency (tblLenderUtilisation) move by the change and
-- its figures are converted again. New contract lines (a trace approval),
-- a contract whose parties change, a new exchange rate and a lender's new
-- currency figure again what they touch.
-- Locks, in this order: the borrower's use lock (shared by account changes,
-- exclusive while a contract's parties change), the contract rows, the lender
-- rows. A contract is figured only after its row lock is held, so the last
-- transaction to commit has seen every committed account.
-- sysspRecalcMandate_Utilisation figures everything from scratch and counts
-- the rows it had to change; the start-of-day run calls it last and expects 0.


-- ---------------------------------------------------------------------------
-- Submitting a trace
-- ---------------------------------------------------------------------------

-- The largest limit a numeric(19,4) column holds (15 digits before the point).
create function fnMandateLimitMax() returns numeric
language sql immutable as $$ select 999999999999999.9999::numeric $$;

create procedure spMandateContractAddEditTrace(
    iAction integer, idMandateContract bigint, idMandateTraceContract bigint, idUser integer,
    idBorrower integer, idLender integer, idCurrency integer,
    cInhouseMandateNo varchar(50), cLenderMandateNo varchar(50), cLenderContractNo varchar(50),
    bActive boolean, dReviewDate timestamp, fLimit numeric(19,4), cNote varchar(100),
    cAttachmentPath varchar(250),
    inout Out_idMandateContract bigint, inout Out_idMandateTraceContract bigint,
    inout Out_ErrorMessage varchar(100))
language plpgsql as $$
declare
    v_action constant integer := iAction;
    v_idContract bigint := coalesce(idMandateContract, 0);
    v_idFromTrace bigint := coalesce(idMandateTraceContract, 0);
    v_user constant integer := idUser;
    v_limit constant numeric := fLimit;
    v_now constant timestamp(3) := localtimestamp;
    v_borrower integer := idBorrower;
    v_lender integer := idLender;
    v_currency integer := idCurrency;
    v_effective timestamp(3);
    v_status integer;
    v_idTrace bigint;
    c record;
begin
    Out_idMandateContract := 0;
    Out_idMandateTraceContract := 0;
    Out_ErrorMessage := '';

    if v_action is null or v_action not in (0, 1, 2) then
        Out_ErrorMessage := format('Unknown action %s: 0 new contract, 1 edit contract, 2 edit trace.',
                                   coalesce(v_action::text, 'NULL'));
        return;
    end if;
    if v_user is null or not exists (select 1 from tblSysUsers u where u.idUser = v_user) then
        Out_ErrorMessage := 'The submitting user is not known.';
        return;
    end if;
    if v_limit is null then
        Out_ErrorMessage := 'You must enter a Limit';
        return;
    end if;
    if v_limit < 0 then
        Out_ErrorMessage := format('The Limit cannot be negative (%s).', v_limit);
        return;
    end if;
    if v_limit > fnMandateLimitMax() then
        Out_ErrorMessage := format('The Limit %s is larger than the largest the system keeps.', v_limit);
        return;
    end if;
    if v_limit <> round(v_limit, 4) then
        Out_ErrorMessage := format('The Limit %s has more than 4 decimals.', v_limit);
        return;
    end if;

    if v_action in (1, 2) then
        select mc.idBorrower, mc.idLender, mc.idCurrency, mc.idLastUpdatedTrace into c
        from tblMandateContract mc
        where mc.idMandateContract = v_idContract
        for no key update;
        if not found then
            Out_ErrorMessage := 'The Mandate Contract was not found.';
            return;
        end if;
        v_borrower := coalesce(v_borrower, c.idBorrower);
        v_lender := coalesce(v_lender, c.idLender);
        v_currency := coalesce(v_currency, c.idCurrency);
    end if;

    if v_borrower is null or not exists (select 1 from mtblBorrower b where b.idBorrower = v_borrower) then
        Out_ErrorMessage := 'You must select a Borrower';
        return;
    end if;
    if v_lender is null or not exists (select 1 from mtblLender l where l.idLender = v_lender) then
        Out_ErrorMessage := 'You must select a Lender';
        return;
    end if;
    if v_currency is null or not exists (select 1 from tblSysCurrency x where x.idCurrency = v_currency) then
        Out_ErrorMessage := 'You must select a Currency';
        return;
    end if;

    if v_action = 2 then
        select mt.iActionStatus, mt.dEffectiveDate into v_status, v_effective
        from tblMandate_Trace_Contract mt
        where mt.idMandateTraceContract = v_idFromTrace and mt.idMandateContract = v_idContract
        for update;
        if not found then
            Out_ErrorMessage := 'The Trace was not found for this Mandate Contract.';
            return;
        end if;
        if v_status <> 0 then
            Out_ErrorMessage := 'This Trace is already actioned, it can no longer be edited.';
            return;
        end if;
        update tblMandate_Trace_Contract mt
           set iActionStatus = 3, idUserActioned = v_user, dtActioned = v_now
         where mt.idMandateTraceContract = v_idFromTrace;
    elsif v_action = 1 then
        v_idFromTrace := c.idLastUpdatedTrace;
    else
        insert into tblMandateContract (cContractNumber, idBorrower, idLender, idCurrency, cInhouseMandateNo,
                                        cLenderMandateNo, cLenderContractNo, bActive, dReviewDate, fLimit,
                                        cStatus, dDateCreated)
        values (fnTakeNumber('MandateContractNumber'), v_borrower, v_lender, v_currency, cInhouseMandateNo,
                cLenderMandateNo, cLenderContractNo, false, dReviewDate, null,
                'New', to_char(v_now, 'YYYY-MM-DD'))
        returning tblMandateContract.idMandateContract into v_idContract;
        v_idFromTrace := null;
    end if;

    insert into tblMandate_Trace_Contract (idMandateContract, cSystemTraceNumber, iActionStatus, idUserSubmitted,
                                           dtSubmitted, cNote, cAttachmentPath, cInhouseMandateNo,
                                           cLenderMandateNo, cLenderContractNo, bActive, dReviewDate,
                                           dEffectiveDate, fLimit, idFromTrace, idBorrower, idLender, idCurrency)
    values (v_idContract, fnTakeNumber('MandateContractTraceNumber'), 0, v_user,
            v_now, cNote, cAttachmentPath, cInhouseMandateNo,
            cLenderMandateNo, cLenderContractNo, coalesce(bActive, false), dReviewDate,
            v_effective, v_limit, nullif(v_idFromTrace, 0), v_borrower, v_lender, v_currency)
    returning tblMandate_Trace_Contract.idMandateTraceContract into v_idTrace;

    Out_idMandateContract := v_idContract;
    Out_idMandateTraceContract := v_idTrace;
end
$$;

comment on procedure spMandateContractAddEditTrace is
$$Submits a version of a mandate contract as a new trace (status 0 "New"): iAction 0 creates the contract
(number from its series) and its first trace, 1 a trace from the contract, 2 a trace from a trace that is
still new, which becomes 3 "Cancelled (Edited)". Refusals come back in Out_ErrorMessage with nothing
changed. The caller writes the trace's lists in the same transaction.$$;


-- ---------------------------------------------------------------------------
-- Utilisation: what one account adds
-- ---------------------------------------------------------------------------

create function fnMandateUseCounts(p_LoanDeposit integer, p_iStatus integer) returns boolean
language sql immutable as $$ select p_LoanDeposit = 1 and p_iStatus in (1, 2) $$;

create function fnMandateUseOwed(p_LoanDeposit integer, p_iStatus integer, p_fCurrentBalance numeric)
returns numeric
language sql immutable as $$
    select case when fnMandateUseCounts(p_LoanDeposit, p_iStatus)
                then greatest(-coalesce(p_fCurrentBalance, 0), 0) else 0 end
$$;

create function fnMandateUsePending(p_LoanDeposit integer, p_iStatus integer, p_fPendingDebits numeric)
returns numeric
language sql immutable as $$
    select case when fnMandateUseCounts(p_LoanDeposit, p_iStatus)
                then coalesce(p_fPendingDebits, 0) else 0 end
$$;

-- An amount in another currency at the last rate of today; NULL when either
-- currency has no rate that day.
create function fnMandateConvert(p_fAmount numeric, p_idFrom integer, p_idTo integer) returns numeric
language sql stable as $$
    select case when p_idFrom is not distinct from p_idTo or p_idTo is null or p_fAmount = 0 then p_fAmount
                else (select round(p_fAmount * x.fRateFrom / x.fRateTo, 4)
                      from fnsysGetLastExchRateConversion(localtimestamp) x
                      where x.idCurrencyFrom = p_idFrom and x.idCurrencyTo = p_idTo) end
$$;


-- ---------------------------------------------------------------------------
-- Utilisation of contracts and their lines
-- ---------------------------------------------------------------------------

-- The figures the contracts' header and lines should hold: cKind 'C' the
-- contract, 'P' a product line, 'A' a participant line, 'L' a limit line.
create function fnMandateContractUse(p_ids bigint[])
returns table (cKind char(1), idRow bigint, fUtilized numeric, fPending numeric)
language plpgsql stable as $$
#variable_conflict use_column
begin
    return query
    with c as (
        select mc.idMandateContract, mc.idBorrower, mc.idLender, mc.idCurrency
        from tblMandateContract mc
        where mc.idMandateContract = any (p_ids)
    ),
    a as (
        select c.idMandateContract, l.idProduct, l.idParticipant,
               fnMandateUseOwed(l.LoanDeposit, l.iStatus, l.fCurrentBalance) as u,
               fnMandateUsePending(l.LoanDeposit, l.iStatus, l.fPendingDebits) as p
        from c
        join tblLoans l on l.idBorrower = c.idBorrower and l.idLender = c.idLender and l.idCurrency = c.idCurrency
        where l.LoanDeposit = 1 and l.iStatus in (1, 2)
    ),
    -- lines in their contract's currency need no rate
    lines as (
        select 'P'::char(1) as k, x.idMandateProduct as id, c.idCurrency as cFrom, c.idCurrency as cTo,
               coalesce(sum(a.u), 0) as u, coalesce(sum(a.p), 0) as p
        from c
        join tblMandateProducts x on x.idMandateContract = c.idMandateContract
        left join a on a.idMandateContract = x.idMandateContract and a.idProduct = x.idProduct
        group by x.idMandateProduct, c.idCurrency
        union all
        select 'A', x.idMandateParticipant, c.idCurrency, x.idCurrency, coalesce(sum(a.u), 0), coalesce(sum(a.p), 0)
        from c
        join tblMandateParticipants x on x.idMandateContract = c.idMandateContract
        left join a on a.idMandateContract = x.idMandateContract
                   and (x.iType = 1 or a.idParticipant = x.idLender_Participant)
        group by x.idMandateParticipant, c.idCurrency, x.idCurrency
        union all
        select 'L', x.idMandateLimits, c.idCurrency, x.idCurrency, coalesce(sum(a.u), 0), coalesce(sum(a.p), 0)
        from c
        join tblMandateLimits x on x.idMandateContract = c.idMandateContract
        left join a on a.idMandateContract = x.idMandateContract and a.idProduct = x.idProduct
                   and (x.iType = 1 or a.idParticipant = x.idLender_Participant)
        group by x.idMandateLimits, c.idCurrency, x.idCurrency
    )
    select 'C'::char(1), c.idMandateContract, coalesce(sum(a.u), 0), coalesce(sum(a.p), 0)
    from c left join a on a.idMandateContract = c.idMandateContract
    group by c.idMandateContract
    union all
    select n.k, n.id,
           case when n.cTo is null or n.cTo = n.cFrom then n.u else coalesce(fnMandateConvert(n.u, n.cFrom, n.cTo), 0) end,
           case when n.cTo is null or n.cTo = n.cFrom then n.p else coalesce(fnMandateConvert(n.p, n.cFrom, n.cTo), 0) end
    from lines n;
end
$$;

-- Writes the figures of the given contracts where they differ; answers the
-- number of rows written. The caller holds the contracts' row locks.
create function fnMandateRefreshContracts(p_ids bigint[]) returns integer
language plpgsql volatile as $$
declare
    n integer;
begin
    if coalesce(cardinality(p_ids), 0) = 0 then
        return 0;
    end if;
    with f as materialized (select * from fnMandateContractUse(p_ids)),
    uc as (
        update tblMandateContract x set fUtilized = f.fUtilized, fPending = f.fPending
        from f where f.cKind = 'C' and x.idMandateContract = f.idRow
          and (x.fUtilized, x.fPending) is distinct from (f.fUtilized, f.fPending)
        returning 1),
    up as (
        update tblMandateProducts x set fUtilized = f.fUtilized, fPending = f.fPending
        from f where f.cKind = 'P' and x.idMandateProduct = f.idRow
          and (x.fUtilized, x.fPending) is distinct from (f.fUtilized, f.fPending)
        returning 1),
    ua as (
        update tblMandateParticipants x set fUtilized = f.fUtilized, fPending = f.fPending
        from f where f.cKind = 'A' and x.idMandateParticipant = f.idRow
          and (x.fUtilized, x.fPending) is distinct from (f.fUtilized, f.fPending)
        returning 1),
    ul as (
        update tblMandateLimits x set fUtilized = f.fUtilized, fPending = f.fPending
        from f where f.cKind = 'L' and x.idMandateLimits = f.idRow
          and (x.fUtilized, x.fPending) is distinct from (f.fUtilized, f.fPending)
        returning 1)
    select (select count(*) from uc) + (select count(*) from up) + (select count(*) from ua)
           + (select count(*) from ul)
      into n;
    return n;
end
$$;

-- The lock that keeps a contract's parties from changing while accounts of
-- the borrower move (and the other way round).
create function fnMandateUseLockBorrowers(p_borrowers integer[], p_exclusive boolean) returns void
language plpgsql volatile as $$
declare
    b integer;
begin
    for b in select distinct x from unnest(p_borrowers) x where x is not null order by 1 loop
        if p_exclusive then
            perform pg_advisory_xact_lock(727275, b);
        else
            perform pg_advisory_xact_lock_shared(727275, b);
        end if;
    end loop;
end
$$;

-- Locks the contracts (in key order) and figures them again.
create function fnMandateLockAndRefresh(p_ids bigint[]) returns integer
language plpgsql volatile as $$
declare
    v_ids bigint[];
begin
    select coalesce(array_agg(s.id order by s.id), '{}') into v_ids
    from (select mc.idMandateContract as id
          from tblMandateContract mc
          where mc.idMandateContract = any (p_ids)
          order by mc.idMandateContract
          for no key update) s;
    return fnMandateRefreshContracts(v_ids);
end
$$;


-- ---------------------------------------------------------------------------
-- Utilisation of lenders
-- ---------------------------------------------------------------------------

-- A lender's sums per account currency, moved by every change of an account.
create table tblLenderUtilisation (
    idLender                integer not null references mtblLender (idLender) on delete cascade,
    idCurrency              integer not null references tblSysCurrency (idCurrency) on delete restrict,
    fUtilized               numeric(19,4) not null default 0,
    fPending                numeric(19,4) not null default 0,
    fPartUtilized           numeric(19,4) not null default 0,
    fPartPending            numeric(19,4) not null default 0,
    constraint pk_lenderutilisation primary key (idLender, idCurrency)
);

comment on table tblLenderUtilisation is
$$Per lender and account currency: the owed balances and pending debits of the loans it lends (fUtilized,
fPending) and of those it takes part in while another lender lends (fPartUtilized, fPartPending). Kept by
the triggers on tblLoans; mtblLender's figures are these converted to the lender's currency.$$;

-- The figures the lenders should hold, from their sums per currency.
create function fnMandateLenderUse(p_ids integer[])
returns table (idLender integer, fUtilized numeric, fPending numeric, fPartUtilized numeric, fPartPending numeric)
language plpgsql stable as $$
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
    where p_ids is null or l.idLender = any (p_ids)
    group by l.idLender;
end
$$;

-- Locks the lenders (in key order) and writes their figures where they
-- differ; NULL: every lender. Answers the rows written.
create function fnMandateRefreshLenders(p_ids integer[]) returns integer
language plpgsql volatile as $$
declare
    n integer;
begin
    perform 1 from mtblLender l
    where p_ids is null or l.idLender = any (p_ids)
    order by l.idLender
    for no key update;
    with w as (
        update mtblLender l
           set fUtilized = f.fUtilized, fPending = f.fPending,
               fPartUtilized = f.fPartUtilized, fPartPending = f.fPartPending
          from fnMandateLenderUse(p_ids) f
         where l.idLender = f.idLender
           and (l.fUtilized, l.fPending, l.fPartUtilized, l.fPartPending)
               is distinct from (f.fUtilized, f.fPending, f.fPartUtilized, f.fPartPending)
        returning 1)
    select count(*) into n from w;
    return n;
end
$$;


-- ---------------------------------------------------------------------------
-- Moving the figures with the accounts
-- ---------------------------------------------------------------------------

-- What one account adds or takes away (an account that changes gives its old
-- figures with their sign turned and its new ones).
create type tMandateUseDelta as (
    idBorrower integer, idLender integer, idParticipant integer, idProduct integer, idCurrency integer,
    fUtilized numeric, fPending numeric
);

create function fnMandateUseApply(p_d tMandateUseDelta[]) returns void
language plpgsql volatile as $$
declare
    v_contracts bigint[];
    v_lenders integer[];
begin
    if coalesce(cardinality(p_d), 0) = 0 then
        return;
    end if;
    perform pg_advisory_xact_lock_shared(727275, b.id)
    from (select distinct d.idBorrower as id from unnest(p_d) d order by 1) b;

    -- the contracts the accounts draw on, locked in key order, figured again
    select coalesce(array_agg(s.id order by s.id), '{}') into v_contracts
    from (select mc.idMandateContract as id
          from tblMandateContract mc
          where (mc.idBorrower, mc.idLender, mc.idCurrency) in
                (select d.idBorrower, d.idLender, d.idCurrency from unnest(p_d) d)
          order by mc.idMandateContract
          for no key update) s;
    perform fnMandateRefreshContracts(v_contracts);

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

create function trgLoansMandateUse() returns trigger
language plpgsql as $$
declare
    v_d tMandateUseDelta[];
begin
    if tg_op = 'INSERT' then
        select coalesce(array_agg(row(n.idBorrower, n.idLender, n.idParticipant, n.idProduct, n.idCurrency,
                                      fnMandateUseOwed(n.LoanDeposit, n.iStatus, n.fCurrentBalance),
                                      fnMandateUsePending(n.LoanDeposit, n.iStatus, n.fPendingDebits)
                                  )::tMandateUseDelta), '{}')
          into v_d
          from new_rows n
         where fnMandateUseCounts(n.LoanDeposit, n.iStatus);
    elsif tg_op = 'DELETE' then
        select coalesce(array_agg(row(o.idBorrower, o.idLender, o.idParticipant, o.idProduct, o.idCurrency,
                                      -fnMandateUseOwed(o.LoanDeposit, o.iStatus, o.fCurrentBalance),
                                      -fnMandateUsePending(o.LoanDeposit, o.iStatus, o.fPendingDebits)
                                  )::tMandateUseDelta), '{}')
          into v_d
          from old_rows o
         where fnMandateUseCounts(o.LoanDeposit, o.iStatus);
    else
        select coalesce(array_agg(x.d), '{}') into v_d
        from (
            select row(o.idBorrower, o.idLender, o.idParticipant, o.idProduct, o.idCurrency,
                       -fnMandateUseOwed(o.LoanDeposit, o.iStatus, o.fCurrentBalance),
                       -fnMandateUsePending(o.LoanDeposit, o.iStatus, o.fPendingDebits))::tMandateUseDelta as d,
                   fnMandateUseCounts(o.LoanDeposit, o.iStatus) as bCounts
            from old_rows o join new_rows n on n.idLoan = o.idLoan
            where (o.LoanDeposit, o.iStatus, o.fCurrentBalance, o.fPendingDebits, o.idBorrower, o.idLender,
                   o.idParticipant, o.idProduct, o.idCurrency)
                  is distinct from
                  (n.LoanDeposit, n.iStatus, n.fCurrentBalance, n.fPendingDebits, n.idBorrower, n.idLender,
                   n.idParticipant, n.idProduct, n.idCurrency)
            union all
            select row(n.idBorrower, n.idLender, n.idParticipant, n.idProduct, n.idCurrency,
                       fnMandateUseOwed(n.LoanDeposit, n.iStatus, n.fCurrentBalance),
                       fnMandateUsePending(n.LoanDeposit, n.iStatus, n.fPendingDebits))::tMandateUseDelta,
                   fnMandateUseCounts(n.LoanDeposit, n.iStatus)
            from old_rows o join new_rows n on n.idLoan = o.idLoan
            where (o.LoanDeposit, o.iStatus, o.fCurrentBalance, o.fPendingDebits, o.idBorrower, o.idLender,
                   o.idParticipant, o.idProduct, o.idCurrency)
                  is distinct from
                  (n.LoanDeposit, n.iStatus, n.fCurrentBalance, n.fPendingDebits, n.idBorrower, n.idLender,
                   n.idParticipant, n.idProduct, n.idCurrency)
        ) x
        where x.bCounts;
    end if;
    perform fnMandateUseApply(v_d);
    return null;
end
$$;

create trigger trgLoansMandateUse_Insert after insert on tblLoans
    referencing new table as new_rows for each statement execute function trgLoansMandateUse();
create trigger trgLoansMandateUse_Update after update on tblLoans
    referencing old table as old_rows new table as new_rows for each statement execute function trgLoansMandateUse();
create trigger trgLoansMandateUse_Delete after delete on tblLoans
    referencing old table as old_rows for each statement execute function trgLoansMandateUse();


-- ---------------------------------------------------------------------------
-- Moving the figures with the contracts, their lines, the rates and lenders
-- ---------------------------------------------------------------------------

-- A new contract, or one whose borrower, lender or currency changed: the
-- accounts it draws on are others.
create function trgMandateContractUse() returns trigger
language plpgsql as $$
begin
    if tg_op = 'UPDATE' then
        perform fnMandateUseLockBorrowers(array[old.idBorrower, new.idBorrower], true);
    else
        perform fnMandateUseLockBorrowers(array[new.idBorrower], true);
    end if;
    perform fnMandateLockAndRefresh(array[new.idMandateContract]);
    return null;
end
$$;

create trigger trgMandateContractUse_Insert after insert on tblMandateContract
    for each row execute function trgMandateContractUse();
create trigger trgMandateContractUse_Parties after update of idBorrower, idLender, idCurrency on tblMandateContract
    for each row
    when ((old.idBorrower, old.idLender, old.idCurrency) is distinct from (new.idBorrower, new.idLender, new.idCurrency))
    execute function trgMandateContractUse();

-- New lines (a trace approval writes the contract's lists anew), or a line
-- that now matches other accounts.
create function trgMandateLinesUse() returns trigger
language plpgsql as $$
begin
    if tg_op = 'INSERT' then
        perform fnMandateLockAndRefresh(array(select distinct n.idMandateContract from new_rows n));
    else
        perform fnMandateLockAndRefresh(array[old.idMandateContract, new.idMandateContract]);
    end if;
    return null;
end
$$;

create trigger trgMandateProductsUse_Insert after insert on tblMandateProducts
    referencing new table as new_rows for each statement execute function trgMandateLinesUse();
create trigger trgMandateProductsUse_Update after update of idMandateContract, idProduct on tblMandateProducts
    for each row execute function trgMandateLinesUse();
create trigger trgMandateParticipantsUse_Insert after insert on tblMandateParticipants
    referencing new table as new_rows for each statement execute function trgMandateLinesUse();
create trigger trgMandateParticipantsUse_Update
    after update of idMandateContract, iType, idLender_Participant, idCurrency on tblMandateParticipants
    for each row execute function trgMandateLinesUse();
create trigger trgMandateLimitsUse_Insert after insert on tblMandateLimits
    referencing new table as new_rows for each statement execute function trgMandateLinesUse();
create trigger trgMandateLimitsUse_Update
    after update of idMandateContract, iType, idLender_Participant, idCurrency, idProduct on tblMandateLimits
    for each row execute function trgMandateLinesUse();

-- A rate of the day moves every converted figure: the lines in another
-- currency than their contract's, and the lenders.
create function trgCurrencyHistMandateUse() returns trigger
language plpgsql as $$
begin
    perform fnMandateLockAndRefresh(array(
        select x.idMandateContract from tblMandateParticipants x
        join tblMandateContract mc on mc.idMandateContract = x.idMandateContract
        where x.idCurrency <> mc.idCurrency
        union
        select x.idMandateContract from tblMandateLimits x
        join tblMandateContract mc on mc.idMandateContract = x.idMandateContract
        where x.idCurrency <> mc.idCurrency));
    perform fnMandateRefreshLenders(null);
    return null;
end
$$;

create trigger trgCurrencyHistMandateUse after insert or update or delete on tblSysCurrencyHist
    for each statement execute function trgCurrencyHistMandateUse();

-- A lender whose own currency changes shows its figures in the new one.
create function trgLenderCurrencyUse() returns trigger
language plpgsql as $$
begin
    perform fnMandateRefreshLenders(array[new.idLender]);
    return null;
end
$$;

create trigger trgLenderCurrencyUse after update of idCurrency on mtblLender
    for each row when (old.idCurrency is distinct from new.idCurrency)
    execute function trgLenderCurrencyUse();


-- ---------------------------------------------------------------------------
-- From scratch
-- ---------------------------------------------------------------------------

-- Figures every contract, line and lender from the accounts, writes what
-- differs and answers in iChanged the number of rows it wrote. With the
-- triggers above in place it finds nothing to change.
create procedure sysspRecalcMandate_Utilisation(inout iChanged integer)
language plpgsql as $$
declare
    n integer;
    v_all bigint[];
begin
    iChanged := 0;
    perform 1 from tblMandateContract mc order by mc.idMandateContract for no key update;
    perform 1 from mtblLender l order by l.idLender for no key update;

    with want as (
        select g.idLender, g.idCurrency, sum(g.u) as u, sum(g.p) as p, sum(g.pu) as pu, sum(g.pp) as pp
        from (
            select l.idLender, l.idCurrency,
                   fnMandateUseOwed(l.LoanDeposit, l.iStatus, l.fCurrentBalance) as u,
                   fnMandateUsePending(l.LoanDeposit, l.iStatus, l.fPendingDebits) as p,
                   0::numeric as pu, 0::numeric as pp
            from tblLoans l where fnMandateUseCounts(l.LoanDeposit, l.iStatus)
            union all
            select l.idParticipant, l.idCurrency, 0, 0,
                   fnMandateUseOwed(l.LoanDeposit, l.iStatus, l.fCurrentBalance),
                   fnMandateUsePending(l.LoanDeposit, l.iStatus, l.fPendingDebits)
            from tblLoans l where fnMandateUseCounts(l.LoanDeposit, l.iStatus) and l.idParticipant <> l.idLender
        ) g
        group by g.idLender, g.idCurrency
    ),
    diff as (
        select coalesce(w.idLender, s.idLender) as idLender, coalesce(w.idCurrency, s.idCurrency) as idCurrency,
               coalesce(w.u, 0) as u, coalesce(w.p, 0) as p, coalesce(w.pu, 0) as pu, coalesce(w.pp, 0) as pp
        from want w
        full join tblLenderUtilisation s on s.idLender = w.idLender and s.idCurrency = w.idCurrency
        where (coalesce(w.u, 0), coalesce(w.p, 0), coalesce(w.pu, 0), coalesce(w.pp, 0))
              is distinct from
              (coalesce(s.fUtilized, 0), coalesce(s.fPending, 0), coalesce(s.fPartUtilized, 0),
               coalesce(s.fPartPending, 0))
    ),
    w as (
        insert into tblLenderUtilisation as t (idLender, idCurrency, fUtilized, fPending, fPartUtilized, fPartPending)
        select d.idLender, d.idCurrency, d.u, d.p, d.pu, d.pp from diff d
        on conflict (idLender, idCurrency) do update
           set fUtilized = excluded.fUtilized, fPending = excluded.fPending,
               fPartUtilized = excluded.fPartUtilized, fPartPending = excluded.fPartPending
        returning 1)
    select count(*) into n from w;
    iChanged := iChanged + n;

    iChanged := iChanged + fnMandateRefreshLenders(null);
    select coalesce(array_agg(mc.idMandateContract), '{}') into v_all from tblMandateContract mc;
    iChanged := iChanged + fnMandateRefreshContracts(v_all);
    if iChanged > 0 then
        raise warning 'mandate utilisation: % rows were out of step and have been figured again', iChanged;
    end if;
end
$$;

-- The start-of-day run ends with the collateral totals; the utilisation is
-- checked and, where it must be, figured again after them.
create or replace procedure sysspRecalcCollat_Totals_AllOpen(toDate timestamp)
language plpgsql as $$
declare
    dDay constant timestamp(3) := date_trunc('day', toDate);
    v_changed integer := 0;
begin
    if dDay is null then
        raise exception 'no date given for the collateral totals';
    end if;
    update tblCollatsAccounts a
       set (fValue_Full, fValue_Effective) =
               (select coalesce(sum(i.fValue_Full), 0), coalesce(sum(i.fValue_Effective), 0)
                from tblCollatsItems i
                where i.idCollatAccount = a.idCollatAccount
                  and i.iStatus = 2
                  and (i.dExpiryDate is null or i.dExpiryDate >= dDay)),
           dTotals_DateUpTo = dDay
     where a.iStatus in (1, 2);
    call sysspRecalcMandate_Utilisation(v_changed);
end
$$;

-- Figures of the contracts and lenders that exist already.
do $$
declare
    v_changed integer := 0;
begin
    call sysspRecalcMandate_Utilisation(v_changed);
end
$$;
