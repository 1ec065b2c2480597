// The single-password login's saved values.
//
// With the single-password login one user id and one password admit the
// user.  The user id is kept in settings string 1 at 335 (10 positions); the
// password is never kept in the clear: the settings file holds a salted,
// slow hash of it in the saved variable _xPasshash, and the login's mode has a
// saved variable of its own, _xPassmode ("1": single-password login), so no
// character of another setting (such as the linked folder's path) can switch
// the per-user logins off.  Only the service console sets the mode and the
// password.
//
// A clear password of an older installation (string 1, positions 345..359) is
// converted once: start-up hashes it into _xPasshash and blanks those
// positions (convertLegacyPassword), after which the clear value is gone.
//
// The hash text is libsodium's crypto_pwhash_str form (Argon2id with a random
// salt, "$argon2id$v=19$m=...,t=...,p=1$<salt>$<digest>"), over the password
// as stored (Big5 bytes) with its blanks trimmed.  An older installation's
// hash ("pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>", PBKDF2 with
// HMAC-SHA-256) still verifies; the login replaces it by the new form at that
// user's next successful login (isLegacyPasswordHash).
#pragma once

#include <string>
#include <string_view>

#include "shell/runtime_context.h"

namespace kv::shell {

// The work of a new hash.  kPasswordIterations (every caller of the program)
// gives libsodium's interactive limits (crypto_pwhash_OPSLIMIT_INTERACTIVE,
// crypto_pwhash_MEMLIMIT_INTERACTIVE); any smaller value gives the library's
// minimum limits, which only tests ask for, to stay quick.
inline constexpr int kPasswordIterations = 120000;

// The hash text of `password` (trimmed first).  A blank password gives an
// empty text, which admits nobody.
std::string hashPassword(std::string_view password, int iterations = kPasswordIterations);

// True only when `stored` is a well-formed hash text (either form) and
// `typed` (trimmed) hashes to it; an empty or malformed stored text and a
// blank typed password never match.  A stored text asking for more work or
// memory than any hash of ours does (a damaged or planted value) matches
// nothing and costs nothing.
bool verifyPassword(std::string_view stored, std::string_view typed);

// True when `stored` (trimmed) is in a hash form, either one.
bool isPasswordHash(std::string_view stored);

// True when `stored` (trimmed) is an older installation's PBKDF2 hash, which
// a successful login replaces by hashPassword's form.
bool isLegacyPasswordHash(std::string_view stored);

// PBKDF2-HMAC-SHA-256 of password and salt, `length` bytes (the older hashes).
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, int length);

// True when the single-password login is in force: the mode is "1" and a
// password hash is set.
bool singlePasswordMode(const SavedSettings& s);

// The single-password check: `user` trimmed equals the user id of 1:335
// trimmed (a blank id matches nothing) and `password` verifies against
// _xPasshash.
bool checkSinglePassword(const SavedSettings& s, std::string_view user, std::string_view password);

// When string 1 still holds a clear password at 345..359: hashes it into
// _xPasshash (unless a hash is set already) and blanks those positions.
// Returns true when it changed the settings (the caller saves them).
bool convertLegacyPassword(SavedSettings& s, int iterations = kPasswordIterations);

// After `password` was admitted by checkSinglePassword: when _xPasshash is an
// older PBKDF2 hash, replaces it by the new form.  Returns true when it
// changed the settings (the caller saves them).
bool upgradeSinglePasswordHash(SavedSettings& s, std::string_view password, int iterations = kPasswordIterations);

}  // namespace kv::shell
