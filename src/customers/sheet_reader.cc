/*
 * Turns one worksheet into rows of typed cells, by one of two paths chosen from the file's leading
 * bytes. The XML path unpacks archive members and walks them as streams: shared strings first,
 * then the workbook and its relationships to find the sheet, then the sheet itself. The binary
 * path forks a child that parses the workbook and writes the encoded rows to a pipe, which the
 * parent drains and decodes. encodeRows and decodeRows must therefore agree byte for byte. Both
 * paths end in the same Rows shape, or in a Status that names the file.
 */
#include "customers/sheet_reader.h"

#include <freexl.h>
#include <zip.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace kv::customers {

namespace {

using Rows = std::vector<std::vector<SheetCell>>;

// Pipe and fork failures use this too, so kCorrupt alone does not prove that the file's contents
// are bad.
Status unreadable(const std::string& path, const std::string& why) {
  return Status(Code::kCorrupt, "無法讀取試算表檔案 " + path + ":" + why);
}

// ---- .xls -------------------------------------------------------------------

Result<Rows> readXls(const std::string& path) {
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    // A failed open may still leave a handle, and the unique_ptr below only takes over after a
    // successful one.
    if (handle) freexl_close(handle);
    return unreadable(path, "檔案格式有誤");
  }
  std::unique_ptr<const void, int (*)(const void*)> closer(handle, freexl_close);
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK) return unreadable(path, "沒有工作表");
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) return unreadable(path, "工作表有誤");
  Rows out;
  out.reserve(rows);
  for (unsigned int r = 0; r < rows; ++r) {
    std::vector<SheetCell> row;
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) return unreadable(path, "儲存格有誤");
      SheetCell cell;
      switch (v.type) {
        case FREEXL_CELL_INT:
          cell.kind = SheetCell::Kind::kNumber;
          cell.number = v.value.int_value;
          break;
        case FREEXL_CELL_DOUBLE:
          cell.kind = SheetCell::Kind::kNumber;
          cell.number = v.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          cell.kind = SheetCell::Kind::kText;
          // The text is copied, so the rows outlive the handle. A null pointer gives an empty
          // string that is still kText, so the cell counts as filled when the row is trimmed.
          cell.text = v.value.text_value ? v.value.text_value : "";
          break;
        // Other types leave the cell kEmpty. It is pushed all the same, so that the cells after it
        // keep their column index.
        default:
          break;
      }
      row.push_back(std::move(cell));
    }
    while (!row.empty() && row.back().kind == SheetCell::Kind::kEmpty) row.pop_back();
    // A row trimmed to nothing is still pushed, which keeps the index in `out` equal to the
    // worksheet's row index. With cells filled in columns 0 and 2 of 5, the row keeps 3 cells.
    out.push_back(std::move(row));
  }
  return out;
}

// freexl parses the binary workbook in C and trusts much of what the file
// claims: a damaged or planted .xls can make it write outside its buffers.
// So the workbook is read in a child process, which sends the rows back
// through a pipe; when the child dies, sends something malformed or takes
// longer than kXlsSeconds, the file is reported as unreadable and the program
// goes on unharmed.
constexpr int kXlsSeconds = 60;

// Native byte order is enough here, since both ends of the pipe are the same program after a fork.
void putU32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Layout: 'E' and the message, or 'R', the row count, then per row a cell count and per cell the
// kind byte, the raw double, the text length and the text. One row with the single text cell "AB"
// takes 1 + 4 + 4 + (1 + 8 + 4 + 2) = 24 bytes.
std::string encodeRows(const Result<Rows>& r) {
  std::string out;
  if (!r.ok()) return "E" + r.status().message();
  out.push_back('R');
  putU32(out, static_cast<uint32_t>(r.value().size()));
  for (const auto& row : r.value()) {
    putU32(out, static_cast<uint32_t>(row.size()));
    for (const SheetCell& c : row) {
      out.push_back(static_cast<char>(c.kind));
      out.append(reinterpret_cast<const char*>(&c.number), sizeof c.number);
      putU32(out, static_cast<uint32_t>(c.text.size()));
      out += c.text;
    }
  }
  return out;
}

// The rows back from encodeRows' bytes; nullopt when they are malformed.
std::optional<Result<Rows>> decodeRows(const std::string& in) {
  if (in.empty()) return std::nullopt;
  // Only the message travels through the pipe. It already names the file, so it is not wrapped in
  // unreadable again.
  if (in[0] == 'E') return Result<Rows>(Status(Code::kCorrupt, in.substr(1)));
  if (in[0] != 'R') return std::nullopt;
  size_t pos = 1;
  auto u32 = [&](uint32_t& v) {
    // `pos` never passes in.size(), so the subtraction cannot wrap; testing pos + length instead
    // could overflow.
    if (in.size() - pos < 4) return false;
    std::memcpy(&v, in.data() + pos, 4);
    pos += 4;
    return true;
  };
  uint32_t rows = 0;
  if (!u32(rows)) return std::nullopt;
  Rows out;
  // The counts are not used to reserve memory. Each row takes at least 4 bytes, so a count larger
  // than the data ends in a failed read.
  for (uint32_t r = 0; r < rows; ++r) {
    uint32_t cells = 0;
    if (!u32(cells)) return std::nullopt;
    std::vector<SheetCell> row;
    for (uint32_t k = 0; k < cells; ++k) {
      SheetCell c;
      if (in.size() - pos < 1 + sizeof c.number) return std::nullopt;
      const int kind = static_cast<unsigned char>(in[pos++]);
      // Checked before the cast, so that the enum only ever holds a declared kind.
      if (kind > static_cast<int>(SheetCell::Kind::kNumber)) return std::nullopt;
      c.kind = static_cast<SheetCell::Kind>(kind);
      std::memcpy(&c.number, in.data() + pos, sizeof c.number);
      pos += sizeof c.number;
      uint32_t len = 0;
      if (!u32(len) || in.size() - pos < len) return std::nullopt;
      c.text = in.substr(pos, len);
      pos += len;
      row.push_back(std::move(c));
    }
    out.push_back(std::move(row));
  }
  // Bytes left over mean that the counts and the data disagree.
  if (pos != in.size()) return std::nullopt;
  return Result<Rows>(std::move(out));
}

// The parent must empty the pipe before it waits for the child: a pipe holds a limited amount, and
// a child blocked in write would never exit.
Result<Rows> readXlsApart(const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unreadable(path, std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return unreadable(path, std::strerror(errno));
  }
  // The child must not return into the caller's code. It leaves through _exit, which skips exit
  // handlers and stdio buffers inherited from the parent.
  if (pid == 0) {
    ::close(fds[0]);
    const std::string bytes = encodeRows(readXls(path));
    // A write to a pipe may take only part of the bytes, so `done` advances by what was really
    // written.
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent's own write end is closed by now; while it stayed open, read would never report end
  // of file.
  std::string got;
  bool late = false;
  // One deadline covers the whole transfer, so a child that trickles out bytes gains no extra
  // time. The steady clock ignores changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kXlsSeconds);
  for (char buf[65536];;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Only a poll result of 0 is a timeout; a negative one is a poll failure.
      late = ready == 0;
      break;
    }
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of file, which comes when the child's write end is gone. Whether the data is
    // complete is judged below from the exit status and by decodeRows.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // This has to precede waitpid, which would otherwise last as long as the child keeps running.
  // The wait itself also reaps the child, so no zombie remains.
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) return unreadable(path, "讀取逾時");
  // This catches a child ended by a signal or by a failed write. A workbook that readXls rejects
  // exits with 0 and arrives as an 'E' message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return unreadable(path, "檔案格式有誤");
  std::optional<Result<Rows>> rows = decodeRows(got);
  if (!rows) return unreadable(path, "檔案格式有誤");
  return std::move(*rows);
}

// ---- .xlsx ------------------------------------------------------------------

// A member of the archive, or an error when it is missing or damaged.
Result<QByteArray> member(zip_t* z, const std::string& path, const std::string& name) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The size field means something only when its valid flag is set, and the buffer below is sized
  // from it.
  if (zip_stat(z, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return unreadable(path, "缺少 " + name);
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  if (!f) return unreadable(path, "無法開啟 " + name);
  QByteArray data(static_cast<qsizetype>(st.size), '\0');
  const zip_int64_t n = zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  // Fewer bytes than the archive states would leave zero bytes at the end of the buffer, so a
  // short read counts as damage.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return unreadable(path, name + " 已損壞");
  return data;
}

// The text of the element the reader stands on, with the text of all its
// descendants (a shared string of several runs).
QString allText(QXmlStreamReader& x, const QString& textElement) {
  QString s;
  // Remembered now, because x.name() changes with each readNext. A string of two runs "AB" and "C"
  // comes back as "ABC".
  const QString end = x.name().toString();
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement() && x.name() == textElement) s += x.readElementText(QXmlStreamReader::IncludeChildElements);
    else if (x.isEndElement() && x.name() == end) break;
  }
  return s;
}

// "BC12" -> column index 54 (0-based); -1 when malformed.
int columnOf(const QString& ref) {
  int col = 0, letters = 0;
  for (QChar ch : ref) {
    if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) {
      // Letters are digits 1 to 26 in base 26: B gives 2, then C gives 2 * 26 + 3 = 55, and the
      // final - 1 makes it 54.
      col = col * 26 + (ch.unicode() - 'A' + 1);
      ++letters;
    } else {
      break;
    }
  }
  return letters ? col - 1 : -1;
}

// The archive path of the first worksheet: the first <sheet> of the workbook
// resolved through the workbook's relationships.
Result<std::string> firstSheetPath(zip_t* z, const std::string& path) {
  auto wb = member(z, path, "xl/workbook.xml");
  if (!wb.ok()) return wb.status();
  QString rid;
  {
    QXmlStreamReader x(*wb);
    while (!x.atEnd() && rid.isEmpty()) {
      x.readNext();
      if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
        // name() is the local name, so r:id matches under whatever prefix the file uses, while
        // sheetId does not.
        for (const auto& a : x.attributes())
          if (a.name() == QLatin1String("id")) rid = a.value().toString();
      }
    }
    if (x.hasError()) return unreadable(path, "xl/workbook.xml 已損壞");
  }
  if (rid.isEmpty()) return unreadable(path, "沒有工作表");
  auto rels = member(z, path, "xl/_rels/workbook.xml.rels");
  if (!rels.ok()) return rels.status();
  QXmlStreamReader x(*rels);
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement() && x.name() == QLatin1String("Relationship") &&
        x.attributes().value(QLatin1String("Id")) == rid) {
      // A target with a leading slash counts from the archive root, others from xl/:
      // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
      QString target = x.attributes().value(QLatin1String("Target")).toString();
      if (target.startsWith(QLatin1Char('/'))) return target.mid(1).toStdString();
      return ("xl/" + target).toStdString();
    }
  }
  // Also reached when the relationships break off before the matching entry, since an XML error
  // ends the loop.
  return unreadable(path, "找不到工作表");
}

Result<Rows> readXlsx(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return unreadable(path, "壓縮檔已損壞");
  // zip_discard closes the archive without writing anything back.
  std::unique_ptr<zip_t, void (*)(zip_t*)> closer(z, zip_discard);

  std::vector<QString> shared;
  // The member is optional: a workbook without shared text may lack it. Once listed, it has to be
  // readable.
  if (zip_name_locate(z, "xl/sharedStrings.xml", 0) >= 0) {
    auto ss = member(z, path, "xl/sharedStrings.xml");
    if (!ss.ok()) return ss.status();
    QXmlStreamReader x(*ss);
    while (!x.atEnd()) {
      x.readNext();
      // Cells refer to strings by position, so an empty string must take its slot too.
      if (x.isStartElement() && x.name() == QLatin1String("si")) shared.push_back(allText(x, QStringLiteral("t")));
    }
    if (x.hasError()) return unreadable(path, "xl/sharedStrings.xml 已損壞");
  }

  auto sheetPath = firstSheetPath(z, path);
  if (!sheetPath.ok()) return sheetPath.status();
  auto sheet = member(z, path, *sheetPath);
  if (!sheet.ok()) return sheet.status();

  Rows out;
  QXmlStreamReader x(*sheet);
  // Null until the first row element; cells before it are ignored.
  std::vector<SheetCell>* row = nullptr;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    if (x.name() == QLatin1String("row")) {
      // Rows are numbered (r="5"); rows left out of the file are empty.
      bool ok = false;
      const int r = x.attributes().value(QLatin1String("r")).toInt(&ok);
      // Numbers must rise strictly. With 2 rows stored, r="5" resizes to 5 and leaves rows 3 and 4
      // empty, while r="2" is below 3 and is refused. A row without a usable number follows the
      // last one.
      const size_t want = ok && r > 0 ? static_cast<size_t>(r) : out.size() + 1;
      if (want < out.size() + 1) return unreadable(path, "列的次序有誤");
      out.resize(want);
      // Set anew after each resize, which may move the rows in memory.
      row = &out.back();
    } else if (x.name() == QLatin1String("c") && row) {
      const QString ref = x.attributes().value(QLatin1String("r")).toString();
      const QString type = x.attributes().value(QLatin1String("t")).toString();
      int col = ref.isEmpty() ? static_cast<int>(row->size()) : columnOf(ref);
      // 16383 is column XFD, the last one of an .xlsx sheet; the limit also bounds the resize of
      // the row below.
      if (col < 0 || col > 16383) return unreadable(path, "儲存格位置有誤 " + ref.toStdString());
      QString value;
      bool inlineText = false;
      const QString end = QStringLiteral("c");
      // Reads through to the end of the cell, so the outer loop goes on with the next one. Formula
      // text is passed over and only the stored value is kept.
      while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("v")) {
          value = x.readElementText();
        } else if (x.isStartElement() && x.name() == QLatin1String("is")) {
          value = allText(x, QStringLiteral("t"));
          inlineText = true;
        } else if (x.isEndElement() && x.name() == end) {
          break;
        }
      }
      SheetCell cell;
      if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.toInt(&ok);
        // A missing value fails toInt and is refused here as well, before it can index `shared`.
        if (!ok || i < 0 || static_cast<size_t>(i) >= shared.size())
          return unreadable(path, "共用字串索引有誤 " + ref.toStdString());
        cell.kind = SheetCell::Kind::kText;
        cell.text = shared[static_cast<size_t>(i)].toStdString();
      } else if (inlineText || type == QLatin1String("str") || type == QLatin1String("inlineStr") ||
                 type == QLatin1String("e")) {
        // Formula strings, inline text and error values such as #N/A stay text, even when empty.
        cell.kind = SheetCell::Kind::kText;
        cell.text = value.toStdString();
      } else if (!value.isEmpty()) {
        // Anything else must parse as a number; booleans are stored as 1 or 0 and become numbers
        // too.
        bool ok = false;
        cell.number = value.toDouble(&ok);
        if (!ok) return unreadable(path, "數值有誤 " + ref.toStdString());
        cell.kind = SheetCell::Kind::kNumber;
      }
      // Cells with formatting but no value are not stored, so the row ends at its last filled
      // column.
      if (cell.kind == SheetCell::Kind::kEmpty) continue;
      // Skipped columns become kEmpty: a row of 1 cell that gets column 3 grows to 4, with 1 and 2
      // empty.
      if (static_cast<size_t>(col) >= row->size()) row->resize(static_cast<size_t>(col) + 1);
      (*row)[static_cast<size_t>(col)] = std::move(cell);
    }
  }
  // atEnd is also true after an XML error, so without this check a truncated sheet would pass as a
  // shorter one.
  if (x.hasError()) return unreadable(path, *sheetPath + " 已損壞");
  return out;
}

}  // namespace

Result<std::vector<std::vector<SheetCell>>> readFirstSheet(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Opening the file here first separates kNotFound from the kCorrupt of all later failures.
  if (!f) return Status(Code::kNotFound, "無法開啟檔案 " + path);
  unsigned char magic[4] = {0, 0, 0, 0};
  const size_t n = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  // `n` guards against files shorter than the signature. Two bytes suffice here, as zip_open
  // checks the archive itself.
  if (n >= 2 && magic[0] == 'P' && magic[1] == 'K') return readXlsx(path);
  if (n == 4 && magic[0] == 0xD0 && magic[1] == 0xCF && magic[2] == 0x11 && magic[3] == 0xE0) return readXlsApart(path);
  return unreadable(path, "不是試算表檔案");
}

}  // namespace kv::customers
