-- Exchange rates as at a day, and the conversion factors between currencies.
--
-- Rates are kept as the number of rand one unit of the currency buys (ZAR is
-- 1.0). The last rate of a currency on a day is its rate with the latest
-- dDate before the end of that day (a rate kept with a time of day counts on
-- its day); a rate of 0 is a day generated but not yet filled in and never
-- counts. Currencies without such a rate are left out.


-- The date part of a date-time (time 00:00).
create function tdfnDate(dDateTime timestamp)
returns timestamp(3)
language sql immutable as $$
    select date_trunc('day', dDateTime)::timestamp(3)
$$;


-- Per currency, the last rate known on the day.
create function fnSysGetLastExchRate(dAtDate timestamp)
returns table (idCurrency integer, idCurrencyHist bigint, dDate timestamp(3), fRate numeric(19,6))
language sql stable as $$
    select distinct on (ch.idCurrency)
           ch.idCurrency, ch.idCurrencyHist, ch.dDate, ch.fRate
    from tblSysCurrencyHist ch
    where ch.dDate < tdfnDate(dAtDate) + interval '1 day'
      and ch.fRate > 0
    order by ch.idCurrency, ch.dDate desc, ch.idCurrencyHist desc
$$;


-- Every ordered pair of currencies that have a last rate on the day (a
-- currency with itself included, factor 1). An amount in the "from" currency
-- divided by DivFactor is the amount in the "to" currency:
--     DivFactor = fRateTo / fRateFrom
-- (amount * fRateFrom is rand; rand / fRateTo is the "to" amount).
create function fnsysGetLastExchRateConversion(dAtDate timestamp)
returns table (idCurrencyFrom integer, cCurrCodeFrom varchar(15), dDateFrom timestamp(3),
               fRateFrom numeric(19,6), idCurrencyTo integer, cCurrCodeTo varchar(15),
               dDateTo timestamp(3), fRateTo numeric(19,6), DivFactor double precision)
language sql stable as $$
    with lastRate as (
        select r.idCurrency, c.cCurrCode, r.dDate, r.fRate
        from fnSysGetLastExchRate(dAtDate) r
        join tblSysCurrency c on c.idCurrency = r.idCurrency
    )
    select f.idCurrency, f.cCurrCode, f.dDate, f.fRate,
           t.idCurrency, t.cCurrCode, t.dDate, t.fRate,
           (t.fRate / f.fRate)::double precision
    from lastRate f
    cross join lastRate t
    order by f.cCurrCode, t.cCurrCode
$$;
