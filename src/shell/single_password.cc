/*
 * Hashes and checks passwords, and applies this to the single-password values in SavedSettings.
 * New hashes come from libsodium's Argon2id; the PBKDF2 built here on Qt's HMAC verifies the older
 * ones. verifyPassword picks the path from the stored text's prefix. Passwords are trimmed both
 * when hashed and when verified, so surrounding blanks make no difference. The functions that
 * change settings alter only the object passed in and return true when the caller has to save it.
 */
#include "shell/single_password.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>

#include <sodium.h>

#include <optional>

#include "engine/text.h"

namespace kv::shell {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::string_view kArgonPrefix = "$argon2id$";
// The most a stored Argon2id text may ask for: four times the interactive
// memory and a few more passes than the sensitive limits.  Above this it is
// no hash of ours, and verifying it could take gigabytes or minutes.
constexpr unsigned long long kMaxMemoryKiB = 4 * (crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
constexpr unsigned long long kMaxPasses = 8;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kUserPos = 335, kUserLen = 10;
constexpr int kLegacyPos = 345, kLegacyLen = 15;

QByteArray bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Equal without an early exit, so the time does not tell how much matched.
bool sameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool sodiumReady() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure; the static runs it once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The number after `key` ("m=", "t=", "p=") in the parameter part of an
// Argon2id text; nullopt when absent or not a plain number of at most 10
// digits.
std::optional<unsigned long long> argonParameter(std::string_view params, std::string_view key) {
  size_t at = params.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + key.size(), end = i;
  while (end < params.size() && params[end] >= '0' && params[end] <= '9') ++end;
  // At most ten digits, so stoull below can't throw on overflow.
  if (end == i || end - i > 10) return std::nullopt;
  return std::stoull(std::string(params.substr(i, end - i)));
}

// True when `s` is an Argon2id text whose work and memory are within what a
// hash of ours asks for.
bool argonWithinLimits(std::string_view s) {
  // crypto_pwhash_STRBYTES counts the closing zero byte, so a text of that size is too long to be
  // one of libsodium's.
  if (s.rfind(kArgonPrefix, 0) != 0 || s.size() >= crypto_pwhash_STRBYTES) return false;
  // "$argon2id$v=19$m=65536,t=2,p=1$salt$digest": the parameters are the
  // fourth part.
  size_t a = s.find('$', kArgonPrefix.size());
  if (a == std::string_view::npos) return false;
  size_t b = s.find('$', a + 1);
  if (b == std::string_view::npos) return false;
  std::string_view params = s.substr(a + 1, b - a - 1);
  auto m = argonParameter(params, "m="), t = argonParameter(params, "t="), p = argonParameter(params, "p=");
  // With the interactive limits m is 65536 against a ceiling of 262144, and t is 2 against 8; a
  // missing parameter fails too.
  return m && t && p && *m <= kMaxMemoryKiB && *t >= 1 && *t <= kMaxPasses && *p == 1;
}

bool verifyPbkdf2(const std::string& s, const std::string& p) {
  // A missing separator hands npos on to the later ones, so testing c alone covers all three.
  size_t a = s.find('$'), b = a == std::string::npos ? a : s.find('$', a + 1),
         c = b == std::string::npos ? b : s.find('$', b + 1);
  if (c == std::string::npos || s.substr(0, a) != kScheme) return false;
  std::string iterText = s.substr(a + 1, b - a - 1);
  // At most eight digits, 99999999, which fits an int, so stoi can't throw.
  if (iterText.empty() || iterText.size() > 8 || iterText.find_first_not_of("0123456789") != std::string::npos) return false;
  int iterations = std::stoi(iterText);
  if (iterations < 1) return false;
  QByteArray salt = QByteArray::fromBase64(bytes(s.substr(b + 1, c - b - 1)));
  QByteArray key = QByteArray::fromBase64(bytes(s.substr(c + 1)));
  // fromBase64 skips characters outside its alphabet instead of failing, so the decoded sizes are
  // what shows a damaged text.
  if (salt.isEmpty() || key.size() != kKeyBytes) return false;
  std::string want(key.constData(), static_cast<size_t>(key.size()));
  std::string got = pbkdf2Sha256(p, std::string_view(salt.constData(), static_cast<size_t>(salt.size())), iterations, kKeyBytes);
  return sameBytes(got, want);
}

}  // namespace

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, int length) {
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, bytes(password));
  std::string out;
  // Each block yields the 32 bytes of a SHA-256 digest: length 32 takes one block, length 40 takes
  // two, cut from 64 bytes by the resize below.
  for (uint32_t block = 1; static_cast<int>(out.size()) < length; ++block) {
    QByteArray s = bytes(salt);
    // PBKDF2 numbers its blocks from 1 and appends the number big-endian, so block 1 adds the
    // bytes 0, 0, 0, 1.
    s.append(static_cast<char>(block >> 24)).append(static_cast<char>(block >> 16));
    s.append(static_cast<char>(block >> 8)).append(static_cast<char>(block));
    mac.reset();
    mac.addData(s);
    QByteArray u = mac.result();
    QByteArray t = u;
    // Starts at 1 because u already holds the first round. reset() keeps the HMAC key, so only the
    // data is fed again.
    for (int i = 1; i < iterations; ++i) {
      mac.reset();
      mac.addData(u);
      u = mac.result();
      for (qsizetype k = 0; k < t.size(); ++k) t[k] = static_cast<char>(t[k] ^ u[k]);
    }
    out.append(t.constData(), static_cast<size_t>(t.size()));
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string hashPassword(std::string_view password, int iterations) {
  std::string p = kv::text::trim(password);
  if (p.empty() || !sodiumReady()) return {};
  const bool full = iterations >= kPasswordIterations;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, p.data(), p.size(),
                        full ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN,
                        full ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN) != 0)
    return {};  // out of memory: no hash, which admits nobody
  return std::string(out);
}

bool verifyPassword(std::string_view stored, std::string_view typed) {
  std::string p = kv::text::trim(typed);
  if (p.empty()) return false;
  std::string s = kv::text::trim(stored);
  if (isLegacyPasswordHash(s)) return verifyPbkdf2(s, p);
  // The limits are tested first because crypto_pwhash_str_verify takes its memory and passes from
  // the stored text itself.
  if (!argonWithinLimits(s) || !sodiumReady()) return false;
  return crypto_pwhash_str_verify(s.c_str(), p.data(), p.size()) == 0;
}

bool isPasswordHash(std::string_view stored) {
  std::string s = kv::text::trim(stored);
  return s.rfind(kArgonPrefix, 0) == 0 || isLegacyPasswordHash(s);
}

bool isLegacyPasswordHash(std::string_view stored) {
  return kv::text::trim(stored).rfind(std::string(kScheme) + "$", 0) == 0;
}

bool singlePasswordMode(const SavedSettings& s) { return s._xPassmode == "1" && !s._xPasshash.empty(); }

bool checkSinglePassword(const SavedSettings& s, std::string_view user, std::string_view password) {
  std::string id = kv::text::trim(s.getmark(kUserPos, kUserLen));
  // Without the empty test a blank user would equal a blank id. The login mode isn't looked at
  // here; singlePasswordMode answers that.
  if (id.empty() || id != kv::text::trim(user)) return false;
  return verifyPassword(s._xPasshash, password);
}

bool convertLegacyPassword(SavedSettings& s, int iterations) {
  std::string clear = kv::text::trim(s.getmark(kLegacyPos, kLegacyLen));
  if (clear.empty()) return false;
  if (s._xPasshash.empty()) s._xPasshash = hashPassword(clear, iterations);
  s.setmark(kLegacyPos, std::string(kLegacyLen, ' '));
  return true;
}

// The password isn't verified here: called before checkSinglePassword has succeeded, this would
// store a hash of whatever was typed.
bool upgradeSinglePasswordHash(SavedSettings& s, std::string_view password, int iterations) {
  if (!isLegacyPasswordHash(s._xPasshash)) return false;
  std::string hash = hashPassword(password, iterations);
  // When hashing fails the old hash stays in place, so the same password still verifies at the
  // next login.
  if (hash.empty()) return false;
  s._xPasshash = std::move(hash);
  return true;
}

}  // namespace kv::shell
