-- An account's transactions as at a day read from the figures the ledger
-- keeps, where they hold for that day. Every decision and capture figures
-- its account as at today in the same transaction, and the start-of-day run
-- figures every open account: so the view of an account as at today, the
-- usual case, reads what is kept instead of figuring 5,000 rows again.
--
-- The ledger now also keeps, beside each row's figures, the rate-bearing row
-- whose rates those figures use (idRateTrn for the approved figures,
-- idInclPending_RateTrn for those with pending rows): the view shows those
-- rates. Rows figured before this change have neither, so every account is
-- flagged here to be figured in full by the next start of day (or decision);
-- until then the view figures it afresh.
--
-- fnViewLoan_TransactionsFigured is the view as before: every figure worked
-- out from the rows. fnViewLoan_TransactionsStored reads the kept figures.
-- fnViewLoan_Transactions takes the kept figures when the account's are
-- whole as at the day asked (not flagged, figured as at that day, no row
-- flagged) and figures them otherwise; both answer the same rows (the ledger
-- tests hold them to it for every account they touch).

alter function fnViewLoan_Transactions(bigint, timestamp) rename to fnViewLoan_TransactionsFigured;

alter table tblLoansTransactions add column idRateTrn bigint, add column idInclPending_RateTrn bigint;
update tblLoans set bMustRecalc = true where not bMustRecalc;

-- Rows waiting to be figured are rare: a small index finds them.
create index ix_loanstrn_mustrecalc on tblLoansTransactions (idLoan) where bMustRecalc;

-- As before, and the rate-bearing rows the figures use are kept too.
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
           idRateTrn = f.idRateTrn,
           idInclPending_RateTrn = f.idInclPending_RateTrn,
           bMustRecalc = false
      from fnLedgerFigures(p_idLoans, p_asAt, 'infinity') f
     where t.idLoanTrn = f.idLoanTrn
       and (t.iRowNum, t.fRunningBalance, t.iInterestDays, t.dInterest_DateUpTo, t.fInterest_onTRN,
            t.fAccumulated_Interest, t.fInclPending_Value, t.fInclPending_Balance, t.iInclPending_Days,
            t.dInclPending_Interest_DateUpTo, t.fInclPending_Interest, t.fInclPending_AccInterest,
            t.idRateTrn, t.idInclPending_RateTrn, t.bMustRecalc)
           is distinct from
           (f.iRowNum, f.fRunningBalance, f.iInterestDays, f.dInterest_DateUpTo, f.fInterest_onTRN,
            f.fAccumulated_Interest, f.fInclPending_Value, f.fInclPending_Balance, f.iInclPending_Days,
            f.dInclPending_Interest_DateUpTo, f.fInclPending_Interest, f.fInclPending_AccInterest,
            f.idRateTrn, f.idInclPending_RateTrn, false);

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
    select t.idLoanTrn, v.idSystemTrace is not null as bTraced,
           t.fRateBase, t.fRateMargin, t.fRatePenalty, t.fRateTotal, t.fRateCOF, t.fBrokeragePerc, t.fCommPerc,
           v.fRateBase as vRateBase, v.fRateMargin as vRateMargin, v.fRatePenalty as vRatePenalty,
           v.fRateTotal as vRateTotal, v.fRateCOF as vRateCOF, v.fBrokeragePerc as vBrokeragePerc,
           v.fCommPerc as vCommPerc
      from tblLoansTransactions t
      left join tblLoan_Trace_Trn v on t.iTrnStatus = 3 and v.idSystemTrace = t.idLast_SysTrace
     where t.idLoan = p_idLoan and fnLedgerIsRateRow(t.iTrnType)
),
-- the row whose rates a row shows: a rate-bearing row its own, an approved
-- row those of its approved figures, any other those of its pending figures
x as (
    select t.*,
           case when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn
                when t.iTrnStatus in (2, 3) then t.idRateTrn
                else t.idInclPending_RateTrn end as idR,
           not fnLedgerIsRateRow(t.iTrnType) and t.iTrnStatus not in (2, 3) as bRPending,
           case when t.iTrnStatus not in (1, 2, 3) then null
                when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn
                else t.idInclPending_RateTrn end as idRP
      from tblLoansTransactions t
     where t.idLoan = p_idLoan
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
