-- Fixed codes and reference rows the program relies on.

-- Account status.
insert into tblLoan_LupStatus (iStatus, cDesc) values
    (1, 'New'),
    (2, 'Open'),
    (3, 'Closed'),
    (4, 'Closed (Refinanced)'),
    (5, 'Deleted');

-- Transaction status: 2 counts as approved; 1 and 3 are pending; 4 counts nowhere.
insert into tblLoan_LupTrnStatus (iTrnStatus, cDesc) values
    (1, 'Pending'),
    (2, 'Approved'),
    (3, 'Pending (Changed)'),
    (4, 'Deleted');

-- Transaction types; 101 and above are booked by the system only.
insert into tblLoan_LupTrnType (iTrnType, cDesc) values
    (1, 'Account Issue'),
    (2, 'Debit/Credit'),
    (3, 'Close Account'),
    (4, 'Refinance'),
    (5, 'Rate Change'),
    (6, 'Capitalise Interest'),
    (101, 'Auto Capitalised Interest'),
    (102, 'Balance Transfer In'),
    (103, 'Balance Transfer Out'),
    (104, 'Rate Reset');

-- Trace actions; a trace without an action counts as 1 (still pending).
insert into tblLoan_LupTraceAction (iTraceAction, cDesc) values
    (1, 'Issued'),
    (2, 'Approved'),
    (3, 'Declined'),
    (4, 'Deleted'),
    (5, 'Cancelled (Edited)');

-- Rate base methods; under 1 to 3 the all-in rate is base + margin + penalty,
-- under 4 it is typed.
insert into tblLoan_LupBaseRateMethod (iRateBase_Method, cDesc) values
    (1, 'Prime Linked'),
    (2, 'Reference Rate Linked'),
    (3, 'Fixed'),
    (4, 'Manual All-In');

-- System transaction types the account products hang on. The account issue
-- screen finds them by cType.
insert into tblSysTrnTypes (idSysTrnTypes, cType, cName) values
    (1, 'Loan Accounts', 'Loan account products'),
    (2, 'Deposit Type', 'Deposit account products');
select setval(pg_get_serial_sequence('tblsystrntypes', 'idsystrntypes'),
              (select max(idSysTrnTypes) from tblSysTrnTypes));

-- System defaults. FourEyes 1: a user may not approve or decline what the
-- same user submitted.
insert into tblSysDefaults (cName, cValue, iValue) values
    ('VAT', '15', 15),
    ('FourEyes', '1', 1);

-- Number series. Borrowers and lenders share one series; the client appends
-- "/" and the borrower type code, or "/L" for a lender (AC000001/CORP).
insert into tblSysNumberSeries (cSeriesName, cDescription, cPrefix, iNextValue, iDigits) values
    ('BorrowerAccountNumber',      'Borrower and lender account numbers', 'AC',  1, 6),
    ('MandateContractNumber',      'Mandate contract numbers',            'MC',  1, 6),
    ('MandateContractTraceNumber', 'Mandate contract trace numbers',      'MCT', 1, 7),
    ('LoanAccountNumber',          'Loan account numbers',                'LN',  1, 6),
    ('LoanTraceNumber',            'Loan and deposit trace numbers',      'LT',  1, 8),
    ('DepositAccountNumber',       'Deposit account numbers',             'DP',  1, 6),
    ('CollatAccountNumber',        'Collateral account numbers',          'CA',  1, 6),
    ('CollatTraceNumber',          'Collateral trace numbers',            'CT',  1, 8),
    ('CollatNumber',               'Collateral numbers',                  'CN',  1, 6);

-- Version gate: any build from 1.0 on passes; no update locations yet.
insert into tblSysAppVersion (idAppVersion, cMinAppVersion, cUpdateFolder_Lan, cUpdateFolder_FTP) values
    (1, '1.0', '', '');
