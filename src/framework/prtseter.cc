/*
 * A table-driven row of buttons hands report runs to the owner's runbtn function, with a mode
 * number for print, preview, conversion or export. Before a run the rights are checked, then the
 * focused entry, then the window's date boxes, and the first refusal ends the click. Printer setup
 * and program adjustment first look for a function set by the owner and otherwise act themselves.
 * The enclosing form, found by formOf, supplies names, settings and the window registry, and most
 * steps allow for its absence.
 */
#include "framework/prtseter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>

#include "engine/text.h"
#include "framework/controls.h"
#include "framework/getppage.h"
#include "framework/pchoice.h"
#include "framework/stdforms.h"
#include "reportkit/printers.h"
#include "shell/report_output.h"
#include "shell/window_registry.h"

namespace kv::framework {

namespace {

// A `right` above 0 makes the button a gatedbtn carrying that number; 0 makes a plain scmdbtn. A
// `key` of 0 means no shortcut character.
struct ButtonDef {
  const char* name;
  const char* caption;
  char key;
  int right;  // 0: not gated
};

// In the bar's order.
constexpr ButtonDef kButtons[] = {
    {"prvbtn", "螢幕預視", 'V', 3},     {"trsbtn", "報表轉檔", 'T', 4}, {"prtbtn", "印表列印", 'W', 2},
    {"exitbtn", " 結束離開", 'H', 0},  {"runbtn", "執行程序", 0, 0},   {"prtsetbtn", "印表機設定", 'X', 5},
    {"prgsetbtn", "程式調整", 'G', 7}, {"exportbtn", "資料匯出", 'E', 6},
};

}  // namespace

// The connections use the result of button() without a null test, so the names they ask for must
// stay in kButtons with a `right` above 0.
prtseter::prtseter(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  for (const ButtonDef& d : kButtons) {
    scmdbtn* b = d.right > 0 ? new gatedbtn(this, QString::fromLatin1(d.name), d.right)
                             : new scmdbtn(this, QString::fromLatin1(d.name));
    b->setCaption(QString::fromUtf8(d.caption), d.key ? QChar::fromLatin1(d.key) : QChar());
    layout->addWidget(b);
    // Comparing as string_view tests the characters; two plain char pointers would be compared by
    // address. These two buttons are kept in members because button() finds only gated ones.
    if (std::string_view(d.name) == "exitbtn") exit_ = b;
    if (std::string_view(d.name) == "runbtn") run_ = b;
  }
  run_->setVisible(false);
  runboy_ = new QLabel(QStringLiteral("執行中..."), this);
  runboy_->setObjectName(QStringLiteral("runboy"));
  runboy_->setVisible(false);
  layout->addWidget(runboy_);

  button("prtbtn")->setToolTip(QStringLiteral("按左鍵列印至印表機,按右鍵可選擇列印頁數"));

  connect(button("prtbtn"), &QPushButton::clicked, this, [this] { outputButton(1); });
  connect(button("prvbtn"), &QPushButton::clicked, this, [this] { outputButton(2); });
  connect(button("trsbtn"), &QPushButton::clicked, this, [this] { outputButton(3); });
  connect(button("exportbtn"), &QPushButton::clicked, this, [this] { outputButton(6); });
  connect(button("prtsetbtn"), &QPushButton::clicked, this, [this] { printerSetup(false); });
  connect(button("prgsetbtn"), &QPushButton::clicked, this, [this] { adjust(); });
  // Inside a form the exit goes through release(); a bar placed elsewhere closes its top-level
  // window.
  connect(exit_, &QPushButton::clicked, this, [this] {
    if (stdforms* f = formOf(this))
      f->release();
    else if (QWidget* w = window())
      w->close();
  });
  // Qt emits customContextMenuRequested only under this policy, so without it the right-clicks
  // below would do nothing.
  for (const char* n : {"prtbtn", "prtsetbtn"}) button(n)->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(button("prtbtn"), &QWidget::customContextMenuRequested, this, [this] {
    // The rights are tested here because printPageRange() does not test them itself.
    if (button("prtbtn")->checkRights()) printPageRange();
  });
  connect(button("prtsetbtn"), &QWidget::customContextMenuRequested, this, [this] {
    if (button("prtsetbtn")->checkRights()) printerSetup(true);
  });

  // Settings position 108 "!" hides the export button from the start.
  if (stdforms* f = formOf(parent); f && f->ctx().getmark(108, 1) == "!") button("exportbtn")->setVisible(false);
}

// The search is by object name and type, so "exitbtn" and "runbtn", being plain scmdbtn objects,
// give null.
gatedbtn* prtseter::button(const char* name) const { return findChild<gatedbtn*>(QString::fromLatin1(name)); }

// Mode 1 prints, 2 previews, 3 converts; any other number is taken as the export button.
void prtseter::outputButton(int mode) {
  gatedbtn* b = button(mode == 1 ? "prtbtn" : mode == 2 ? "prvbtn" : mode == 3 ? "trsbtn" : "exportbtn");
  if (b && !b->checkRights()) return;
  if (!focusedEntryAccepts(this)) return;  // a shortcut leaves the focus in a date box
  if (!dateBoxesAccept(window())) return;
  std::string exportName;
  if (mode == 6) {
    const stdforms* f = formOf(this);
    // The export script is named after the form set: a set called "abc " gives "ex_abc", and
    // without a form the name is just "ex_".
    exportName = "ex_" + kv::text::trim(f ? f->formSetName().toStdString() : std::string());
  }
  // The label shows only while the runbtn call lasts, so the run is expected to be finished when
  // that call returns.
  runboy_->setVisible(true);
  if (runbtn) runbtn({.mode = mode, .exportScript = exportName});
  runboy_->setVisible(false);
}

// Entries are checked before the chooser opens, so no page range is asked for when a date would be
// refused. The form is refreshed afterwards even if the answer was not to print.
void prtseter::printPageRange() {
  if (!focusedEntryAccepts(this) || !dateBoxesAccept(window())) return;
  const QString scope = askPageScope ? askPageScope() : runGetppage(window());
  const PageScopeChoice c = pageScopeChoice(scope);
  if (c.print && runbtn) runbtn({.mode = 1, .firstPage = c.first, .lastPage = c.last});
  if (stdforms* f = formOf(this)) f->refreshForm();
}

void prtseter::printerSetup(bool chooser) {
  if (chooser) {
    if (choosePrinter) return choosePrinter();
    // The dialog starts from the printer reports now use. The new name is stored in reportOutput,
    // where the page setup below picks it up next time.
    std::optional<QString> chosen =
        kv::report::choosePrinter(window(), reportOutput ? reportOutput->printerName : QString());
    if (chosen && reportOutput) reportOutput->printerName = *chosen;  // a cancel changes nothing
    return;
  }
  if (pageSetup) return pageSetup();
  // Position 85 "1" asks for the system's page-setup dialog; Qt's print
  // support offers one dialog for both, on the current printer.
  QPrinter printer;
  // A new QPrinter stands on the system's default printer, which is kept when no name has been
  // chosen.
  if (reportOutput && !reportOutput->printerName.isEmpty()) printer.setPrinterName(reportOutput->printerName);
  kv::report::pageSetup(window(), printer);
}

// The script name selects the adjustment window and the trimmed form set name is its only
// argument. An openAdjustment function gets the same two values and takes over before the registry
// is asked.
void prtseter::adjust() {
  stdforms* f = formOf(this);
  if (!f) return;
  const std::string formSet = kv::text::trim(f->formSetName().toStdString());
  const std::string scr = f->scriptName();
  if (openAdjustment) return openAdjustment(scr, formSet);
  // A form whose adjustment window is not registered: the button does nothing.
  if (f->ctx().windows && f->ctx().windows->has(scr)) f->ctx().windows->open(scr, f->ctx(), {formSet});
}

}  // namespace kv::framework
