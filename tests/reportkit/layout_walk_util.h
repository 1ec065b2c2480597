// Reads a layout that may be damaged the way the report forms do and renders
// it over rows that hold every name it asks for.  Used by the damaged-layouts
// test and by the layout reader's fuzz target.
#pragma once

#include <QString>
#include <QStringList>

#include "reportkit/layout.h"

namespace kv::report::testing {

struct LayoutWalk {
  bool parsed = false;
  bool rendered = false;
  int pages = 0;
  QString error;  // the reader's or the renderer's message, when one failed
};

// Parses `text` (named `source` in messages), then renders it with the page
// total over two rows whose fields are the names its expressions use, all
// null.  Needs the application (ensureApp()).
// The names an expression uses (fields and variables alike), and those of
// every expression of a layout.
QStringList namesIn(const Expression& e);
QStringList namesOf(const Layout& l);

LayoutWalk walkLayoutText(const QString& text, const QString& source);
// The same for a layout file, read by the layout reader.
LayoutWalk walkLayoutFile(const QString& path);

}  // namespace kv::report::testing
