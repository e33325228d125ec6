-- The account ledger: the figures of an account's transactions, the views
-- and statement functions that show them, and the procedures that issue
-- accounts and transactions and decide on them.
--
-- Conventions
--   fValue = fCredit - fDebit; the running balance is the running sum of
--   fValue in (dDate, idLoanTrn) order. Loans carry negative balances.
--   Approved figures count rows in status 2, and rows in status 3 (a pending
--   change of an approved row) with their approved values. The "InclPending"
--   figures count statuses 1, 2 and 3, a status 3 row with the new values of
--   its latest trace. Deleted rows (4) count nowhere.
--   Interest is simple, Actual/365, on the balance at the end of each day, at
--   the rate of the latest counted rate-bearing row (types 1, 4, 5, 104). A
--   row's period runs to the date of the next counted row with a later date,
--   or for the last row to the "as at" date. Interest has the sign of the
--   balance. Capitalisation rows (6, 101) restart the accumulation.


-- ---------------------------------------------------------------------------
-- Small helpers
-- ---------------------------------------------------------------------------

create function fnLedgerIsRateRow(p_iTrnType integer) returns boolean
language sql immutable parallel safe as $$
    select p_iTrnType in (1, 4, 5, 104)
$$;

create function fnLedgerIsCapRow(p_iTrnType integer) returns boolean
language sql immutable parallel safe as $$
    select p_iTrnType in (6, 101)
$$;

-- Four eyes is on unless the system default says otherwise.
create function fnFourEyesOn() returns boolean
language sql stable as $$
    select coalesce((select iValue <> 0 from tblSysDefaults where cName = 'FourEyes'), true)
$$;

-- The maturity a refinance carries in its description:
-- "Refinance Maturity = yyyy-mm-dd" or "Refinance Maturity = Indefinite"
-- (9999-12-31). NULL when the description holds neither.
create function fnRefinanceMaturity(p_cDescription varchar) returns timestamp
language plpgsql immutable as $$
declare
    v_rest text;
begin
    if p_cDescription is null or upper(left(p_cDescription, 21)) <> 'REFINANCE MATURITY = ' then
        return null;
    end if;
    v_rest := upper(trim(substr(p_cDescription, 22)));
    if v_rest = 'INDEFINITE' then
        return timestamp '9999-12-31';
    end if;
    if v_rest !~ '^\d{4}-\d{2}-\d{2}$' then
        return null;
    end if;
    return v_rest::date::timestamp;
exception when others then
    return null;
end
$$;

-- ---------------------------------------------------------------------------
-- The one routine that figures transactions
-- ---------------------------------------------------------------------------

-- Figures of every transaction of the given accounts dated on or before
-- p_cutOff, with the last counted row's period running to p_asAt. With
-- p_before (a capitalisation being valued) that row and the rows after it on
-- the cut-off day are left out. Rows of no pass (deleted) come back with NULL
-- figures.
create function fnLedgerFigures(p_idLoans bigint[], p_asAt timestamp, p_cutOff timestamp,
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
           -- the values a pending change of an approved row would give it
           coalesce(v.fCredit - v.fDebit, t.fValue) as fPendValue,
           case when v.idSystemTrace is not null then v.fRateTotal else t.fRateTotal end as fPendRate,
           coalesce(v.dDate, t.dDate) as dPendDate
      from tblLoansTransactions t
      -- only a pending change (status 3) looks at its trace
      left join lateral (select tv.idSystemTrace, tv.fCredit, tv.fDebit, tv.fRateTotal, tv.dDate
                           from tblLoan_Trace_Trn tv
                          where t.iTrnStatus = 3 and tv.idSystemTrace = t.idLast_SysTrace) v on true
     where t.idLoan in (select unnest(p_idLoans))
       and t.dDate <= p_cutOff
       and (p_before is null
            or (t.idLoanTrn <> p_before and (t.dDate::date < p_cutOff::date or t.idLoanTrn < p_before)))
),
-- Both passes side by side: the approved rows with their approved values,
-- and the rows with pending ones included with the values they would have.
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
           count(*) filter (where fnLedgerIsRateRow(p.iTrnType)) over w as rgrp,
           count(*) filter (where fnLedgerIsCapRow(p.iTrnType)) over w as cgrp,
           lead(p.dDate) over (partition by p.bApproved, p.idLoan order by p.dDate, p.idLoanTrn) as dNext
      from pass p
    window w as (partition by p.bApproved, p.idLoan order by p.dDate, p.idLoanTrn rows unbounded preceding)
),
rated as (
    select x.*,
           case when x.rgrp > 0 then first_value(x.fRate) over r end as rate,
           case when x.rgrp > 0 then first_value(x.idLoanTrn) over r end as idRate,
           case when x.dNext is null then greatest(p_asAt::date, x.dDate::date)
                else x.dNext::date end as dEnd
      from running x
    window r as (partition by x.bApproved, x.idLoan, x.rgrp order by x.dDate, x.idLoanTrn)
),
interest as (
    select x.*, (x.dEnd - x.dDate::date) as days,
           round(x.bal * coalesce(x.rate, 0)::numeric / 100 * (x.dEnd - x.dDate::date) / 365, 4) as fInt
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


-- ---------------------------------------------------------------------------
-- Keeping the stored figures current
-- ---------------------------------------------------------------------------

-- Stores the figures of the given accounts' transactions as at p_asAt and the
-- accounts' balances and pending totals. Writes only what changed, so a second
-- run for the same day writes nothing.
create procedure spLedgerStore(p_idLoans bigint[], p_asAt timestamp)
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
           bMustRecalc = false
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
            l.fBalance_InclPending, l.bMustRecalc)
           is distinct from
           (s.fCurrentBalance, s.iPendingTrns, s.fPendingDebits, s.fPendingCredits,
            s.fBalance_InclPending, false);
end
$$;

-- Interest accrued since the last capitalisation (approved figures) as at a
-- day: to the start of the day, as the views show it "as at" that day, and
-- what a capitalisation on that day books.
create function fnLedgerAccrued(p_idLoan bigint, p_dDate timestamp, p_before bigint default null)
returns numeric(19,4)
language sql stable as $$
    select coalesce((
        select f.fAccumulated_Interest
          from fnLedgerFigures(array[p_idLoan], p_dDate::date, p_dDate::date + interval '1 day' - interval '1 millisecond',
                               p_before) f
          join tblLoansTransactions t on t.idLoanTrn = f.idLoanTrn
         where f.bApproved
         order by t.dDate desc, t.idLoanTrn desc
         limit 1), 0)
$$;

-- Re-values the approved capitalisations of an account in date order (each
-- one moves the balance the later ones are figured on).
create procedure spLedgerRevalueCapitalisations(p_idLoan bigint)
language plpgsql as $$
declare
    r record;
    v_amount numeric(19,4);
begin
    for r in
        select idLoanTrn, dDate from tblLoansTransactions
         where idLoan = p_idLoan and iTrnStatus in (2, 3) and fnLedgerIsCapRow(iTrnType)
         order by dDate, idLoanTrn
    loop
        v_amount := round(fnLedgerAccrued(p_idLoan, r.dDate, r.idLoanTrn), 2);
        update tblLoansTransactions
           set fDebit = greatest(-v_amount, 0), fCredit = greatest(v_amount, 0), fValue = v_amount
         where idLoanTrn = r.idLoanTrn and fValue is distinct from v_amount;
    end loop;
end
$$;

-- Books the automatic capitalisations that are due up to p_toDate on the given
-- open accounts with bCapitaliseAuto: one type 101 row on day iCapitaliseOnDay
-- (or the month's last day) of every month after the start that has none yet.
-- Month by month, since each one moves the balance the next one is figured on.
create procedure spLedgerBookAutoCapitalisations(p_idLoans bigint[], p_toDate timestamp)
language plpgsql as $$
declare
    v_month date;
    v_idLoan bigint;
    v_revalue bigint[];
begin
    for v_month in
        select distinct d.dMonth
          from tblLoans l
          cross join lateral (
              select generate_series(date_trunc('month', l.dStartDate)::date,
                                     date_trunc('month', p_toDate)::date, interval '1 month')::date as dMonth
          ) d
         where l.idLoan = any (p_idLoans) and l.iStatus = 2 and l.bCapitaliseAuto
           and coalesce(l.iCapitaliseOnDay, 0) between 1 and 31
         order by 1
    loop
        with due as (
            select l.idLoan, x.dCap, round(fnLedgerAccrued(l.idLoan, x.dCap), 2) as fAmount
              from tblLoans l
              cross join lateral (
                  select (v_month + (least(l.iCapitaliseOnDay,
                          extract(day from (v_month + interval '1 month' - interval '1 day'))::integer) - 1))::timestamp
                         as dCap
              ) x
             where l.idLoan = any (p_idLoans) and l.iStatus = 2 and l.bCapitaliseAuto
               and coalesce(l.iCapitaliseOnDay, 0) between 1 and 31
               and x.dCap > l.dStartDate::date and x.dCap <= p_toDate::date
               and not exists (select 1 from tblLoansTransactions t
                                where t.idLoan = l.idLoan and t.iTrnType = 101 and t.iTrnStatus <> 4
                                  and t.dDate >= v_month and t.dDate < v_month + interval '1 month')
        ),
        booked as (
            insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cDescription,
                                              fDebit, fCredit, fValue)
            select d.idLoan, d.dCap, 2, 101, 'AUTO CAPITALISED INTEREST',
                   greatest(-d.fAmount, 0), greatest(d.fAmount, 0), d.fAmount
              from due d
             where d.fAmount <> 0
            returning tblLoansTransactions.idLoan, tblLoansTransactions.dDate
        )
        -- a capitalisation booked before later ones moves what those are worth
        select coalesce(array_agg(distinct b.idLoan), '{}') into v_revalue
          from booked b
         where exists (select 1 from tblLoansTransactions x
                        where x.idLoan = b.idLoan and x.iTrnStatus in (2, 3)
                          and fnLedgerIsCapRow(x.iTrnType) and x.dDate > b.dDate);
        foreach v_idLoan in array v_revalue loop
            call spLedgerRevalueCapitalisations(v_idLoan);
        end loop;
    end loop;
end
$$;



-- ---------------------------------------------------------------------------
-- Start-of-day and forced recalculation
-- ---------------------------------------------------------------------------

create procedure sysspRecalcLoan_Interest_AllOpen(toDate timestamp)
language plpgsql as $$
declare
    v_loans bigint[];
    v_asAt timestamp := coalesce(toDate, localtimestamp)::date;
begin
    select coalesce(array_agg(idLoan), '{}') into v_loans from tblLoans where iStatus = 2;
    call spLedgerBookAutoCapitalisations(v_loans, v_asAt);
    call spLedgerStore(v_loans, v_asAt);
end
$$;

create procedure spRecalcLoan_Interest_FromBegining(idLoan bigint, toDate timestamp,
                                                    inout Out_ErrorMessage varchar(100))
language plpgsql as $$
declare
    v_id bigint := idLoan;
    v_asAt timestamp := coalesce(toDate, localtimestamp)::date;
begin
    Out_ErrorMessage := '';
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
-- Views of accounts and transactions
-- ---------------------------------------------------------------------------

-- Accounts of a borrower, narrowed by lender and participant; 0 means any.
-- p_LoanDeposit: 0 all, 1 loans, 2 deposits.
create function fnViewLoan_Accounts(p_idBorrower integer, p_idLender integer, p_idParticipant integer,
                                    p_LoanDeposit integer)
returns table (
    idLoan bigint, LoanDeposit integer, cProductCode varchar(50), cStatus varchar(50), iStatus integer,
    cLoanNumber varchar(30), cAccountNumber varchar(30),
    dStartDate timestamp(3), dMaturityDate timestamp(3), dClosedDate timestamp(3),
    cCurrCode varchar(15), fCurrentBalance numeric(19,4), iPendingTrns integer,
    fPendingDebits numeric(19,4), fPendingCredits numeric(19,4), fBalance_InclPending numeric(19,4),
    cLoanNum_ConsolTo varchar(30), cLoanNum_RefinFrom varchar(30), cLoanNum_RefinTo varchar(30),
    idLoan_ConsolidateTo bigint, idLoan_RefinancedFrom bigint, idLoan_RefinancedTo bigint,
    cBorrowerCode varchar(15), cLenderCode varchar(30), cPartCode varchar(30),
    idBorrower integer, idLender integer, idParticipant integer, idProduct integer, idCurrency integer,
    iRateBase_Method integer, iCapitaliseOnDay integer, bCapitaliseAuto boolean
)
language sql stable as $$
    select l.idLoan, l.LoanDeposit, p.cProductCode, ls.cDesc, l.iStatus,
           l.cLoanNumber, l.cAccountNumber, l.dStartDate, l.dMaturityDate, l.dClosedDate,
           c.cCurrCode, l.fCurrentBalance, l.iPendingTrns, l.fPendingDebits, l.fPendingCredits,
           l.fBalance_InclPending,
           lc.cLoanNumber, lf.cLoanNumber, lt.cLoanNumber,
           coalesce(l.idLoan_ConsolidateTo, 0), coalesce(l.idLoan_RefinancedFrom, 0),
           coalesce(l.idLoan_RefinancedTo, 0),
           b.cBorrowerCode, ld.cLenderCode, pt.cLenderCode,
           l.idBorrower, l.idLender, l.idParticipant, l.idProduct, l.idCurrency,
           l.iRateBase_Method, l.iCapitaliseOnDay, l.bCapitaliseAuto
      from tblLoans l
      join tblLoan_LupStatus ls on ls.iStatus = l.iStatus
      join mtblProduct p on p.idProduct = l.idProduct
      join tblSysCurrency c on c.idCurrency = l.idCurrency
      join mtblBorrower b on b.idBorrower = l.idBorrower
      join mtblLender ld on ld.idLender = l.idLender
      join mtblLender pt on pt.idLender = l.idParticipant
      left join tblLoans lc on lc.idLoan = l.idLoan_ConsolidateTo
      left join tblLoans lf on lf.idLoan = l.idLoan_RefinancedFrom
      left join tblLoans lt on lt.idLoan = l.idLoan_RefinancedTo
     where (coalesce(p_idBorrower, 0) = 0 or l.idBorrower = p_idBorrower)
       and (coalesce(p_idLender, 0) = 0 or l.idLender = p_idLender)
       and (coalesce(p_idParticipant, 0) = 0 or l.idParticipant = p_idParticipant)
       and (coalesce(p_LoanDeposit, 0) = 0 or l.LoanDeposit = p_LoanDeposit)
$$;

-- Collateral accounts, with the same party filters as the accounts.
create function fnViewCollat_Accounts(p_idBorrower integer, p_idLender integer, p_idParticipant integer)
returns table (
    idCollatAccount bigint, cAccountNumber varchar(30), cAccountReference varchar(50),
    cCurrCode varchar(15), cStatus varchar(50), iStatus integer,
    idBorrower integer, idLender integer, idParticipant integer, idCurrency integer,
    cBorrowerCode varchar(15), cLenderCode varchar(30), cPartCode varchar(30),
    fValue_Full numeric(19,4), fValue_Effective numeric(19,4)
)
language sql stable as $$
    select a.idCollatAccount, a.cAccountNumber, a.cAccountReference, c.cCurrCode, ls.cDesc, a.iStatus,
           a.idBorrower, a.idLender, a.idParticipant, a.idCurrency,
           b.cBorrowerCode, ld.cLenderCode, pt.cLenderCode, a.fValue_Full, a.fValue_Effective
      from tblCollatsAccounts a
      join tblLoan_LupStatus ls on ls.iStatus = a.iStatus
      join tblSysCurrency c on c.idCurrency = a.idCurrency
      join mtblBorrower b on b.idBorrower = a.idBorrower
      left join mtblLender ld on ld.idLender = a.idLender
      left join mtblLender pt on pt.idLender = a.idParticipant
     where (coalesce(p_idBorrower, 0) = 0 or a.idBorrower = p_idBorrower)
       and (coalesce(p_idLender, 0) = 0 or a.idLender = p_idLender)
       and (coalesce(p_idParticipant, 0) = 0 or a.idParticipant = p_idParticipant)
$$;

-- Accounts of one borrower and lender of one kind (the "consolidates to" list).
create function fnListLoanAcc_perClient(p_idBorrower integer, p_idLender integer, p_LoanDeposit integer)
returns table (
    idLoan bigint, cLoanNumber varchar(30), cAccountNumber varchar(30), dMaturityDate timestamp(3),
    cStatus varchar(50), cCurrCode varchar(15), cProductCode varchar(50),
    iStatus integer, idCurrency integer, idBorrower integer, idLender integer, idParticipant integer,
    idProduct integer
)
language sql stable as $$
    select l.idLoan, l.cLoanNumber, l.cAccountNumber, l.dMaturityDate, ls.cDesc, c.cCurrCode, p.cProductCode,
           l.iStatus, l.idCurrency, l.idBorrower, l.idLender, l.idParticipant, l.idProduct
      from tblLoans l
      join tblLoan_LupStatus ls on ls.iStatus = l.iStatus
      join tblSysCurrency c on c.idCurrency = l.idCurrency
      join mtblProduct p on p.idProduct = l.idProduct
     where l.idBorrower = p_idBorrower and l.idLender = p_idLender
       and (coalesce(p_LoanDeposit, 0) = 0 or l.LoanDeposit = p_LoanDeposit)
$$;

-- Every transaction of an account with its figures as at p_dDateTo, in
-- (dDate, idLoanTrn) order. Rates: a rate-bearing row shows its own, any other
-- counted row the rates in force for it.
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
    cSystemTraceNumber varchar(50)
)
language sql stable as $$
    select tt.cDesc, ts.cDesc, t.dDate, t.cOurReference, t.cYourReference, t.cDescription,
           t.fDebit, t.fCredit, t.fValue, f.fRunningBalance, f.iInterestDays, r.fRateTotal,
           f.fInterest_onTRN, f.fAccumulated_Interest,
           f.fInclPending_Value, f.fInclPending_Balance, f.fInclPending_Interest, f.fInclPending_AccInterest,
           t.idLoanTrn, t.idLoan, t.iTrnStatus, t.iTrnType,
           r.fRateBase, r.fRateMargin, r.fRatePenalty, r.fRateCOF, r.fBrokeragePerc, r.fCommPerc,
           f.iInclPending_Days, f.iRowNum, t.idLast_SysTrace, t.bMustRecalc,
           f.dInterest_DateUpTo, f.dInclPending_Interest_DateUpTo, st.cSystemTraceNumber
      from fnLedgerFigures(array[p_idLoan], p_dDateTo, 'infinity') f
      join tblLoansTransactions t on t.idLoanTrn = f.idLoanTrn
      join tblLoan_LupTrnType tt on tt.iTrnType = t.iTrnType
      join tblLoan_LupTrnStatus ts on ts.iTrnStatus = t.iTrnStatus
      left join tblLoanSystemTrace st on st.idSystemTrace = t.idLast_SysTrace
      left join tblLoansTransactions r
             on r.idLoanTrn = case when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn
                                   else coalesce(f.idRateTrn, f.idInclPending_RateTrn) end
     order by f.iRowNum
$$;

-- The rates in force on a day: those of the latest approved rate-bearing row
-- dated on or before it.
create function fnViewLoan_GetRatesOnDay(p_idLoan bigint, p_dDateTo timestamp)
returns table (
    iRowNum integer, idLoanTrn bigint, idLoan bigint,
    fRateBase double precision, fRateMargin double precision, fRatePenalty double precision,
    fRateTotal double precision, fRateCOF double precision, fBrokeragePerc double precision,
    fCommPerc double precision
)
language sql stable as $$
    select t.iRowNum, t.idLoanTrn, t.idLoan, t.fRateBase, t.fRateMargin, t.fRatePenalty, t.fRateTotal,
           t.fRateCOF, t.fBrokeragePerc, t.fCommPerc
      from tblLoansTransactions t
     where t.idLoan = p_idLoan and t.iTrnStatus in (2, 3) and fnLedgerIsRateRow(t.iTrnType)
       and t.dDate::date <= p_dDateTo::date
     order by t.dDate desc, t.idLoanTrn desc
     limit 1
$$;

-- The approved balance at the end of a day, the interest accrued to it, and
-- the counts the capture of a closing checks. Types 3 and 4 (close and
-- refinance) are the closing transactions.
create function fnViewLoan_GetBalanceOnDay(p_idLoan bigint, p_dDateTo timestamp)
returns table (
    idLoan bigint, dBalanceDate timestamp(3), fCurrentBalance numeric(19,4), fAccruedInterest numeric(19,4),
    iPendingTrn integer, iPendingTrn_CloseAcc integer,
    iAfterBalanceDateTrn integer, iAfterBalanceDateTrn_ExclCloseAcc integer,
    dLastTrnDate timestamp(3), dLastTrnDate_ExclCloseAcc timestamp(3)
)
language sql stable as $$
    select p_idLoan, p_dDateTo::date::timestamp(3),
           coalesce(sum(t.fValue) filter (where t.iTrnStatus in (2, 3) and t.dDate::date <= p_dDateTo::date), 0),
           fnLedgerAccrued(p_idLoan, p_dDateTo),
           (count(*) filter (where t.iTrnStatus in (1, 3)))::integer,
           (count(*) filter (where t.iTrnStatus in (1, 3) and t.iTrnType in (3, 4)))::integer,
           (count(*) filter (where t.iTrnStatus in (1, 2, 3) and t.dDate::date > p_dDateTo::date))::integer,
           (count(*) filter (where t.iTrnStatus in (1, 2, 3) and t.dDate::date > p_dDateTo::date
                               and t.iTrnType not in (3, 4)))::integer,
           max(t.dDate) filter (where t.iTrnStatus in (1, 2, 3)),
           max(t.dDate) filter (where t.iTrnStatus in (1, 2, 3) and t.iTrnType not in (3, 4))
      from tblLoansTransactions t
     where t.idLoan = p_idLoan
$$;


-- ---------------------------------------------------------------------------
-- Statement
-- ---------------------------------------------------------------------------

create function frepLoanStatement_Header(p_idLoan bigint, p_dStatementFromDate timestamp,
                                         p_dStatementToDate timestamp)
returns table (
    idLoan bigint, LoanDeposit integer, idBorrower integer, idLender integer, idParticipant integer,
    cLoanNumber varchar(30), cAccountNumber varchar(30),
    idLoan_ConsolidateTo bigint, idLoan_RefinancedFrom bigint, idLoan_RefinancedTo bigint,
    dStartDate timestamp(3), dMaturityDate timestamp(3), dClosedDate timestamp(3),
    iStatus integer, idProduct integer, idCurrency integer, iRateBase_Method integer,
    bCapitaliseAuto boolean, iCapitaliseOnDay integer, fCurrentBalance numeric(19,4),
    cProductCode varchar(50), cCurrCode varchar(15), cStatus varchar(50), cRateBase_Method varchar(50),
    cLoanNum_ConsolTo varchar(30), cLoanNum_RefinFrom varchar(30), cLoanNum_RefinTo varchar(30),
    cBorrowerCode varchar(15), cBorrowerName varchar(100), cLenderCode varchar(30), cLenderName varchar(100),
    cPartCode varchar(30), cPartName varchar(100),
    cAddress1 varchar(50), cAddress2 varchar(50), cAddress3 varchar(50), cAddress4 varchar(50),
    cContactPerson varchar(100), cContactNumber varchar(50), cFaxNumber varchar(50), cEmail varchar(250),
    dStatementFromDate timestamp(3), dStatementToDate timestamp(3), dtStamp timestamp(3)
)
language sql stable as $$
    select l.idLoan, l.LoanDeposit, l.idBorrower, l.idLender, l.idParticipant, l.cLoanNumber, l.cAccountNumber,
           l.idLoan_ConsolidateTo, l.idLoan_RefinancedFrom, l.idLoan_RefinancedTo,
           l.dStartDate, l.dMaturityDate, l.dClosedDate, l.iStatus, l.idProduct, l.idCurrency, l.iRateBase_Method,
           l.bCapitaliseAuto, l.iCapitaliseOnDay,
           (select coalesce(sum(t.fValue), 0) from tblLoansTransactions t
             where t.idLoan = l.idLoan and t.iTrnStatus in (2, 3)
               and t.dDate::date <= p_dStatementToDate::date),
           p.cProductCode, c.cCurrCode, ls.cDesc, rbm.cDesc,
           lc.cLoanNumber, lf.cLoanNumber, lt.cLoanNumber,
           b.cBorrowerCode, b.cBorrowerName, ld.cLenderCode, ld.cLenderName, pt.cLenderCode, pt.cLenderName,
           a.cAddress1, a.cAddress2, a.cAddress3, a.cAddress4,
           a.cContactPerson, a.cContactNumber, a.cFaxNumber, a.cEmail,
           p_dStatementFromDate, p_dStatementToDate, localtimestamp
      from tblLoans l
      join tblLoan_LupStatus ls on ls.iStatus = l.iStatus
      join mtblProduct p on p.idProduct = l.idProduct
      join tblSysCurrency c on c.idCurrency = l.idCurrency
      join mtblBorrower b on b.idBorrower = l.idBorrower
      join mtblLender ld on ld.idLender = l.idLender
      join mtblLender pt on pt.idLender = l.idParticipant
      left join tblLoan_LupBaseRateMethod rbm on rbm.iRateBase_Method = l.iRateBase_Method
      left join tblLoansAddress a on a.idLoan = l.idLoan
      left join tblLoans lc on lc.idLoan = l.idLoan_ConsolidateTo
      left join tblLoans lf on lf.idLoan = l.idLoan_RefinancedFrom
      left join tblLoans lt on lt.idLoan = l.idLoan_RefinancedTo
     where l.idLoan = p_idLoan
$$;

-- The statement's lines: "BALANCE BROUGHT FORWARD" dated the first day with
-- the balance before the period and the interest accumulated so far, then
-- the approved rows dated in the period with their figures as at the last
-- day. No rows at all when the period has no transaction.
create function frepLoanStatement_Lines(p_idLoan bigint, p_dStatementFromDate timestamp,
                                        p_dStatementToDate timestamp)
returns table (
    iRowNum integer, idLoanTrn bigint, idLoan bigint, idLast_SysTrace bigint, dDate timestamp(3),
    iTrnStatus integer, cOurReference varchar(30), cYourReference varchar(30), cDescription varchar(100),
    iTrnType integer, fDebit numeric(19,4), fCredit numeric(19,4),
    fRateBase double precision, fRateMargin double precision, fRatePenalty double precision,
    fRateTotal double precision, fRateCOF double precision, fBrokeragePerc double precision,
    fCommPerc double precision, bMustRecalc boolean, fValue numeric(19,4), fRunningBalance numeric(19,4),
    iInterestDays integer, dInterest_DateUpTo timestamp(3), fInterest_onTRN numeric(19,4),
    fAccumulated_Interest numeric(19,4), fInclPending_Value numeric(19,4), fInclPending_Balance numeric(19,4),
    iInclPending_Days integer, dInclPending_Interest_DateUpTo timestamp(3),
    fInclPending_Interest numeric(19,4), fInclPending_AccInterest numeric(19,4),
    cTrnStatus varchar(50), cTrnType varchar(50), cSystemTraceNumber varchar(50)
)
language sql stable as $$
with fig as (
    select f.*, t.dDate, t.iTrnStatus, t.iTrnType
      from fnLedgerFigures(array[p_idLoan], p_dStatementToDate::date,
                           p_dStatementToDate::date + interval '1 day' - interval '1 millisecond') f
      join tblLoansTransactions t on t.idLoanTrn = f.idLoanTrn
     where f.bApproved
),
period as (
    select * from fig where fig.dDate::date >= p_dStatementFromDate::date
),
before as (
    select * from fig where fig.dDate::date < p_dStatementFromDate::date
     order by fig.iRowNum desc limit 1
)
select 0, null::bigint, p_idLoan, null::bigint, p_dStatementFromDate::date::timestamp(3),
       2, null::varchar(30), null::varchar(30), 'BALANCE BROUGHT FORWARD'::varchar(100),
       null::integer, 0::numeric(19,4), 0::numeric(19,4),
       r.fRateBase, r.fRateMargin, r.fRatePenalty, r.fRateTotal, r.fRateCOF, r.fBrokeragePerc, r.fCommPerc,
       false, 0::numeric(19,4), coalesce(b.fRunningBalance, 0),
       0, null::timestamp(3), 0::numeric(19,4), coalesce(b.fAccumulated_Interest, 0),
       null::numeric(19,4), null::numeric(19,4), null::integer, null::timestamp(3),
       null::numeric(19,4), null::numeric(19,4),
       'Approved'::varchar(50), 'Balance Brought Forward'::varchar(50), null::varchar(50)
  from (select 1) one
  left join before b on true
  left join tblLoansTransactions r on r.idLoanTrn = b.idRateTrn
 where exists (select 1 from period)
union all
select p.iRowNum, t.idLoanTrn, t.idLoan, t.idLast_SysTrace, t.dDate, t.iTrnStatus,
       t.cOurReference, t.cYourReference, t.cDescription, t.iTrnType, t.fDebit, t.fCredit,
       r.fRateBase, r.fRateMargin, r.fRatePenalty, r.fRateTotal, r.fRateCOF, r.fBrokeragePerc, r.fCommPerc,
       t.bMustRecalc, t.fValue, p.fRunningBalance, p.iInterestDays, p.dInterest_DateUpTo,
       p.fInterest_onTRN, p.fAccumulated_Interest,
       p.fInclPending_Value, p.fInclPending_Balance, p.iInclPending_Days, p.dInclPending_Interest_DateUpTo,
       p.fInclPending_Interest, p.fInclPending_AccInterest,
       ts.cDesc, tt.cDesc, st.cSystemTraceNumber
  from period p
  join tblLoansTransactions t on t.idLoanTrn = p.idLoanTrn
  join tblLoan_LupTrnType tt on tt.iTrnType = t.iTrnType
  join tblLoan_LupTrnStatus ts on ts.iTrnStatus = t.iTrnStatus
  left join tblLoanSystemTrace st on st.idSystemTrace = t.idLast_SysTrace
  left join tblLoansTransactions r
         on r.idLoanTrn = case when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn else p.idRateTrn end
$$;


-- ---------------------------------------------------------------------------
-- Account issue
-- ---------------------------------------------------------------------------

-- A new trace of a transaction with the values it was submitted with.
create function fnLedgerNewTrace(p_idLoan bigint, p_idLoanTrn bigint, p_idFromTrace bigint, p_iTrnType integer,
                                 p_idUser integer, p_dDate timestamp, p_cOurReference varchar,
                                 p_cYourReference varchar, p_cDescription varchar,
                                 p_fDebit numeric, p_fCredit numeric,
                                 p_fRateBase double precision, p_fRateMargin double precision,
                                 p_fRatePenalty double precision, p_fRateTotal double precision,
                                 p_fRateCOF double precision, p_fBrokeragePerc double precision,
                                 p_fCommPerc double precision,
                                 p_iTraceAction integer default 1)
returns bigint
language plpgsql as $$
declare
    v_idTrace bigint;
begin
    insert into tblLoanSystemTrace (idLoan, idLoanTrn, idFromTrace, cSystemTraceNumber, iTrnType,
                                    idUserSubmitted, dtSubmitted, iTraceAction,
                                    idUserActioned, dtActioned)
    values (p_idLoan, p_idLoanTrn, p_idFromTrace, fnTakeNumber('LoanTraceNumber'), p_iTrnType,
            p_idUser, localtimestamp, p_iTraceAction,
            case when p_iTraceAction = 2 then p_idUser end,
            case when p_iTraceAction = 2 then localtimestamp end)
    returning idSystemTrace into v_idTrace;

    insert into tblLoan_Trace_Trn (idSystemTrace, idLoan, dDate, cOurReference, cYourReference, cDescription,
                                   fDebit, fCredit, fRateBase, fRateMargin, fRatePenalty, fRateTotal,
                                   fRateCOF, fBrokeragePerc, fCommPerc)
    values (v_idTrace, p_idLoan, p_dDate, p_cOurReference, p_cYourReference, p_cDescription,
            coalesce(p_fDebit, 0), coalesce(p_fCredit, 0), p_fRateBase, p_fRateMargin, p_fRatePenalty,
            p_fRateTotal, p_fRateCOF, p_fBrokeragePerc, p_fCommPerc);

    update tblLoansTransactions set idLast_SysTrace = v_idTrace where idLoanTrn = p_idLoanTrn;
    return v_idTrace;
end
$$;

-- Records the decision on a pending trace.
create procedure spLedgerDecideTrace(p_idTrace bigint, p_iTraceAction integer, p_idUser integer,
                                     p_cComment varchar)
language sql as $$
    update tblLoanSystemTrace
       set iTraceAction = p_iTraceAction, idUserActioned = p_idUser, dtActioned = localtimestamp,
           cComment = nullif(p_cComment, '')
     where idSystemTrace = p_idTrace
$$;

-- Creates (iAction 0) or rewrites (iAction 1) an account in status New with
-- its issue transaction, address and a new trace. Refusals come back in
-- Out_ErrorMessage with nothing changed.
create procedure spLoanAccount_IssueNew(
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
    v_debit numeric(19,4) := coalesce(fDebit, 0);
    v_credit numeric(19,4) := coalesce(fCredit, 0);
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

-- Approve (0), decline (1) or delete (2) an account's issue.
create procedure spLoanAccount_IssueAction(iAction integer, idLoan bigint, idSystemTrace bigint, idUser integer,
                                           cComment varchar, iTrnType integer,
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

-- Why a closing (type 3) or refinance (type 4) of an account on a day cannot
-- stand, or NULL: pending rows besides itself, rows after the day, or a value
-- that does not bring the approved balance on the day to zero.
create function fnLedgerClosingRefusal(p_idLoan bigint, p_idLoanTrn bigint, p_dDate timestamp,
                                       p_fValue numeric)
returns varchar
language sql stable as $$
    select case
        when exists (select 1 from tblLoansTransactions t
                      where t.idLoan = p_idLoan and t.iTrnStatus in (1, 3)
                        and t.idLoanTrn is distinct from p_idLoanTrn)
            then 'Not allowed to Close when there is still Pending Transactions on this account'
        when exists (select 1 from tblLoansTransactions t
                      where t.idLoan = p_idLoan and t.iTrnStatus in (1, 2, 3)
                        and t.idLoanTrn is distinct from p_idLoanTrn and t.dDate::date > p_dDate::date)
            then 'Not allowed to close when there is Transactions after the Selected Closing Date'
        when (select coalesce(sum(t.fValue), 0) from tblLoansTransactions t
               where t.idLoan = p_idLoan and t.iTrnStatus in (2, 3)
                 and t.idLoanTrn is distinct from p_idLoanTrn and t.dDate::date <= p_dDate::date)
             + p_fValue <> 0
            then 'The closing value must bring the balance to zero'
    end
$$;

-- Records a new transaction (iAction 0) or a change of one (iAction 1) as
-- pending, with a new trace. A change of an approved row leaves its approved
-- values in place (status 3) until the change is decided.
create procedure spLoanTransaction_Issue(
    iAction integer, idLoan bigint, idLoanTrn bigint, idSystemTrace bigint, idUser integer,
    dDate timestamp, cOurReference varchar, cYourReference varchar, cDescription varchar,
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
    v_date timestamp := dDate::date;
    v_debit numeric(19,4) := coalesce(fDebit, 0);
    v_credit numeric(19,4) := coalesce(fCredit, 0);
    v_desc varchar(100) := cDescription;
    v_loan tblLoans%rowtype;
    v_row tblLoansTransactions%rowtype;
    v_oldAction integer;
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
        select coalesce(tr.iTraceAction, 1) into v_oldAction
          from tblLoanSystemTrace tr where tr.idSystemTrace = v_row.idLast_SysTrace;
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

-- The refinance of an approved type 4 row: the balance moves to a new account
-- of the same parties, product and currency with the refinance's rates and
-- maturity; the old account closes as refinanced.
create procedure spLedgerRefinance(p_idLoanTrn bigint, p_idUser integer)
language plpgsql as $$
declare
    v_row tblLoansTransactions%rowtype;
    v_loan tblLoans%rowtype;
    v_balance numeric(19,4);
    v_newLoan bigint;
    v_issueTrn bigint;
    v_trn bigint;
begin
    select * into v_row from tblLoansTransactions where idLoanTrn = p_idLoanTrn;
    select * into v_loan from tblLoans where idLoan = v_row.idLoan;
    -- the refinance row itself carries the terms; the balance moves by 103 and 102 rows
    v_balance := -(v_row.fCredit - v_row.fDebit);
    update tblLoansTransactions set fDebit = 0, fCredit = 0, fValue = 0 where idLoanTrn = p_idLoanTrn;

    insert into tblLoans (LoanDeposit, idBorrower, idLender, idParticipant, cLoanNumber, cAccountNumber,
                          idLoan_RefinancedFrom, dStartDate, dMaturityDate, iStatus, idProduct, idCurrency,
                          iRateBase_Method, bCapitaliseAuto, iCapitaliseOnDay)
    values (v_loan.LoanDeposit, v_loan.idBorrower, v_loan.idLender, v_loan.idParticipant,
            fnTakeNumber(case when v_loan.LoanDeposit = 1 then 'LoanAccountNumber'
                                    else 'DepositAccountNumber' end),
            v_loan.cAccountNumber, v_loan.idLoan, v_row.dDate, fnRefinanceMaturity(v_row.cDescription), 2,
            v_loan.idProduct, v_loan.idCurrency, v_loan.iRateBase_Method, v_loan.bCapitaliseAuto,
            v_loan.iCapitaliseOnDay)
    returning idLoan into v_newLoan;

    insert into tblLoansAddress (idLoan, cAddress1, cAddress2, cAddress3, cAddress4, cContactPerson,
                                 cContactNumber, cFaxNumber, cEmail)
    select v_newLoan, cAddress1, cAddress2, cAddress3, cAddress4, cContactPerson, cContactNumber,
           cFaxNumber, cEmail
      from tblLoansAddress where idLoan = v_loan.idLoan;

    -- the new account's issue: no value of its own, the refinance's rates
    insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cOurReference, cYourReference,
                                      cDescription, fDebit, fCredit, fValue, fRateBase, fRateMargin,
                                      fRatePenalty, fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc)
    values (v_newLoan, v_row.dDate, 2, 1, v_row.cOurReference, v_row.cYourReference,
            'REFINANCED FROM ' || v_loan.cLoanNumber, 0, 0, 0, v_row.fRateBase, v_row.fRateMargin,
            v_row.fRatePenalty, v_row.fRateTotal, v_row.fRateCOF, v_row.fBrokeragePerc, v_row.fCommPerc)
    returning idLoanTrn into v_issueTrn;
    perform fnLedgerNewTrace(v_newLoan, v_issueTrn, null, 1, p_idUser, v_row.dDate, v_row.cOurReference,
                             v_row.cYourReference, 'REFINANCED FROM ' || v_loan.cLoanNumber, 0, 0,
                             v_row.fRateBase, v_row.fRateMargin, v_row.fRatePenalty, v_row.fRateTotal,
                             v_row.fRateCOF, v_row.fBrokeragePerc, v_row.fCommPerc, 2);

    insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cOurReference, cYourReference,
                                      cDescription, fDebit, fCredit, fValue)
    values (v_newLoan, v_row.dDate, 2, 102, v_row.cOurReference, v_row.cYourReference,
            'BALANCE FROM ' || v_loan.cLoanNumber, greatest(-v_balance, 0), greatest(v_balance, 0), v_balance)
    returning idLoanTrn into v_trn;
    perform fnLedgerNewTrace(v_newLoan, v_trn, null, 102, p_idUser, v_row.dDate, v_row.cOurReference,
                             v_row.cYourReference, 'BALANCE FROM ' || v_loan.cLoanNumber,
                             greatest(-v_balance, 0), greatest(v_balance, 0),
                             null, null, null, null, null, null, null, 2);

    insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cOurReference, cYourReference,
                                      cDescription, fDebit, fCredit, fValue)
    values (v_loan.idLoan, v_row.dDate, 2, 103, v_row.cOurReference, v_row.cYourReference,
            'BALANCE TO ' || (select cLoanNumber from tblLoans where idLoan = v_newLoan),
            greatest(v_balance, 0), greatest(-v_balance, 0), -v_balance)
    returning idLoanTrn into v_trn;
    perform fnLedgerNewTrace(v_loan.idLoan, v_trn, null, 103, p_idUser, v_row.dDate, v_row.cOurReference,
                             v_row.cYourReference, 'BALANCE TO ' || (select cLoanNumber from tblLoans
                                                                     where idLoan = v_newLoan),
                             greatest(v_balance, 0), greatest(-v_balance, 0),
                             null, null, null, null, null, null, null, 2);

    update tblLoans
       set iStatus = 4, dClosedDate = v_row.dDate, idLoan_RefinancedTo = v_newLoan
     where idLoan = v_loan.idLoan;
    call spLedgerStore(array[v_newLoan], localtimestamp::date);
end
$$;

-- Approve (0), decline (1) or delete (2) a pending transaction.
create procedure spLoanTransaction_Action(iAction integer, idLoan bigint, idLoanTrn bigint, idSystemTrace bigint,
                                          idUser integer, cComment varchar, iTrnType integer,
                                          inout Out_ErrorMessage varchar(100))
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
