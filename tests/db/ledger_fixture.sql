-- A small book for ledger tests: two users (a maker and a checker), one
-- borrower, one lender, a loan and a deposit product, one currency.
insert into tblSysUsers (idUser, cUserLoginName, cUserFullName, cEmailAddress, bActive)
overriding system value values
    (1, 'maker', 'Maker', 'maker@example.com', true),
    (2, 'checker', 'Checker', 'checker@example.com', true);
insert into tblSysCurrency (idCurrency, cCurrCode, cCurrDesc) overriding system value values (1, 'ZAR', 'Rand');
insert into tblLupMarketSegment (idMarketSegment, cCode, cDesc) overriding system value values (1, 'CORP', 'Corporate');
insert into tblLupSectorCode (idSectorCode, cCode, cDesc, idMarketSegment) overriding system value values (1, 'MAN', 'Manufacturing', 1);
insert into tblLupAdministrator (idAdministrator, cCode, cDesc) overriding system value values (1, 'ADM', 'Administrator');
insert into tblLupMarketer (idMarketer, cCode, cDesc) overriding system value values (1, 'MKT', 'Marketer');
insert into tblLupBorrowerType (idBorrowerType, cBorrowerType, cBorrowerTypeDesc) overriding system value values (1, 'CORP', 'Corporate');
insert into mtblBorrower (idBorrower, cBorrowerCode, cBorrowerName, idBorrowerType, idMarketSegment, idSectorCode,
                          idAdministrator, idMarketer, cContactPerson, cAddress1)
overriding system value values (1, 'ACM', 'Acme Holdings', 1, 1, 1, 1, 1, 'Jane Doe', '1 Main Road');
insert into mtblLender (idLender, cLenderCode, cLenderName, idCurrency, cLenderType)
overriding system value values (1, 'L1', 'First Lender', 1, 'Lender & Participant'),
                               (2, 'P2', 'Second Participant', 1, 'Participant');
insert into mtblProduct (idProduct, cProductCode, cProdDescription, iSysTrnType)
overriding system value values (1, 'TERM', 'Term loan', 1), (2, 'CALL', 'Call deposit', 2);
select setval(pg_get_serial_sequence(t, c), 100)
  from (values ('tblsysusers', 'iduser'), ('tblsyscurrency', 'idcurrency'), ('mtblborrower', 'idborrower'),
               ('mtbllender', 'idlender'), ('mtblproduct', 'idproduct')) v(t, c);
