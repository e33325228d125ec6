-- Version gate and sign-in: the minimum version and update locations, the
-- login check, and the replacement of a password still held in the legacy
-- scrambled form by its Argon2id hash.
--
-- Outputs are never NULL: the client cannot read a NULL output.


-- The lowest program version the database accepts and where updates are
-- found, from the one row of tblSysAppVersion; empty texts when it is missing.
create procedure sp_AppVersion(inout cMinAppVersion varchar(10), inout cUpdateFolder_Lan varchar(1024),
                               inout cUpdateFolder_FTP varchar(1024))
language plpgsql as $$
begin
    cMinAppVersion := coalesce((select a.cMinAppVersion from tblSysAppVersion a where a.idAppVersion = 1), '');
    cUpdateFolder_Lan := coalesce((select a.cUpdateFolder_Lan from tblSysAppVersion a where a.idAppVersion = 1), '');
    cUpdateFolder_FTP := coalesce((select a.cUpdateFolder_FTP from tblSysAppVersion a where a.idAppVersion = 1), '');
end
$$;


-- The user of that login name (matched without regard to case):
--   'User is Good'    with the stored password (hash) and the user's key;
--   'User Not Active' for a user who may no longer sign in;
--   'User is Bad'     for a name that is unknown or empty.
-- The password itself is checked by the client against what this returns.
create procedure sp_LoginAuth(cUserName varchar(100), inout Result varchar(20), inout cPassword varchar(255),
                              inout idUser integer)
language plpgsql as $$
declare
    u record;
begin
    Result := 'User is Bad';
    cPassword := '';
    idUser := 0;
    if coalesce(cUserName, '') = '' then
        return;
    end if;

    select s.idUser as id, s.bActive as active, s.cUserPassword as pw into u
    from tblSysUsers s
    where upper(s.cUserLoginName) = upper(sp_LoginAuth.cUserName);
    if not found then
        return;
    end if;

    if not coalesce(u.active, false) then
        Result := 'User Not Active';
        return;
    end if;

    Result := 'User is Good';
    cPassword := coalesce(u.pw, '');
    idUser := u.id;
end
$$;


-- Replaces a password still held in the legacy scrambled form (upper-case
-- hexadecimal) by its Argon2id hash, once the client has verified it at
-- login. Only while the stored value is still the one verified, so a
-- password changed meanwhile is never overwritten, and never a hash by
-- anything but a hash. The change of form is not a change of password:
-- dPasswLastUpdate stays.
create procedure sp_LoginUpgradePassword(idUser integer, cOldPassword varchar(255), cNewPassword varchar(255),
                                         inout Out_ErrorMessage varchar(100))
language plpgsql as $$
declare
    idTarget constant integer := idUser;
begin
    Out_ErrorMessage := '';
    if coalesce(cOldPassword, '') !~ '^([0-9A-F]{2})+$' then
        Out_ErrorMessage := 'Only a password in the old scrambled form can be replaced.';
        return;
    end if;
    if coalesce(cNewPassword, '') not like '$argon2id$%' then
        Out_ErrorMessage := 'The new password must be an Argon2id hash.';
        return;
    end if;

    update tblSysUsers s
       set cUserPassword = cNewPassword
     where s.idUser = idTarget
       and s.cUserPassword = cOldPassword;
    if not found then
        Out_ErrorMessage := 'The stored password is no longer the one verified.';
    end if;
end
$$;
