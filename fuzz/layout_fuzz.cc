// libFuzzer target: the layout reader (statements, attributes and the
// expressions it hands to the expression parser), fed layout text.
#include <QString>

#include "reportkit/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  (void)kv::report::parseLayout(text, QStringLiteral("fuzz.rpt"));
  return 0;
}
