-- The start of day over a book in which most accounts have nothing pending:
-- for such an account the figures with pending rows are the approved ones
-- (the same rows, dates, values and rates), so they are figured once and
-- given for both, instead of running every window twice. The figures are the
-- same as before, column for column.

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
-- the accounts with a pending row or a pending change of one: only they need
-- the pass with pending rows (without any, it is the approved pass itself)
pend as (
    select distinct s.idLoan from src s where s.iTrnStatus in (1, 3)
),
pass as (
    select true as bApproved, s.idLoan, s.idLoanTrn, s.iTrnType, s.dDate, s.fValue as fVal, s.fRateTotal as fRate
      from src s
     where s.iTrnStatus in (2, 3)
    union all
    select false, s.idLoan, s.idLoanTrn, s.iTrnType, s.dPendDate, s.fPendValue, s.fPendRate
      from src s
     where s.iTrnStatus in (1, 2, 3) and s.idLoan in (select k.idLoan from pend k)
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
  left join pend k on k.idLoan = s.idLoan
  left join fig a on a.bApproved and a.idLoanTrn = s.idLoanTrn
  -- an account without pending rows takes its approved figures for both
  left join fig p on p.idLoanTrn = s.idLoanTrn and p.bApproved = (k.idLoan is null)
$$;
