// Shared helpers of the report kit's tests.
#pragma once

#include <QString>
#include <QStringList>

#include "reportkit/layout.h"
#include "reportkit/page_model.h"
#include "reportkit/report.h"
#include "reportkit/row_source.h"

namespace kv::report::testing {

// One QApplication for the whole test program (fonts need a GUI
// application; the preview needs widgets).  Safe to call repeatedly.
void ensureApp();

// Parses a layout that the test expects to be valid; fails the test (and
// answers an empty layout) otherwise.
Layout mustParse(const QString& text);

// Renders and fails the test on an error.
Document mustRender(const Layout& layout, const RowSource& rows, const Variables& vars = {},
                    const RenderOptions& options = {});

// Every text of every kept page, page by page.
std::vector<QStringList> pageTexts(const Document& doc);

// A scratch folder of its own under KV_TEST_TMP, emptied first.
QString scratchDir(const QString& name);

}  // namespace kv::report::testing
