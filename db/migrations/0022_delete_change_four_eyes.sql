-- Two holes in what the application role may do.
--
-- 1. Deleting an approved transaction's pending change takes the whole
--    transaction out of the books (status 4), an approved entry another user
--    had checked. Four eyes held for approving and declining only, so one user
--    could remove an approved entry alone: change it (any change, even none),
--    then delete the change. Now the user who submitted such a change may not
--    delete it; another user may, as with a decision. A new row still waiting
--    for approval (status 1) is the submitter's to delete as before: it never
--    counted. The procedure is the one before with that check added.
--
-- 2. The collateral numbers (account, trace, collateral) had no guarded form
--    for the application role, so the program's own login could not take them.
--    They take the rights of the other account numbers.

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
    if iAction = 2 and v_row.iTrnStatus = 3 and fnFourEyesOn()
       and v_trace.idUserSubmitted = spLoanTransaction_Action.idUser then
        Out_ErrorMessage := 'Four eyes: another user must delete an approved transaction you changed'; return;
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

insert into qv_app_procedures (cName, cRights, bCustom) values
    ('spNewCollatAccountNumber', 'b_TrnAccessAccounts|b_TrnManageAccounts', false),
    ('spNewCollatTraceNumber', 'b_TrnAccessAccounts|b_TrnManageAccounts', false),
    ('spNewCollatNumber', 'b_TrnAccessAccounts|b_TrnManageAccounts', false);
