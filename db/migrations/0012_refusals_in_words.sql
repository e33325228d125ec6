-- The hierarchy refusal names the borrowers by the codes users know them
-- by, not by their internal keys.

create or replace function trgBorrowerParentNoCycle()
returns trigger
language plpgsql
as $$
declare
    bCycle boolean;
    cChild varchar(15);
    cParent varchar(15);
begin
    if new.idBorrowerParent is null then
        return new;
    end if;
    perform fnBorrowerHierarchyLock();
    with recursive up(id) as (
        select new.idBorrowerParent
        union
        select b.idBorrowerParent
        from up
        join mtblBorrower b on b.idBorrower = up.id
        where b.idBorrowerParent is not null
    )
    select exists (select 1 from up where up.id = new.idBorrower) into bCycle;
    if bCycle then
        cChild := new.cBorrowerCode;
        select b.cBorrowerCode into cParent from mtblBorrower b where b.idBorrower = new.idBorrowerParent;
        if new.idBorrowerParent = new.idBorrower then
            raise exception 'Borrower ''%'' cannot be its own parent', cChild
                using errcode = 'check_violation';
        end if;
        raise exception 'Borrower ''%'' cannot be the parent of borrower ''%'': it is one of its co-borrowers',
            cParent, cChild
            using errcode = 'check_violation';
    end if;
    return new;
end
$$;
