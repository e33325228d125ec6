-- The ledger under concurrent work and hostile input.
--
--   * Limits: values no ledger can hold are refused at the door, in
--     Out_ErrorMessage, with nothing changed: NaN and infinities, rates
--     outside -100 % .. 1,000 %, amounts and balances above 10^14 in absolute
--     value (numeric(19,4) keeps room for a year's interest on that), dates
--     before 1900-01-01 or after 9999-12-31, more than four decimals, texts
--     longer than their column.
--   * The start-of-day run: one at a time (an advisory lock), each account
--     figured and stored under the account's own lock (the lock the decisions
--     take), a commit per batch of accounts, every account either recomputed
--     or flagged with bMustRecalc. A day on which nothing moved writes only
--     each account's last period. An automatic capitalisation is booked at
--     most once a month per account (a unique index).
--   * A change of a pending transaction names the trace it was read from and
--     that trace's action as read; a decision taken since makes it stale.
--   * The rate a row shows is the one its figures use: the day's rate (the
--     latest rate-bearing row dated on or before the row's day).


-- ---------------------------------------------------------------------------
-- Limits
-- ---------------------------------------------------------------------------

-- The largest amount or balance the ledger takes, in absolute value.
create function fnLimitMaxAmount() returns numeric
language sql immutable parallel safe as $$ select 100000000000000::numeric $$;

-- Why an amount cannot be taken, or NULL.
create function fnLimitAmount(p_label varchar, p_value numeric) returns varchar
language sql immutable parallel safe as $$
    select case
        when p_value is null then null
        when p_value = 'NaN'::numeric then format('"%s" must be a number', p_label)
        when abs(p_value) > fnLimitMaxAmount() then format('"%s" may not exceed 100,000,000,000,000', p_label)
        when p_value <> round(p_value, 4) then format('"%s" takes at most 4 decimals', p_label)
    end
$$;

-- Why a rate (percent a year) cannot be taken, or NULL. Negative rates are
-- allowed (a deposit's margin may be).
create function fnLimitRate(p_label varchar, p_value double precision) returns varchar
language sql immutable parallel safe as $$
    select case
        when p_value is null then null
        when p_value = 'NaN'::float8 or p_value in ('Infinity'::float8, '-Infinity'::float8)
            then format('"%s" must be a number', p_label)
        when p_value < -100 or p_value > 1000 then format('"%s" must lie between -100 %% and 1,000 %%', p_label)
        when p_value::numeric <> round(p_value::numeric, 4) then format('"%s" takes at most 4 decimals', p_label)
    end
$$;

-- Why a date cannot be taken, or NULL. 9999-12-31 is "no maturity".
create function fnLimitDate(p_label varchar, p_value timestamp) returns varchar
language sql immutable parallel safe as $$
    select case
        when p_value is null then null
        when not isfinite(p_value) or p_value < timestamp '1900-01-01' or p_value >= timestamp '10000-01-01'
            then format('"%s" must lie between 1900-01-01 and 9999-12-31', p_label)
    end
$$;

-- Why a text cannot be taken, or NULL.
create function fnLimitText(p_label varchar, p_value varchar, p_max integer) returns varchar
language sql immutable parallel safe as $$
    select case when length(p_value) > p_max then format('"%s" takes at most %s characters', p_label, p_max) end
$$;

-- The seven rates of a rate-bearing row, as one refusal or NULL.
create function fnLimitRates(p_base double precision, p_margin double precision, p_penalty double precision,
                             p_total double precision, p_cof double precision, p_brokerage double precision,
                             p_comm double precision) returns varchar
language sql immutable parallel safe as $$
    select coalesce(fnLimitRate('Base Rate', p_base), fnLimitRate('Margin Rate', p_margin),
                    fnLimitRate('Penalty Rate', p_penalty), fnLimitRate('All In Rate', p_total),
                    fnLimitRate('COF Rate', p_cof), fnLimitRate('Brokerage Rate', p_brokerage),
                    fnLimitRate('Commision %', p_comm))
$$;

create function fnLimitBalanceRefusal(p_balance numeric) returns varchar
language sql immutable parallel safe as $$
    select case when abs(p_balance) > fnLimitMaxAmount()
                then 'The balance would exceed 100,000,000,000,000' end
$$;


-- ---------------------------------------------------------------------------
-- Schema
-- ---------------------------------------------------------------------------

-- The day the account's stored figures were figured as at (by a full
-- figuring or the start-of-day run); NULL when not known.
alter table tblLoans add column dFigures_AsAt timestamp(3);

-- Automatic capitalisations booked twice by runs that overlapped are taken
-- out of the books (deleted, as a user would) before the rule that there is
-- one a month is laid down; their accounts are figured again below.
create temp table tmp_dup_caps on commit drop as
with c as (
    select t.idLoanTrn, t.idLoan,
           row_number() over (partition by t.idLoan, date_trunc('month', t.dDate) order by t.idLoanTrn) as n
      from tblLoansTransactions t
     where t.iTrnType = 101 and t.iTrnStatus <> 4
)
select c.idLoanTrn, c.idLoan from c where c.n > 1;
update tblLoansTransactions t set iTrnStatus = 4 from tmp_dup_caps d where d.idLoanTrn = t.idLoanTrn;

create unique index ux_loanstrn_autocap_month on tblLoansTransactions (idLoan, date_trunc('month', dDate))
    where iTrnType = 101 and iTrnStatus <> 4;


-- ---------------------------------------------------------------------------
-- Figures
-- ---------------------------------------------------------------------------

-- A row's interest: simple, Actual/365, rounded to 4 decimals.
create function fnLedgerInterest(p_balance numeric, p_rate double precision, p_days integer) returns numeric
language sql immutable parallel safe as $$
    select round(p_balance * coalesce(p_rate, 0)::numeric / 100 * p_days / 365, 4)
$$;

-- As before, with the rate of a row taken as the day's rate: the latest
-- counted rate-bearing row dated on or before the row's day (a row dated the
-- same day as a later rate change shows that change's rate; its own period
-- is empty, so no figure moves).
create or replace function fnLedgerFigures(p_idLoans bigint[], p_asAt timestamp, p_cutOff timestamp,
                                           p_before bigint default null)
returns table (
    idLoan                          bigint,
    idLoanTrn                       bigint,
    iRowNum                         integer,
    bApproved                       boolean,
    fRunningBalance                 numeric(19,4),
    iInterestDays                   integer,
    dInterest_DateUpTo              timestamp(3),
    fInterest_onTRN                 numeric(19,4),
    fAccumulated_Interest           numeric(19,4),
    idRateTrn                       bigint,
    bInclPending                    boolean,
    fInclPending_Value              numeric(19,4),
    fInclPending_Balance            numeric(19,4),
    iInclPending_Days               integer,
    dInclPending_Interest_DateUpTo  timestamp(3),
    fInclPending_Interest           numeric(19,4),
    fInclPending_AccInterest        numeric(19,4),
    idInclPending_RateTrn           bigint
)
language sql stable as $$
with src as (
    select t.idLoan, t.idLoanTrn, t.dDate, t.iTrnType, t.iTrnStatus, t.fValue, t.fRateTotal,
           coalesce(v.fCredit - v.fDebit, t.fValue) as fPendValue,
           case when v.idSystemTrace is not null then v.fRateTotal else t.fRateTotal end as fPendRate,
           coalesce(v.dDate, t.dDate) as dPendDate
      from tblLoansTransactions t
      left join lateral (select tv.idSystemTrace, tv.fCredit, tv.fDebit, tv.fRateTotal, tv.dDate
                           from tblLoan_Trace_Trn tv
                          where t.iTrnStatus = 3 and tv.idSystemTrace = t.idLast_SysTrace) v on true
     where t.idLoan in (select unnest(p_idLoans))
       and t.dDate <= p_cutOff
       and (p_before is null
            or (t.idLoanTrn <> p_before and (t.dDate::date < p_cutOff::date or t.idLoanTrn < p_before)))
),
pass as (
    select true as bApproved, s.idLoan, s.idLoanTrn, s.iTrnType, s.dDate, s.fValue as fVal, s.fRateTotal as fRate
      from src s
     where s.iTrnStatus in (2, 3)
    union all
    select false, s.idLoan, s.idLoanTrn, s.iTrnType, s.dPendDate, s.fPendValue, s.fPendRate
      from src s
     where s.iTrnStatus in (1, 2, 3)
),
running as (
    select p.*,
           sum(p.fVal) over w as bal,
           -- rate rows dated on or before the row's day (its peers included)
           count(*) filter (where fnLedgerIsRateRow(p.iTrnType)) over d as rgrp,
           count(*) filter (where fnLedgerIsCapRow(p.iTrnType)) over w as cgrp,
           lead(p.dDate) over (partition by p.bApproved, p.idLoan order by p.dDate, p.idLoanTrn) as dNext
      from pass p
    window w as (partition by p.bApproved, p.idLoan order by p.dDate, p.idLoanTrn rows unbounded preceding),
           d as (partition by p.bApproved, p.idLoan order by p.dDate range unbounded preceding)
),
rated as (
    select x.*,
           case when x.rgrp > 0 then first_value(x.fRate) over r end as rate,
           case when x.rgrp > 0 then first_value(x.idLoanTrn) over r end as idRate,
           case when x.dNext is null then greatest(p_asAt::date, x.dDate::date)
                else x.dNext::date end as dEnd
      from running x
    -- the group's latest rate-bearing row comes first
    window r as (partition by x.bApproved, x.idLoan, x.rgrp
                 order by fnLedgerIsRateRow(x.iTrnType) desc, x.dDate desc, x.idLoanTrn desc)
),
interest as (
    select x.*, (x.dEnd - x.dDate::date) as days,
           fnLedgerInterest(x.bal, x.rate, x.dEnd - x.dDate::date) as fInt
      from rated x
),
fig as (
    select y.bApproved, y.idLoanTrn, y.fVal, y.bal, y.days, y.dEnd, y.fInt, y.idRate,
           sum(y.fInt) over (partition by y.bApproved, y.idLoan, y.cgrp order by y.dDate, y.idLoanTrn
                             rows unbounded preceding) as acc
      from interest y
)
select s.idLoan, s.idLoanTrn,
       (row_number() over (partition by s.idLoan order by s.dDate, s.idLoanTrn))::integer,
       a.idLoanTrn is not null,
       a.bal, a.days, a.dEnd::timestamp(3), a.fInt, a.acc, a.idRate,
       p.idLoanTrn is not null,
       p.fVal, p.bal, p.days, p.dEnd::timestamp(3), p.fInt, p.acc, p.idRate
  from src s
  left join fig a on a.bApproved and a.idLoanTrn = s.idLoanTrn
  left join fig p on not p.bApproved and p.idLoanTrn = s.idLoanTrn
$$;

-- As before, and the accounts' stored figures are now as at p_asAt.
create or replace procedure spLedgerStore(p_idLoans bigint[], p_asAt timestamp)
language plpgsql as $$
begin
    update tblLoansTransactions t
       set iRowNum = f.iRowNum,
           fRunningBalance = f.fRunningBalance,
           iInterestDays = f.iInterestDays,
           dInterest_DateUpTo = f.dInterest_DateUpTo,
           fInterest_onTRN = f.fInterest_onTRN,
           fAccumulated_Interest = f.fAccumulated_Interest,
           fInclPending_Value = f.fInclPending_Value,
           fInclPending_Balance = f.fInclPending_Balance,
           iInclPending_Days = f.iInclPending_Days,
           dInclPending_Interest_DateUpTo = f.dInclPending_Interest_DateUpTo,
           fInclPending_Interest = f.fInclPending_Interest,
           fInclPending_AccInterest = f.fInclPending_AccInterest,
           bMustRecalc = false
      from fnLedgerFigures(p_idLoans, p_asAt, 'infinity') f
     where t.idLoanTrn = f.idLoanTrn
       and (t.iRowNum, t.fRunningBalance, t.iInterestDays, t.dInterest_DateUpTo, t.fInterest_onTRN,
            t.fAccumulated_Interest, t.fInclPending_Value, t.fInclPending_Balance, t.iInclPending_Days,
            t.dInclPending_Interest_DateUpTo, t.fInclPending_Interest, t.fInclPending_AccInterest,
            t.bMustRecalc)
           is distinct from
           (f.iRowNum, f.fRunningBalance, f.iInterestDays, f.dInterest_DateUpTo, f.fInterest_onTRN,
            f.fAccumulated_Interest, f.fInclPending_Value, f.fInclPending_Balance, f.iInclPending_Days,
            f.dInclPending_Interest_DateUpTo, f.fInclPending_Interest, f.fInclPending_AccInterest,
            false);

    update tblLoans l
       set fCurrentBalance = s.fCurrentBalance,
           iPendingTrns = s.iPendingTrns,
           fPendingDebits = s.fPendingDebits,
           fPendingCredits = s.fPendingCredits,
           fBalance_InclPending = s.fBalance_InclPending,
           bMustRecalc = false,
           dFigures_AsAt = p_asAt::date
      from (
        select k.idLoan,
               coalesce(sum(t.fValue) filter (where t.iTrnStatus in (2, 3)), 0) as fCurrentBalance,
               (count(t.idLoanTrn) filter (where t.iTrnStatus in (1, 3)))::integer as iPendingTrns,
               coalesce(sum(case when t.iTrnStatus = 3 then coalesce(v.fDebit, t.fDebit) else t.fDebit end)
                        filter (where t.iTrnStatus in (1, 3)), 0) as fPendingDebits,
               coalesce(sum(case when t.iTrnStatus = 3 then coalesce(v.fCredit, t.fCredit) else t.fCredit end)
                        filter (where t.iTrnStatus in (1, 3)), 0) as fPendingCredits,
               coalesce(sum(case when t.iTrnStatus = 3 and v.idSystemTrace is not null
                                 then v.fCredit - v.fDebit else t.fValue end)
                        filter (where t.iTrnStatus in (1, 2, 3)), 0) as fBalance_InclPending
          from unnest(p_idLoans) as k(idLoan)
          left join tblLoansTransactions t on t.idLoan = k.idLoan
          left join lateral (select tv.idSystemTrace, tv.fCredit, tv.fDebit
                               from tblLoan_Trace_Trn tv
                              where t.iTrnStatus = 3 and tv.idSystemTrace = t.idLast_SysTrace) v on true
         group by k.idLoan
      ) s
     where l.idLoan = s.idLoan
       and (l.fCurrentBalance, l.iPendingTrns, l.fPendingDebits, l.fPendingCredits,
            l.fBalance_InclPending, l.bMustRecalc, l.dFigures_AsAt)
           is distinct from
           (s.fCurrentBalance, s.iPendingTrns, s.fPendingDebits, s.fPendingCredits,
            s.fBalance_InclPending, false, p_asAt::date);
end
$$;

-- The accounts whose duplicate capitalisations were taken out above.
do $$
declare
    v_idLoan bigint;
begin
    for v_idLoan in select distinct idLoan from tmp_dup_caps order by 1 loop
        call spLedgerRevalueCapitalisations(v_idLoan);
        call spLedgerStore(array[v_idLoan], localtimestamp::date);
    end loop;
end
$$;


-- ---------------------------------------------------------------------------
-- The start-of-day run
-- ---------------------------------------------------------------------------

-- True when every automatic capitalisation due up to p_asAt may be taken as
-- booked: the account has none, or the latest one due has its row. (A month
-- whose interest was zero has no row; such an account is figured in full.)
create function fnLedgerAutoCapsBooked(p_idLoan bigint, p_auto boolean, p_day integer, p_start timestamp,
                                       p_asAt timestamp)
returns boolean
language sql stable as $$
    with m as (
        select date_trunc('month', p_asAt)::date as month
    ),
    cap as (
        -- the capitalisation day of this month, or else of the one before
        select case when c.day <= p_asAt::date then c.day
                    else (m.month - interval '1 month')::date
                         + least(p_day, extract(day from m.month - interval '1 day')::integer) - 1
               end as day
          from m
          cross join lateral (
              select m.month + least(p_day, extract(day from m.month + interval '1 month' - interval '1 day')::integer)
                     - 1 as day) c
    )
    select not coalesce(p_auto, false) or coalesce(p_day, 0) not between 1 and 31
        or (select cap.day <= p_start::date from cap)
        or exists (select 1 from tblLoansTransactions t, cap
                    where t.idLoan = p_idLoan and t.iTrnType = 101 and t.iTrnStatus <> 4
                      and date_trunc('month', t.dDate) = date_trunc('month', cap.day::timestamp))
$$;

-- Moves the stored figures of accounts that have no pending rows and whose
-- figures are whole as at an earlier day on to p_asAt: only the last
-- counted row's period runs to the "as at" day, so only that row changes
-- (and, with nothing pending, its "InclPending" twin the same way).
-- Accounts whose last row holds no figures come back in p_left.
create procedure spLedgerAdvance(p_idLoans bigint[], p_asAt timestamp, inout p_left bigint[])
language plpgsql as $$
begin
    with x as (
        select a.idLoan, l.idLoanTrn, l.dDate, l.fRunningBalance, l.fInterest_onTRN, l.fAccumulated_Interest,
               r.fRateTotal as fRate,
               l.fRunningBalance is not null and l.fInterest_onTRN is not null
               and l.fAccumulated_Interest is not null as bWhole
          from unnest(p_idLoans) a(idLoan)
          left join lateral (
              select t.idLoanTrn, t.dDate, t.fRunningBalance, t.fInterest_onTRN, t.fAccumulated_Interest
                from tblLoansTransactions t
               where t.idLoan = a.idLoan and t.iTrnStatus in (2, 3)
               order by t.dDate desc, t.idLoanTrn desc
               limit 1) l on true
          left join lateral (
              select t.fRateTotal
                from tblLoansTransactions t
               where t.idLoan = a.idLoan and t.iTrnStatus in (2, 3) and t.iTrnType in (1, 4, 5, 104)
               order by t.dDate desc, t.idLoanTrn desc
               limit 1) r on true
    ),
    n as (
        select x.idLoanTrn, e.dEnd, e.days, i.fInt, x.fAccumulated_Interest - x.fInterest_onTRN + i.fInt as acc
          from x
          cross join lateral (select greatest(p_asAt::date, x.dDate::date) as dEnd,
                                     greatest(p_asAt::date, x.dDate::date) - x.dDate::date as days) e
          cross join lateral (select fnLedgerInterest(x.fRunningBalance, x.fRate, e.days) as fInt) i
         where x.bWhole
    ),
    upd as (
        update tblLoansTransactions t
           set iInterestDays = n.days, dInterest_DateUpTo = n.dEnd, fInterest_onTRN = n.fInt,
               fAccumulated_Interest = n.acc,
               iInclPending_Days = n.days, dInclPending_Interest_DateUpTo = n.dEnd,
               fInclPending_Interest = n.fInt, fInclPending_AccInterest = n.acc
          from n
         where t.idLoanTrn = n.idLoanTrn
           and (t.iInterestDays, t.dInterest_DateUpTo, t.fInterest_onTRN, t.fAccumulated_Interest,
                t.iInclPending_Days, t.dInclPending_Interest_DateUpTo, t.fInclPending_Interest,
                t.fInclPending_AccInterest)
               is distinct from
               (n.days, n.dEnd, n.fInt, n.acc, n.days, n.dEnd, n.fInt, n.acc)
    )
    select coalesce(array_agg(x.idLoan) filter (where not coalesce(x.bWhole, false)), '{}') into p_left from x;

    update tblLoans l
       set bMustRecalc = false, dFigures_AsAt = p_asAt::date
     where l.idLoan = any (p_idLoans) and l.idLoan <> all (p_left)
       and (l.bMustRecalc, l.dFigures_AsAt) is distinct from (false, p_asAt::date);
end
$$;

-- One batch of the run. Takes the accounts' locks (in key order, as a
-- decision takes one), then figures each account under it: in full when
-- something may have moved, else by moving its last period on. p_flagged and
-- p_asAts are the accounts' bMustRecalc and dFigures_AsAt as the run found
-- them before it flagged them itself.
create procedure spLedgerRunBatch(p_idLoans bigint[], p_flagged boolean[], p_asAts timestamp[], p_asAt timestamp)
language plpgsql as $$
declare
    v_locked bigint[];
    v_fast bigint[];
    v_full bigint[];
    v_left bigint[];
begin
    select coalesce(array_agg(x.idLoan), '{}') into v_locked
      from (select l.idLoan from tblLoans l
             where l.idLoan = any (p_idLoans) and l.iStatus = 2
             order by l.idLoan
               for update) x;

    select coalesce(array_agg(l.idLoan) filter (where l.fast), '{}'),
           coalesce(array_agg(l.idLoan) filter (where not l.fast), '{}')
      into v_fast, v_full
      from (select l.idLoan,
                   coalesce(l.dFigures_AsAt is not null and l.dFigures_AsAt::date <= p_asAt::date
                   and l.iPendingTrns = 0
                   -- whole as found, or figured by a decision since
                   and (not l.bMustRecalc or (not p.bFlagged and l.dFigures_AsAt = p.dAsAt))
                   and fnLedgerAutoCapsBooked(l.idLoan, l.bCapitaliseAuto, l.iCapitaliseOnDay,
                                              l.dStartDate, p_asAt), false)
                   as fast
              from tblLoans l
              join unnest(p_idLoans, p_flagged, p_asAts) p(idLoan, bFlagged, dAsAt) on p.idLoan = l.idLoan
             where l.idLoan = any (v_locked)) l;

    if cardinality(v_fast) > 0 then
        v_left := '{}';
        call spLedgerAdvance(v_fast, p_asAt, v_left);
        v_full := v_full || v_left;
    end if;
    if cardinality(v_full) > 0 then
        call spLedgerBookAutoCapitalisations(v_full, p_asAt);
        call spLedgerStore(v_full, p_asAt);
    end if;
end
$$;

-- The run's advisory lock: one start-of-day run at a time.
create function fnLedgerRunLockHeld() returns integer
language sql stable as $$
    select count(*)::integer from pg_locks
     where locktype = 'advisory' and pid = pg_backend_pid() and classid = 727274 and objid = 4102
       and objsubid = 2 and granted
$$;

-- Lets go of the run's lock a stopped run of this session left held.
create procedure sysspRecalcLoan_Interest_Release()
language plpgsql as $$
begin
    while fnLedgerRunLockHeld() > 0 loop
        perform pg_advisory_unlock(727274, 4102);
    end loop;
end
$$;

drop procedure sysspRecalcLoan_Interest_AllOpen(timestamp);

-- The start-of-day run over every open account up to toDate: books the
-- automatic capitalisations due and stores the figures as at that day.
-- Called with CALL outside a transaction, it commits after flagging the
-- accounts whose figures are for another day and after every batch, so a
-- decision waits for one batch at most, and a run stopped or cancelled
-- leaves each account recomputed or flagged; the next run finishes the work.
-- bOneTransaction runs it all in the caller's transaction (no commits), as
-- a caller inside a transaction block or a DO block must. While another run
-- is under way it answers so and does nothing.
create procedure sysspRecalcLoan_Interest_AllOpen(toDate timestamp, bOneTransaction boolean default null,
                                                  inout Out_ErrorMessage varchar(100) default '')
language plpgsql as $$
declare
    c_batch constant integer := 250;
    v_one boolean := coalesce(bOneTransaction, false);
    v_asAt timestamp;
    v_ids bigint[];
    v_flagged boolean[];
    v_asAts timestamp[];
    v_from integer := 1;
    v_n integer;
begin
    Out_ErrorMessage := coalesce(fnLimitDate('Run Date', toDate), '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    v_asAt := coalesce(toDate, localtimestamp)::date;
    if v_one then
        if not pg_try_advisory_xact_lock(727274, 4102) then
            Out_ErrorMessage := 'A start-of-day run is already under way'; return;
        end if;
    else
        call sysspRecalcLoan_Interest_Release();
        if not pg_try_advisory_lock(727274, 4102) then
            Out_ErrorMessage := 'A start-of-day run is already under way'; return;
        end if;
    end if;

    select coalesce(array_agg(l.idLoan order by l.idLoan), '{}'),
           coalesce(array_agg(l.bMustRecalc order by l.idLoan), '{}'),
           coalesce(array_agg(l.dFigures_AsAt order by l.idLoan), '{}')
      into v_ids, v_flagged, v_asAts
      from tblLoans l where l.iStatus = 2;
    v_n := cardinality(v_ids);

    update tblLoans l set bMustRecalc = true
     where l.idLoan = any (v_ids) and l.iStatus = 2 and not l.bMustRecalc
       and l.dFigures_AsAt is distinct from v_asAt;
    if not v_one then
        commit;
    end if;

    while v_from <= v_n loop
        call spLedgerRunBatch(v_ids[v_from:v_from + c_batch - 1], v_flagged[v_from:v_from + c_batch - 1],
                              v_asAts[v_from:v_from + c_batch - 1], v_asAt);
        if not v_one then
            commit;
        end if;
        v_from := v_from + c_batch;
    end loop;

    if not v_one then
        call sysspRecalcLoan_Interest_Release();
    end if;
end
$$;

create or replace procedure spRecalcLoan_Interest_FromBegining(idLoan bigint, toDate timestamp,
                                                               inout Out_ErrorMessage varchar(100))
language plpgsql as $$
declare
    v_id bigint := idLoan;
    v_asAt timestamp;
begin
    Out_ErrorMessage := coalesce(fnLimitDate('Recalculation Date', toDate), '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    v_asAt := coalesce(toDate, localtimestamp)::date;
    perform 1 from tblLoans l where l.idLoan = v_id for update;
    if not found then
        Out_ErrorMessage := 'Unknown account';
        return;
    end if;
    call spLedgerBookAutoCapitalisations(array[v_id], v_asAt);
    call spLedgerRevalueCapitalisations(v_id);
    call spLedgerStore(array[v_id], v_asAt);
end
$$;


-- ---------------------------------------------------------------------------
-- Views: the rate a row shows
-- ---------------------------------------------------------------------------

-- The rates of a rate-bearing row: as approved, or (p_pending) as a pending
-- change of it would have them.
create function fnLedgerRatesOf(p_idLoanTrn bigint, p_pending boolean)
returns table (fRateBase double precision, fRateMargin double precision, fRatePenalty double precision,
               fRateTotal double precision, fRateCOF double precision, fBrokeragePerc double precision,
               fCommPerc double precision)
language sql stable as $$
    select case when v.idSystemTrace is null then t.fRateBase else v.fRateBase end,
           case when v.idSystemTrace is null then t.fRateMargin else v.fRateMargin end,
           case when v.idSystemTrace is null then t.fRatePenalty else v.fRatePenalty end,
           case when v.idSystemTrace is null then t.fRateTotal else v.fRateTotal end,
           case when v.idSystemTrace is null then t.fRateCOF else v.fRateCOF end,
           case when v.idSystemTrace is null then t.fBrokeragePerc else v.fBrokeragePerc end,
           case when v.idSystemTrace is null then t.fCommPerc else v.fCommPerc end
      from tblLoansTransactions t
      left join tblLoan_Trace_Trn v
             on p_pending and t.iTrnStatus = 3 and v.idSystemTrace = t.idLast_SysTrace
     where t.idLoanTrn = p_idLoanTrn
$$;

drop function fnViewLoan_Transactions(bigint, timestamp);

-- Every transaction of an account with its figures as at p_dDateTo, in
-- (dDate, idLoanTrn) order. The rates shown are those the row's figures use:
-- a rate-bearing row its own; a counted row the day's rates of the approved
-- figures; a row counted only with pending ones the day's rates of the
-- pending figures (a pending change of a rate with its new values).
-- fInclPending_RateTotal is the rate beside the pending figures.
create function fnViewLoan_Transactions(p_idLoan bigint, p_dDateTo timestamp)
returns table (
    cTrnType varchar(50), cTrnStatus varchar(50), dDate timestamp(3),
    cOurReference varchar(30), cYourReference varchar(30), cDescription varchar(100),
    fDebit numeric(19,4), fCredit numeric(19,4), fValue numeric(19,4), fRunningBalance numeric(19,4),
    iInterestDays integer, fRateTotal double precision,
    fInterest_onTRN numeric(19,4), fAccumulated_Interest numeric(19,4),
    fInclPending_Value numeric(19,4), fInclPending_Balance numeric(19,4),
    fInclPending_Interest numeric(19,4), fInclPending_AccInterest numeric(19,4),
    idLoanTrn bigint, idLoan bigint, iTrnStatus integer, iTrnType integer,
    fRateBase double precision, fRateMargin double precision, fRatePenalty double precision,
    fRateCOF double precision, fBrokeragePerc double precision, fCommPerc double precision,
    iInclPending_Days integer, iRowNum integer, idLast_SysTrace bigint, bMustRecalc boolean,
    dInterest_DateUpTo timestamp(3), dInclPending_Interest_DateUpTo timestamp(3),
    cSystemTraceNumber varchar(50), fInclPending_RateTotal double precision
)
language sql stable as $$
    select tt.cDesc, ts.cDesc, t.dDate, t.cOurReference, t.cYourReference, t.cDescription,
           t.fDebit, t.fCredit, t.fValue, f.fRunningBalance, f.iInterestDays, r.fRateTotal,
           f.fInterest_onTRN, f.fAccumulated_Interest,
           f.fInclPending_Value, f.fInclPending_Balance, f.fInclPending_Interest, f.fInclPending_AccInterest,
           t.idLoanTrn, t.idLoan, t.iTrnStatus, t.iTrnType,
           r.fRateBase, r.fRateMargin, r.fRatePenalty, r.fRateCOF, r.fBrokeragePerc, r.fCommPerc,
           f.iInclPending_Days, f.iRowNum, t.idLast_SysTrace, t.bMustRecalc,
           f.dInterest_DateUpTo, f.dInclPending_Interest_DateUpTo, st.cSystemTraceNumber, rp.fRateTotal
      from fnLedgerFigures(array[p_idLoan], p_dDateTo, 'infinity') f
      join tblLoansTransactions t on t.idLoanTrn = f.idLoanTrn
      join tblLoan_LupTrnType tt on tt.iTrnType = t.iTrnType
      join tblLoan_LupTrnStatus ts on ts.iTrnStatus = t.iTrnStatus
      left join tblLoanSystemTrace st on st.idSystemTrace = t.idLast_SysTrace
      left join lateral fnLedgerRatesOf(
                case when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn
                     when f.bApproved then f.idRateTrn
                     else f.idInclPending_RateTrn end,
                not fnLedgerIsRateRow(t.iTrnType) and not f.bApproved) r on true
      left join lateral fnLedgerRatesOf(
                case when not f.bInclPending then null
                     when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn
                     else f.idInclPending_RateTrn end,
                true) rp on true
     order by f.iRowNum
$$;


-- ---------------------------------------------------------------------------
-- Account issue
-- ---------------------------------------------------------------------------

-- Why the inputs of an account's issue cannot be taken, or NULL.
create function fnLimitIssueInputs(p_cAccountNumber varchar, p_dStartDate timestamp, p_dMaturityDate timestamp,
                                   p_cOurReference varchar, p_cYourReference varchar, p_cDescription varchar,
                                   p_fDebit numeric, p_fCredit numeric)
returns varchar
language sql immutable as $$
    select coalesce(fnLimitText('Account Number', trim(p_cAccountNumber), 30),
                    fnLimitDate('Start Date', p_dStartDate), fnLimitDate('Maturity Date', p_dMaturityDate),
                    fnLimitText('Our Reference', p_cOurReference, 30),
                    fnLimitText('Your Reference', p_cYourReference, 30),
                    fnLimitText('Description', p_cDescription, 100),
                    fnLimitAmount('Opening Value (Dt)', p_fDebit), fnLimitAmount('Opening Value (Cr)', p_fCredit))
$$;

create function fnLimitAddressInputs(p_cAddress1 varchar, p_cAddress2 varchar, p_cAddress3 varchar,
                                     p_cAddress4 varchar, p_cContactPerson varchar, p_cContactNumber varchar,
                                     p_cFaxNumber varchar, p_cEmail varchar)
returns varchar
language sql immutable as $$
    select coalesce(fnLimitText('Address 1', p_cAddress1, 50), fnLimitText('Address 2', p_cAddress2, 50),
                    fnLimitText('Address 3', p_cAddress3, 50), fnLimitText('Address 4', p_cAddress4, 50),
                    fnLimitText('Contact Person', p_cContactPerson, 100),
                    fnLimitText('Contact Number', p_cContactNumber, 50),
                    fnLimitText('Fax Number', p_cFaxNumber, 50), fnLimitText('Email', p_cEmail, 250))
$$;

-- As before, with the inputs checked against the ledger's limits first.
create or replace procedure spLoanAccount_IssueNew(
    iAction integer, idLoan bigint, idSystemTrace bigint, LoanDeposit integer, idUser integer,
    idBorrower integer, idLender integer, idParticipant integer, cAccountNumber varchar,
    idLoan_ConsolidateTo bigint, idLoan_RefinancedFrom bigint, dStartDate timestamp, dMaturityDate timestamp,
    idProduct integer, idCurrency integer, iRateBase_Method integer, bCapitaliseAuto boolean,
    iCapitaliseOnDay integer, cOurReference varchar, cYourReference varchar, cDescription varchar,
    iTrnType integer, fDebit numeric, fCredit numeric,
    fRateBase double precision, fRateMargin double precision, fRatePenalty double precision,
    fRateTotal double precision, fRateCOF double precision, fBrokeragePerc double precision,
    fCommPerc double precision,
    cAddress1 varchar, cAddress2 varchar, cAddress3 varchar, cAddress4 varchar,
    cContactPerson varchar, cContactNumber varchar, cFaxNumber varchar, cEmail varchar,
    inout Out_idLoan bigint, inout Out_idLoanTrn bigint, inout Out_idLoanAddress bigint,
    inout Out_idSystemTrace bigint, inout Out_ErrorMessage varchar(100))
language plpgsql as $$
#variable_conflict use_variable
declare
    v_idLoan bigint := nullif(idLoan, 0);
    v_kind integer := LoanDeposit;
    v_debit numeric;
    v_credit numeric;
    v_consol bigint := nullif(idLoan_ConsolidateTo, 0);
    v_refFrom bigint := nullif(idLoan_RefinancedFrom, 0);
    v_capDay integer := case when coalesce(bCapitaliseAuto, false) then iCapitaliseOnDay end;
    v_status integer;
    v_idTrn bigint;
    v_oldTrace bigint;
    v_oldAction integer;
    v_productKind integer;
    v_idTrace bigint;
    v_idAddress bigint;
begin
    Out_ErrorMessage := '';
    Out_idLoan := coalesce(Out_idLoan, 0);
    Out_idLoanTrn := coalesce(Out_idLoanTrn, 0);
    Out_idLoanAddress := coalesce(Out_idLoanAddress, 0);
    Out_idSystemTrace := coalesce(Out_idSystemTrace, 0);

    if iAction is null or iAction not in (0, 1) then
        Out_ErrorMessage := 'Unknown action'; return;
    end if;
    Out_ErrorMessage := coalesce(
        fnLimitIssueInputs(cAccountNumber, dStartDate, dMaturityDate, cOurReference, cYourReference, cDescription,
                           fDebit, fCredit),
        fnLimitRates(fRateBase, fRateMargin, fRatePenalty, fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc),
        fnLimitAddressInputs(cAddress1, cAddress2, cAddress3, cAddress4, cContactPerson, cContactNumber,
                             cFaxNumber, cEmail),
        '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    v_debit := coalesce(fDebit, 0);
    v_credit := coalesce(fCredit, 0);

    if v_kind is null or v_kind not in (1, 2) then
        Out_ErrorMessage := 'An account is either a loan or a deposit'; return;
    end if;
    if not exists (select 1 from tblSysUsers u where u.idUser = spLoanAccount_IssueNew.idUser) then
        Out_ErrorMessage := 'Unknown user'; return;
    end if;
    if not exists (select 1 from mtblBorrower b where b.idBorrower = spLoanAccount_IssueNew.idBorrower) then
        Out_ErrorMessage := 'You must select a Borrower'; return;
    end if;
    if not exists (select 1 from mtblLender x where x.idLender = spLoanAccount_IssueNew.idLender) then
        Out_ErrorMessage := 'You must select a Lender'; return;
    end if;
    if not exists (select 1 from mtblLender x where x.idLender = spLoanAccount_IssueNew.idParticipant) then
        Out_ErrorMessage := 'You must select a Participant'; return;
    end if;
    if not exists (select 1 from tblSysCurrency c where c.idCurrency = spLoanAccount_IssueNew.idCurrency) then
        Out_ErrorMessage := 'You must select a Currency'; return;
    end if;
    select case when s.cType = 'Loan Accounts' then 1 when s.cType = 'Deposit Type' then 2 end
      into v_productKind
      from mtblProduct p join tblSysTrnTypes s on s.idSysTrnTypes = p.iSysTrnType
     where p.idProduct = spLoanAccount_IssueNew.idProduct;
    if v_productKind is null then
        Out_ErrorMessage := 'You must select a Loan Type'; return;
    end if;
    if v_productKind <> v_kind then
        Out_ErrorMessage := case when v_kind = 1 then 'The product is not a loan product'
                                 else 'The product is not a deposit product' end;
        return;
    end if;
    if coalesce(trim(cAccountNumber), '') = '' then
        Out_ErrorMessage := 'Please enter an "Account Number"'; return;
    end if;
    if dStartDate is null then
        Out_ErrorMessage := 'Please enter a "Start Date"'; return;
    end if;
    if dMaturityDate is null or dMaturityDate::date < dStartDate::date then
        Out_ErrorMessage := 'Please enter a "Maturity Date" that is after the Start Date'; return;
    end if;
    if iRateBase_Method is null or iRateBase_Method not in (1, 2, 3, 4) then
        Out_ErrorMessage := 'You must select a "Base Rate Method"'; return;
    end if;
    if coalesce(bCapitaliseAuto, false) and coalesce(v_capDay, 0) not between 1 and 31 then
        Out_ErrorMessage := 'Monthly capitalisation needs a day from 1 to 31'; return;
    end if;
    if v_debit < 0 or v_credit < 0 then
        Out_ErrorMessage := 'The opening value cannot be negative'; return;
    end if;
    if (v_kind = 1 and v_credit <> 0) or (v_kind = 2 and v_debit <> 0) then
        Out_ErrorMessage := case when v_kind = 1 then 'A loan is opened by a debit'
                                 else 'A deposit is opened by a credit' end;
        return;
    end if;
    if v_consol is not null and not exists (select 1 from tblLoans l where l.idLoan = v_consol) then
        Out_ErrorMessage := 'The account to consolidate to does not exist'; return;
    end if;
    if v_refFrom is not null and not exists (select 1 from tblLoans l where l.idLoan = v_refFrom) then
        Out_ErrorMessage := 'The account refinanced from does not exist'; return;
    end if;

    if iAction = 1 then
        select l.iStatus into v_status from tblLoans l where l.idLoan = v_idLoan for update;
        if not found then
            Out_ErrorMessage := 'Unknown account'; return;
        end if;
        if v_status <> 1 then
            Out_ErrorMessage := 'Only an account whose issue is not yet approved can be edited'; return;
        end if;
        if v_kind <> (select l.LoanDeposit from tblLoans l where l.idLoan = v_idLoan) then
            Out_ErrorMessage := 'An account cannot change between loan and deposit'; return;
        end if;
        select t.idLoanTrn, t.idLast_SysTrace into v_idTrn, v_oldTrace
          from tblLoansTransactions t
         where t.idLoan = v_idLoan and t.iTrnType = 1
         order by t.idLoanTrn limit 1
           for update;
        if v_oldTrace is distinct from nullif(idSystemTrace, 0) then
            Out_ErrorMessage := 'The account was changed by someone else, please reload it'; return;
        end if;
        select coalesce(tr.iTraceAction, 1) into v_oldAction
          from tblLoanSystemTrace tr where tr.idSystemTrace = v_oldTrace;

        update tblLoans l
           set idBorrower = spLoanAccount_IssueNew.idBorrower, idLender = spLoanAccount_IssueNew.idLender,
               idParticipant = spLoanAccount_IssueNew.idParticipant,
               cAccountNumber = upper(trim(spLoanAccount_IssueNew.cAccountNumber)),
               idLoan_ConsolidateTo = v_consol, idLoan_RefinancedFrom = v_refFrom,
               dStartDate = spLoanAccount_IssueNew.dStartDate::date,
               dMaturityDate = spLoanAccount_IssueNew.dMaturityDate::date,
               idProduct = spLoanAccount_IssueNew.idProduct, idCurrency = spLoanAccount_IssueNew.idCurrency,
               iRateBase_Method = spLoanAccount_IssueNew.iRateBase_Method,
               bCapitaliseAuto = coalesce(spLoanAccount_IssueNew.bCapitaliseAuto, false),
               iCapitaliseOnDay = v_capDay
         where l.idLoan = v_idLoan;

        update tblLoansTransactions t
           set dDate = spLoanAccount_IssueNew.dStartDate::date, iTrnStatus = 1,
               cOurReference = spLoanAccount_IssueNew.cOurReference,
               cYourReference = spLoanAccount_IssueNew.cYourReference,
               cDescription = spLoanAccount_IssueNew.cDescription,
               fDebit = v_debit, fCredit = v_credit, fValue = v_credit - v_debit,
               fRateBase = spLoanAccount_IssueNew.fRateBase, fRateMargin = spLoanAccount_IssueNew.fRateMargin,
               fRatePenalty = spLoanAccount_IssueNew.fRatePenalty, fRateTotal = spLoanAccount_IssueNew.fRateTotal,
               fRateCOF = spLoanAccount_IssueNew.fRateCOF, fBrokeragePerc = spLoanAccount_IssueNew.fBrokeragePerc,
               fCommPerc = spLoanAccount_IssueNew.fCommPerc
         where t.idLoanTrn = v_idTrn;

        if v_oldAction = 1 then
            call spLedgerDecideTrace(v_oldTrace, 5, spLoanAccount_IssueNew.idUser, 'Edited');
        end if;
    else
        insert into tblLoans (LoanDeposit, idBorrower, idLender, idParticipant, cLoanNumber, cAccountNumber,
                              idLoan_ConsolidateTo, idLoan_RefinancedFrom, dStartDate, dMaturityDate, iStatus,
                              idProduct, idCurrency, iRateBase_Method, bCapitaliseAuto, iCapitaliseOnDay)
        values (v_kind, spLoanAccount_IssueNew.idBorrower, spLoanAccount_IssueNew.idLender,
                spLoanAccount_IssueNew.idParticipant,
                fnTakeNumber(case when v_kind = 1 then 'LoanAccountNumber' else 'DepositAccountNumber' end),
                upper(trim(spLoanAccount_IssueNew.cAccountNumber)), v_consol, v_refFrom,
                spLoanAccount_IssueNew.dStartDate::date, spLoanAccount_IssueNew.dMaturityDate::date, 1,
                spLoanAccount_IssueNew.idProduct, spLoanAccount_IssueNew.idCurrency,
                spLoanAccount_IssueNew.iRateBase_Method, coalesce(spLoanAccount_IssueNew.bCapitaliseAuto, false),
                v_capDay)
        returning tblLoans.idLoan into v_idLoan;

        insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cOurReference, cYourReference,
                                          cDescription, fDebit, fCredit, fValue, fRateBase, fRateMargin,
                                          fRatePenalty, fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc)
        values (v_idLoan, spLoanAccount_IssueNew.dStartDate::date, 1, 1, spLoanAccount_IssueNew.cOurReference,
                spLoanAccount_IssueNew.cYourReference, spLoanAccount_IssueNew.cDescription,
                v_debit, v_credit, v_credit - v_debit,
                spLoanAccount_IssueNew.fRateBase, spLoanAccount_IssueNew.fRateMargin,
                spLoanAccount_IssueNew.fRatePenalty, spLoanAccount_IssueNew.fRateTotal,
                spLoanAccount_IssueNew.fRateCOF, spLoanAccount_IssueNew.fBrokeragePerc,
                spLoanAccount_IssueNew.fCommPerc)
        returning tblLoansTransactions.idLoanTrn into v_idTrn;
        v_oldTrace := null;
    end if;

    insert into tblLoansAddress as a (idLoan, cAddress1, cAddress2, cAddress3, cAddress4,
                                      cContactPerson, cContactNumber, cFaxNumber, cEmail)
    values (v_idLoan, cAddress1, cAddress2, cAddress3, cAddress4, cContactPerson, cContactNumber,
            cFaxNumber, cEmail)
    on conflict on constraint ux_loansaddress_loan do update
       set cAddress1 = excluded.cAddress1, cAddress2 = excluded.cAddress2, cAddress3 = excluded.cAddress3,
           cAddress4 = excluded.cAddress4, cContactPerson = excluded.cContactPerson,
           cContactNumber = excluded.cContactNumber, cFaxNumber = excluded.cFaxNumber, cEmail = excluded.cEmail
    returning a.idLoanAddress into v_idAddress;

    v_idTrace := fnLedgerNewTrace(v_idLoan, v_idTrn, v_oldTrace, 1, spLoanAccount_IssueNew.idUser,
                                  spLoanAccount_IssueNew.dStartDate::date, cOurReference, cYourReference,
                                  cDescription, v_debit, v_credit, fRateBase, fRateMargin, fRatePenalty,
                                  fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc);

    call spLedgerStore(array[v_idLoan], localtimestamp::date);

    Out_idLoan := v_idLoan;
    Out_idLoanTrn := v_idTrn;
    Out_idLoanAddress := v_idAddress;
    Out_idSystemTrace := v_idTrace;
end
$$;

-- Why a decision's acting user and comment cannot be taken, or NULL.
create function fnLimitDecisionInputs(p_idUser integer, p_cComment varchar) returns varchar
language sql stable as $$
    select case when not exists (select 1 from tblSysUsers u where u.idUser = p_idUser) then 'Unknown user'
                else fnLimitText('Comment', p_cComment, 100) end
$$;

-- As before, with the acting user and the comment checked first.
create or replace procedure spLoanAccount_IssueAction(iAction integer, idLoan bigint, idSystemTrace bigint,
                                                      idUser integer, cComment varchar, iTrnType integer,
                                                      inout Out_ErrorMessage varchar(100))
language plpgsql as $$
#variable_conflict use_variable
declare
    v_idLoan bigint := idLoan;
    v_status integer;
    v_idTrn bigint;
    v_lastTrace bigint;
    v_action integer;
    v_submitter integer;
begin
    Out_ErrorMessage := '';
    if iAction is null or iAction not in (0, 1, 2) then
        Out_ErrorMessage := 'Unknown action'; return;
    end if;
    Out_ErrorMessage := coalesce(fnLimitDecisionInputs(spLoanAccount_IssueAction.idUser, cComment), '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    select l.iStatus into v_status from tblLoans l where l.idLoan = v_idLoan for update;
    if not found then
        Out_ErrorMessage := 'Unknown account'; return;
    end if;
    if v_status <> 1 then
        Out_ErrorMessage := 'The account''s issue has already been actioned'; return;
    end if;
    select t.idLoanTrn, t.idLast_SysTrace into v_idTrn, v_lastTrace
      from tblLoansTransactions t
     where t.idLoan = v_idLoan and t.iTrnType = 1
     order by t.idLoanTrn limit 1
       for update;
    if v_lastTrace is null or v_lastTrace is distinct from spLoanAccount_IssueAction.idSystemTrace then
        Out_ErrorMessage := 'The issue was changed by someone else, please reload it'; return;
    end if;
    select coalesce(tr.iTraceAction, 1), tr.idUserSubmitted into v_action, v_submitter
      from tblLoanSystemTrace tr where tr.idSystemTrace = v_lastTrace for update;
    if v_action <> 1 then
        Out_ErrorMessage := 'This trace has already been actioned'; return;
    end if;
    if iAction in (0, 1) and fnFourEyesOn() and v_submitter = spLoanAccount_IssueAction.idUser then
        Out_ErrorMessage := 'Four eyes: another user must approve or decline what you submitted'; return;
    end if;

    if iAction = 0 then
        update tblLoans l set iStatus = 2 where l.idLoan = v_idLoan;
        update tblLoansTransactions t set iTrnStatus = 2 where t.idLoanTrn = v_idTrn;
        call spLedgerDecideTrace(v_lastTrace, 2, spLoanAccount_IssueAction.idUser, cComment);
    elsif iAction = 1 then
        call spLedgerDecideTrace(v_lastTrace, 3, spLoanAccount_IssueAction.idUser, cComment);
    else
        update tblLoans l set iStatus = 5 where l.idLoan = v_idLoan;
        update tblLoansTransactions t set iTrnStatus = 4 where t.idLoanTrn = v_idTrn;
        call spLedgerDecideTrace(v_lastTrace, 4, spLoanAccount_IssueAction.idUser, cComment);
    end if;
    call spLedgerStore(array[v_idLoan], localtimestamp::date);
end
$$;


-- ---------------------------------------------------------------------------
-- Transactions
-- ---------------------------------------------------------------------------

drop procedure spLoanTransaction_Issue(integer, bigint, bigint, bigint, integer, timestamp, varchar, varchar,
                                       varchar, integer, numeric, numeric, double precision, double precision,
                                       double precision, double precision, double precision, double precision,
                                       double precision, bigint, bigint, varchar);

-- Records a new transaction (iAction 0) or a change of one (iAction 1) as
-- pending, with a new trace. A change names the trace it was read from
-- (idSystemTrace) and that trace's action as read (iTraceActionRead); it is
-- refused as stale when the row's latest trace is another one, or the same
-- one decided since (a decision rewrites the trace in place). A change of an
-- approved row leaves its approved values in place (status 3) until the
-- change is decided.
create procedure spLoanTransaction_Issue(
    iAction integer, idLoan bigint, idLoanTrn bigint, idSystemTrace bigint, iTraceActionRead integer,
    idUser integer, dDate timestamp, cOurReference varchar, cYourReference varchar, cDescription varchar,
    iTrnType integer, fDebit numeric, fCredit numeric,
    fRateBase double precision, fRateMargin double precision, fRatePenalty double precision,
    fRateTotal double precision, fRateCOF double precision, fBrokeragePerc double precision,
    fCommPerc double precision,
    inout Out_idLoanTrn bigint, inout Out_idSystemTrace bigint, inout Out_ErrorMessage varchar(100))
language plpgsql as $$
#variable_conflict use_variable
declare
    v_idLoan bigint := idLoan;
    v_idTrn bigint := nullif(idLoanTrn, 0);
    v_type integer := iTrnType;
    v_date timestamp;
    v_debit numeric;
    v_credit numeric;
    v_desc varchar := cDescription;
    v_loan tblLoans%rowtype;
    v_row tblLoansTransactions%rowtype;
    v_oldAction integer;
    v_oldPending numeric := 0;
    v_oldApproved numeric := 0;
    v_maturity timestamp;
    v_refusal varchar(100);
    v_rateRow boolean := iTrnType in (4, 5);
begin
    Out_ErrorMessage := '';
    Out_idLoanTrn := coalesce(Out_idLoanTrn, 0);
    Out_idSystemTrace := coalesce(Out_idSystemTrace, 0);

    if iAction is null or iAction not in (0, 1) then
        Out_ErrorMessage := 'Unknown action'; return;
    end if;
    Out_ErrorMessage := coalesce(
        fnLimitDate('Transaction Date', dDate),
        fnLimitText('Our Reference', cOurReference, 30), fnLimitText('Your Reference', cYourReference, 30),
        fnLimitText('Description', cDescription, 100),
        fnLimitAmount('Debit', fDebit), fnLimitAmount('Credit', fCredit),
        fnLimitRates(fRateBase, fRateMargin, fRatePenalty, fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc),
        '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    v_date := dDate::date;
    v_debit := coalesce(fDebit, 0);
    v_credit := coalesce(fCredit, 0);

    select * into v_loan from tblLoans l where l.idLoan = v_idLoan for update;
    if not found then
        Out_ErrorMessage := 'Unknown account'; return;
    end if;
    if v_loan.iStatus <> 2 then
        Out_ErrorMessage := 'Transactions can only be captured on an open account'; return;
    end if;
    if v_type is null or v_type not in (2, 3, 4, 5, 6) then
        Out_ErrorMessage := 'This type of transaction cannot be captured'; return;
    end if;
    if not exists (select 1 from tblSysUsers u where u.idUser = spLoanTransaction_Issue.idUser) then
        Out_ErrorMessage := 'Unknown user'; return;
    end if;
    if v_date is null then
        Out_ErrorMessage := 'Please enter a "Transaction Date"'; return;
    end if;
    if v_date < v_loan.dStartDate::date then
        Out_ErrorMessage := 'Not allowed to add a "Tansaction Date" before the "Start Date" of the Loan'; return;
    end if;
    if coalesce(trim(cOurReference), '') = '' then
        Out_ErrorMessage := 'Please enter "Our Reference"'; return;
    end if;
    if coalesce(trim(cYourReference), '') = '' then
        Out_ErrorMessage := 'Please enter "Your Reference"'; return;
    end if;
    if v_debit < 0 or v_credit < 0 or (v_debit <> 0 and v_credit <> 0) then
        Out_ErrorMessage := 'A transaction is either a debit or a credit of a positive value'; return;
    end if;
    if v_type = 2 and v_debit = 0 and v_credit = 0 then
        Out_ErrorMessage := 'Please enter a "Transaction Value"'; return;
    end if;
    if v_type = 5 and (v_debit <> 0 or v_credit <> 0) then
        Out_ErrorMessage := 'A rate change carries no value'; return;
    end if;
    if v_rateRow and fRateTotal is null then
        Out_ErrorMessage := 'Please enter the new rates'; return;
    end if;
    if v_type = 4 then
        v_maturity := fnRefinanceMaturity(v_desc);
        if v_maturity is null or v_maturity::date < v_date then
            Out_ErrorMessage := 'Please enter a "Maturity Date" that is after the Refinanced Start Date';
            return;
        end if;
        -- stored in capitals so a change recognises it whatever the case typed
        v_desc := upper(v_desc);
    end if;

    if iAction = 1 then
        select * into v_row from tblLoansTransactions t
         where t.idLoanTrn = v_idTrn and t.idLoan = v_idLoan for update;
        if not found then
            Out_ErrorMessage := 'Unknown transaction'; return;
        end if;
        if v_row.iTrnType <> v_type then
            Out_ErrorMessage := 'A transaction cannot change its type'; return;
        end if;
        if v_row.iTrnStatus = 4 then
            Out_ErrorMessage := 'A deleted transaction cannot be changed'; return;
        end if;
        if v_row.idLast_SysTrace is distinct from nullif(idSystemTrace, 0) then
            Out_ErrorMessage := 'The transaction was changed by someone else, please refresh'; return;
        end if;
        select coalesce(tr.iTraceAction, 1) into v_oldAction
          from tblLoanSystemTrace tr where tr.idSystemTrace = v_row.idLast_SysTrace;
        if iTraceActionRead is null or v_oldAction is distinct from iTraceActionRead then
            Out_ErrorMessage := 'The transaction was decided by someone else since you opened it, please refresh';
            return;
        end if;
        -- what the row now counts with among the pending figures
        v_oldPending := coalesce((select v.fCredit - v.fDebit from tblLoan_Trace_Trn v
                                   where v_row.iTrnStatus = 3 and v.idSystemTrace = v_row.idLast_SysTrace),
                                 v_row.fValue);
        v_oldApproved := case when v_row.iTrnStatus in (2, 3) then v_row.fValue else 0 end;
    end if;

    if v_type = 6 then
        -- the interest accrued up to the day, booked as its own sign
        v_credit := round(fnLedgerAccrued(v_idLoan, v_date, v_idTrn), 2);
        v_debit := greatest(-v_credit, 0);
        v_credit := greatest(v_credit, 0);
    end if;
    if v_type in (3, 4) then
        v_refusal := fnLedgerClosingRefusal(v_idLoan, v_idTrn, v_date, v_credit - v_debit);
        if v_refusal is not null then
            Out_ErrorMessage := v_refusal; return;
        end if;
    end if;
    Out_ErrorMessage := coalesce(
        fnLimitBalanceRefusal(v_loan.fBalance_InclPending - v_oldPending + v_credit - v_debit),
        fnLimitBalanceRefusal(v_loan.fCurrentBalance - v_oldApproved + v_credit - v_debit), '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    if not v_rateRow then
        fRateBase := null; fRateMargin := null; fRatePenalty := null; fRateTotal := null;
        fRateCOF := null; fBrokeragePerc := null; fCommPerc := null;
    end if;

    if iAction = 0 then
        insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cOurReference, cYourReference,
                                          cDescription, fDebit, fCredit, fValue, fRateBase, fRateMargin,
                                          fRatePenalty, fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc)
        values (v_idLoan, v_date, 1, v_type, cOurReference, cYourReference, v_desc,
                v_debit, v_credit, v_credit - v_debit, fRateBase, fRateMargin, fRatePenalty, fRateTotal,
                fRateCOF, fBrokeragePerc, fCommPerc)
        returning tblLoansTransactions.idLoanTrn into v_idTrn;
    else
        if v_oldAction = 1 then
            call spLedgerDecideTrace(v_row.idLast_SysTrace, 5, spLoanTransaction_Issue.idUser, 'Edited');
        end if;
        if v_row.iTrnStatus = 1 then
            -- not yet approved: the row itself takes the new values
            update tblLoansTransactions t
               set dDate = v_date, cOurReference = spLoanTransaction_Issue.cOurReference,
                   cYourReference = spLoanTransaction_Issue.cYourReference, cDescription = v_desc,
                   fDebit = v_debit, fCredit = v_credit, fValue = v_credit - v_debit,
                   fRateBase = spLoanTransaction_Issue.fRateBase, fRateMargin = spLoanTransaction_Issue.fRateMargin,
                   fRatePenalty = spLoanTransaction_Issue.fRatePenalty,
                   fRateTotal = spLoanTransaction_Issue.fRateTotal, fRateCOF = spLoanTransaction_Issue.fRateCOF,
                   fBrokeragePerc = spLoanTransaction_Issue.fBrokeragePerc,
                   fCommPerc = spLoanTransaction_Issue.fCommPerc
             where t.idLoanTrn = v_idTrn;
        else
            -- approved: it keeps counting its approved values until the change is decided
            update tblLoansTransactions t set iTrnStatus = 3 where t.idLoanTrn = v_idTrn;
        end if;
    end if;

    Out_idSystemTrace := fnLedgerNewTrace(v_idLoan, v_idTrn, case when iAction = 1 then v_row.idLast_SysTrace end,
                                          v_type, spLoanTransaction_Issue.idUser, v_date, cOurReference,
                                          cYourReference, v_desc, v_debit, v_credit, fRateBase, fRateMargin,
                                          fRatePenalty, fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc);
    Out_idLoanTrn := v_idTrn;
    call spLedgerStore(array[v_idLoan], localtimestamp::date);
end
$$;

-- As before, with the acting user and the comment checked first, and an
-- approval refused when it would carry the balance past the limit.
create or replace procedure spLoanTransaction_Action(iAction integer, idLoan bigint, idLoanTrn bigint,
                                                     idSystemTrace bigint, idUser integer, cComment varchar,
                                                     iTrnType integer, inout Out_ErrorMessage varchar(100))
language plpgsql as $$
#variable_conflict use_variable
declare
    v_idLoan bigint := idLoan;
    v_loan tblLoans%rowtype;
    v_row tblLoansTransactions%rowtype;
    v_trace tblLoanSystemTrace%rowtype;
    v_vals tblLoan_Trace_Trn%rowtype;
    v_amount numeric(19,4);
    v_refusal varchar(100);
begin
    Out_ErrorMessage := '';
    if iAction is null or iAction not in (0, 1, 2) then
        Out_ErrorMessage := 'Unknown action'; return;
    end if;
    Out_ErrorMessage := coalesce(fnLimitDecisionInputs(spLoanTransaction_Action.idUser, cComment), '');
    if Out_ErrorMessage <> '' then
        return;
    end if;
    -- the account's lock puts decisions on one account in a row
    select * into v_loan from tblLoans l where l.idLoan = v_idLoan for update;
    if not found then
        Out_ErrorMessage := 'Unknown account'; return;
    end if;
    select * into v_row from tblLoansTransactions t
     where t.idLoanTrn = spLoanTransaction_Action.idLoanTrn and t.idLoan = v_idLoan for update;
    if not found then
        Out_ErrorMessage := 'Unknown transaction'; return;
    end if;
    if v_row.iTrnType not in (2, 3, 4, 5, 6) then
        Out_ErrorMessage := 'Cant Action this type of Transaction'; return;
    end if;
    if v_row.iTrnStatus not in (1, 3) then
        Out_ErrorMessage := 'This transaction has already been actioned'; return;
    end if;
    if v_loan.iStatus <> 2 then
        Out_ErrorMessage := 'The account is not open'; return;
    end if;
    if v_row.idLast_SysTrace is distinct from spLoanTransaction_Action.idSystemTrace then
        Out_ErrorMessage := 'The transaction was changed by someone else, please refresh'; return;
    end if;
    select * into v_trace from tblLoanSystemTrace tr where tr.idSystemTrace = v_row.idLast_SysTrace for update;
    if coalesce(v_trace.iTraceAction, 1) <> 1 then
        Out_ErrorMessage := 'This trace has already been actioned'; return;
    end if;
    if iAction in (0, 1) and fnFourEyesOn() and v_trace.idUserSubmitted = spLoanTransaction_Action.idUser then
        Out_ErrorMessage := 'Four eyes: another user must approve or decline what you submitted'; return;
    end if;

    if iAction = 1 then
        -- a new row is dropped; a changed one returns to its approved values
        update tblLoansTransactions t set iTrnStatus = case when v_row.iTrnStatus = 1 then 4 else 2 end
         where t.idLoanTrn = v_row.idLoanTrn;
        call spLedgerDecideTrace(v_trace.idSystemTrace, 3, spLoanTransaction_Action.idUser, cComment);
    elsif iAction = 2 then
        update tblLoansTransactions t set iTrnStatus = 4 where t.idLoanTrn = v_row.idLoanTrn;
        call spLedgerDecideTrace(v_trace.idSystemTrace, 4, spLoanTransaction_Action.idUser, cComment);
    else
        select * into v_vals from tblLoan_Trace_Trn v where v.idSystemTrace = v_trace.idSystemTrace;
        v_amount := v_vals.fCredit - v_vals.fDebit;
        if v_row.iTrnType = 6 then
            v_amount := round(fnLedgerAccrued(v_idLoan, v_vals.dDate, v_row.idLoanTrn), 2);
        end if;
        if v_row.iTrnType in (3, 4) then
            v_refusal := fnLedgerClosingRefusal(v_idLoan, v_row.idLoanTrn, v_vals.dDate, v_amount);
            if v_refusal is not null then
                Out_ErrorMessage := v_refusal; return;
            end if;
        end if;
        Out_ErrorMessage := coalesce(fnLimitBalanceRefusal(
            v_loan.fCurrentBalance + v_amount - case when v_row.iTrnStatus = 3 then v_row.fValue else 0 end), '');
        if Out_ErrorMessage <> '' then
            return;
        end if;
        update tblLoansTransactions t
           set iTrnStatus = 2, dDate = v_vals.dDate, cOurReference = v_vals.cOurReference,
               cYourReference = v_vals.cYourReference, cDescription = v_vals.cDescription,
               fDebit = greatest(-v_amount, 0), fCredit = greatest(v_amount, 0), fValue = v_amount,
               fRateBase = v_vals.fRateBase, fRateMargin = v_vals.fRateMargin, fRatePenalty = v_vals.fRatePenalty,
               fRateTotal = v_vals.fRateTotal, fRateCOF = v_vals.fRateCOF, fBrokeragePerc = v_vals.fBrokeragePerc,
               fCommPerc = v_vals.fCommPerc
         where t.idLoanTrn = v_row.idLoanTrn;
        call spLedgerDecideTrace(v_trace.idSystemTrace, 2, spLoanTransaction_Action.idUser, cComment);
        if v_row.iTrnType = 3 then
            update tblLoans l set iStatus = 3, dClosedDate = v_vals.dDate where l.idLoan = v_idLoan;
        elsif v_row.iTrnType = 4 then
            call spLedgerRefinance(v_row.idLoanTrn, spLoanTransaction_Action.idUser);
        end if;
    end if;
    -- a decision dated before booked capitalisations changes what they are worth
    if exists (select 1 from tblLoansTransactions c
                where c.idLoan = v_idLoan and c.iTrnStatus in (2, 3) and fnLedgerIsCapRow(c.iTrnType)
                  and c.idLoanTrn <> v_row.idLoanTrn
                  and c.dDate >= least(v_row.dDate, coalesce(v_vals.dDate, v_row.dDate))) then
        call spLedgerRevalueCapitalisations(v_idLoan);
    end if;
    call spLedgerStore(array[v_idLoan], localtimestamp::date);
end
$$;
