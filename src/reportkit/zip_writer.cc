/*
 * Collects named members and builds a zip archive from them in memory with libzip; save() then
 * writes the finished bytes to a file. bytes() signals failure with an empty array, which save()
 * turns into an error before it touches the target.
 */
#include "reportkit/zip_writer.h"

#include <zip.h>

#include <QSaveFile>
#include <ctime>

#include "engine/journal.h"

namespace kv::report {

namespace {

// 2025-01-01 00:00 local time: a fixed stamp keeps files reproducible.
time_t fixedStamp() {
  std::tm t{};
  // tm_year counts from 1900, so 2025 is stored as 125.
  t.tm_year = 2025 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  // -1 lets mktime work out whether daylight saving applies.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

quint32 crc32Of(const QByteArray& data) { return kv::journalCrc(data.constData(), size_t(data.size())); }

void ZipWriter::add(const QString& name, const QByteArray& data) { members_.push_back({name.toUtf8(), data}); }

QByteArray ZipWriter::bytes() const {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is built in a memory buffer that outlives the archive.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) return {};
  // Takes a second reference: the archive gives up its own when it is closed or discarded, and
  // this one keeps the buffer readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    // No archive took over a reference, so both are released here.
    zip_source_free(buffer);
    zip_source_free(buffer);
    return {};
  }
  const time_t stamp = fixedStamp();
  bool ok = true;
  for (const Member& m : members_) {
    // The data stays with the writer until zip_close has read it.
    zip_source_t* s = zip_source_buffer(archive, m.data.constData(), zip_uint64_t(m.data.size()), 0);
    const zip_int64_t i = s ? zip_file_add(archive, m.name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (i < 0) {
      // The archive owns the source only after a successful add.
      if (s) zip_source_free(s);
      ok = false;
      break;
    }
    (void)zip_set_file_compression(archive, zip_uint64_t(i), m.data.isEmpty() ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
    (void)zip_file_set_mtime(archive, zip_uint64_t(i), stamp, 0);
  }
  if (!ok || zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it must be discarded before the last buffer
    // reference goes.
    zip_discard(archive);
    zip_source_free(buffer);
    return {};
  }
  QByteArray out;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      out.resize(qsizetype(size));
      // A short read gives an empty result rather than a truncated archive.
      if (zip_source_read(buffer, out.data(), zip_uint64_t(size)) != size) out.clear();
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

kv::Status ZipWriter::save(const QString& path) const {
  const QByteArray data = bytes();
  if (data.isEmpty()) return kv::Status(kv::Code::kIoError, ("無法建立壓縮檔 " + path).toStdString());
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + f.errorString()).toStdString());
  return kv::Status::Ok();
}

}  // namespace kv::report
