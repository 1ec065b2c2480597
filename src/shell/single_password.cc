#include "shell/single_password.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include "engine/text.h"

namespace kv::shell {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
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

}  // namespace

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, int length) {
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, bytes(password));
  std::string out;
  for (uint32_t block = 1; static_cast<int>(out.size()) < length; ++block) {
    QByteArray s = bytes(salt);
    s.append(static_cast<char>(block >> 24)).append(static_cast<char>(block >> 16));
    s.append(static_cast<char>(block >> 8)).append(static_cast<char>(block));
    mac.reset();
    mac.addData(s);
    QByteArray u = mac.result();
    QByteArray t = u;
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
  if (p.empty()) return {};
  if (iterations < 1) iterations = 1;
  std::string salt(kSaltBytes, '\0');
  for (char& c : salt) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  std::string key = pbkdf2Sha256(p, salt, iterations, kKeyBytes);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + bytes(salt).toBase64().toStdString() + "$" +
         bytes(key).toBase64().toStdString();
}

bool verifyPassword(std::string_view stored, std::string_view typed) {
  std::string p = kv::text::trim(typed);
  if (p.empty()) return false;
  std::string s(stored);
  size_t a = s.find('$'), b = a == std::string::npos ? a : s.find('$', a + 1),
         c = b == std::string::npos ? b : s.find('$', b + 1);
  if (c == std::string::npos || s.substr(0, a) != kScheme) return false;
  std::string iterText = s.substr(a + 1, b - a - 1);
  if (iterText.empty() || iterText.size() > 8 || iterText.find_first_not_of("0123456789") != std::string::npos) return false;
  int iterations = std::stoi(iterText);
  if (iterations < 1) return false;
  QByteArray salt = QByteArray::fromBase64(bytes(s.substr(b + 1, c - b - 1)));
  QByteArray key = QByteArray::fromBase64(bytes(s.substr(c + 1)));
  if (salt.isEmpty() || key.size() != kKeyBytes) return false;
  std::string want(key.constData(), static_cast<size_t>(key.size()));
  std::string got = pbkdf2Sha256(p, std::string_view(salt.constData(), static_cast<size_t>(salt.size())), iterations, kKeyBytes);
  return sameBytes(got, want);
}

bool singlePasswordMode(const SavedSettings& s) { return s._xPassmode == "1" && !s._xPasshash.empty(); }

bool checkSinglePassword(const SavedSettings& s, std::string_view user, std::string_view password) {
  std::string id = kv::text::trim(s.getmark(kUserPos, kUserLen));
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

}  // namespace kv::shell
