// A small writer of zip archives (the container of .docx files): members
// compressed with deflate (zlib through Qt), CRC-32 checked, UTF-8 names.
// Members are kept in memory until save().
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
  // The archive's bytes.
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
