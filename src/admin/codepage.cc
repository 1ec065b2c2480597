#include "admin/codepage.h"

#include <iconv.h>
#include <opencc/opencc.h>

#include <cerrno>
#include <filesystem>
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
std::string iconvert(std::string_view in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2);
  std::string src(in);
  char* ip = src.data();
  size_t il = src.size();
  char buf[256];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, static_cast<size_t>(op - buf));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      if (errno == EINVAL) break;  // a cut sequence at the end
      out += '?';                   // EILSEQ: one bad byte or character
      // Skip one whole UTF-8 character when reading UTF-8, else one byte.
      size_t skip = 1;
      if (std::string_view(from) == "UTF-8") {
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
    if (ok()) opencc_close(od_);
  }
  bool ok() const { return od_ != reinterpret_cast<opencc_t>(-1); }
  std::string convert(std::string_view utf8) {
    if (!ok() || utf8.empty()) return std::string(utf8);
    std::lock_guard<std::mutex> lock(mu_);
    char* out = opencc_convert_utf8(od_, utf8.data(), utf8.size());
    if (out == nullptr) return std::string(utf8);
    std::string s(out);
    opencc_convert_utf8_free(out);
    return s;
  }

 private:
  opencc_t od_;
  std::mutex mu_;
};

std::string gbToUtf8(std::string_view gb) { return iconvert(gb, "CP936", "UTF-8"); }
std::string utf8ToGb(std::string_view utf8) { return iconvert(utf8, "UTF-8", "CP936"); }

}  // namespace

std::string toSimplified(std::string_view utf8) {
  static OpenCc cc("t2s.json");
  return cc.convert(utf8);
}

std::string toTraditional(std::string_view utf8) {
  static OpenCc cc("s2t.json");
  return cc.convert(utf8);
}

std::string big2gb(std::string_view big5, bool simplified) {
  std::string u = kv::big5::toUtf8(big5);
  if (simplified) u = toSimplified(u);
  return utf8ToGb(u);
}

std::string gb2big(std::string_view gb) { return kv::big5::fromUtf8(toTraditional(gbToUtf8(gb))); }

kv::Status setdb_code(const shell::RuntimeContext& ctx, std::string_view ctablename, std::string_view code,
                      const std::string& keepFolder) {
  const std::string c = kv::text::upper(code);
  std::string (*convert)(std::string_view) = nullptr;
  if (c == "BIG") convert = [](std::string_view s) { return gb2big(s); };
  else if (c == "GB") convert = [](std::string_view s) { return big2gb(s, true); };
  else if (c == "GB2") convert = [](std::string_view s) { return big2gb(s, false); };
  else return kv::Status::Ok();

  auto opened = shell::openonly(ctx, ctablename);
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  // A copy of the files first: the rows are rewritten in place.
  std::error_code ec;
  fs::create_directories(keepFolder, ec);
  std::vector<std::pair<std::string, std::string>> kept;
  std::string stem = t.path().substr(0, t.path().size() - 4);
  for (const std::string& f : kv::filesOfName(stem)) {
    const std::string to = kv::joinPath(keepFolder, kv::baseName(f));
    fs::copy_file(f, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return kv::Status(kv::Code::kIoError, "無法備份 " + f + ":" + ec.message());
    kept.emplace_back(to, f);
  }
  auto run = [&]() -> kv::Status {
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      auto rec = t.readRecord(r);
      if (!rec.ok()) return rec.status();
      std::string out = rec.value();
      for (size_t i = 0; i < t.layout().fields.size(); ++i) {
        const char type = t.layout().fields[i].type;
        if (type != 'C' && type != 'V' && type != 'M') continue;
        auto v = t.get(rec.value(), static_cast<int>(i));
        if (!v.ok()) return v.status();
        if (v.value().kind() != kv::Value::Kind::kText) continue;
        KV_RETURN_IF_ERROR(t.set(out, static_cast<int>(i), kv::Value::text(convert(v.value().asText()))));
      }
      if (out != rec.value()) KV_RETURN_IF_ERROR(t.writeRecord(r, out));
    }
    return t.close();
  };
  kv::Status st = run();
  if (!st.ok()) {
    opened.value().reset();
    for (const auto& [from, to] : kept) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  }
  return st;
}

}  // namespace kv::admin
