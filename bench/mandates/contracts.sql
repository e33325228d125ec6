-- 2,000 mandate contracts for the benchmark book, one per borrower with the
-- book's lender and currency, each with five traces (four decided, one new)
-- and lists of the loan product: Total and Lend lines and their limits.
-- Runs once; the triggers figure the contracts' utilisation as they go in.
\set ON_ERROR_STOP on
begin;
select count(*) >= 2000 as done from tblMandateContract \gset
\if :done
rollback;
\else
insert into tblMandateContract (cContractNumber, idBorrower, idLender, idCurrency, cInhouseMandateNo, bActive,
                                dReviewDate, dEffectiveDate, fLimit, cStatus, dDateCreated)
select 'BMC' || lpad(b.idBorrower::text, 7, '0'), b.idBorrower, l.idLender, l.idCurrency,
       'IM-' || b.idBorrower, true, date '2027-06-30', date '2026-01-01', 50000000, 'Approved', '2026-01-01'
from (select idBorrower from mtblBorrower order by idBorrower limit 2000) b
cross join (select idLender, idCurrency from mtblLender order by idLender limit 1) l;

insert into tblMandate_Trace_Contract (idMandateContract, cSystemTraceNumber, iActionStatus, idUserSubmitted,
                                       dtSubmitted, idUserActioned, dtActioned, cNote, cInhouseMandateNo, bActive,
                                       dReviewDate, fLimit, idBorrower, idLender, idCurrency)
select mc.idMandateContract, 'BMCT' || lpad((mc.idMandateContract * 5 + g)::text, 9, '0'),
       case when g = 5 then 0 when g = 3 then 2 else 1 end,
       (select min(idUser) from tblSysUsers), timestamp '2026-01-01' + g * interval '1 day',
       case when g < 5 then (select max(idUser) from tblSysUsers) end,
       case when g < 5 then timestamp '2026-01-01' + g * interval '1 day' + interval '2 hours' end,
       'Version ' || g, mc.cInhouseMandateNo, true, mc.dReviewDate, mc.fLimit + g * 1000000,
       mc.idBorrower, mc.idLender, mc.idCurrency
from tblMandateContract mc cross join generate_series(1, 5) g;

insert into tblMandateProducts (idMandateContract, idProduct, fLimit)
select mc.idMandateContract, p.idProduct, mc.fLimit
from tblMandateContract mc
join (select distinct idProduct from tblLoans where LoanDeposit = 1) p on true;

insert into tblMandateParticipants (idMandateContract, iType, idLender_Participant, idCurrency, fLimit)
select mc.idMandateContract, t, mc.idLender, mc.idCurrency, mc.fLimit
from tblMandateContract mc cross join generate_series(1, 2) t;

insert into tblMandateLimits (idMandateContract, iType, idCurrency, idLender_Participant, idProduct, fLimit)
select x.idMandateContract, x.iType, x.idCurrency, x.idLender_Participant, p.idProduct, p.fLimit
from tblMandateParticipants x join tblMandateProducts p using (idMandateContract);
commit;
\endif
analyze;
