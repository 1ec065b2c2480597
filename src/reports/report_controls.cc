/*
 * Builds criteria controls from open cursors and reads their values back in the form the gathering
 * needs. Text crosses between two encodings here: entries are shown as Unicode, while the code
 * bound to an entry stays in its stored Big5 bytes, which chosenCode returns. The button handlers
 * run long after the function that made them has returned, so the context and workspace they hold
 * by reference must outlive the form.
 */
#include "reports/report_controls.h"

#include <QGridLayout>

#include "customers/customer_windows.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "reports/report_frame.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"

namespace kv::reports {

namespace fw = kv::framework;

namespace {

// Stored text without its trailing blanks, converted for display; a value that is not text, such
// as null, shows as empty.
QString shown(const kv::Value& v) {
  return v.kind() == kv::Value::Kind::kText ? QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(v.asText())))
                                            : QString();
}

fw::slabel* caption(QWidget* form, QGridLayout* grid, int row, const char* text) {
  auto* label = new fw::slabel(form, QStringLiteral("Slabel_%1").arg(row));
  label->setText(QString::fromUtf8(text));
  grid->addWidget(label, row, 0);
  return label;
}

}  // namespace

fw::combo* addCodeList(QWidget* form, QGridLayout* grid, int row, const char* text, const char* comboName,
                       const char* echoName, kv::Cursor* list, const char* codeField, const char* nameField) {
  caption(form, grid, row, text);
  auto* box = new fw::combo(form, QString::fromLatin1(comboName));
  box->addEntry(QString(), std::string());
  // Runs parallel to the box's entries, starting with the blank one, so an entry's index finds its
  // name. Both must grow together, which is why a row whose fields cannot be read is left out of
  // both.
  std::vector<QString> names{QString()};
  if (list && list->goTop().ok()) {
    while (!list->eof()) {
      kv::Result<kv::Value> code = list->get(codeField), name = list->get(nameField);
      if (code.ok() && name.ok()) {
        box->addEntry(shown(code.value()) + QStringLiteral("  ") + shown(name.value()),
                      kv::text::rtrim(code.value().asText()));
        names.push_back(shown(name.value()));
      }
      // A failed move ends the list with the entries gathered so far.
      if (!list->skip(1).ok()) break;
    }
    (void)list->goTop();
  }
  box->setCurrentIndex(0);
  grid->addWidget(box, row, 1);
  if (echoName) {
    auto* echo = new fw::stextbox(form, QString::fromLatin1(echoName));
    echo->setEnabled(false);
    grid->addWidget(echo, row, 2);
    // The handler keeps its own copy of the names, as the local list is gone when it runs. Index 0
    // (the blank entry) and -1 (no entry) both clear the echo.
    QObject::connect(box, &QComboBox::currentIndexChanged, echo, [echo, names](int i) {
      echo->setText(i > 0 && i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : QString());
    });
  }
  return box;
}

fw::combo* addTextList(QWidget* form, QGridLayout* grid, int row, const char* text, const char* comboName,
                       kv::Cursor* list, const char* field) {
  caption(form, grid, row, text);
  auto* box = new fw::combo(form, QString::fromLatin1(comboName));
  box->addEntry(QString(), std::string());
  // Without a list, or when it cannot be positioned, the box still offers its blank entry.
  if (list && list->goTop().ok()) {
    while (!list->eof()) {
      kv::Result<kv::Value> v = list->get(field);
      // Blank texts are skipped, since the entry added first already stands for them.
      if (v.ok() && !kv::text::trim(v.value().asText()).empty())
        box->addEntry(shown(v.value()), kv::text::rtrim(v.value().asText()));
      if (!list->skip(1).ok()) break;
    }
    (void)list->goTop();
  }
  box->setCurrentIndex(0);
  grid->addWidget(box, row, 1);
  return box;
}

std::string chosenCode(const fw::combo* box) {
  const int i = box->currentIndex();
  return i < 0 ? std::string() : box->itemData(i).toByteArray().toStdString();
}

// Both boxes share one lookup and differ in pdispvalue: 1 for the from box, 2 for the to box.
void useCodeRange(fw::pchoice_w* range, const char* caption, const char* form, const char* alias, const char* order,
                  const char* key) {
  range->label1()->setText(QString::fromUtf8(caption) + QStringLiteral(" 從"));
  range->label2()->setText(QStringLiteral("至"));
  fw::LookupProps p = fw::LookupProps::forClass(fw::FieldClass::kBgetkey);
  p.pshowform = form;
  p.pshowselect = alias;
  p.pshoworder = order;
  p.pshowkey = key;
  range->xbeginno()->props().pdispvalue = 1;
  range->xendno()->props().pdispvalue = 2;
  range->setLookup(p);
}

void useCustomerRange(fw::pchoice_w* range) {
  useCodeRange(range, "客戶代號", "seekqzctm", "qzctm", "qzctmn", "ctmno");
}

void addCustomerQueryButtons(QWidget* form, QGridLayout* grid, int row, fw::pchoice_w* range,
                             kv::shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor* customers) {
  for (int box = 1; box <= 2; ++box) {
    auto* button = new fw::scmdbtn(form, QStringLiteral("Scmdbtn_ctm%1").arg(box));
    button->setText(QStringLiteral("....."));
    button->setToolTip(QStringLiteral("查詢客戶資料"));
    button->setEnabled(customers != nullptr);
    // The from button (1) lands in column 3, the to button (2) in column 4.
    grid->addWidget(button, row, 2 + box);
    QObject::connect(button, &QPushButton::clicked, form, [form, range, box, &ctx, &ws, customers] {
      if (!customers) return;
      kv::Cursor* selected = ws.selected();
      const std::string no = customers::openCustomerQuery(ctx, ws, *customers, customers::QueryWindow::kOutpcsfmt,
                                                          {}, form);
      // Restored before the result is looked at, so leaving the query without a number also gives
      // back the selected table. A blank number then changes neither box nor focus.
      if (selected) (void)ws.select(selected->alias());
      if (kv::text::trim(no).empty()) return;
      fw::bgetkey* target = box == 1 ? range->xbeginno() : range->xendno();
      target->setValue(no);
      target->setFocus(Qt::OtherFocusReason);
    });
  }
}

void addAddressComposerButton(QWidget* form, QGridLayout* grid, int row, int col, fw::getkey* box,
                              kv::shell::RuntimeContext& ctx, kv::Workspace& ws) {
  auto* button = new fw::scmdbtn(form, QStringLiteral("Scmdbtn1"));
  button->setText(QStringLiteral("..."));
  button->setToolTip(QStringLiteral("按此鈕將出現地址輸入法"));
  grid->addWidget(button, row, col);
  QObject::connect(button, &QPushButton::clicked, form, [form, box, &ctx, &ws] {
    kv::Cursor* selected = ws.selected();
    // Looked up at each click: the first click may open the table, and later ones find it under
    // its alias.
    kv::Cursor* addr = ws.cursor("addr");
    if (!addr) {
      kv::Status failed;
      addr = useReportTable(ws, "yq!addr", "addr", "", kv::Status::Ok(), failed);
      if (!addr) {
        ctx.msgbox("W" + failed.message());
        return;
      }
    }
    kv::Result<customers::AddressTree> tree = customers::AddressTree::load(*addr);
    // Selects the earlier table again before the load is judged, so the error return leaves the
    // selection as it was; the same is done once more after the composer.
    if (selected) (void)ws.select(selected->alias());
    if (!tree.ok()) {
      ctx.msgbox("W" + tree.status().message());
      return;
    }
    const std::string composed = customers::addressComposer(ctx, ws, tree.value(), form)();
    if (selected) (void)ws.select(selected->alias());
    // appendComposed works on Big5 bytes, so the typed text is converted for it and the result
    // converted back.
    const std::string typed = kv::big5::fromUtf8(box->text()->text().toStdString());
    box->text()->setText(QString::fromStdString(kv::big5::toUtf8(customers::appendComposed(typed, composed))));
    box->text()->setFocus(Qt::OtherFocusReason);
    box->text()->end(false);
  });
}

// The whole text must be a number: " 12 " gives 12, while "12a", an empty text or one too large
// for an int gives 0.
int typedNumber(const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok ? n : 0;
}

// The box's value may come as a decimal, an integer or text, depending on how it was filled; other
// kinds count as 0.
int rangeNumber(const fw::pchoice_x* range, int box) {
  const kv::Value v = range->value(box);
  if (v.kind() == kv::Value::Kind::kDecimal) return static_cast<int>(v.asDecimal().toInt64());
  if (v.kind() == kv::Value::Kind::kInt) return v.asInt();
  if (v.kind() == kv::Value::Kind::kText) return typedNumber(QString::fromStdString(v.asText()));
  return 0;
}

kv::Date rangeDate(kv::shell::RuntimeContext& ctx, const fw::pchoice_x* range, int box) {
  const kv::Value v = range->value(box);
  if (v.kind() == kv::Value::Kind::kDate) return v.asDate();
  if (v.kind() == kv::Value::Kind::kText) {
    const auto order = shell::dateOrderOf(shell::read(ctx, shell::mark::kDateOrder));
    // Text that does not read as a date in that order gives the empty date, just as a box without
    // a value does.
    return shell::readDateText(kv::text::trim(v.asText()), order).value_or(kv::Date());
  }
  return kv::Date();
}

}  // namespace kv::reports
