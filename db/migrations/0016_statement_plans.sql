-- The statement's header and lines as PL/pgSQL: a SQL function of this
-- kind is inlined into the calling query and planned again at every call,
-- which cost more than reading the rows. PL/pgSQL keeps the plan of its
-- query for the session, so a batch of statements plans each once. The
-- results are the same as before, column for column.

create or replace function frepLoanStatement_Header(p_idLoan bigint, p_dStatementFromDate timestamp,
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
language plpgsql stable as $$
#variable_conflict use_column
begin
    return query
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
     where l.idLoan = p_idLoan;
end
$$;

create or replace function frepLoanStatement_Lines(p_idLoan bigint, p_dStatementFromDate timestamp,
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
language plpgsql stable as $$
#variable_conflict use_column
begin
    return query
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
         on r.idLoanTrn = case when fnLedgerIsRateRow(t.iTrnType) then t.idLoanTrn else p.idRateTrn end;
end
$$;
