/*
 * Keeps the settings in one checksummed binary file that several stations may save to. restore
 * reads and decodes the file, and remembers the result as the baseline. save takes a lock, reads
 * the file again, lays over it only what differs between the baseline and the caller's settings,
 * and replaces the file. restore therefore has to come before save, or the differences are counted
 * from the wrong start. The table of text variables drives encoding, decoding, merging and lookup
 * by name alike.
 */
#include "shell/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/decimal.h"
#include "engine/durable.h"
#include "engine/os_file.h"
#include "engine/temp_names.h"

namespace fs = std::filesystem;

namespace kv::shell {

namespace {

constexpr char kSignature[8] = {'K', 'V', 'S', 'Y', 'S', 'I', 'N', 'I'};
constexpr uint16_t kVersion = 1;
// Signature at 0 (8 bytes), version at 8 (2), a zero at 10 (2), variable count at 12 (4), body
// length at 16 (4), checksum at 20 (4): 24 in all.
constexpr size_t kHeaderSize = 24;
constexpr size_t kMaxFileSize = 4 << 20;  // far above any real settings file

// The text variables of the file, in the order they are written.
struct TextVar {
  const char* name;
  std::string SavedSettings::*member;
};
// The order matters beyond the file: code below treats the first kMarkCount entries as settings
// strings, merged by position and limited in length. A new text variable belongs after them.
constexpr TextVar kTextVars[] = {
    {"_xSysmark", &SavedSettings::_xSysmark},   {"_xSysmark2", &SavedSettings::_xSysmark2},
    {"_xSysmark3", &SavedSettings::_xSysmark3}, {"_xSysmark4", &SavedSettings::_xSysmark4},
    {"_xSysmark5", &SavedSettings::_xSysmark5}, {"_xSysmark6", &SavedSettings::_xSysmark6},
    {"_xSysmark7", &SavedSettings::_xSysmark7}, {"_xSysmark8", &SavedSettings::_xSysmark8},
    {"_xSysmark9", &SavedSettings::_xSysmark9}, {"_xSysmark0", &SavedSettings::_xSysmark0},
    {"_xTitle", &SavedSettings::_xTitle},       {"_xAddress", &SavedSettings::_xAddress},
    {"_xTel", &SavedSettings::_xTel},           {"_xFax", &SavedSettings::_xFax},
    {"_xMail", &SavedSettings::_xMail},         {"_xIp", &SavedSettings::_xIp},
    {"_xEtitle", &SavedSettings::_xEtitle},     {"_xEaddress1", &SavedSettings::_xEaddress1},
    {"_xEaddress2", &SavedSettings::_xEaddress2}, {"_xTemppath", &SavedSettings::_xTemppath},
    {"_xSyspath", &SavedSettings::_xSyspath},   {"_xPassmode", &SavedSettings::_xPassmode},
    {"_xPasshash", &SavedSettings::_xPasshash},
};
constexpr const char* kFormrgbName = "_xFormrgb";
constexpr size_t kMarkCount = 10;  // the first ten text variables are the settings strings

// Low byte first on any machine: 0x0102 is written as 02 01.
void putU16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The caller makes sure that four bytes exist at `at`. The cast to unsigned char keeps bytes of
// 0x80 and above from being sign-extended.
uint32_t getU32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
uint16_t getU16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// One record: name length (1 byte), name, type (1), value length (4), value. "_xTel" holding "123"
// takes 1 + 5 + 1 + 4 + 3 = 14 bytes. The single length byte limits a name to 255 characters.
void putVar(std::string& body, std::string_view name, char type, std::string_view value) {
  body += static_cast<char>(name.size());
  body += name;
  body += type;
  putU32(body, static_cast<uint32_t>(value.size()));
  body += value;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const char* const kWhatToDo =
    "程式無法啟動。請由備份還原設定檔,或將它移出安裝目錄後重新啟動,以預設值重新設定系統參數。";

}  // namespace

// Inverting on entry and on exit lets a sum be continued: crc32(b, crc32(a)) equals the sum of a
// followed by b, so header and body need not be joined. The table is built once, at the first
// call.
uint32_t crc32(const std::string& bytes, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string encodeSettings(const SavedSettings& s) {
  std::string body;
  uint32_t count = 0;
  for (const TextVar& v : kTextVars) {
    putVar(body, v.name, 'C', s.*v.member);
    ++count;
  }
  putVar(body, kFormrgbName, 'N', std::to_string(s._xFormrgb));
  ++count;

  std::string out(kSignature, sizeof kSignature);
  putU16(out, kVersion);
  putU16(out, 0);
  putU32(out, count);
  putU32(out, static_cast<uint32_t>(body.size()));
  // Covers the 20 header bytes written so far and then the body; the checksum's own field cannot
  // be part of it.
  uint32_t crc = crc32(body, crc32(out));
  putU32(out, crc);
  return out + body;
}

SettingsOutcome decodeSettings(const std::string& bytes, SavedSettings& out, std::string* detail) {
  auto fail = [&](SettingsOutcome o, std::string why) {
    if (detail) *detail = std::move(why);
    return o;
  };
  // A failed decode leaves the starting values in `out`: the work below goes into `s`, moved over
  // only at the end.
  out = SavedSettings{};
  // Compares as much of the signature as the file has. A file holding just "KVS" is thus one of
  // ours cut short, and damaged; an empty file counts as foreign.
  size_t sigLen = std::min(bytes.size(), sizeof kSignature);
  if (sigLen == 0 || !std::equal(bytes.begin(), bytes.begin() + static_cast<long>(sigLen), kSignature))
    return fail(SettingsOutcome::kForeign, "格式不同");
  if (bytes.size() < kHeaderSize) return fail(SettingsOutcome::kDamaged, "檔案表頭不完整");
  uint16_t version = getU16(bytes, 8);
  // Tested before length and checksum, so a newer layout is reported as newer and not as damaged.
  if (version > kVersion)
    return fail(SettingsOutcome::kNewerVersion, "格式版本 " + std::to_string(version));
  if (version == 0) return fail(SettingsOutcome::kDamaged, "格式版本 0");
  uint32_t count = getU32(bytes, 12);
  uint32_t bodyLen = getU32(bytes, 16);
  // The length must match exactly, so both a truncated and an extended file fail.
  if (bytes.size() != kHeaderSize + bodyLen)
    return fail(SettingsOutcome::kDamaged, "檔案長度與表頭不符(被截短或加長)");
  uint32_t crc = crc32(bytes.substr(kHeaderSize), crc32(bytes.substr(0, 20)));
  if (crc != getU32(bytes, 20)) return fail(SettingsOutcome::kDamaged, "檢查碼不符");

  SavedSettings s;
  size_t at = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 1 > bytes.size()) return fail(SettingsOutcome::kDamaged, "變數不完整");
    size_t n = static_cast<unsigned char>(bytes[at]);
    // Name, type byte and the four length bytes must all fit before they are read.
    if (n == 0 || at + 1 + n + 1 + 4 > bytes.size()) return fail(SettingsOutcome::kDamaged, "變數格式錯誤");
    std::string name = bytes.substr(at + 1, n);
    char type = bytes[at + 1 + n];
    // With at = 24 and n = 5 the name is at 25 to 29, the type at 30, this length at 31 to 34 and
    // the value from 35.
    uint32_t m = getU32(bytes, at + 2 + n);
    size_t valueAt = at + 6 + n;
    // Compared by subtraction, which cannot wrap: the test above has shown that valueAt is within
    // the file.
    if (m > bytes.size() - valueAt) return fail(SettingsOutcome::kDamaged, "變數值不完整");
    std::string value = bytes.substr(valueAt, m);
    at = valueAt + m;

    if (type == 'C') {
      // When a name occurs twice the later value wins.
      for (const TextVar& v : kTextVars)
        if (sameName(name, v.name)) s.*v.member = value;
    } else if (type == 'N' && sameName(name, kFormrgbName)) {
      // A value that is not a number counts as missing (starting value 0).
      if (auto d = kv::Decimal::parse(value)) s._xFormrgb = d->toInt64();
    }
    // Other names and other types: ignored; their variables keep their
    // starting values.
  }
  // Catches a count smaller than the number of records present.
  if (at != bytes.size()) return fail(SettingsOutcome::kDamaged, "最後一個變數之後還有資料");
  for (size_t i = 0; i < kMarkCount; ++i) {
    // Only strings that are too long are cut here; short ones keep their length.
    std::string& m = s.*kTextVars[i].member;
    if (m.size() > static_cast<size_t>(kMarkLength)) m.resize(kMarkLength);
  }
  out = std::move(s);
  return SettingsOutcome::kRestored;
}

namespace {

// The whole file, or kNotFound.
kv::Result<std::string> slurp(const std::string& path) {
  auto f = kv::File::open(path, kv::File::Access::kReadOnly);
  if (!f.ok()) return f.status();
  auto size = f.value()->size();
  if (!size.ok()) return size.status();
  // Refused before the buffer is allocated, so a wrong file cannot claim a huge block of memory.
  if (size.value() > kMaxFileSize)
    return kv::Status(kv::Code::kCorrupt, "檔案長度 " + std::to_string(size.value()) +
                                              " 位元組,遠超過系統設定檔的大小");
  std::string bytes(size.value(), '\0');
  if (!bytes.empty()) KV_RETURN_IF_ERROR(f.value()->readExact(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string keepAside(const std::string& path) {
  std::error_code ec;
  // Tries .old, .old2 and so on to .old99 and takes the first free name, since a rename could
  // replace a copy kept earlier. The result is empty when the rename fails or no name is free.
  for (int i = 1; i < 100; ++i) {
    std::string target = path + ".old" + (i == 1 ? std::string() : std::to_string(i));
    if (fs::exists(target, ec)) continue;
    fs::rename(path, target, ec);
    return ec ? std::string() : target;
  }
  return {};
}

// A three-way merge: `base` is what this run started from, `mine` what it has now, `onto` what the
// file holds. A value equal in base and mine was not changed here, so the file's value stands.
void applyChanges(const SavedSettings& base, const SavedSettings& mine, SavedSettings& onto) {
  for (size_t i = 0; i < std::size(kTextVars); ++i) {
    const std::string& b = base.*kTextVars[i].member;
    const std::string& m = mine.*kTextVars[i].member;
    std::string& o = onto.*kTextVars[i].member;
    if (b == m) continue;
    if (i >= kMarkCount) {
      o = m;
      continue;
    }
    // A settings string: only the positions this run changed (a position
    // beyond the end of a string reads as a blank).
    if (o.size() < m.size()) o.resize(m.size(), ' ');
    // With base "000", mine "010" and the file at "001", only the second position differs from
    // base, and the file becomes "011": both stations' changes survive.
    for (size_t p = 0; p < m.size(); ++p) {
      char bc = p < b.size() ? b[p] : ' ';
      if (m[p] != bc) o[p] = m[p];
    }
  }
  if (base._xFormrgb != mine._xFormrgb) onto._xFormrgb = mine._xFormrgb;
}

}  // namespace

RestoreResult SettingsFile::restore(SavedSettings& s) {
  RestoreResult r;
  s = SavedSettings{};
  auto bytes = slurp(path_);
  std::string name = kv::baseName(path_);
  if (!bytes.ok()) {
    // No file is an ordinary first start: starting values and no message.
    if (bytes.status().code() == kv::Code::kNotFound) {
      r.outcome = SettingsOutcome::kMissing;
    } else {
      r.outcome = SettingsOutcome::kDamaged;
      r.message = "W設定檔 " + name + " 無法讀取(" + bytes.status().message() + ")," + kWhatToDo;
    }
  } else {
    std::string why;
    r.outcome = decodeSettings(bytes.value(), s, &why);
    switch (r.outcome) {
      case SettingsOutcome::kRestored:
      case SettingsOutcome::kMissing:
        break;
      case SettingsOutcome::kForeign:
        // Moved away so that the next save does not replace it. A failed rename changes the
        // message, not the outcome.
        r.keptAs = keepAside(path_);
        r.message = r.keptAs.empty()
                        ? "S設定檔 " + name + " 為舊版程式的格式,無法改名保留;本次以預設值啟動,請重新設定系統參數。"
                        : "S設定檔 " + name + " 為舊版程式的格式,已保留為 " + kv::baseName(r.keptAs) +
                              ";本次以預設值啟動,請重新設定系統參數。";
        break;
      case SettingsOutcome::kDamaged:
        r.message = "W設定檔 " + name + " 已損壞(" + why + ")," + kWhatToDo;
        break;
      case SettingsOutcome::kNewerVersion:
        r.message = "W設定檔 " + name + " 由較新版本的程式寫入(" + why + "),請使用新版程式啟動。";
        break;
    }
  }
  // An outcome that stops the program leaves no partly usable settings with the caller.
  if (!r.canStart()) s = SavedSettings{};
  // Must come before the baseline is taken; otherwise its changes to the strings would count as
  // this run's own at the next save.
  s.normaliseMarks();
  baseline_ = s;
  return r;
}

kv::Status SettingsFile::save(const SavedSettings& s) {
  // The lock sits on a file of its own because the save renames a new file over the settings file;
  // a lock on that one would stay with the replaced file.
  auto lock = kv::File::create(path_ + ".lck", /*exclusive=*/false);
  if (!lock.ok()) {
    // Another writer may have created it between our look and create.
    lock = kv::File::open(path_ + ".lck");
    if (!lock.ok()) return lock.status();
  }
  kv::Status st = lock.value()->lock(0, 1, kv::LockKind::kExclusive, kv::LockWait::forMs(lockWaitMs_));
  if (!st.ok())
    return kv::Status(st.code(), "系統設定檔正由其他工作站存檔中,請再試一次(" +
                                     st.message() + ")");

  // What the file holds now; a file that cannot be read as ours counts as
  // holding this run's baseline, so the result is this run's values.
  SavedSettings onto = baseline_;
  // Read only once the lock is held, so no other station saving through this method can write
  // between this read and the replacement.
  if (auto bytes = slurp(path_); bytes.ok()) {
    SavedSettings current;
    if (decodeSettings(bytes.value(), current) == SettingsOutcome::kRestored) {
      // Brings the strings to the same form as the baseline, which went through this call too.
      current.normaliseMarks();
      onto = std::move(current);
    }
  }
  applyChanges(baseline_, s, onto);
  std::string data = encodeSettings(onto);

  // A new file beside the old one, synced, renamed over it, the folder
  // synced: a reader finds the old settings or the new, and a save that
  // reports success survives a power loss.
  KV_RETURN_IF_ERROR(kv::durable::replaceFile(path_, data));
  // The baseline becomes this run's values, not the merged ones: `s` lacks what other stations
  // changed, and against the merged values those places would look changed here and be written
  // back to their old state. A failed replacement returns earlier, so its changes are tried again
  // at the next save.
  baseline_ = s;
  return kv::Status::Ok();
}

// The pointer leads into `s` and is valid only as long as `s` is. The numeric _xFormrgb is not
// found here and gives null, like an unknown name.
std::string* settingsTextVariable(SavedSettings& s, std::string_view name) {
  for (const TextVar& v : kTextVars)
    if (sameName(v.name, name)) return &(s.*v.member);
  return nullptr;
}

std::vector<std::string> settingsVariableNames() {
  std::vector<std::string> out;
  for (const TextVar& v : kTextVars) out.emplace_back(v.name);
  // Last, as in the file, since it is not in the table of text variables.
  out.emplace_back(kFormrgbName);
  return out;
}

}  // namespace kv::shell
