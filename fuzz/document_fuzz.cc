// libFuzzer target: the report document reader.  The first byte chooses how
// the rest is used: as the file's bytes exactly; as its payload behind a
// header of ours with the right length and checksum (the decompression and
// what follows); or as the CBOR map itself, compressed and framed, so the
// page model's reading is reached.
#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

#include "reportkit/report_document.h"

namespace {

QByteArray framed(const QByteArray& payload) {
  QByteArray head("KVRPTDOC", 8);
  head.resize(56);
  qToBigEndian<quint32>(1, head.data() + 8);
  qToBigEndian<quint32>(0, head.data() + 12);
  qToBigEndian<quint64>(static_cast<quint64>(payload.size()), head.data() + 16);
  const QByteArray hash = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
  head.replace(24, 32, hash);
  return head + payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  QByteArray bytes;
  switch (data[0] % 3) {
    case 0: bytes = rest; break;
    case 1: bytes = framed(rest); break;
    default: bytes = framed(qCompress(rest)); break;
  }
  (void)kv::report::decodeReportDocument(bytes, QStringLiteral("fuzz.xff"));
  return 0;
}
