// The kit's own report document ("XFF" in the export dialog): a rendered
// Document saved whole, so the previewer reopens it with the same pages.
//
// ======================================================================
// The report-document format, version 1
// ======================================================================
// A binary file; integers are big-endian.
//
//   offset  size  content
//   0       8     signature "KVRPTDOC"
//   8       4     format version (1)
//   12      4     reserved, 0
//   16      8     payload length in bytes
//   24      32    SHA-256 of the payload
//   56      ...   payload: a zlib stream (as Qt's qCompress writes it: a
//                 4-byte big-endian length of the uncompressed data, then
//                 the zlib data) of one CBOR map (RFC 8949):
//
//   "pageSize"   map: "id" (QPageSize::PageSizeId as an integer), "w", "h"
//                (the portrait size in mm, used when id is Custom)
//   "landscape"  bool
//   "pageWidth", "pageHeight"  mm as the paper lies (doubles)
//   "pageCount"  the run's page count (an integer)
//   "pages"      array of maps: "number" (integer), "items" (array)
//   an item:     map with "k": "text" | "line" | "box" | "picture" and
//     text     "r" [x, y, w, h], "s" the text, "f" {"family", "size",
//              "bold", "italic"}, "a" the Qt alignment flags (integer)
//     line     "p" [x1, y1, x2, y2], "pen"
//     box      "r", "pen", "fill" "#aarrggbb" or absent
//     picture  "r", "path" (as the run gave it), "keep" (bool), and "pic",
//              an index into "pictures"; absent when the file was missing
//   "pictures"   array of byte strings: the picture files' contents, so the
//                document stands alone on another computer
//
// Every number of the page model is stored as the double it is, so a
// document read back equals the one saved.  A later version may add keys;
// readers ignore keys they do not know and refuse a higher version.
#pragma once

#include <QByteArray>
#include <QString>

#include "engine/status.h"
#include "reportkit/page_model.h"

namespace kv::report {

constexpr int kReportDocumentVersion = 1;

// The document's bytes (pages inside `range` only; pageCount kept).
kv::Result<QByteArray> encodeReportDocument(const Document& doc, PageRange range = {});

struct ReadOptions {
  // When a picture's stored path does not exist here and the document
  // carries its contents, they are written into this folder and the page
  // points at that copy.  Empty: paths stay as stored.
  QString pictureFolder;
};

// Reads a document.  Bytes without the signature: kInvalid "not a report
// document"; a higher version: kUnsupported; a damaged payload (cut short,
// checksum or structure wrong): kCorrupt.  `source` names the file in
// messages.
kv::Result<Document> decodeReportDocument(const QByteArray& bytes, const QString& source,
                                          const ReadOptions& options = {});

// True when the bytes begin with the report document's signature.
bool hasReportDocumentSignature(const QByteArray& head);

// Saves and opens a report-document file.
kv::Status saveReportDocument(const Document& doc, const QString& path, PageRange range = {});
kv::Result<Document> openReportDocument(const QString& path, const ReadOptions& options = {});

}  // namespace kv::report
