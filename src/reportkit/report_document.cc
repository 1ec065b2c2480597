/*
 * Turns a Document into the bytes of a report document and back. Encoding gathers the pages in
 * range into one CBOR map, reads each picture path once, compresses the map and puts a header with
 * length and checksum in front. Decoding tests signature, version, length and checksum in that
 * order before it unpacks anything, then rebuilds the pages item by item. A structural fault met
 * there is thrown as BadDocument and leaves the function as a kCorrupt status. Saving and opening
 * wrap these two steps around a file. Key strings and header offsets must agree in both
 * directions.
 */
#include "reportkit/report_document.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace kv::report {

namespace {

constexpr char kSignature[] = "KVRPTDOC";
// 8 signature + 4 version + 4 reserved + 8 length + 32 hash = 56. The literal offsets 8, 16 and 24
// used in both directions follow from this layout.
constexpr int kHeaderSize = 56;

QCborArray rectOf(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QCborMap fontOf(const FontSpec& f) {
  QCborMap m;
  m.insert(QStringLiteral("family"), f.family);
  m.insert(QStringLiteral("size"), f.size);
  m.insert(QStringLiteral("bold"), f.bold);
  m.insert(QStringLiteral("italic"), f.italic);
  return m;
}

// Thrown by the readers below and caught in decodeReportDocument(), so a fault deep in the nested
// page and item loops ends the whole decoding. The text of `why` goes between the brackets of the
// error message.
struct BadDocument {
  QString why;
};

// An integer value; `fallback` for anything else (QCborValue::toInteger
// would turn a double out of range into undefined behaviour).
qint64 whole(const QCborValue& v, qint64 fallback) { return v.isInteger() ? v.toInteger() : fallback; }

// An integer is accepted too, since CBOR lets a writer store 210.0 as 210. Anything else,
// including the undefined value a map returns for a missing key, throws, so a lost coordinate does
// not turn into 0.
double num(const QCborValue& v) {
  if (v.isDouble()) return v.toDouble();
  if (v.isInteger()) return double(v.toInteger());
  throw BadDocument{QStringLiteral("缺少數值")};
}

// toArray() gives an empty array for a value of another type, so a missing rectangle fails the
// size test as well.
QRectF rectFrom(const QCborValue& v) {
  const QCborArray a = v.toArray();
  if (a.size() != 4) throw BadDocument{QStringLiteral("矩形格式錯誤")};
  return QRectF(num(a[0]), num(a[1]), num(a[2]), num(a[3]));
}

}  // namespace

// Input shorter than the 8 signature bytes does not match, so decoding reports it as kInvalid, not
// as kCorrupt.
bool hasReportDocumentSignature(const QByteArray& head) { return head.startsWith(QByteArray(kSignature, 8)); }

kv::Result<QByteArray> encodeReportDocument(const Document& doc, PageRange range) {
  QCborMap root;
  QCborMap size;
  // The id and the millimetres are both written for every page size; decoding uses the millimetres
  // only when the id is Custom or outside the enumeration.
  size.insert(QStringLiteral("id"), int(doc.pageSize.id()));
  const QSizeF mm = doc.pageSize.size(QPageSize::Millimeter);
  size.insert(QStringLiteral("w"), mm.width());
  size.insert(QStringLiteral("h"), mm.height());
  root.insert(QStringLiteral("pageSize"), size);
  root.insert(QStringLiteral("landscape"), doc.landscape);
  root.insert(QStringLiteral("pageWidth"), doc.pageWidth);
  root.insert(QStringLiteral("pageHeight"), doc.pageHeight);
  root.insert(QStringLiteral("pageCount"), doc.pageCount);
  QCborArray pages, pictures;
  QHash<QString, int> pictureIndex;
  // Only this loop is limited by the range. With 2 of 10 pages in range the array holds 2 maps,
  // while pageCount above still says 10.
  for (const Page* page : doc.pagesIn(range)) {
    QCborArray items;
    for (const PageItem& item : page->items) {
      QCborMap m;
      if (const auto* t = std::get_if<TextItem>(&item)) {
        m.insert(QStringLiteral("k"), QStringLiteral("text"));
        m.insert(QStringLiteral("r"), rectOf(t->rect));
        m.insert(QStringLiteral("s"), t->text);
        m.insert(QStringLiteral("f"), fontOf(t->font));
        m.insert(QStringLiteral("a"), qint64(t->align.toInt()));
      } else if (const auto* l = std::get_if<LineItem>(&item)) {
        m.insert(QStringLiteral("k"), QStringLiteral("line"));
        m.insert(QStringLiteral("p"), QCborArray{l->from.x(), l->from.y(), l->to.x(), l->to.y()});
        m.insert(QStringLiteral("pen"), l->pen);
      } else if (const auto* b = std::get_if<BoxItem>(&item)) {
        m.insert(QStringLiteral("k"), QStringLiteral("box"));
        m.insert(QStringLiteral("r"), rectOf(b->rect));
        m.insert(QStringLiteral("pen"), b->pen);
        // HexArgb keeps the alpha channel, which name() drops by default. An invalid colour writes
        // no key, and decoding then leaves the fill of the new BoxItem as it was constructed.
        if (b->fill.isValid()) m.insert(QStringLiteral("fill"), b->fill.name(QColor::HexArgb));
      } else if (const auto* p = std::get_if<PictureItem>(&item)) {
        m.insert(QStringLiteral("k"), QStringLiteral("picture"));
        m.insert(QStringLiteral("r"), rectOf(p->rect));
        m.insert(QStringLiteral("path"), p->path);
        m.insert(QStringLiteral("keep"), p->keepAspect);
        // Contents are shared by path: a logo printed on 50 pages is read once, and its 50 items
        // carry the same index into "pictures".
        auto it = pictureIndex.find(p->path);
        if (it == pictureIndex.end()) {
          QFile f(p->path);
          int index = -1;
          if (f.open(QIODevice::ReadOnly)) {
            index = int(pictures.size());
            pictures.append(f.readAll());
          }
          // A file that cannot be opened is remembered as -1, so later items with that path do not
          // try it again. Such items get no "pic" key, and the save still succeeds.
          it = pictureIndex.insert(p->path, index);
        }
        if (it.value() >= 0) m.insert(QStringLiteral("pic"), it.value());
      }
      items.append(m);
    }
    QCborMap pm;
    pm.insert(QStringLiteral("number"), page->number);
    pm.insert(QStringLiteral("items"), items);
    pages.append(pm);
  }
  root.insert(QStringLiteral("pages"), pages);
  root.insert(QStringLiteral("pictures"), pictures);
  const QByteArray payload = qCompress(root.toCborValue().toCbor(), 6);
  // Filling with zeros also sets the reserved bytes 12 to 15, which nothing below writes.
  QByteArray out(kHeaderSize, '\0');
  memcpy(out.data(), kSignature, 8);
  qToBigEndian<quint32>(kReportDocumentVersion, out.data() + 8);
  qToBigEndian<quint64>(quint64(payload.size()), out.data() + 16);
  // The hash covers the compressed bytes, so decoding can check it before it unpacks them.
  const QByteArray hash = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
  memcpy(out.data() + 24, hash.constData(), 32);
  out += payload;
  return out;
}

kv::Result<Document> decodeReportDocument(const QByteArray& bytes, const QString& source, const ReadOptions& options) {
  auto error = [&](kv::Code code, const QString& why) {
    return kv::Status(code, (source + ": " + why).toStdString());
  };
  if (!hasReportDocumentSignature(bytes)) return error(kv::Code::kInvalid, QStringLiteral("不是報表文件"));
  // Must come before the reads at offsets 8, 16 and 24, and keeps the size subtraction below from
  // going negative.
  if (bytes.size() < kHeaderSize) return error(kv::Code::kCorrupt, QStringLiteral("報表文件已損壞(檔案不完整)"));
  const quint32 version = qFromBigEndian<quint32>(bytes.constData() + 8);
  // The version is tested before length and checksum, so a file of a higher version is reported as
  // unsupported even if its remaining header were laid out differently.
  if (version > quint32(kReportDocumentVersion) || version == 0)
    return error(kv::Code::kUnsupported,
                 QStringLiteral("報表文件的版本為 %1,本程式只能讀取到版本 %2")
                     .arg(version)
                     .arg(kReportDocumentVersion));
  const quint64 length = qFromBigEndian<quint64>(bytes.constData() + 16);
  // The length must match exactly: a 156-byte file has to state 100. Extra bytes at the end count
  // as damage just like missing ones.
  if (length != quint64(bytes.size() - kHeaderSize))
    return error(kv::Code::kCorrupt, QStringLiteral("報表文件已損壞(長度不符)"));
  const QByteArray payload = bytes.mid(kHeaderSize);
  if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != bytes.mid(24, 32))
    return error(kv::Code::kCorrupt, QStringLiteral("報表文件已損壞(檢查碼不符)"));
  // The stream's first four bytes claim the size of what it unpacks to, and
  // qUncompress reserves that at once: a claim no zlib stream of this size
  // can unpack to (deflate shrinks by at most about 1032 to 1) is damage, not
  // a reason to reserve gigabytes.
  if (payload.size() < 4 ||
      qFromBigEndian<quint32>(payload.constData()) > quint64(payload.size() - 4) * 1032 + 1024)
    return error(kv::Code::kCorrupt, QStringLiteral("報表文件已損壞(內容無法讀取)"));
  // To get here, a payload of 104 bytes may claim at most 100 * 1032 + 1024 = 104224 unpacked
  // bytes. qUncompress returns an empty array on failure, and since even an empty CBOR map takes
  // one byte, an empty result below can only mean damage.
  const QByteArray cbor = qUncompress(payload);
  QCborParserError perr;
  const QCborValue rootValue = QCborValue::fromCbor(cbor, &perr);
  if (cbor.isEmpty() || perr.error != QCborError::NoError || !rootValue.isMap())
    return error(kv::Code::kCorrupt, QStringLiteral("報表文件已損壞(內容無法讀取)"));
  // Reading is strict about numbers and lenient about the rest: toMap(), toArray(), toString() and
  // toBool() give an empty or false value for a wrong type, while num() and the size checks throw.
  // A document without "pages" therefore decodes to one with no pages.
  try {
    const QCborMap root = rootValue.toMap();
    Document doc;
    const QCborMap size = root.value(QStringLiteral("pageSize")).toMap();
    // The number is checked before it becomes a page size id: a value outside
    // the enumeration is no id at all.
    const qint64 id = whole(size.value(QStringLiteral("id")), -1);
    if (id == QPageSize::Custom || id < 0 || id > QPageSize::LastPageSize)
      doc.pageSize = QPageSize(QSizeF(num(size.value(QStringLiteral("w"))), num(size.value(QStringLiteral("h")))),
                               QPageSize::Millimeter);
    else
      doc.pageSize = QPageSize(QPageSize::PageSizeId(id));
    doc.landscape = root.value(QStringLiteral("landscape")).toBool();
    doc.pageWidth = num(root.value(QStringLiteral("pageWidth")));
    doc.pageHeight = num(root.value(QStringLiteral("pageHeight")));
    doc.pageCount = int(whole(root.value(QStringLiteral("pageCount")), 0));
    const QCborArray pictures = root.value(QStringLiteral("pictures")).toArray();
    // Picture index to the path of its copy, so a picture used by many items is hashed and looked
    // up on disk once per decoding.
    QHash<qint64, QString> extracted;
    for (const QCborValue& pv : root.value(QStringLiteral("pages")).toArray()) {
      const QCborMap pm = pv.toMap();
      Page page;
      page.number = int(whole(pm.value(QStringLiteral("number")), 0));
      for (const QCborValue& iv : pm.value(QStringLiteral("items")).toArray()) {
        const QCborMap m = iv.toMap();
        const QString kind = m.value(QStringLiteral("k")).toString();
        // An item whose kind matches none of the branches is left out of the page without an
        // error.
        if (kind == QLatin1String("text")) {
          TextItem t;
          t.rect = rectFrom(m.value(QStringLiteral("r")));
          t.text = m.value(QStringLiteral("s")).toString();
          const QCborMap f = m.value(QStringLiteral("f")).toMap();
          t.font.family = f.value(QStringLiteral("family")).toString();
          t.font.size = num(f.value(QStringLiteral("size")));
          t.font.bold = f.value(QStringLiteral("bold")).toBool();
          t.font.italic = f.value(QStringLiteral("italic")).toBool();
          t.align = Qt::Alignment(int(whole(m.value(QStringLiteral("a")), 0)));
          page.items.emplace_back(t);
        } else if (kind == QLatin1String("line")) {
          const QCborArray p = m.value(QStringLiteral("p")).toArray();
          if (p.size() != 4) throw BadDocument{QStringLiteral("線條格式錯誤")};
          LineItem l;
          l.from = QPointF(num(p[0]), num(p[1]));
          l.to = QPointF(num(p[2]), num(p[3]));
          l.pen = num(m.value(QStringLiteral("pen")));
          page.items.emplace_back(l);
        } else if (kind == QLatin1String("box")) {
          BoxItem b;
          b.rect = rectFrom(m.value(QStringLiteral("r")));
          b.pen = num(m.value(QStringLiteral("pen")));
          if (m.contains(QStringLiteral("fill"))) b.fill = QColor::fromString(m.value(QStringLiteral("fill")).toString());
          page.items.emplace_back(b);
        } else if (kind == QLatin1String("picture")) {
          PictureItem p;
          p.rect = rectFrom(m.value(QStringLiteral("r")));
          p.path = m.value(QStringLiteral("path")).toString();
          p.keepAspect = m.value(QStringLiteral("keep")).toBool();
          const qint64 index = whole(m.value(QStringLiteral("pic")), -1);
          // -1 stands for an absent "pic" and passes; with 3 pictures the valid indexes are 0 to
          // 2, so 3 throws. The test runs even when no picture folder is given.
          if (index >= pictures.size()) throw BadDocument{QStringLiteral("缺少圖片")};
          // A stored path that exists on this computer wins over the embedded contents, so the
          // page may show a newer file of that name.
          if (index >= 0 && !options.pictureFolder.isEmpty() && !QFileInfo::exists(p.path)) {
            auto it = extracted.find(index);
            if (it == extracted.end()) {
              const QByteArray data = pictures[index].toByteArray();
              // Named by the hash of its contents, a copy left by an earlier decoding is found and
              // used again, and different pictures do not share a name. The suffix comes from the
              // stored path.
              const QString name = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()) +
                                   QLatin1Char('.') + QFileInfo(p.path).suffix();
              const QString copy = QDir(options.pictureFolder).filePath(name);
              QFile out(copy);
              if (!QFileInfo::exists(copy) && out.open(QIODevice::WriteOnly)) out.write(data);
              it = extracted.insert(index, copy);
            }
            p.path = it.value();
          }
          page.items.emplace_back(p);
        }
      }
      doc.pages.push_back(std::move(page));
    }
    return doc;
  } catch (const BadDocument& bad) {
    return error(kv::Code::kCorrupt, QStringLiteral("報表文件已損壞(") + bad.why + QStringLiteral(")"));
  }
}

kv::Status saveReportDocument(const Document& doc, const QString& path, PageRange range) {
  auto bytes = encodeReportDocument(doc, range);
  if (!bytes) return bytes.status();
  // QSaveFile writes to a temporary file and puts it in place only in commit(). When an earlier
  // step of the condition fails, commit() is not reached and an existing file at `path` stays as
  // it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes.value()) != bytes.value().size() || !f.commit())
    return kv::Status(kv::Code::kIoError, ("無法寫入 " + path + ":" + f.errorString()).toStdString());
  return kv::Status::Ok();
}

kv::Result<Document> openReportDocument(const QString& path, const ReadOptions& options) {
  QFile f(path);
  // Every failure to open gives kNotFound, also a missing permission; the system's reason is in
  // the text.
  if (!f.open(QIODevice::ReadOnly))
    return kv::Status(kv::Code::kNotFound, ("無法開啟 " + path + ":" + f.errorString()).toStdString());
  return decodeReportDocument(f.readAll(), path, options);
}

}  // namespace kv::report
