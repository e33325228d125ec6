-- The demo book: two users, reference data, a small group of borrowers with
-- their lenders, two mandate contracts and fifteen accounts with a year of
-- transactions. Business dates run up to 2026-12-11, the demo's "today".
--
-- Loaded once by "dbsetup --demo" inside its transaction. Keys are assigned by
-- the identity columns and looked up by code or number. Numbers come from the
-- number series, which are moved on past them. The accounts and their
-- transactions go through the ledger's own procedures, in the order of the
-- book's history, as its users would have captured and approved them; the
-- procedures record the load's time as the time of their traces.

create temp table demo_asat on commit drop as select timestamp '2026-12-11' as d;


-- ---------------------------------------------------------------------------
-- Users. admin holds every right; clerk captures and decides transactions,
-- so four-eyes approvals can be tried with the two of them.
-- ---------------------------------------------------------------------------

insert into tblSysUsers (cUserLoginName, cUserFullName, cEmailAddress, bActive, cUserPassword,
                         dPasswLastUpdate, bPasswExpires,
                         b_SysSystemSettings, b_SysGeneralSettings, b_SetBorrowerLookups,
                         b_SetGeneralSettings, b_MasBorrowers, b_MasLenders, b_MasMandates,
                         b_TrnAccessAccounts, b_TrnManageAccounts)
values
    ('admin', 'Nomvula Khumalo', 'nomvula.khumalo@example.com', true,
     '$argon2id$v=19$m=65536,t=2,p=1$d39T9IQh5mp4JtqjmwfAmA$AB/cBBbLLd2sdk88UeslUF7T2wZUqsHN4e9P8v5t+EA',
     '2025-11-03 08:00', false,
     true, true, true, true, true, true, true, true, true),
    ('clerk', 'Pieter de Bruyn', 'pieter.debruyn@example.com', true,
     '$argon2id$v=19$m=65536,t=2,p=1$QMLceFIWwlrFuky16qKgTw$DJ/Anpz9mIaxOVVibICqiBhN0tb22swN1C1ilRLhcQ4',
     '2025-11-03 08:05', false,
     false, false, false, false, true, false, false, true, true);

create temp table demo_user on commit drop as
select (select idUser from tblSysUsers where upper(cUserLoginName) = 'ADMIN') as admin,
       (select idUser from tblSysUsers where upper(cUserLoginName) = 'CLERK') as clerk;


-- ---------------------------------------------------------------------------
-- Currencies and six months of daily rates (business days). A rate is the
-- number of rand one unit of the currency buys.
-- ---------------------------------------------------------------------------

insert into tblSysCurrency (cCurrCode, cCurrDesc, cCurrSymbol, bDefault, bOnHold) values
    ('ZAR', 'South African Rand', 'R', true,  false),
    ('USD', 'US Dollar',          '$', false, false),
    ('EUR', 'Euro',               '€', false, false),
    ('GBP', 'Pound Sterling',     '£', false, false);

insert into tblSysCurrencyHist (idCurrency, dDate, fRate)
select c.idCurrency, d.day,
       round((p.base * (1 + p.drift * d.i / 130.0
                          + p.amp * sin(d.i / 11.0 + p.phase)
                          + p.amp / 6 * sin(d.i * 1.9 + p.phase)))::numeric, 4)
from (select day::timestamp(3) as day, row_number() over (order by day) - 1 as i
      from generate_series(timestamp '2026-06-11', timestamp '2026-12-11', interval '1 day') day
      where extract(isodow from day) < 6) d
cross join (values ('ZAR', 1.0,    0.0,   0.0,   0.0),
                   ('USD', 18.35, -0.035, 0.012, 0.0),
                   ('EUR', 20.55, -0.020, 0.010, 1.3),
                   ('GBP', 23.90, -0.025, 0.011, 2.1)) p(code, base, drift, amp, phase)
join tblSysCurrency c on c.cCurrCode = p.code;


-- ---------------------------------------------------------------------------
-- Products
-- ---------------------------------------------------------------------------

insert into mtblProduct (cProductCode, cProdDescription, iSysTrnType, bOnHold, bDefault,
                         fDefaultLimitPerc, bAffectFacility, dtLastUpdated, dDateCreated)
select p.code, p.descr, t.idSysTrnTypes, false, p.dflt, p.perc, p.affect,
       timestamp '2025-11-03 10:00', '2025-11-03'
from (values ('TERM',     'Term loan',                   'Loan Accounts', true,  60.0, true),
             ('RCF',      'Revolving credit facility',   'Loan Accounts', true,  40.0, true),
             ('ASSETFIN', 'Asset finance',               'Loan Accounts', false, null, true),
             ('BRIDGE',   'Bridging loan',               'Loan Accounts', false, null, true),
             ('CALL',     'Call deposit',                'Deposit Type',  false, null, false),
             ('NOTICE32', '32-day notice deposit',       'Deposit Type',  false, null, false),
             ('FIXED',    'Fixed term deposit',          'Deposit Type',  false, null, false))
     p(code, descr, ttype, dflt, perc, affect)
join tblSysTrnTypes t on t.cType = p.ttype;


-- ---------------------------------------------------------------------------
-- Borrower lookups
-- ---------------------------------------------------------------------------

insert into tblLupMarketSegment (cCode, cDesc) values
    ('CORP', 'Corporate'),
    ('COMM', 'Commercial'),
    ('AGRI', 'Agriculture'),
    ('PRIV', 'Private clients'),
    ('PUBL', 'Public sector');

insert into tblLupSectorCode (cCode, cDesc, idMarketSegment)
select s.code, s.descr, m.idMarketSegment
from (values ('MINE', 'Mining and quarrying',        'CORP'),
             ('MANU', 'Manufacturing',               'CORP'),
             ('HOLD', 'Investment holding',          'CORP'),
             ('LOGI', 'Transport and logistics',     'COMM'),
             ('RETL', 'Wholesale and retail trade',  'COMM'),
             ('PROP', 'Commercial property',         'COMM'),
             ('CROP', 'Crop farming',                'AGRI'),
             ('LIVE', 'Livestock',                   'AGRI'),
             ('HNWI', 'High net worth individuals',  'PRIV'),
             ('MUNI', 'Municipalities',              'PUBL'),
             ('SOE',  'State-owned enterprises',     'PUBL')) s(code, descr, seg)
join tblLupMarketSegment m on m.cCode = s.seg;

insert into tblLupAdministrator (cCode, cDesc, bOnHold) values
    ('TNAIDOO', 'Thiru Naidoo',     false),
    ('LMOLOI',  'Lerato Moloi',     false),
    ('AVISSER', 'Anri Visser',      false),
    ('JPETERS', 'Jason Peters',     true);

insert into tblLupMarketer (cCode, cDesc) values
    ('SMAHLANGU', 'Sipho Mahlangu'),
    ('KGOVENDER', 'Kavitha Govender'),
    ('RBOTHA',    'Riaan Botha');

insert into tblLupBorrowerType (cBorrowerType, cBorrowerTypeDesc, bIsBank, bIsOffshore) values
    ('CORP', 'Corporate',                       false, false),
    ('SME',  'Small and medium enterprise',     false, false),
    ('IND',  'Individual',                      false, false),
    ('TRST', 'Trust',                           false, false),
    ('BANK', 'Bank',                            true,  false),
    ('OFFS', 'Offshore company',                false, true);

insert into tblLupExcoMember (cCode, cDesc) values
    ('MDUBE',  'Mandla Dube'),
    ('CSTEYN', 'Carien Steyn'),
    ('YPATEL', 'Yusuf Patel');

insert into tblLupCountry (cCode, cDesc) values
    ('ZAF', 'South Africa'),
    ('BWA', 'Botswana'),
    ('NAM', 'Namibia'),
    ('MUS', 'Mauritius'),
    ('GBR', 'United Kingdom'),
    ('USA', 'United States');


-- ---------------------------------------------------------------------------
-- Parties. Borrowers and lenders share the account number series: borrowers
-- take the first six numbers, lenders the next four.
-- ---------------------------------------------------------------------------

create temp table demo_party_no on commit drop as
select cPrefix, iNextValue, iDigits from tblSysNumberSeries where cSeriesName = 'BorrowerAccountNumber';

insert into mtblBorrower (cBorrowerCode, cBorrowerName, cAccountNumber, dDateCreated, dtStamp_LastUpdated,
                          bOnHold, idBorrowerType, idCurrency, idMarketSegment, idSectorCode,
                          idAdministrator, idMarketer, idExcoMember, idCountryDomicile, idCountryGeographical,
                          cContactPerson, cContactNumber, cFaxNumber, cEmail,
                          cAddress1, cAddress2, cAddress3, cAddress4)
select b.code, b.name,
       n.cPrefix || lpad((n.iNextValue + b.ord - 1)::text, n.iDigits, '0') || '/' || bt.cBorrowerType,
       to_char(b.created, 'YYYY-MM-DD'), b.created + time '10:30', false,
       bt.idBorrowerType, c.idCurrency, m.idMarketSegment, s.idSectorCode,
       a.idAdministrator, mk.idMarketer, x.idExcoMember, cd.idCountry, cg.idCountry,
       b.contact, b.phone, b.fax, b.email, b.addr1, b.addr2, b.addr3, b.addr4
from (values
    (1, 'KHGROUP',   'Kestrel Holdings Ltd',             'CORP', 'ZAR', 'CORP', 'HOLD', 'TNAIDOO', 'SMAHLANGU', 'MDUBE',  'ZAF', 'ZAF',
        date '2025-11-10', 'Grace Mokoena',   '+27 11 555 0140', '+27 11 555 0141', 'treasury@kestrel.example.com',
        '14 Fredman Drive', 'Sandown', 'Sandton', '2196'),
    (2, 'KHMINING',  'Kestrel Mining (Pty) Ltd',         'CORP', 'ZAR', 'CORP', 'MINE', 'TNAIDOO', 'SMAHLANGU', 'MDUBE',  'ZAF', 'ZAF',
        date '2025-11-10', 'Johan Pretorius', '+27 13 555 0220', null,              'finance@kestrelmining.example.com',
        'Portion 12, Farm Goedgevonden', 'Ogies', 'Mpumalanga', '2230'),
    (3, 'KHLOGIST',  'Kestrel Logistics (Pty) Ltd',      'SME',  'ZAR', 'COMM', 'LOGI', 'LMOLOI',  'KGOVENDER', 'CSTEYN', 'ZAF', 'ZAF',
        date '2025-11-11', 'Ayesha Cassim',   '+27 31 555 0310', '+27 31 555 0311', 'accounts@kestrellogistics.example.com',
        '22 Bayhead Road', 'Bayhead', 'Durban', '4001'),
    (4, 'KHFREIGHT', 'Kestrel Freight Botswana (Pty) Ltd', 'OFFS', 'USD', 'COMM', 'LOGI', 'LMOLOI',  'KGOVENDER', 'CSTEYN', 'BWA', 'BWA',
        date '2025-11-11', 'Kagiso Sebego',   '+267 395 5520',   null,              'kagiso.sebego@kestrelfreight.example.com',
        'Plot 64518, Fairgrounds', 'Gaborone', 'Botswana', null),
    (5, 'MARULA',    'Marula Agri Co-operative Ltd',     'SME',  'ZAR', 'AGRI', 'CROP', 'AVISSER', 'RBOTHA',    'YPATEL', 'ZAF', 'ZAF',
        date '2025-12-02', 'Hendrik Louw',    '+27 15 555 0470', '+27 15 555 0471', 'hendrik@marula-agri.example.com',
        'Farm Welgevonden 88', 'Tzaneen', 'Limpopo', '0850'),
    (6, 'DVANWYK',   'Danie van Wyk',                    'IND',  'ZAR', 'PRIV', 'HNWI', 'AVISSER', 'RBOTHA',    null,     'ZAF', 'NAM',
        date '2026-03-20', 'Danie van Wyk',   '+27 82 555 0613', null,              'danie.vanwyk@example.com',
        '7 Protea Close', 'Constantia', 'Cape Town', '7806'))
    b(ord, code, name, btype, ccy, seg, sector, adm, mkt, exco, dom, geo, created, contact, phone, fax, email,
      addr1, addr2, addr3, addr4)
cross join demo_party_no n
join tblLupBorrowerType bt on bt.cBorrowerType = b.btype
join tblSysCurrency c on c.cCurrCode = b.ccy
join tblLupMarketSegment m on m.cCode = b.seg
join tblLupSectorCode s on s.cCode = b.sector and s.idMarketSegment = m.idMarketSegment
join tblLupAdministrator a on a.cCode = b.adm
join tblLupMarketer mk on mk.cCode = b.mkt
left join tblLupExcoMember x on x.cCode = b.exco
left join tblLupCountry cd on cd.cCode = b.dom
left join tblLupCountry cg on cg.cCode = b.geo;

-- The group: Kestrel Holdings with its three subsidiaries.
update mtblBorrower b
set idBorrowerParent = p.idBorrower
from mtblBorrower p
where p.cBorrowerCode = 'KHGROUP'
  and b.cBorrowerCode in ('KHMINING', 'KHLOGIST', 'KHFREIGHT');

insert into mtblBorrowerHierarchy (idBorrower, idCoBorrower)
select idBorrowerParent, idBorrower
from mtblBorrower
where idBorrowerParent is not null
  and cBorrowerCode in ('KHMINING', 'KHLOGIST', 'KHFREIGHT');

insert into mtblLender (cLenderCode, cLenderName, cAccountNumber, dDateCreated, dtLastUpdated, bOnHold,
                        cLenderType, idCurrency, bUnlimited, fLimit, fPartLimit, cComment,
                        cContactPerson, cContactNumber, cFaxNumber, cEmail,
                        cAddress1, cAddress2, cAddress3, cAddress4)
select l.code, l.name,
       n.cPrefix || lpad((n.iNextValue + l.ord - 1)::text, n.iDigits, '0') || '/L',
       to_char(l.created, 'YYYY-MM-DD'), l.created + time '11:00', false,
       l.ltype, c.idCurrency, l.unlimited, l.flimit, l.partlimit, l.comment,
       l.contact, l.phone, null, l.email, l.addr1, l.addr2, l.addr3, l.addr4
from (values
    (7,  'NORTHCAPE',  'Northcape Bank Ltd',             'Lender & Participant', 'ZAR', false, 500000000.00, 200000000.00,
         'Main funder of the corporate book. Annual review each March.', date '2025-11-04',
         'Marius Jacobs',  '+27 21 555 0700', 'marius.jacobs@northcape.example.com',
         '1 Thibault Square', 'Foreshore', 'Cape Town', '8001'),
    (8,  'AMARAFUND',  'Amara Debt Fund I',              'Lender',               'ZAR', false, 150000000.00, null,
         'Closed-end fund; drawdowns need five business days notice.', date '2025-11-04',
         'Naledi Sithole', '+27 11 555 0800', 'naledi@amarafund.example.com',
         '3 Melrose Boulevard', 'Melrose Arch', 'Johannesburg', '2076'),
    (9,  'SILVERREEF', 'Silver Reef Insurance Ltd',      'Participant',          'ZAR', false, null,         100000000.00,
         'Takes risk participations on the corporate book only.', date '2025-11-05',
         'Bongani Zulu',   '+27 11 555 0900', 'bongani.zulu@silverreef.example.com',
         '9 Rivonia Road', 'Illovo', 'Johannesburg', '2196'),
    (10, 'HARBOURDF',  'Harbour Development Finance',    'Lender & Participant', 'USD', true,  null,         null,
         'Development funder for cross-border logistics.', date '2025-11-06',
         'Sarah Whitfield', '+44 20 5550 1000', 'sarah.whitfield@harbourdf.example.com',
         '40 Bank Street', 'Canary Wharf', 'London', 'E14 5NR'))
    l(ord, code, name, ltype, ccy, unlimited, flimit, partlimit, comment, created, contact, phone, email,
      addr1, addr2, addr3, addr4)
cross join demo_party_no n
join tblSysCurrency c on c.cCurrCode = l.ccy;

update tblSysNumberSeries set iNextValue = iNextValue + 10 where cSeriesName = 'BorrowerAccountNumber';


-- ---------------------------------------------------------------------------
-- Mandate contracts. Each has an approved trace whose lists are the
-- contract's; the second also has a change waiting for approval.
-- List limits are shares of the trace's main limit: a product takes its
-- percentage, a participant line its share, a limit row the product's limit
-- times the line's share (a Total line takes 100).
-- ---------------------------------------------------------------------------

create temp table demo_mc on commit drop as
select m.*, s.cPrefix || lpad((s.iNextValue + m.ord - 1)::text, s.iDigits, '0') as number
from (values
    (1, 'KHGROUP', 'NORTHCAPE', 'ZAR', 'IM-2026-004', 'NCB/MAN/88213', 'NCB/FA/2026/0041',
        timestamp '2027-03-31', timestamp '2026-01-15', date '2026-01-08'),
    (2, 'MARULA',  'AMARAFUND', 'ZAR', 'IM-2026-011', 'ADF/M/2026-07', 'ADF/FA/0193',
        timestamp '2026-12-31', timestamp '2026-02-01', date '2026-01-26'))
    m(ord, borrower, lender, ccy, inhouse, lendermandate, lendercontract, review, effective, created)
cross join tblSysNumberSeries s
where s.cSeriesName = 'MandateContractNumber';

create temp table demo_mct on commit drop as
select t.*, s.cPrefix || lpad((s.iNextValue + t.ord - 1)::text, s.iDigits, '0') as number
from (values
    (1, 1, 1, 250000000.00, 'New facility agreement',            timestamp '2026-01-12 10:14', timestamp '2026-01-14 15:02'),
    (2, 2, 1, 40000000.00,  'New facility agreement',            timestamp '2026-01-29 09:40', timestamp '2026-01-30 11:25'),
    (3, 2, 0, 45000000.00,  'Limit increase for harvest finance', timestamp '2026-12-08 14:05', null))
    t(ord, mc_ord, status, flimit, note, submitted, actioned)
cross join tblSysNumberSeries s
where s.cSeriesName = 'MandateContractTraceNumber';

create temp table demo_mc_products on commit drop as
select * from (values
    (1, 'TERM',     1825, 60.0, 'Amortising over five years'),
    (1, 'RCF',      365,  40.0, 'General working capital'),
    (2, 'TERM',     1825, 60.0, null),
    (2, 'ASSETFIN', 1460, 40.0, 'Irrigation and harvesters')) p(mc_ord, product, tenor, perc, notes);

create temp table demo_mc_parts on commit drop as
select * from (values
    (1, 1, 'NORTHCAPE',  100.0, null::text),
    (1, 2, 'NORTHCAPE',  70.0,  'Main lender'),
    (1, 3, 'SILVERREEF', 30.0,  'Risk participation'),
    (2, 1, 'AMARAFUND',  100.0, null),
    (2, 2, 'AMARAFUND',  100.0, 'Main lender')) p(mc_ord, itype, party, share, notes);

insert into tblMandateContract (cContractNumber, idBorrower, idLender, idCurrency, cInhouseMandateNo,
                                cLenderMandateNo, cLenderContractNo, bActive, dReviewDate, dEffectiveDate,
                                fLimit, cStatus, dDateCreated)
select m.number, b.idBorrower, l.idLender, c.idCurrency, m.inhouse, m.lendermandate, m.lendercontract,
       true, m.review, m.effective, t.flimit, 'Approved', to_char(m.created, 'YYYY-MM-DD')
from demo_mc m
join demo_mct t on t.mc_ord = m.ord and t.status = 1
join mtblBorrower b on b.cBorrowerCode = m.borrower
join mtblLender l on l.cLenderCode = m.lender
join tblSysCurrency c on c.cCurrCode = m.ccy;

insert into tblMandate_Trace_Contract (idMandateContract, cSystemTraceNumber, iActionStatus,
                                       idUserSubmitted, dtSubmitted, idUserActioned, dtActioned, cNote,
                                       cInhouseMandateNo, cLenderMandateNo, cLenderContractNo, bActive,
                                       dReviewDate, dEffectiveDate, fLimit, idBorrower, idLender, idCurrency)
select mc.idMandateContract, t.number, t.status,
       u.clerk, t.submitted, case when t.actioned is not null then u.admin end, t.actioned, t.note,
       mc.cInhouseMandateNo, mc.cLenderMandateNo, mc.cLenderContractNo, mc.bActive,
       mc.dReviewDate, mc.dEffectiveDate, t.flimit, mc.idBorrower, mc.idLender, mc.idCurrency
from demo_mct t
join demo_mc m on m.ord = t.mc_ord
join tblMandateContract mc on mc.cContractNumber = m.number
cross join demo_user u
order by t.ord;

-- The pending change was made from the approved version.
update tblMandate_Trace_Contract tc
set idFromTrace = prev.idMandateTraceContract
from tblMandate_Trace_Contract prev
where tc.cSystemTraceNumber = (select number from demo_mct where ord = 3)
  and prev.cSystemTraceNumber = (select number from demo_mct where ord = 2);

update tblMandateContract mc
set idLastUpdatedTrace = tc.idMandateTraceContract, dtLastUpdated = tc.dtActioned
from tblMandate_Trace_Contract tc
where tc.idMandateContract = mc.idMandateContract and tc.iActionStatus = 1;

insert into tblMandate_Trace_Products (idMandateContract, idMandateTraceContract, idProduct, iTenorDays, fLimit, cNotes)
select tc.idMandateContract, tc.idMandateTraceContract, p.idProduct, mp.tenor,
       round(tc.fLimit * mp.perc::numeric / 100, 2), mp.notes
from demo_mct t
join tblMandate_Trace_Contract tc on tc.cSystemTraceNumber = t.number
join demo_mc_products mp on mp.mc_ord = t.mc_ord
join mtblProduct p on p.cProductCode = mp.product
order by t.ord, p.cProductCode;

insert into tblMandate_Trace_Participants (idMandateContract, idMandateTraceContract, iType,
                                           idLender_Participant, iTenorDays, idCurrency, fLimit, cNotes)
select tc.idMandateContract, tc.idMandateTraceContract, mp.itype, l.idLender, null, tc.idCurrency,
       round(tc.fLimit * mp.share::numeric / 100, 2), mp.notes
from demo_mct t
join tblMandate_Trace_Contract tc on tc.cSystemTraceNumber = t.number
join demo_mc_parts mp on mp.mc_ord = t.mc_ord
join mtblLender l on l.cLenderCode = mp.party
order by t.ord, mp.itype;

insert into tblMandate_Trace_Limits (idMandateContract, idMandateTraceContract, iType, idCurrency,
                                     idLender_Participant, idProduct, iTenorDays, fLimit, cNotes)
select tc.idMandateContract, tc.idMandateTraceContract, pa.itype, tc.idCurrency, l.idLender, p.idProduct,
       pr.tenor, round(tc.fLimit * pr.perc::numeric / 100 * pa.share::numeric / 100, 2), null
from demo_mct t
join tblMandate_Trace_Contract tc on tc.cSystemTraceNumber = t.number
join demo_mc_parts pa on pa.mc_ord = t.mc_ord
join demo_mc_products pr on pr.mc_ord = t.mc_ord
join mtblLender l on l.cLenderCode = pa.party
join mtblProduct p on p.cProductCode = pr.product
order by t.ord, pa.itype, p.cProductCode;

-- The contracts' own lists are those of their approved traces.
insert into tblMandateProducts (idMandateContract, idProduct, iTenorDays, fLimit, cNotes)
select tp.idMandateContract, tp.idProduct, tp.iTenorDays, tp.fLimit, tp.cNotes
from tblMandate_Trace_Products tp
join tblMandateContract mc on mc.idLastUpdatedTrace = tp.idMandateTraceContract
order by tp.idMandateTraceProduct;

insert into tblMandateParticipants (idMandateContract, iType, idLender_Participant, iTenorDays, idCurrency, fLimit, cNotes)
select tp.idMandateContract, tp.iType, tp.idLender_Participant, tp.iTenorDays, tp.idCurrency, tp.fLimit, tp.cNotes
from tblMandate_Trace_Participants tp
join tblMandateContract mc on mc.idLastUpdatedTrace = tp.idMandateTraceContract
order by tp.idMandateTraceParticipant;

insert into tblMandateLimits (idMandateContract, iType, idCurrency, idLender_Participant, idProduct, iTenorDays, fLimit, cNotes)
select tl.idMandateContract, tl.iType, tl.idCurrency, tl.idLender_Participant, tl.idProduct, tl.iTenorDays, tl.fLimit, tl.cNotes
from tblMandate_Trace_Limits tl
join tblMandateContract mc on mc.idLastUpdatedTrace = tl.idMandateTraceContract
order by tl.idMandateTraceLimits;

update tblSysNumberSeries set iNextValue = iNextValue + (select count(*) from demo_mc)
where cSeriesName = 'MandateContractNumber';
update tblSysNumberSeries set iNextValue = iNextValue + (select count(*) from demo_mct)
where cSeriesName = 'MandateContractTraceNumber';


-- ---------------------------------------------------------------------------
-- Accounts. kind 1 loan, 2 deposit. Rate methods: 1 prime linked, 2 reference
-- rate linked, 3 fixed, 4 manual all-in (the total typed). cap_day: monthly
-- automatic capitalisation on that day; qcap: interest capitalised by hand at
-- quarter ends. flow: the monthly movements (repay, revolve, sweep, topup).
-- ---------------------------------------------------------------------------

create temp table demo_acc on commit drop as
select a.*
from (values
    ( 1, 1, 'KHGROUP',   'NORTHCAPE', 'NORTHCAPE',  'TERM',     'ZAR', '6201 4471 0012', 60000000.00, date '2025-12-15', date '2030-12-15', 2, 1, 10.50,  1.25, null::float8,  8.95, 0.25, 0.50, null::int, true,  'repay',   1000000.00, 25, null::date),
    ( 2, 1, 'KHGROUP',   'NORTHCAPE', 'SILVERREEF', 'RCF',      'ZAR', '6201 4471 0020', 25000000.00, date '2026-01-15', date '2027-01-15', 2, 1, 10.50,  0.95, null,          8.95, 0.20, 0.35, 1,         false, 'revolve', 2000000.00, 12, null),
    ( 3, 1, 'KHMINING',  'NORTHCAPE', 'NORTHCAPE',  'TERM',     'USD', '6201 8830 1001',  8500000.00, date '2025-12-18', date '2029-12-18', 2, 2,  4.30,  3.50, null,          5.10, 0.15, 0.25, 1,         false, 'repay',    150000.00, 18, null),
    ( 4, 1, 'KHLOGIST',  'AMARAFUND', 'AMARAFUND',  'ASSETFIN', 'ZAR', 'AMF-22-40117',   12000000.00, date '2026-01-20', date '2031-01-20', 2, 3,  9.75,  1.50, null,          9.10, 0.00, 0.75, null,      true,  'repay',    220000.00, 20, null),
    ( 5, 1, 'KHFREIGHT', 'HARBOURDF', 'HARBOURDF',  'TERM',     'USD', 'HDF-BW-0099',     3200000.00, date '2026-02-02', date '2029-02-02', 2, 4,  0.00,  0.00, 8.40,          6.20, 0.10, 0.50, 31,        false, 'repay',     60000.00,  2, null),
    ( 6, 1, 'MARULA',    'AMARAFUND', 'AMARAFUND',  'TERM',     'ZAR', 'AMF-22-40290',   18000000.00, date '2026-02-10', date '2031-02-10', 2, 1, 10.50,  2.00, null,          9.40, 0.25, 0.60, 1,         false, 'repay',    300000.00, 10, null),
    ( 7, 1, 'MARULA',    'AMARAFUND', 'AMARAFUND',  'ASSETFIN', 'ZAR', 'AMF-22-40311',    6000000.00, date '2026-03-02', date '2030-03-02', 2, 3, 11.00,  1.75, null,          9.60, 0.00, 0.75, null,      true,  'repay',    125000.00,  2, null),
    ( 8, 1, 'DVANWYK',   'NORTHCAPE', 'NORTHCAPE',  'BRIDGE',   'ZAR', '6201 5512 0087',  2750000.00, date '2026-04-01', date '2026-11-30', 2, 1, 10.25,  3.00, null,          9.00, 0.50, 1.00, null,      true,  'repay',    150000.00, 28, null),
    ( 9, 1, 'KHMINING',  'NORTHCAPE', 'NORTHCAPE',  'RCF',      'ZAR', '6201 8830 1019', 15000000.00, date '2026-12-10', date '2027-12-10', 1, 1, 10.00,  1.10, null,          8.50, 0.20, 0.35, 1,         false, 'none',           0.00,  1, null),
    (10, 2, 'KHGROUP',   'NORTHCAPE', 'NORTHCAPE',  'CALL',     'ZAR', '6201 4471 9001', 20000000.00, date '2025-12-16', date '9999-12-31', 2, 2,  7.00, -0.50, null,          null, null, null, 1,         false, 'sweep',    2500000.00,  5, null),
    (11, 2, 'KHMINING',  'NORTHCAPE', 'NORTHCAPE',  'NOTICE32', 'ZAR', '6201 8830 9002',  7500000.00, date '2026-01-05', date '9999-12-31', 2, 3,  7.40,  0.00, null,          null, null, null, null,      true,  'topup',     500000.00,  5, null),
    (12, 2, 'KHLOGIST',  'AMARAFUND', 'AMARAFUND',  'CALL',     'ZAR', 'AMF-DEP-7710',    2400000.00, date '2026-02-16', date '9999-12-31', 2, 2,  7.00, -0.20, null,          null, null, null, 25,        false, 'sweep',     400000.00, 16, null),
    (13, 2, 'MARULA',    'AMARAFUND', 'AMARAFUND',  'FIXED',    'ZAR', 'AMF-DEP-7744',    5000000.00, date '2026-03-16', date '2026-09-16', 3, 3,  8.10,  0.00, null,          null, null, null, null,      false, 'none',           0.00,  1, date '2026-09-16'),
    (14, 2, 'DVANWYK',   'NORTHCAPE', 'NORTHCAPE',  'FIXED',    'ZAR', '6201 5512 9011',  1200000.00, date '2026-06-01', date '2027-06-01', 2, 3,  7.95,  0.00, null,          null, null, null, null,      true,  'none',           0.00,  1, null),
    (15, 2, 'KHFREIGHT', 'HARBOURDF', 'HARBOURDF',  'CALL',     'USD', 'HDF-BW-D-0031',    450000.00, date '2026-02-02', date '9999-12-31', 2, 3,  3.60,  0.00, null,          null, null, null, 31,        false, 'sweep',      60000.00,  9, null))
    a(ord, kind, borrower, lender, part, product, ccy, acctno, amount, start, maturity, status, method,
      base, margin, manual_total, cof, brok, comm, cap_day, qcap, flow, flow_amt, flow_day, closed);


-- ---------------------------------------------------------------------------
-- Accounts are issued as staff issue them: clerk captures each one with the
-- borrower's address and admin approves it, in the order above, so loans and
-- deposits take their numbers in that order. The mining company's new
-- revolving facility still waits for approval. The issue's reference carries
-- the account's number, read from its series before the capture.
-- ---------------------------------------------------------------------------

create temp table demo_acc_id (
    ord         integer primary key,
    idLoan      bigint not null,
    cLoanNumber varchar(30) not null
) on commit drop;

do $$
declare
    u record;
    a record;
    v_number varchar(50);
    v_idLoan bigint;
    v_idTrn bigint;
    v_idAddress bigint;
    v_idTrace bigint;
    v_err varchar(100);
begin
    select * into u from demo_user;
    for a in
        select d.*, b.idBorrower, l.idLender, p.idLender as idPart, pr.idProduct, c.idCurrency,
               b.cAddress1, b.cAddress2, b.cAddress3, b.cAddress4,
               b.cContactPerson, b.cContactNumber, b.cFaxNumber, b.cEmail
        from demo_acc d
        join mtblBorrower b on b.cBorrowerCode = d.borrower
        join mtblLender l on l.cLenderCode = d.lender
        join mtblLender p on p.cLenderCode = d.part
        join mtblProduct pr on pr.cProductCode = d.product
        join tblSysCurrency c on c.cCurrCode = d.ccy
        order by d.ord
    loop
        v_number := fnPeekNumber(case a.kind when 1 then 'LoanAccountNumber' else 'DepositAccountNumber' end);
        v_idLoan := 0; v_idTrn := 0; v_idAddress := 0; v_idTrace := 0; v_err := '';
        call spLoanAccount_IssueNew(
            0, 0, 0, a.kind, u.clerk,
            a.idBorrower, a.idLender, a.idPart, a.acctno,
            0, 0, a.start, a.maturity,
            a.idProduct, a.idCurrency, a.method, a.cap_day is not null, a.cap_day,
            v_number || '/ISSUE', upper(replace(a.acctno, ' ', '')),
            case when a.kind = 1 then 'ADVANCE OF FACILITY' else 'OPENING DEPOSIT' end,
            1, case when a.kind = 1 then a.amount else 0 end, case when a.kind = 2 then a.amount else 0 end,
            a.base, a.margin, 0, coalesce(a.manual_total, a.base + a.margin), a.cof, a.brok, a.comm,
            a.cAddress1, a.cAddress2, a.cAddress3, a.cAddress4,
            a.cContactPerson, a.cContactNumber, a.cFaxNumber, a.cEmail,
            v_idLoan, v_idTrn, v_idAddress, v_idTrace, v_err);
        if v_err <> '' then
            raise exception 'demo book: the issue of account % (%) was refused: %', a.ord, a.acctno, v_err;
        end if;
        if (select l.cLoanNumber from tblLoans l where l.idLoan = v_idLoan) is distinct from v_number then
            raise exception 'demo book: account % did not get the number %', a.ord, v_number;
        end if;
        insert into demo_acc_id (ord, idLoan, cLoanNumber) values (a.ord, v_idLoan, v_number);

        if a.status <> 1 then
            call spLoanAccount_IssueAction(0, v_idLoan, v_idTrace, u.admin, '', 1, v_err);
            if v_err <> '' then
                raise exception 'demo book: the approval of account % (%) was refused: %', a.ord, a.acctno, v_err;
            end if;
        end if;
    end loop;
end
$$;


-- ---------------------------------------------------------------------------
-- Transactions: the plan. seq orders the rows of one day. iTrnStatus is what
-- becomes of the capture: 2 approved, 1 left pending, 4 declined. The
-- amounts of capitalisations and of the closing are the ledger's, taken when
-- they are captured; the monthly automatic capitalisations are booked by the
-- start-of-day run and are not planned.
-- ---------------------------------------------------------------------------

create temp table demo_plan (
    acc         integer not null,
    dDate       date not null,
    seq         integer not null,
    iTrnType    integer not null,
    iTrnStatus  integer not null default 2,
    fDebit      numeric(19,4) not null default 0,
    fCredit     numeric(19,4) not null default 0,
    base        float8,
    margin      float8,
    penalty     float8,
    total       float8,
    cof         float8,
    brok        float8,
    comm        float8,
    ourref      varchar(30),
    yourref     varchar(30),
    descr       varchar(100),
    comment     varchar(100)
) on commit drop;

-- Rate moves: prime (method 1) and the rand reference rate (method 2).
create temp table demo_rate_moves on commit drop as
select * from (values
    (1, date '2026-03-27', 10.25::float8, 'PRIME RATE CHANGE'),
    (1, date '2026-09-18', 10.00,         'PRIME RATE CHANGE'),
    (2, date '2026-03-27', 6.75,          'REFERENCE RATE CHANGE'),
    (2, date '2026-09-18', 6.50,          'REFERENCE RATE CHANGE')) m(method, day, base, descr);

-- Monthly movements, on weekdays (a weekend day moves back to the Friday)
insert into demo_plan (acc, dDate, seq, iTrnType, fDebit, fCredit, ourref, yourref, descr)
select a.ord, f.day, 10, 2,
       case when f.debit then f.amount else 0 end,
       case when f.debit then 0 else f.amount end,
       i.cLoanNumber || '/' || to_char(f.day, 'YYMM'),
       a.borrower || '-' || to_char(f.day, 'YYYYMMDD'),
       f.descr
from demo_acc a
join demo_acc_id i on i.ord = a.ord
cross join lateral (
    select m.n, d.day,
           case a.flow
               when 'repay'   then false
               when 'revolve' then m.n % 2 = 1
               when 'sweep'   then m.n % 2 = 0
               else false end as debit,
           case a.flow
               when 'revolve' then case when m.n % 2 = 1 then a.flow_amt * 1.5 else a.flow_amt end
               when 'sweep'   then case when m.n % 2 = 0 then round(a.flow_amt * 0.6, 2) else a.flow_amt end
               else a.flow_amt end as amount,
           case a.flow
               when 'repay'   then 'MONTHLY INSTALMENT'
               when 'revolve' then case when m.n % 2 = 1 then 'DRAWDOWN' else 'REPAYMENT' end
               when 'sweep'   then case when m.n % 2 = 0 then 'WITHDRAWAL' else 'DEPOSIT' end
               else 'ADDITIONAL DEPOSIT' end as descr
    from generate_series(1, 13) m(n)
    cross join lateral (
        select (date_trunc('month', a.start::timestamp) + make_interval(months => m.n) + make_interval(days => a.flow_day - 1))::date as raw) r
    cross join lateral (
        select r.raw - case extract(isodow from r.raw) when 6 then 1 when 7 then 2 else 0 end as day) d
    where a.flow <> 'none'
      and (a.flow <> 'topup' or m.n % 2 = 0)
) f
where f.day > a.start
  and f.day <= coalesce(a.closed, (select d from demo_asat)::date);

-- Rate changes on the linked accounts (the dollar loan resets instead)
insert into demo_plan (acc, dDate, seq, iTrnType, base, margin, penalty, total, cof, brok, comm,
                       ourref, yourref, descr)
select a.ord, m.day, 5, 5, m.base, a.margin, 0, m.base + a.margin, a.cof, a.brok, a.comm,
       i.cLoanNumber || '/RC' || to_char(m.day, 'YYMM'),
       'RATE ' || to_char(m.day, 'YYYY-MM-DD'), m.descr
from demo_acc a
join demo_acc_id i on i.ord = a.ord
join demo_rate_moves m on m.method = a.method
where a.status <> 1 and a.ccy = 'ZAR'
  and m.day > a.start and m.day <= coalesce(a.closed, (select d from demo_asat)::date);

-- Quarterly resets of the dollar reference rate. Only the system books these
-- (type 104); they are booked below as it books them, without a trace.
insert into demo_plan (acc, dDate, seq, iTrnType, base, margin, penalty, total, cof, brok, comm, descr)
select a.ord, r.day, 5, 104, r.base, a.margin, 0, r.base + a.margin, a.cof, a.brok, a.comm,
       'QUARTERLY RATE RESET'
from demo_acc a
cross join (values (date '2026-03-18', 4.05::float8), (date '2026-06-18', 3.90), (date '2026-09-18', 3.80)) r(day, base)
where a.ord = 3;

-- Interest capitalised by hand at quarter ends
insert into demo_plan (acc, dDate, seq, iTrnType, ourref, yourref, descr)
select a.ord, q.day, 20, 6, i.cLoanNumber || '/INT' || to_char(q.day, 'YYMM'),
       'Q' || extract(quarter from q.day) || '-' || extract(year from q.day), 'QUARTERLY INTEREST CAPITALISED'
from demo_acc a
join demo_acc_id i on i.ord = a.ord
cross join (values (date '2025-12-31'), (date '2026-03-31'), (date '2026-06-30'), (date '2026-09-30')) q(day)
where a.qcap and q.day > a.start;

-- The matured fixed deposit: interest at maturity, then paid out and closed
insert into demo_plan (acc, dDate, seq, iTrnType, ourref, yourref, descr)
select a.ord, a.closed, s.seq, s.type, i.cLoanNumber || s.suffix, 'MATURITY', s.descr
from demo_acc a
join demo_acc_id i on i.ord = a.ord
cross join (values (20, 6, '/INT', 'INTEREST AT MATURITY'),
                   (30, 3, '/CLOSE', 'MATURED - PAID OUT')) s(seq, type, suffix, descr)
where a.closed is not null;

-- Waiting for approval, and one declined capture
insert into demo_plan (acc, dDate, seq, iTrnType, iTrnStatus, fDebit, fCredit,
                       base, margin, penalty, total, cof, brok, comm, ourref, yourref, descr, comment)
select p.acc, p.day, 40, p.type, p.status, p.debit, p.credit,
       case when p.type = 5 then 10.00 end, case when p.type = 5 then 1.75 end,
       case when p.type = 5 then 0 end, case when p.type = 5 then 11.75 end,
       case when p.type = 5 then a.cof end, case when p.type = 5 then a.brok end, case when p.type = 5 then a.comm end,
       i.cLoanNumber || p.suffix, p.yourref, p.descr, p.comment
from (values
    ( 1, date '2026-12-10', 2, 1,       0.00, 5000000.00, '/ES01',  'KH-SETTLE-0112', 'PARTIAL EARLY SETTLEMENT', null),
    ( 2, date '2026-12-11', 2, 1,       0.00, 1500000.00, '/RP12',  'KH-RP-2612',     'REPAYMENT',                null),
    (10, date '2026-12-09', 2, 1, 3000000.00,       0.00, '/WD12',  'KH-TRF-0912',    'WITHDRAWAL',               null),
    ( 6, date '2026-12-01', 5, 1,       0.00,       0.00, '/RC12',  'MARGIN REVIEW',  'MARGIN REVIEW 2026',       null),
    ( 4, date '2026-11-20', 2, 4,       0.00,  220000.00, '/2611B', 'KHLOGIST-20261120', 'MONTHLY INSTALMENT',    'DUPLICATE CAPTURE'))
    p(acc, day, type, status, debit, credit, suffix, yourref, descr, comment)
join demo_acc a on a.ord = p.acc
join demo_acc_id i on i.ord = p.acc;

-- The days the start-of-day run is run on: the first of every month, which
-- books what fell due since the last run; and a day on which a monthly
-- capitalisation falls due on an account that has captures of its own that
-- day, so that the capitalisation comes first, as it does in daily running.
create temp table demo_run_day on commit drop as
select ms::date as day
from generate_series(date_trunc('month', (select min(start) from demo_acc)::timestamp) + interval '1 month',
                     (select d from demo_asat), interval '1 month') ms
union
select c.day
from demo_acc a
cross join lateral (
    select least(ms::date + a.cap_day - 1, (ms + interval '1 month' - interval '1 day')::date) as day
    from generate_series(date_trunc('month', a.start::timestamp), date_trunc('month', (select d from demo_asat)),
                         interval '1 month') ms) c
where a.cap_day is not null and a.status <> 1
  and c.day > a.start and c.day <= coalesce(a.closed, (select d from demo_asat)::date)
  and exists (select 1 from demo_plan p where p.acc = a.ord and p.dDate = c.day);


-- ---------------------------------------------------------------------------
-- Transactions: the history, day by day, through the ledger's procedures. A
-- run day starts with the start-of-day run, which books the monthly
-- capitalisations due up to it; then the day's captures follow, each
-- submitted by one user and decided by the other: clerk captures and admin
-- approves, every fifth the other way round. Pending captures are clerk's.
-- A capitalisation by hand takes the interest accrued to its day, and the
-- closing books the day's balance away. Every refusal stops the load.
-- ---------------------------------------------------------------------------

do $$
declare
    u record;
    v_day date;
    r record;
    n integer := 0;
    v_by integer;
    v_decider integer;
    v_debit numeric(19,4);
    v_credit numeric(19,4);
    v_balance numeric(19,4);
    v_idTrn bigint;
    v_idTrace bigint;
    v_err varchar(100);
begin
    select * into u from demo_user;
    for v_day in
        select p.dDate from demo_plan p union select c.day from demo_run_day c order by 1
    loop
        if exists (select 1 from demo_run_day c where c.day = v_day) then
            call sysspRecalcLoan_Interest_AllOpen(v_day, true, v_err);
            if v_err <> '' then
                raise exception 'demo book: the start-of-day run of % was refused: %', v_day, v_err;
            end if;
        end if;

        for r in
            select p.*, i.idLoan, i.cLoanNumber
            from demo_plan p
            join demo_acc_id i on i.ord = p.acc
            where p.dDate = v_day
            order by p.acc, p.seq
        loop
            if r.iTrnType = 104 then
                -- the system's own row: approved as booked, figures to be recalculated
                insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType, cDescription,
                                                  fDebit, fCredit, fValue, fRateBase, fRateMargin, fRatePenalty,
                                                  fRateTotal, fRateCOF, fBrokeragePerc, fCommPerc, bMustRecalc)
                values (r.idLoan, r.dDate, 2, 104, r.descr, 0, 0, 0, r.base, r.margin, r.penalty,
                        r.total, r.cof, r.brok, r.comm, true);
                update tblLoans set bMustRecalc = true where idLoan = r.idLoan;
                continue;
            end if;

            v_debit := r.fDebit;
            v_credit := r.fCredit;
            if r.iTrnType = 3 then
                select b.fCurrentBalance into v_balance from fnViewLoan_GetBalanceOnDay(r.idLoan, v_day) b;
                v_debit := greatest(v_balance, 0);
                v_credit := greatest(-v_balance, 0);
            end if;

            n := n + 1;
            if r.iTrnStatus = 1 or n % 5 <> 0 then
                v_by := u.clerk; v_decider := u.admin;
            else
                v_by := u.admin; v_decider := u.clerk;
            end if;

            v_idTrn := 0; v_idTrace := 0; v_err := '';
            call spLoanTransaction_Issue(0, r.idLoan, 0, 0, null, v_by, v_day, r.ourref, r.yourref, r.descr, r.iTrnType,
                                         v_debit, v_credit, r.base, r.margin, r.penalty, r.total, r.cof, r.brok,
                                         r.comm, v_idTrn, v_idTrace, v_err);
            if v_err <> '' then
                raise exception 'demo book: % on % of % was refused: %', r.descr, v_day, r.cLoanNumber, v_err;
            end if;
            if r.iTrnStatus in (2, 4) then
                call spLoanTransaction_Action(case r.iTrnStatus when 2 then 0 else 1 end, r.idLoan, v_idTrn,
                                              v_idTrace, v_decider, coalesce(r.comment, ''), r.iTrnType, v_err);
                if v_err <> '' then
                    raise exception 'demo book: the decision on % on % of % was refused: %',
                        r.descr, v_day, r.cLoanNumber, v_err;
                end if;
            end if;
        end loop;
    end loop;
end
$$;


-- ---------------------------------------------------------------------------
-- The stored figures as at the demo's today. Accounts with rows the system
-- booked outside the procedures, and the new and closed accounts (the
-- start-of-day run figures open accounts only), are recalculated from the
-- beginning; then the start-of-day run of the day does the open accounts.
-- ---------------------------------------------------------------------------

do $$
declare
    v_asAt timestamp := (select d from demo_asat);
    v_idLoan bigint;
    v_err varchar(100);
begin
    for v_idLoan in
        select i.idLoan
        from demo_acc_id i
        join tblLoans l on l.idLoan = i.idLoan
        where l.iStatus <> 2 or l.bMustRecalc
           or exists (select 1 from tblLoansTransactions t where t.idLoan = i.idLoan and t.iTrnType = 104)
        order by i.idLoan
    loop
        v_err := '';
        call spRecalcLoan_Interest_FromBegining(v_idLoan, v_asAt, v_err);
        if v_err <> '' then
            raise exception 'demo book: the recalculation of account % was refused: %', v_idLoan, v_err;
        end if;
    end loop;

    v_err := '';
    call sysspRecalcLoan_Interest_AllOpen(v_asAt, true, v_err);
    if v_err <> '' then
        raise exception 'demo book: the start-of-day run was refused: %', v_err;
    end if;
end
$$;
