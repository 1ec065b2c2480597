#include "reportkit/zip_writer.h"

#include <QSaveFile>
#include <QtEndian>

#include "engine/journal.h"

namespace kv::report {

namespace {

void put16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// Raw deflate data: qCompress writes a 4-byte length, a 2-byte zlib header,
// the deflate stream and a 4-byte Adler-32; the zip member takes the stream.
QByteArray deflateRaw(const QByteArray& data) {
  const QByteArray z = qCompress(data, 6);
  if (z.size() < 10) return QByteArray();
  return z.mid(6, z.size() - 10);
}

constexpr quint16 kDosTime = 0;            // 00:00:00
constexpr quint16 kDosDate = (45 << 9) | (1 << 5) | 1;  // 2025-01-01: a fixed stamp keeps files reproducible

}  // namespace

quint32 crc32Of(const QByteArray& data) { return kv::journalCrc(data.constData(), size_t(data.size())); }

void ZipWriter::add(const QString& name, const QByteArray& data) { members_.push_back({name.toUtf8(), data}); }

QByteArray ZipWriter::bytes() const {
  QByteArray out, central;
  for (const Member& m : members_) {
    const quint32 crc = crc32Of(m.data);
    QByteArray packed = deflateRaw(m.data);
    quint16 method = 8;
    if (packed.isEmpty() && !m.data.isEmpty()) {
      packed = m.data;  // could not compress: store
      method = 0;
    }
    if (m.data.isEmpty()) method = 0;
    const quint32 offset = quint32(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0x0800);  // UTF-8 names
    put16(out, method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, quint32(packed.size()));
    put32(out, quint32(m.data.size()));
    put16(out, quint16(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += packed;

    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, method);
    put16(central, kDosTime);
    put16(central, kDosDate);
    put32(central, crc);
    put32(central, quint32(packed.size()));
    put32(central, quint32(m.data.size()));
    put16(central, quint16(m.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += m.name;
  }
  const quint32 cdOffset = quint32(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, quint16(members_.size()));
  put16(out, quint16(members_.size()));
  put32(out, quint32(central.size()));
  put32(out, cdOffset);
  put16(out, 0);
  return out;
}

kv::Status ZipWriter::save(const QString& path) const {
  QSaveFile f(path);
  const QByteArray data = bytes();
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + f.errorString()).toStdString());
  return kv::Status::Ok();
}

}  // namespace kv::report
