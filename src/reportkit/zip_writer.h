// A writer of zip archives (the container of .docx files) over libzip:
// members compressed with deflate, UTF-8 names, a fixed time stamp so that
// the same report makes the same file.  Members are kept in memory until
// save() or bytes().
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "engine/status.h"

namespace kv::report {

class ZipWriter {
 public:
  // Adds a member; names use "/" ("word/document.xml").
  void add(const QString& name, const QByteArray& data);
  // Writes the archive to `path` (replaced whole, or left as it was on a
  // failure).
  kv::Status save(const QString& path) const;
  // The archive's bytes (empty when libzip refused to build it).
  QByteArray bytes() const;

 private:
  struct Member {
    QByteArray name;
    QByteArray data;
  };
  std::vector<Member> members_;
};

// CRC-32 (IEEE, the zip polynomial): the engine's checksum.
quint32 crc32Of(const QByteArray& data);

}  // namespace kv::report
