#pragma once

#include <QString>

namespace qv {

// User passwords are stored as Argon2id hash strings (libsodium's encoded
// form, "$argon2id$v=19$m=...,t=...,p=...$salt$hash"). Values brought over
// from an older user table may still hold the reversible scrambled form of
// common/Scrambler.h; those are accepted and replaced by a hash at login.

// A new Argon2id hash string of the password (UTF-8), with a random salt.
// Raises qv::Error when the hash cannot be computed (out of memory).
QString fncHashPassword(const QString &password);

// Whether the stored value is an Argon2id hash string.
bool fncIsPasswordHash(const QString &stored);

// Whether the stored value has the legacy scrambled form: a non-empty,
// even-length text of upper-case hexadecimal digits.
bool fncIsLegacyScrambledPassword(const QString &stored);

// The typed password against an Argon2id hash string.
bool fncVerifyPasswordHash(const QString &hash, const QString &password);

// The typed password against a legacy scrambled value: the value
// unscrambled and compared exactly (case-sensitive).
bool fncVerifyLegacyPassword(const QString &scrambled, const QString &password);

// The typed password against whatever is stored: a hash, or the legacy
// scrambled form. Anything else (empty, unknown form) never matches.
bool fncVerifyPassword(const QString &stored, const QString &password);

// The typed password in a stored form that only the client can compute, for
// the server to compare at login with what it holds: for an Argon2id setting
// (the encoded hash without its hash part: "$argon2id$v=19$m=...,t=...,p=...$salt")
// the encoded hash of the password with that salt and those costs; for
// "$legacy$" the scrambled password. Empty for any other setting (the server
// checks those forms itself). Raises qv::Error when the hash cannot be
// computed.
QString fncPasswordProof(const QString &setting, const QString &password);

}  // namespace qv
