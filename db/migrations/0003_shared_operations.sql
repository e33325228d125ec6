-- Shared server operations: number series, the borrower hierarchy, the
-- approval and decline of mandate-contract traces, the day's exchange rates
-- and the collateral totals.
--
-- Parameters keep the names the client sets ("@Result" -> Result). Inside
-- PL/pgSQL bodies, columns are always written with a table alias so that they
-- never clash with a parameter of the same name.


-- ---------------------------------------------------------------------------
-- Number series
-- ---------------------------------------------------------------------------

-- The prefix followed by the value zero-padded to iDigits digits. A value
-- with more digits is written in full, never cut.
create function fnFormatSeriesNumber(cPrefix varchar, iValue bigint, iDigits integer)
returns varchar(50)
language sql immutable strict
as $$
    select ($1 || case when length($2::text) >= $3 then $2::text
                       else lpad($2::text, $3, '0') end)::varchar(50)
$$;

-- The number the next take of the series will give. Changes nothing.
create function fnPeekNumber(cSeries varchar)
returns varchar(50)
language plpgsql stable
as $$
declare
    r varchar(50);
begin
    select fnFormatSeriesNumber(s.cPrefix, s.iNextValue, s.iDigits) into r
    from tblSysNumberSeries s
    where s.cSeriesName = cSeries;
    if r is null then
        raise exception 'unknown number series "%"', cSeries;
    end if;
    return r;
end
$$;

-- Takes the next number of the series. The row lock of the update keeps
-- concurrent takers apart until the taking transaction ends; a transaction
-- that rolls back gives its number back.
create function fnTakeNumber(cSeries varchar)
returns varchar(50)
language plpgsql volatile
as $$
declare
    r varchar(50);
begin
    update tblSysNumberSeries s
       set iNextValue = s.iNextValue + 1
     where s.cSeriesName = cSeries
    returning fnFormatSeriesNumber(s.cPrefix, s.iNextValue - 1, s.iDigits) into r;
    if r is null then
        raise exception 'unknown number series "%"', cSeries;
    end if;
    return r;
end
$$;

-- Take when bTake, otherwise preview; NULL previews.
create function fnNextNumber(cSeries varchar, bTake boolean)
returns varchar(50)
language plpgsql volatile
as $$
begin
    if coalesce(bTake, false) then
        return fnTakeNumber(cSeries);
    end if;
    return fnPeekNumber(cSeries);
end
$$;

-- Borrowers and lenders share this series.
create procedure spNewBorrowerAccountNum(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('BorrowerAccountNumber', MustIncrement);
end
$$;

create procedure spNewMandateContNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('MandateContractNumber', MustIncrement);
end
$$;

create procedure spNewMandateContTraceNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('MandateContractTraceNumber', MustIncrement);
end
$$;

create procedure spNewLoanAccountNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('LoanAccountNumber', MustIncrement);
end
$$;

create procedure spNewLoanTraceNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('LoanTraceNumber', MustIncrement);
end
$$;

create procedure spNewDepositAccountNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('DepositAccountNumber', MustIncrement);
end
$$;

create procedure spNewCollatAccountNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('CollatAccountNumber', MustIncrement);
end
$$;

create procedure spNewCollatTraceNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('CollatTraceNumber', MustIncrement);
end
$$;

create procedure spNewCollatNumber(MustIncrement boolean, inout Result varchar(50))
language plpgsql as $$
begin
    Result := fnNextNumber('CollatNumber', MustIncrement);
end
$$;


-- ---------------------------------------------------------------------------
-- Borrower hierarchy
--
-- mtblBorrowerHierarchy holds the whole chain: one row for every ancestor of
-- a borrower (its parent, the parent's parent, ...), so a borrower's row set
-- names its whole group above and below it. Changes of idBorrowerParent and
-- the upkeep of the hierarchy take the same transaction lock, so a cycle
-- cannot slip in between two concurrent saves.
-- ---------------------------------------------------------------------------

create function fnBorrowerHierarchyLock()
returns void
language sql volatile
as $$
    select pg_advisory_xact_lock(727274, 4101)
$$;

-- Refuses a parent that is the borrower itself or one of its co-borrowers.
create function trgBorrowerParentNoCycle()
returns trigger
language plpgsql
as $$
declare
    bCycle boolean;
begin
    if new.idBorrowerParent is null then
        return new;
    end if;
    perform fnBorrowerHierarchyLock();
    with recursive up(id) as (
        select new.idBorrowerParent
        union
        select b.idBorrowerParent
        from up
        join mtblBorrower b on b.idBorrower = up.id
        where b.idBorrowerParent is not null
    )
    select exists (select 1 from up where up.id = new.idBorrower) into bCycle;
    if bCycle then
        raise exception 'borrower % cannot be the parent of borrower %: it is one of its co-borrowers',
            new.idBorrowerParent, new.idBorrower
            using errcode = 'check_violation';
    end if;
    return new;
end
$$;

create trigger trgBorrowerParentNoCycle
    before insert or update of idBorrowerParent on mtblBorrower
    for each row execute function trgBorrowerParentNoCycle();

-- Brings the rows of the borrower and of everything below it in line with
-- the saved parents: each gets one row per ancestor, stale rows go.
create procedure spAddEditBorrowerParent(idCoBorrower integer)
language plpgsql as $$
declare
    idTarget constant integer := idCoBorrower;
    bCycle boolean;
begin
    perform fnBorrowerHierarchyLock();

    if not exists (select 1 from mtblBorrower b where b.idBorrower = idTarget) then
        raise exception 'borrower % does not exist', idTarget;
    end if;

    with recursive up(id) as (
        select b.idBorrowerParent from mtblBorrower b where b.idBorrower = idTarget
        union all
        select b.idBorrowerParent from up join mtblBorrower b on b.idBorrower = up.id
    ) cycle id set bInCycle using path
    select coalesce(bool_or(up.bInCycle), false) into bCycle from up;
    if bCycle then
        raise exception 'the parents above borrower % form a cycle', idTarget
            using errcode = 'check_violation';
    end if;

    with recursive
    below(id) as (
        select idTarget
        union
        select b.idBorrower from mtblBorrower b join below on b.idBorrowerParent = below.id
    ),
    links(idAncestor, idMember) as (
        select b.idBorrowerParent, b.idBorrower
        from mtblBorrower b join below on below.id = b.idBorrower
        where b.idBorrowerParent is not null
        union
        select b.idBorrowerParent, l.idMember
        from links l join mtblBorrower b on b.idBorrower = l.idAncestor
        where b.idBorrowerParent is not null
    ),
    stale as (
        delete from mtblBorrowerHierarchy h
        where (h.idCoBorrower in (select id from below) or h.idBorrower in (select id from below))
          and not exists (select 1 from links l
                          where l.idAncestor = h.idBorrower and l.idMember = h.idCoBorrower)
    )
    insert into mtblBorrowerHierarchy (idBorrower, idCoBorrower)
    select l.idAncestor, l.idMember from links l
    on conflict do nothing;
end
$$;


-- ---------------------------------------------------------------------------
-- Mandate-contract traces: approval and decline
--
-- The contract row exists from the trace's submission (the trace refers to
-- it); approval copies the trace's version into it. cStatus reads 'Approved'
-- once a trace was approved. Locks, in this order: the contract row, then the
-- trace row.
-- ---------------------------------------------------------------------------

-- Why the user may not decide the trace, or NULL when the user may. Reads
-- and locks the trace; changes nothing.
create function fnMandateTraceRefusal(idContract bigint, idTrace bigint, idActor integer, cVerb varchar)
returns varchar(100)
language plpgsql volatile
as $$
declare
    t record;
begin
    if idActor is null or not exists (select 1 from tblSysUsers u where u.idUser = idActor) then
        return 'The acting user is not known.';
    end if;

    select mt.idMandateContract, mt.iActionStatus, mt.idUserSubmitted into t
    from tblMandate_Trace_Contract mt
    where mt.idMandateTraceContract = idTrace
    for update;
    if not found or t.idMandateContract is distinct from idContract then
        return 'The Trace was not found for this Mandate Contract.';
    end if;

    if t.iActionStatus <> 0 then
        return 'This Trace is already actioned, you cannot action it again.';
    end if;

    -- Four eyes is on unless the default says 0.
    if t.idUserSubmitted = idActor
       and coalesce((select d.iValue from tblSysDefaults d where d.cName = 'FourEyes'), 1) <> 0 then
        return format('You submitted this Trace; another user must %s it.', cVerb);
    end if;

    return null;
end
$$;

create procedure spMandateContractApproveTrace(idMandateContract bigint, idMandateTraceContract bigint,
                                               idUser integer, inout Out_ErrorMessage varchar(100))
language plpgsql as $$
declare
    idContract constant bigint := idMandateContract;
    idTrace constant bigint := idMandateTraceContract;
    idActor constant integer := idUser;
    dtNow constant timestamp(3) := localtimestamp;
    cRefusal varchar(100);
    t tblMandate_Trace_Contract%rowtype;
begin
    Out_ErrorMessage := '';

    perform 1 from tblMandateContract c where c.idMandateContract = idContract for update;
    cRefusal := fnMandateTraceRefusal(idContract, idTrace, idActor, 'approve');
    if cRefusal is not null then
        Out_ErrorMessage := cRefusal;
        return;
    end if;

    select * into strict t from tblMandate_Trace_Contract mt where mt.idMandateTraceContract = idTrace;

    update tblMandate_Trace_Contract mt
       set iActionStatus = 1, idUserActioned = idActor, dtActioned = dtNow
     where mt.idMandateTraceContract = idTrace;

    -- The editor does not capture an effective date: a trace without one
    -- keeps the contract's, and a first approval without one starts the day
    -- of approval.
    update tblMandateContract c
       set idBorrower = coalesce(t.idBorrower, c.idBorrower),
           idLender = coalesce(t.idLender, c.idLender),
           idCurrency = coalesce(t.idCurrency, c.idCurrency),
           cInhouseMandateNo = t.cInhouseMandateNo,
           cLenderMandateNo = t.cLenderMandateNo,
           cLenderContractNo = t.cLenderContractNo,
           bActive = t.bActive,
           dReviewDate = t.dReviewDate,
           dEffectiveDate = coalesce(t.dEffectiveDate, c.dEffectiveDate, date_trunc('day', dtNow)),
           fLimit = t.fLimit,
           cStatus = 'Approved',
           dtLastUpdated = dtNow,
           idLastUpdatedTrace = idTrace
     where c.idMandateContract = idContract;

    -- The three lists become the trace's. Use and pending use stay with a
    -- line that the new version still has (same product / participant line /
    -- link; repeated lines pair up in the order they were written).
    with old as (
        delete from tblMandateProducts x where x.idMandateContract = idContract
        returning x.idMandateProduct, x.idProduct, x.fUtilized, x.fPending
    ),
    o as (
        select old.*, row_number() over (partition by old.idProduct order by old.idMandateProduct) as rn
        from old
    ),
    n as (
        select tp.*, row_number() over (partition by tp.idProduct order by tp.idMandateTraceProduct) as rn
        from tblMandate_Trace_Products tp where tp.idMandateTraceContract = idTrace
    )
    insert into tblMandateProducts (idMandateContract, idProduct, iTenorDays, fLimit, fUtilized, fPending, cNotes)
    select idContract, n.idProduct, n.iTenorDays, n.fLimit,
           coalesce(o.fUtilized, 0), coalesce(o.fPending, 0), n.cNotes
    from n left join o on o.idProduct = n.idProduct and o.rn = n.rn
    order by n.idMandateTraceProduct;

    with old as (
        delete from tblMandateParticipants x where x.idMandateContract = idContract
        returning x.idMandateParticipant, x.iType, x.idLender_Participant, x.idCurrency, x.fUtilized, x.fPending
    ),
    o as (
        select old.*, row_number() over (partition by old.iType, old.idLender_Participant, old.idCurrency
                                         order by old.idMandateParticipant) as rn
        from old
    ),
    n as (
        select tp.*, row_number() over (partition by tp.iType, tp.idLender_Participant, tp.idCurrency
                                        order by tp.idMandateTraceParticipant) as rn
        from tblMandate_Trace_Participants tp where tp.idMandateTraceContract = idTrace
    )
    insert into tblMandateParticipants (idMandateContract, iType, idLender_Participant, iTenorDays, idCurrency,
                                        fLimit, fUtilized, fPending, cNotes)
    select idContract, n.iType, n.idLender_Participant, n.iTenorDays, n.idCurrency,
           n.fLimit, coalesce(o.fUtilized, 0), coalesce(o.fPending, 0), n.cNotes
    from n left join o on o.iType = n.iType and o.idLender_Participant = n.idLender_Participant
                      and o.idCurrency = n.idCurrency and o.rn = n.rn
    order by n.idMandateTraceParticipant;

    with old as (
        delete from tblMandateLimits x where x.idMandateContract = idContract
        returning x.idMandateLimits, x.iType, x.idLender_Participant, x.idCurrency, x.idProduct,
                  x.fUtilized, x.fPending
    ),
    o as (
        select old.*, row_number() over (partition by old.iType, old.idLender_Participant, old.idCurrency,
                                                      old.idProduct
                                         order by old.idMandateLimits) as rn
        from old
    ),
    n as (
        select tl.*, row_number() over (partition by tl.iType, tl.idLender_Participant, tl.idCurrency,
                                                     tl.idProduct
                                        order by tl.idMandateTraceLimits) as rn
        from tblMandate_Trace_Limits tl where tl.idMandateTraceContract = idTrace
    )
    insert into tblMandateLimits (idMandateContract, iType, idCurrency, idLender_Participant, idProduct,
                                  iTenorDays, fLimit, fUtilized, fPending, cNotes)
    select idContract, n.iType, n.idCurrency, n.idLender_Participant, n.idProduct,
           n.iTenorDays, n.fLimit, coalesce(o.fUtilized, 0), coalesce(o.fPending, 0), n.cNotes
    from n left join o on o.iType = n.iType
                      and o.idLender_Participant is not distinct from n.idLender_Participant
                      and o.idCurrency is not distinct from n.idCurrency
                      and o.idProduct is not distinct from n.idProduct
                      and o.rn = n.rn
    order by n.idMandateTraceLimits;
end
$$;

-- A declined trace leaves the contract and its lists as they are.
create procedure spMandateContractDeclineTrace(idMandateContract bigint, idMandateTraceContract bigint,
                                               idUser integer, inout Out_ErrorMessage varchar(100))
language plpgsql as $$
declare
    idContract constant bigint := idMandateContract;
    idTrace constant bigint := idMandateTraceContract;
    idActor constant integer := idUser;
    cRefusal varchar(100);
begin
    Out_ErrorMessage := '';

    cRefusal := fnMandateTraceRefusal(idContract, idTrace, idActor, 'decline');
    if cRefusal is not null then
        Out_ErrorMessage := cRefusal;
        return;
    end if;

    update tblMandate_Trace_Contract mt
       set iActionStatus = 2, idUserActioned = idActor, dtActioned = localtimestamp
     where mt.idMandateTraceContract = idTrace;
end
$$;


-- ---------------------------------------------------------------------------
-- Exchange rates and collateral totals
-- ---------------------------------------------------------------------------

-- A zero rate for the day (time cut off) for every currency not on hold that
-- has none yet; rates already kept for the day stay as they are.
create procedure sysspCreateDailyExchangeRates(dExchageDate timestamp)
language plpgsql as $$
declare
    dDay constant timestamp(3) := date_trunc('day', dExchageDate);
begin
    if dDay is null then
        raise exception 'no exchange rate date given';
    end if;
    insert into tblSysCurrencyHist (idCurrency, dDate, fRate)
    select c.idCurrency, dDay, 0
    from tblSysCurrency c
    where not coalesce(c.bOnHold, false)
    order by c.idCurrency
    on conflict (idCurrency, dDate) do nothing;
end
$$;

-- Totals of every collateral account that is not closed or deleted, as at
-- toDate: the open items (status 2) not expired before that day.
create procedure sysspRecalcCollat_Totals_AllOpen(toDate timestamp)
language plpgsql as $$
declare
    dDay constant timestamp(3) := date_trunc('day', toDate);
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
end
$$;
