-- An account's transactions as at a day read from the figures the ledger
-- keeps, where they hold for that day. Every decision and capture figures
-- its account as at today in the same transaction, and the start-of-day run
-- figures every open account: so the view of an account as at today, the
-- usual case, reads what is stored instead of figuring 5,000 rows again.
--
-- fnViewLoan_TransactionsFigured is the view as before: every figure worked
-- out from the rows. fnViewLoan_TransactionsStored reads the stored figures
-- and works out only the rates a row shows (which the ledger does not
-- store): the latest rate-bearing row dated on or before the row, in the
-- row's pass. fnViewLoan_Transactions takes the stored figures when the
-- account's are whole as at the day asked (not flagged, figured as at that
-- day, no row flagged) and figures them otherwise; both answer the same rows
-- (the ledger tests hold them to it for every account they touch).

alter function fnViewLoan_Transactions(bigint, timestamp) rename to fnViewLoan_TransactionsFigured;

-- Rows waiting to be figured are rare: a small index finds them.
create index ix_loanstrn_mustrecalc on tblLoansTransactions (idLoan) where bMustRecalc;

create function fnViewLoan_TransactionsStored(p_idLoan bigint)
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
with rr as materialized (
    -- the account's rate-bearing rows (few): their rates as approved and as a
    -- pending change would have them
    select t.idLoanTrn, t.dDate, t.iTrnStatus, coalesce(v.dDate, t.dDate) as dPendDate,
           v.idSystemTrace is not null as bTraced,
           t.fRateBase, t.fRateMargin, t.fRatePenalty, t.fRateTotal, t.fRateCOF, t.fBrokeragePerc, t.fCommPerc,
           v.fRateBase as vRateBase, v.fRateMargin as vRateMargin, v.fRatePenalty as vRatePenalty,
           v.fRateTotal as vRateTotal, v.fRateCOF as vRateCOF, v.fBrokeragePerc as vBrokeragePerc,
           v.fCommPerc as vCommPerc
      from tblLoansTransactions t
      left join tblLoan_Trace_Trn v on t.iTrnStatus = 3 and v.idSystemTrace = t.idLast_SysTrace
     where t.idLoan = p_idLoan and fnLedgerIsRateRow(t.iTrnType)
),
-- the latest rate-bearing row of each day, in the approved and the pending pass
ra as (select r.dDate, max(r.idLoanTrn) as idRate from rr r where r.iTrnStatus in (2, 3) group by r.dDate),
rp as (select r.dPendDate, max(r.idLoanTrn) as idRate from rr r where r.iTrnStatus in (1, 2, 3) group by r.dPendDate),
w as (
    select t.*, fnLedgerIsRateRow(t.iTrnType) as bRate,
           -- the day of the latest rate-bearing row on or before the row's, in
           -- the approved pass and in the pending one
           max(t.dDate) filter (where fnLedgerIsRateRow(t.iTrnType) and t.iTrnStatus in (2, 3))
               over (order by t.dDate) as dRateA,
           max(coalesce(v.dDate, t.dDate)) filter (where fnLedgerIsRateRow(t.iTrnType) and t.iTrnStatus in (1, 2, 3))
               over (order by coalesce(v.dDate, t.dDate)) as dRateP
      from tblLoansTransactions t
      left join lateral (select tv.dDate from tblLoan_Trace_Trn tv
                          where t.iTrnStatus = 3 and tv.idSystemTrace = t.idLast_SysTrace) v on true
     where t.idLoan = p_idLoan
),
-- the row whose rates a row shows: a rate-bearing row its own, an approved
-- row the day's approved rates, a pending one the day's pending rates
x as (
    select w.*,
           case when w.bRate then w.idLoanTrn when w.iTrnStatus in (2, 3) then a.idRate
                when w.iTrnStatus = 1 then p.idRate end as idR,
           not w.bRate and w.iTrnStatus not in (2, 3) as bRPending,
           case when w.iTrnStatus not in (1, 2, 3) then null when w.bRate then w.idLoanTrn else p.idRate end as idRP
      from w
      left join ra a on a.dDate = w.dRateA
      left join rp p on p.dPendDate = w.dRateP
)
select tt.cDesc, ts.cDesc, x.dDate, x.cOurReference, x.cYourReference, x.cDescription,
       x.fDebit, x.fCredit, x.fValue, x.fRunningBalance, x.iInterestDays,
       case when x.bRPending and r.bTraced then r.vRateTotal else r.fRateTotal end,
       x.fInterest_onTRN, x.fAccumulated_Interest,
       x.fInclPending_Value, x.fInclPending_Balance, x.fInclPending_Interest, x.fInclPending_AccInterest,
       x.idLoanTrn, x.idLoan, x.iTrnStatus, x.iTrnType,
       case when x.bRPending and r.bTraced then r.vRateBase else r.fRateBase end,
       case when x.bRPending and r.bTraced then r.vRateMargin else r.fRateMargin end,
       case when x.bRPending and r.bTraced then r.vRatePenalty else r.fRatePenalty end,
       case when x.bRPending and r.bTraced then r.vRateCOF else r.fRateCOF end,
       case when x.bRPending and r.bTraced then r.vBrokeragePerc else r.fBrokeragePerc end,
       case when x.bRPending and r.bTraced then r.vCommPerc else r.fCommPerc end,
       x.iInclPending_Days, x.iRowNum, x.idLast_SysTrace, x.bMustRecalc,
       x.dInterest_DateUpTo, x.dInclPending_Interest_DateUpTo, st.cSystemTraceNumber,
       case when q.bTraced then q.vRateTotal else q.fRateTotal end
  from x
  join tblLoan_LupTrnType tt on tt.iTrnType = x.iTrnType
  join tblLoan_LupTrnStatus ts on ts.iTrnStatus = x.iTrnStatus
  left join tblLoanSystemTrace st on st.idSystemTrace = x.idLast_SysTrace
  left join rr r on r.idLoanTrn = x.idR
  left join rr q on q.idLoanTrn = x.idRP
 order by x.dDate, x.idLoanTrn
$$;

-- True when the stored figures of the account are its figures as at p_dDateTo.
create function fnLedgerStoredHold(p_idLoan bigint, p_dDateTo timestamp) returns boolean
language sql stable as $$
    select exists (select 1 from tblLoans l
                    where l.idLoan = p_idLoan and not l.bMustRecalc and l.dFigures_AsAt = p_dDateTo::date)
       and not exists (select 1 from tblLoansTransactions t where t.idLoan = p_idLoan and t.bMustRecalc)
$$;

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
language plpgsql stable as $$
begin
    if fnLedgerStoredHold(p_idLoan, p_dDateTo) then
        return query select * from fnViewLoan_TransactionsStored(p_idLoan);
    else
        return query select * from fnViewLoan_TransactionsFigured(p_idLoan, p_dDateTo);
    end if;
end
$$;
