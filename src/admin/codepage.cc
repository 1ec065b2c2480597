/*
 * Converts texts between Big5 and a GB charset, singly or for a whole table in place. Every
 * conversion passes through UTF-8: the Big5 side uses the engine's own functions, the GB side
 * iconv, and OpenCC changes between simplified and traditional characters in between. The
 * single-text functions fall back to unconverted text when a converter cannot be opened, so the
 * table conversion checks its converters first. It then copies the table's files, rewrites the
 * records, and puts the copies back if a step fails. OpenCC converters are shared by all callers
 * for the whole run.
 */
#include "admin/codepage.h"

#include <iconv.h>
#include <opencc/opencc.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/table_access.h"

namespace kv::admin {
namespace {

namespace fs = std::filesystem;

// Converts between two iconv encodings; a sequence the target cannot hold,
// or a malformed one in the source, becomes "?".
std::string iconvert(std::string_view in, const std::string& from, const std::string& to) {
  // iconv_open takes the target first. An unsupported pair returns the input unchanged, which the
  // caller cannot tell from a conversion; iconvAvailable is there to ask beforehand.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2);
  std::string src(in);
  char* ip = src.data();
  size_t il = src.size();
  // The output goes through this buffer in rounds, so E2BIG is no error but the sign to empty it
  // and go on: 300 ASCII bytes take two rounds, 256 and then 44.
  char buf[256];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, static_cast<size_t>(op - buf));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // Leaves il above zero, which adds the single "?" after the loop.
      if (errno == EINVAL) break;  // a cut sequence at the end
      out += '?';                   // EILSEQ: one bad byte or character
      // Skip one whole UTF-8 character when reading UTF-8, else one byte.
      size_t skip = 1;
      // Skipping the continuation bytes gives one "?" per character: for E2 82 AC skip grows from
      // 1 to 3. Without it the two bytes left over would each add another "?".
      if (from == "UTF-8") {
        while (skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
      }
      ip += skip;
      il -= skip;
    }
  }
  if (il > 0) out += '?';
  iconv_close(cd);
  return out;
}

// One OpenCC converter per configuration, opened on first use.
class OpenCc {
 public:
  explicit OpenCc(const char* config) : od_(opencc_open(config)) {}
  ~OpenCc() {
    // A failed opencc_open returns -1 cast to the handle type, not null, and such a handle must
    // not be closed.
    if (ok()) opencc_close(od_);
  }
  bool ok() const { return od_ != reinterpret_cast<opencc_t>(-1); }
  std::string convert(std::string_view utf8) {
    if (!ok() || utf8.empty()) return std::string(utf8);
    // The converter is shared through openccFor, so conversions with one configuration run one at
    // a time.
    std::lock_guard<std::mutex> lock(mu_);
    char* out = opencc_convert_utf8(od_, utf8.data(), utf8.size());
    if (out == nullptr) return std::string(utf8);
    // OpenCC owns the form of its buffer, so the text is copied out and the buffer given back with
    // the library's own function.
    std::string s(out);
    opencc_convert_utf8_free(out);
    return s;
  }

 private:
  opencc_t od_;
  // Also makes the class non-copyable, so the handle is closed once only.
  std::mutex mu_;
};

// The converter of one OpenCC configuration, opened once and kept for the
// run (a configuration that fails to open is tried again at the next use).
OpenCc* openccFor(const std::string& config) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<OpenCc>> open;
  std::lock_guard<std::mutex> lock(mu);
  auto& cc = open[config];
  // A converter that opened is never replaced or erased, so its pointer stays good after the lock
  // is released.
  if (!cc || !cc->ok()) cc = std::make_unique<OpenCc>(config.c_str());
  return cc.get();
}

std::string mapped(std::string_view utf8, const std::string& config) { return openccFor(config)->convert(utf8); }

// Simplifying has to happen while the text is UTF-8, the form OpenCC reads. Without it the
// traditional characters go to the GB charset as they are.
std::string big2gbWith(std::string_view big5, bool simplified, const CodePageLibraries& libs) {
  std::string u = kv::big5::toUtf8(big5);
  if (simplified) u = mapped(u, libs.simplifying);
  return iconvert(u, "UTF-8", libs.gbCharset);
}

std::string gb2bigWith(std::string_view gb, const CodePageLibraries& libs) {
  return kv::big5::fromUtf8(mapped(iconvert(gb, libs.gbCharset, "UTF-8"), libs.traditionalising));
}

// Refuses unless iconv converts between UTF-8 and `charset` both ways.
kv::Status iconvAvailable(const std::string& charset) {
  // Each direction is a separate iconv conversion, so both are opened, whichever one the caller
  // will use.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"UTF-8", charset}, {charset, "UTF-8"}}) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
      return kv::Status(kv::Code::kUnsupported, "無法開啟字碼轉換 " + from + " → " + to + ",未轉換任何資料");
    iconv_close(cd);
  }
  return kv::Status::Ok();
}

kv::Status openccAvailable(const std::string& config) {
  // The check opens the converter through the same cache that the conversion uses, so a success
  // here holds for the rows that follow.
  if (!openccFor(config)->ok())
    return kv::Status(kv::Code::kUnsupported, "無法載入繁簡對照 " + config + ",未轉換任何資料");
  return kv::Status::Ok();
}

}  // namespace

std::string toSimplified(std::string_view utf8) { return mapped(utf8, CodePageLibraries{}.simplifying); }

std::string toTraditional(std::string_view utf8) { return mapped(utf8, CodePageLibraries{}.traditionalising); }

std::string big2gb(std::string_view big5, bool simplified) { return big2gbWith(big5, simplified, {}); }

std::string gb2big(std::string_view gb) { return gb2bigWith(gb, {}); }

kv::Status setdb_code(const shell::RuntimeContext& ctx, std::string_view ctablename, std::string_view code,
                      const std::string& keepFolder) {
  return setdb_code(ctx, ctablename, code, keepFolder, CodePageLibraries{});
}

kv::Status setdb_code(const shell::RuntimeContext& ctx, std::string_view ctablename, std::string_view code,
                      const std::string& keepFolder, const CodePageLibraries& libs) {
  const std::string c = kv::text::upper(code);
  std::function<std::string(std::string_view)> convert;
  // Everything the conversion needs is opened before the table is touched:
  // a table rewritten with its texts unconverted would look done.
  KV_RETURN_IF_ERROR(iconvAvailable(libs.gbCharset));
  if (c == "BIG") {
    KV_RETURN_IF_ERROR(openccAvailable(libs.traditionalising));
    // Capturing libs by reference is enough, because convert is used only before this function
    // returns.
    convert = [&libs](std::string_view s) { return gb2bigWith(s, libs); };
  } else if (c == "GB") {
    KV_RETURN_IF_ERROR(openccAvailable(libs.simplifying));
    convert = [&libs](std::string_view s) { return big2gbWith(s, true, libs); };
  } else if (c == "GB2") {
    convert = [&libs](std::string_view s) { return big2gbWith(s, false, libs); };
  } else {
    return kv::Status(kv::Code::kInvalid, "轉換代碼 " + std::string(code) + " 不明(BIG、GB 或 GB2),未轉換任何資料");
  }

  auto opened = shell::openonly(ctx, ctablename);
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  // A copy of the files first: the rows are rewritten in place.
  std::error_code ec;
  fs::create_directories(keepFolder, ec);
  std::vector<std::pair<std::string, std::string>> kept;
  // Cuts the four characters of the extension, "data/cust.dbf" to "data/cust", to look up the
  // files by their common stem.
  std::string stem = t.path().substr(0, t.path().size() - 4);
  for (const std::string& f : kv::filesOfName(stem)) {
    const std::string to = kv::joinPath(keepFolder, kv::baseName(f));
    // Copies from an earlier run in the same folder are overwritten, so a caller who wants to keep
    // those must pass another folder. A failure here returns before any record has changed.
    fs::copy_file(f, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return kv::Status(kv::Code::kIoError, "無法備份 " + f + ":" + ec.message());
    kept.emplace_back(to, f);
  }
  // Gathers the steps that can fail part way, so that each early return inside it still reaches
  // the copying back below.
  auto run = [&]() -> kv::Status {
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      auto rec = t.readRecord(r);
      if (!rec.ok()) return rec.status();
      // Values are read from the record as it was and written to this copy, so the fields do not
      // affect one another and the two can be compared at the end.
      std::string out = rec.value();
      for (size_t i = 0; i < t.layout().fields.size(); ++i) {
        const char type = t.layout().fields[i].type;
        if (type != 'C' && type != 'V' && type != 'M') continue;
        auto v = t.get(rec.value(), static_cast<int>(i));
        if (!v.ok()) return v.status();
        // A field of a text type can still yield a value that is not text; it stays as it is.
        if (v.value().kind() != kv::Value::Kind::kText) continue;
        KV_RETURN_IF_ERROR(t.set(out, static_cast<int>(i), kv::Value::text(convert(v.value().asText()))));
      }
      if (out != rec.value()) KV_RETURN_IF_ERROR(t.writeRecord(r, out));
    }
    // Closing counts as part of the run: if it fails, the files are put back too.
    return t.close();
  };
  kv::Status st = run();
  if (!st.ok()) {
    // The table is let go before its files are overwritten with the copies. The status returned
    // stays the one that stopped the run.
    opened.value().reset();
    for (const auto& [from, to] : kept) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  }
  return st;
}

}  // namespace kv::admin
