-- A signed-in program keeps its user when its link to the server is made
-- again (the server restarted, or the network dropped the link).
--
-- The new database session is bound to nobody, so until now every guarded
-- call was refused until the program was started again. Once its working
-- session is bound, the program asks for a renewal (sp_LoginRenewalIssue): a
-- random secret that it keeps in memory only, of which the server keeps the
-- SHA-256 alone, out of the application role's reach. When the program
-- connects again it redeems it (sp_LoginRebind), which binds the new session
-- to the same user while that user is still active and the renewal still
-- runs: twelve hours from its issue or its last use. The rights are read for
-- every call as before, so a right taken away meanwhile stays taken away.
-- sp_LoginRenewalIssue answers nothing to a session that is not bound.
--
-- Both are login routines the application role may call at any time, as
-- sp_LoginBind; qvGrantApp() takes execute on the public schema's procedures
-- away from PUBLIC only, so the grants below stay. The renewals' table is one
-- of the secret tables the role may not read.

create table tblSysSessionRenewals (
    cRenewalHash            bytea primary key,
    idUser                  integer not null references tblSysUsers (idUser) on delete cascade,
    dtExpires               timestamp(3) not null
);
revoke all on table tblSysSessionRenewals from public;

create or replace function fnAppSecretTable(p_cTable text) returns boolean
language sql immutable as $$
    select lower(p_cTable) in ('tblsysusercredential', 'tblsyssessions', 'tblsyslogintokens', 'tblsyssessionrenewals')
$$;

-- Binds this database session to a user (the owner's routines only).
create procedure qvBindThisSession(p_idUser integer)
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    -- bindings of sessions that are gone
    delete from tblSysSessions s where not exists (select 1 from pg_stat_activity a where a.pid = s.iPid);
    insert into tblSysSessions (iPid, dtBackendStart, idUser)
    values (pg_backend_pid(), fnSessionStart(), p_idUser)
    on conflict (iPid, dtBackendStart) do update set idUser = excluded.idUser, dtBound = localtimestamp;
end
$$;
revoke execute on procedure qvBindThisSession(integer) from public;

create or replace procedure sp_LoginBind(cToken varchar(100), inout idUser integer,
                                         inout Out_ErrorMessage varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_user integer;
begin
    idUser := 0;
    Out_ErrorMessage := '';
    delete from tblSysLoginTokens t
     where t.cTokenHash = digest(coalesce(cToken, ''), 'sha256') and t.dtExpires >= localtimestamp
    returning t.idUser into v_user;
    if v_user is null then
        Out_ErrorMessage := 'The sign-in is not valid or has expired.';
        return;
    end if;
    call qvBindThisSession(v_user);
    idUser := v_user;
end
$$;

-- A renewal for the user bound to this session; empty when none is.
create procedure sp_LoginRenewalIssue(inout cRenewal varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_user constant integer := fnSessionUser();
    v_secret text;
begin
    cRenewal := '';
    if v_user is null then
        return;
    end if;
    delete from tblSysSessionRenewals r where r.dtExpires < localtimestamp;
    v_secret := encode(gen_random_bytes(32), 'hex');
    insert into tblSysSessionRenewals (cRenewalHash, idUser, dtExpires)
    values (digest(v_secret, 'sha256'), v_user, localtimestamp + interval '12 hours');
    cRenewal := v_secret;
end
$$;

-- Binds this session to the user of a renewal that still runs, while the
-- user is active; answers the user, or 0 and why not.
create procedure sp_LoginRebind(cRenewal varchar(100), inout idUser integer, inout Out_ErrorMessage varchar(100))
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_user integer;
begin
    idUser := 0;
    Out_ErrorMessage := '';
    update tblSysSessionRenewals r set dtExpires = localtimestamp + interval '12 hours'
     where r.cRenewalHash = digest(coalesce(cRenewal, ''), 'sha256') and r.dtExpires >= localtimestamp
       and exists (select 1 from tblSysUsers u where u.idUser = r.idUser and u.bActive)
    returning r.idUser into v_user;
    if v_user is null then
        Out_ErrorMessage := 'The sign-in has ended: start the program again to sign in.';
        return;
    end if;
    call qvBindThisSession(v_user);
    idUser := v_user;
end
$$;

grant execute on procedure sp_LoginRenewalIssue, sp_LoginRebind to quorvane_app;
