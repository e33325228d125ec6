-- The demo book: two users, reference data, a small group of borrowers with
-- their lenders, two mandate contracts and fifteen accounts with a year of
-- transactions. Business dates run up to 2026-12-11, the demo's "today".
--
-- Loaded once by "dbsetup --demo" inside its transaction. Keys are assigned by
-- the identity columns and looked up by code or number; the only explicit keys
-- are the transaction keys, taken as one block of their sequence so that a
-- day's rows keep their planned order. Numbers come from the number series,
-- which are moved on past them.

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
select a.*, row_number() over (partition by a.kind order by a.ord) as kind_ord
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

insert into tblLoans (LoanDeposit, idBorrower, idLender, idParticipant, cLoanNumber, cAccountNumber,
                      dStartDate, dMaturityDate, dClosedDate, iStatus, idProduct, idCurrency,
                      iRateBase_Method, bCapitaliseAuto, iCapitaliseOnDay)
select a.kind, b.idBorrower, l.idLender, p.idLender,
       s.cPrefix || lpad((s.iNextValue + a.kind_ord - 1)::text, s.iDigits, '0'),
       a.acctno, a.start, a.maturity, a.closed, a.status, pr.idProduct, c.idCurrency,
       a.method, a.cap_day is not null, a.cap_day
from demo_acc a
join tblSysNumberSeries s on s.cSeriesName = case a.kind when 1 then 'LoanAccountNumber' else 'DepositAccountNumber' end
join mtblBorrower b on b.cBorrowerCode = a.borrower
join mtblLender l on l.cLenderCode = a.lender
join mtblLender p on p.cLenderCode = a.part
join mtblProduct pr on pr.cProductCode = a.product
join tblSysCurrency c on c.cCurrCode = a.ccy
order by a.ord;

-- Account key and number beside each definition.
create temp table demo_acc_id on commit drop as
select a.ord, l.idLoan, l.cLoanNumber
from demo_acc a
join tblSysNumberSeries s on s.cSeriesName = case a.kind when 1 then 'LoanAccountNumber' else 'DepositAccountNumber' end
join tblLoans l on l.cLoanNumber = s.cPrefix || lpad((s.iNextValue + a.kind_ord - 1)::text, s.iDigits, '0');

update tblSysNumberSeries set iNextValue = iNextValue + (select count(*) from demo_acc where kind = 1)
where cSeriesName = 'LoanAccountNumber';
update tblSysNumberSeries set iNextValue = iNextValue + (select count(*) from demo_acc where kind = 2)
where cSeriesName = 'DepositAccountNumber';

insert into tblLoansAddress (idLoan, cAddress1, cAddress2, cAddress3, cAddress4,
                             cContactPerson, cContactNumber, cFaxNumber, cEmail)
select i.idLoan, b.cAddress1, b.cAddress2, b.cAddress3, b.cAddress4,
       b.cContactPerson, b.cContactNumber, b.cFaxNumber, b.cEmail
from demo_acc a
join demo_acc_id i on i.ord = a.ord
join mtblBorrower b on b.cBorrowerCode = a.borrower
order by a.ord;


-- ---------------------------------------------------------------------------
-- Transactions: the plan. seq orders the rows of one day. Amounts of
-- capitalisations and of the closing are worked out further down.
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
    traced      boolean not null default true,
    action      integer,
    comment     varchar(100)
) on commit drop;

-- Rate moves: prime (method 1) and the rand reference rate (method 2).
create temp table demo_rate_moves on commit drop as
select * from (values
    (1, date '2026-03-27', 10.25::float8, 'PRIME RATE CHANGE'),
    (1, date '2026-09-18', 10.00,         'PRIME RATE CHANGE'),
    (2, date '2026-03-27', 6.75,          'REFERENCE RATE CHANGE'),
    (2, date '2026-09-18', 6.50,          'REFERENCE RATE CHANGE')) m(method, day, base, descr);

-- Account issues
insert into demo_plan (acc, dDate, seq, iTrnType, iTrnStatus, fDebit, fCredit,
                       base, margin, penalty, total, cof, brok, comm, ourref, yourref, descr)
select a.ord, a.start, 0, 1, case when a.status = 1 then 1 else 2 end,
       case when a.kind = 1 then a.amount else 0 end,
       case when a.kind = 2 then a.amount else 0 end,
       a.base, a.margin, 0, coalesce(a.manual_total, a.base + a.margin), a.cof, a.brok, a.comm,
       i.cLoanNumber || '/ISSUE', upper(replace(a.acctno, ' ', '')),
       case when a.kind = 1 then 'ADVANCE OF FACILITY' else 'OPENING DEPOSIT' end
from demo_acc a
join demo_acc_id i on i.ord = a.ord;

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

-- Quarterly resets of the dollar reference rate, booked by the system
insert into demo_plan (acc, dDate, seq, iTrnType, base, margin, penalty, total, cof, brok, comm,
                       descr, traced)
select a.ord, r.day, 5, 104, r.base, a.margin, 0, r.base + a.margin, a.cof, a.brok, a.comm,
       'QUARTERLY RATE RESET', false
from demo_acc a
cross join (values (date '2026-03-18', 4.05::float8), (date '2026-06-18', 3.90), (date '2026-09-18', 3.80)) r(day, base)
where a.ord = 3;

-- Automatic monthly capitalisation (on the month's last day when it is shorter)
insert into demo_plan (acc, dDate, seq, iTrnType, descr, traced)
select a.ord, c.day, 1, 101, 'AUTO CAPITALISED INTEREST', false
from demo_acc a
cross join lateral (
    select least(ms::date + a.cap_day - 1, (ms + interval '1 month' - interval '1 day')::date) as day
    from generate_series(date_trunc('month', a.start::timestamp), date_trunc('month', (select d from demo_asat)),
                         interval '1 month') ms) c
where a.cap_day is not null and a.status <> 1
  and c.day > a.start and c.day <= coalesce(a.closed, (select d from demo_asat)::date);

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
                       base, margin, penalty, total, cof, brok, comm, ourref, yourref, descr, action, comment)
select p.acc, p.day, 40, p.type, p.status, p.debit, p.credit,
       case when p.type = 5 then 10.00 end, case when p.type = 5 then 1.75 end,
       case when p.type = 5 then 0 end, case when p.type = 5 then 11.75 end,
       case when p.type = 5 then a.cof end, case when p.type = 5 then a.brok end, case when p.type = 5 then a.comm end,
       i.cLoanNumber || p.suffix, p.yourref, p.descr, p.action, p.comment
from (values
    ( 1, date '2026-12-10', 2, 1,       0.00, 5000000.00, '/ES01',  'KH-SETTLE-0112', 'PARTIAL EARLY SETTLEMENT', 1, null),
    ( 2, date '2026-12-11', 2, 1,       0.00, 1500000.00, '/RP12',  'KH-RP-2612',     'REPAYMENT',                1, null),
    (10, date '2026-12-09', 2, 1, 3000000.00,       0.00, '/WD12',  'KH-TRF-0912',    'WITHDRAWAL',               1, null),
    ( 6, date '2026-12-01', 5, 1,       0.00,       0.00, '/RC12',  'MARGIN REVIEW',  'MARGIN REVIEW 2026',       1, null),
    ( 4, date '2026-11-20', 2, 4,       0.00,  220000.00, '/2611B', 'KHLOGIST-20261120', 'MONTHLY INSTALMENT',    3, 'DUPLICATE CAPTURE'))
    p(acc, day, type, status, debit, credit, suffix, yourref, descr, action, comment)
join demo_acc a on a.ord = p.acc
join demo_acc_id i on i.ord = p.acc;


-- ---------------------------------------------------------------------------
-- Transactions: the rows. Their keys are one block of the identity sequence,
-- in planned order, so rows of one day keep the order of the plan.
-- ---------------------------------------------------------------------------

create temp table demo_trn on commit drop as
select p.*, i.idLoan, row_number() over (order by p.acc, p.dDate, p.seq) as k
from demo_plan p
join demo_acc_id i on i.ord = p.acc;

create temp table demo_trn_key on commit drop as
select nextval(pg_get_serial_sequence('tblloanstransactions', 'idloantrn')) as base;
select setval(pg_get_serial_sequence('tblloanstransactions', 'idloantrn'),
              (select base from demo_trn_key) + (select count(*) from demo_trn) - 1);

insert into tblLoansTransactions (idLoanTrn, idLoan, dDate, iTrnStatus, cOurReference, cYourReference,
                                  cDescription, iTrnType, fDebit, fCredit,
                                  fRateBase, fRateMargin, fRatePenalty, fRateTotal, fRateCOF,
                                  fBrokeragePerc, fCommPerc, fValue)
select kb.base + t.k - 1, t.idLoan, t.dDate, t.iTrnStatus, t.ourref, t.yourref, t.descr, t.iTrnType,
       t.fDebit, t.fCredit, t.base, t.margin, t.penalty, t.total, t.cof, t.brok, t.comm,
       t.fCredit - t.fDebit
from demo_trn t
cross join demo_trn_key kb
order by t.k;


-- ---------------------------------------------------------------------------
-- Approved figures. Interest is simple, Actual/365, on the balance after each
-- row for the days to the next approved row with a later date (the last row
-- to the as-at date); a capitalisation books the interest accumulated since
-- the previous one, rounded to cents; the closing books the balance away.
-- The rates of a row are those of the latest rate-bearing row up to it.
-- ---------------------------------------------------------------------------

create temp table demo_fig on commit drop as
with recursive w as (
    select x.*,
           case when x.next_date is null then greatest(x.dDate, (select d from demo_asat))
                when x.next_date = x.dDate then x.dDate
                else x.next_date end as upto,
           max(x.fRateTotal) over (partition by x.idLoan, x.rate_grp) as rate
    from (select t.idLoan, t.idLoanTrn, t.dDate, t.iTrnType, t.fValue, t.fRateTotal,
                 row_number() over w as k,
                 lead(t.dDate) over w as next_date,
                 count(*) filter (where t.iTrnType in (1, 4, 5, 104)) over w as rate_grp
          from tblLoansTransactions t
          where t.iTrnStatus = 2 and t.idLoan in (select idLoan from demo_acc_id)
          window w as (partition by t.idLoan order by t.dDate, t.idLoanTrn)) x
),
wd as (
    select w.*, (w.upto::date - w.dDate::date) as days from w
),
r as (
    select wd.idLoan, wd.k, wd.idLoanTrn, wd.upto, wd.days,
           wd.fValue::numeric as v, wd.fValue::numeric as bal, i.intr, i.intr as acc
    from wd
    cross join lateral (select round(wd.fValue * wd.rate::numeric / 100 * wd.days / 365, 4) as intr) i
    where wd.k = 1
  union all
    select wd.idLoan, wd.k, wd.idLoanTrn, wd.upto, wd.days,
           v.v, r.bal + v.v, i.intr,
           case when wd.iTrnType in (6, 101) then i.intr else r.acc + i.intr end
    from r
    join wd on wd.idLoan = r.idLoan and wd.k = r.k + 1
    cross join lateral (
        select case when wd.iTrnType in (6, 101) then round(r.acc, 2)
                    when wd.iTrnType = 3 then -r.bal
                    else wd.fValue::numeric end as v) v
    cross join lateral (
        select round((r.bal + v.v) * wd.rate::numeric / 100 * wd.days / 365, 4) as intr) i
)
select * from r;

update tblLoansTransactions t
set fValue = f.v,
    fDebit = case when t.iTrnType in (3, 6, 101) then greatest(-f.v, 0) else t.fDebit end,
    fCredit = case when t.iTrnType in (3, 6, 101) then greatest(f.v, 0) else t.fCredit end,
    fRunningBalance = f.bal,
    iInterestDays = f.days,
    dInterest_DateUpTo = f.upto,
    fInterest_onTRN = f.intr,
    fAccumulated_Interest = f.acc
from demo_fig f
where f.idLoanTrn = t.idLoanTrn;

-- ---------------------------------------------------------------------------
-- Figures including pending rows. All amounts are known by now, so window
-- functions do: a capitalisation keeps its approved amount and restarts the
-- accumulation.
-- ---------------------------------------------------------------------------

update tblLoansTransactions t
set fInclPending_Value = f.fValue,
    fInclPending_Balance = f.bal,
    iInclPending_Days = f.days,
    dInclPending_Interest_DateUpTo = f.upto,
    fInclPending_Interest = f.intr,
    fInclPending_AccInterest = f.acc
from (
    select y.*, sum(y.intr) over (partition by y.idLoan, y.cap_grp order by y.dDate, y.idLoanTrn) as acc
    from (
        select x.*, round(x.bal * x.rate::numeric / 100 * x.days / 365, 4) as intr
        from (
            select w.*, (w.upto::date - w.dDate::date) as days,
                   max(w.fRateTotal) over (partition by w.idLoan, w.rate_grp) as rate
            from (
                select v.*,
                       case when v.next_date is null then greatest(v.dDate, (select d from demo_asat))
                            when v.next_date = v.dDate then v.dDate
                            else v.next_date end as upto
                from (
                    select t.idLoan, t.idLoanTrn, t.dDate, t.fValue, t.fRateTotal,
                           sum(t.fValue) over w as bal,
                           lead(t.dDate) over w as next_date,
                           count(*) filter (where t.iTrnType in (1, 4, 5, 104)) over w as rate_grp,
                           count(*) filter (where t.iTrnType in (6, 101)) over w as cap_grp
                    from tblLoansTransactions t
                    where t.iTrnStatus in (1, 2, 3) and t.idLoan in (select idLoan from demo_acc_id)
                    window w as (partition by t.idLoan order by t.dDate, t.idLoanTrn)) v) w) x) y
) f
where f.idLoanTrn = t.idLoanTrn;

update tblLoansTransactions t
set iRowNum = x.n
from (select idLoanTrn, row_number() over (partition by idLoan order by dDate, idLoanTrn) as n
      from tblLoansTransactions
      where idLoan in (select idLoan from demo_acc_id)) x
where x.idLoanTrn = t.idLoanTrn;

update tblLoans l
set fCurrentBalance = s.approved,
    iPendingTrns = s.pending,
    fPendingDebits = s.pdebits,
    fPendingCredits = s.pcredits,
    fBalance_InclPending = s.approved + s.pcredits - s.pdebits
from (select idLoan,
             coalesce(sum(fValue) filter (where iTrnStatus = 2), 0) as approved,
             count(*) filter (where iTrnStatus in (1, 3)) as pending,
             coalesce(sum(fDebit) filter (where iTrnStatus in (1, 3)), 0) as pdebits,
             coalesce(sum(fCredit) filter (where iTrnStatus in (1, 3)), 0) as pcredits
      from tblLoansTransactions
      where idLoan in (select idLoan from demo_acc_id)
      group by idLoan) s
where s.idLoan = l.idLoan;


-- ---------------------------------------------------------------------------
-- System traces: one per submitted row (issues included; the system's own
-- rows have none), numbered in order of submission, with the values as
-- submitted. Most rows were captured by clerk and approved by admin, every
-- fifth the other way round; pending rows are clerk's.
-- ---------------------------------------------------------------------------

create temp table demo_trace on commit drop as
select x.*, s.cPrefix || lpad((s.iNextValue + row_number() over (order by x.submitted, x.idLoanTrn) - 1)::text,
                              s.iDigits, '0') as number
from (
    select t.idLoanTrn, t.idLoan, t.iTrnType, p.iTrnStatus, p.action, p.comment,
           t.dDate + time '08:30' + make_interval(mins => ((p.k * 37) % 420)::int) as submitted,
           case when p.iTrnStatus in (1, 3) or p.k % 5 <> 0 then u.clerk else u.admin end as submitter,
           case when p.iTrnStatus in (1, 3) then null when p.k % 5 <> 0 then u.admin else u.clerk end as actioner
    from demo_trn p
    cross join demo_trn_key kb
    cross join demo_user u
    join tblLoansTransactions t on t.idLoanTrn = kb.base + p.k - 1
    where p.traced
) x
cross join tblSysNumberSeries s
where s.cSeriesName = 'LoanTraceNumber';

insert into tblLoanSystemTrace (idLoan, idLoanTrn, cSystemTraceNumber, iTrnType, idUserSubmitted, dtSubmitted,
                                idUserActioned, dtActioned, iTraceAction, cComment)
select d.idLoan, d.idLoanTrn, d.number, d.iTrnType, d.submitter, d.submitted,
       d.actioner,
       case when d.actioner is not null
            then d.submitted + make_interval(mins => (95 + (d.idLoanTrn * 13) % 120)::int) end,
       coalesce(d.action, case when d.iTrnStatus = 2 then 2 else 1 end),
       d.comment
from demo_trace d
order by d.number;

update tblSysNumberSeries set iNextValue = iNextValue + (select count(*) from demo_trace)
where cSeriesName = 'LoanTraceNumber';

update tblLoansTransactions t
set idLast_SysTrace = st.idSystemTrace
from tblLoanSystemTrace st
where st.idLoanTrn = t.idLoanTrn
  and t.idLoan in (select idLoan from demo_acc_id);

insert into tblLoan_Trace_Trn (idSystemTrace, idLoan, dDate, cOurReference, cYourReference, cDescription,
                               fDebit, fCredit, fRateBase, fRateMargin, fRatePenalty, fRateTotal, fRateCOF,
                               fBrokeragePerc, fCommPerc)
select st.idSystemTrace, t.idLoan, t.dDate, t.cOurReference, t.cYourReference, t.cDescription,
       t.fDebit, t.fCredit, t.fRateBase, t.fRateMargin, t.fRatePenalty, t.fRateTotal, t.fRateCOF,
       t.fBrokeragePerc, t.fCommPerc
from tblLoanSystemTrace st
join tblLoansTransactions t on t.idLoanTrn = st.idLoanTrn
where t.idLoan in (select idLoan from demo_acc_id)
order by st.idSystemTrace;
