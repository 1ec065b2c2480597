/*
 * Offers a calculator, a help text and a calendar from a row of buttons with pictures. A button's
 * clicked signal and a left click on its picture lead to the same run method. Messages go through
 * the context of the surrounding form, so without a form a failure is silent. The callables
 * starter, showTopic and runModal can stand in for the program start and the two windows.
 */
#include "framework/fhelp.h"

#include <QCalendarWidget>
#include <QDate>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/stdforms.h"
#include "shell/table_access.h"

namespace kv::framework {

// The order is the preference: with both kcalc and xcalc installed, findCalculator returns kcalc.
const QStringList& calculatorPrograms() {
  static const QStringList k = {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                QStringLiteral("galculator"), QStringLiteral("mate-calc"), QStringLiteral("xcalc")};
  return k;
}

std::optional<QString> findCalculator(const QStringList& paths) {
  for (const QString& name : calculatorPrograms()) {
    // An empty `paths` makes Qt search the directories of the PATH environment variable.
    const QString p = QStandardPaths::findExecutable(name, paths);
    if (!p.isEmpty()) return p;
  }
  return std::nullopt;
}

// Tells three outcomes apart: an error status when the table, a deletion mark or a topic cannot be
// read, an empty optional when no record matches, and otherwise the first match in record order.
// Deleted records are skipped.
kv::Result<std::optional<HelpTopic>> readHelpTopic(const std::string& tablePath, const std::string& topic) {
  auto t = kv::Table::open(tablePath, kv::Table::Mode::kShared);
  if (!t.ok()) return t.status();
  // Both sides are trimmed and capitalised, so " Sale " finds a record stored as "SALE".
  const std::string want = kv::text::upper(kv::text::trim(topic));
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    auto deleted = t.value()->isDeleted(r);
    if (!deleted.ok()) return deleted.status();
    if (deleted.value()) continue;
    auto k = t.value()->get(r, "topic");
    if (!k.ok()) return k.status();
    if (k->kind() != kv::Value::Kind::kText || kv::text::upper(kv::text::trim(k->asText())) != want) continue;
    HelpTopic h;
    auto title = t.value()->get(r, "title");
    auto details = t.value()->get(r, "details");
    // A title or details that cannot be read, or is not text, stays empty and does not fail the
    // search.
    if (title.ok() && title->kind() == kv::Value::Kind::kText) h.title = kv::text::rtrim(title->asText());
    if (details.ok() && details->kind() == kv::Value::Kind::kText) h.details = details->asText();
    return std::optional<HelpTopic>(h);
  }
  return std::optional<HelpTopic>();
}

// The caller runs the dialog and deletes it, as runCalendar does; with a null parent it is neither
// centred nor owned by anything else.
QDialog* makeCalendarWindow(QWidget* parent, const QColor& background) {
  auto* d = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  d->setObjectName(QStringLiteral("Calendar"));
  d->setWindowTitle(QString::fromUtf8("萬年曆"));
  d->setModal(true);
  auto* cal = new QCalendarWidget(d);
  cal->setObjectName(QStringLiteral("Olecontrol1"));
  cal->setFixedSize(300, 192);
  cal->setSelectedDate(QDate::currentDate());
  QPalette pal = cal->palette();
  pal.setColor(QPalette::Window, background);
  cal->setPalette(pal);
  // Without the automatic fill a child widget would not paint the Window colour set in its
  // palette.
  cal->setAutoFillBackground(true);
  auto* lay = new QVBoxLayout(d);
  lay->setContentsMargins(0, 0, 0, 0);
  // Together with the zero margins and the calendar's fixed size this ties the window to the
  // calendar, so it cannot be resized by dragging.
  lay->setSizeConstraint(QLayout::SetFixedSize);
  lay->addWidget(cal);
  d->setAutoFillBackground(true);
  d->setPalette(pal);
  if (parent) {
    // The size is settled before it is halved for centring. With the parent's centre at (500, 400)
    // and a dialog of 300 by 192, the corner goes to (350, 304).
    d->adjustSize();
    d->move(parent->window()->geometry().center() - QPoint(d->width() / 2, d->height() / 2));
  }
  return d;
}

namespace {

// Draws the picture in code, so no image file is needed. Any kind other than 1 and 2 gives the
// help book.
QPixmap picture(int kind) {
  QPixmap pm(22, 22);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::black);
  if (kind == 1) {  // a calculator
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(4, 1, 14, 20);
    p.setBrush(QColor(160, 220, 160));
    p.drawRect(6, 3, 10, 4);
    // Nine keys stand 4 pixels apart; the last, at r = 2 and c = 2, starts at (14, 17), still
    // inside the body drawn from (4, 1) with size 14 by 20.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) p.drawRect(6 + c * 4, 9 + r * 4, 2, 2);
  } else if (kind == 2) {  // a calendar
    p.setBrush(Qt::white);
    p.drawRect(2, 3, 18, 17);
    p.setBrush(QColor(200, 0, 0));
    p.drawRect(2, 3, 18, 4);
    p.drawText(QRect(2, 8, 18, 12), Qt::AlignCenter, QStringLiteral("31"));
  } else {  // a help book
    p.setBrush(QColor(0, 70, 160));
    p.drawRect(4, 2, 14, 18);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 2, 14, 18), Qt::AlignCenter, QStringLiteral("?"));
  }
  return pm;
}

}  // namespace

fhelp::fhelp(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  auto make = [this](const char* n, const char* caption, char key, const char* tip) {
    auto* b = new scmdbtn(this, QString::fromLatin1(n));
    b->setCaption(QString::fromUtf8(caption), QLatin1Char(key));
    b->setToolTip(QString::fromUtf8(tip));
    return b;
  };
  cacul_ = make("cacul", "計算", 'X', "計算機");
  kvhelp_ = make("kvhelp", "說明", 'Z', "操作說明");
  cale_ = make("cale", "日曆", 'Y', "萬年曆");
  auto pic = [this](const char* n, int kind) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(n));
    l->setPixmap(picture(kind));
    // A QLabel has no clicked signal, so its mouse events are caught in eventFilter.
    l->installEventFilter(this);
    return l;
  };
  image1_ = pic("Image1", 1);
  image2_ = pic("Image2", 2);
  image3_ = pic("Image3", 3);
  connect(cacul_, &QPushButton::clicked, this, &fhelp::runCalculator);
  connect(kvhelp_, &QPushButton::clicked, this, &fhelp::runHelp);
  connect(cale_, &QPushButton::clicked, this, &fhelp::runCalendar);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(image1_);
  row->addWidget(cacul_);
  // The pictures are not placed in the order of their names: Image3 belongs to the help button and
  // Image2 to the calendar button.
  row->addWidget(image3_);
  row->addWidget(kvhelp_);
  row->addWidget(image2_);
  row->addWidget(cale_);
  // A detached program keeps running after this one ends. The returned bool tells runCalculator
  // whether the start succeeded.
  starter = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
}

shell::RuntimeContext* fhelp::ctx() const {
  stdforms* f = formOf(this);
  return f ? &f->ctx() : nullptr;
}

void fhelp::runCalculator() {
  auto path = findCalculator(calculatorPaths);
  // No program found, an empty starter and a failed start all end in the same message.
  if (!path || !starter || !starter(*path, {})) {
    if (ctx()) ctx()->msgbox(kMsgNoCalculator);
  }
}

// A blank topic ends the call without a message. Each later step has its own message, so a lacking
// table, a read error and an unknown topic can be told apart.
void fhelp::runHelp() {
  if (kv::text::trim(ptopic).empty()) return;
  shell::RuntimeContext* c = ctx();
  if (!c) return;
  const std::string table = shell::tablePath(*c, "helpkv");
  if (table.empty()) {
    c->msgbox("S說明檔(helpkv)不存在");
    return;
  }
  auto topic = readHelpTopic(table, ptopic);
  if (!topic.ok()) {
    c->msgbox("W" + topic.status().message());
    return;
  }
  if (!topic.value()) {
    c->msgbox("S說明主題(" + kv::big5::toUtf8(kv::text::trim(ptopic)) + ")不在說明檔內");
    return;
  }
  if (showTopic) {
    showTopic(*topic.value());
    return;
  }
  // The dialog lives on the stack and exec blocks until it is closed; the text view and layout are
  // its children and go with it.
  QDialog d(window());
  d.setWindowTitle(QString::fromStdString(kv::big5::toUtf8(topic.value()->title)));
  auto* text = new QTextBrowser(&d);
  // Set as plain text, so that angle brackets in the details appear as written and are not taken
  // as markup.
  text->setPlainText(QString::fromStdString(kv::big5::toUtf8(topic.value()->details)));
  auto* lay = new QVBoxLayout(&d);
  lay->addWidget(text);
  d.resize(560, 420);
  d.exec();
}

void fhelp::runCalendar() {
  stdforms* f = formOf(this);
  QDialog* d = makeCalendarWindow(window(), f ? formColor(f->ctx()) : palette().color(QPalette::Window));
  if (runModal) runModal(d);
  else d->exec();
  // Deleted here whichever way it was run, so a runModal replacement must neither delete the
  // dialog nor keep the pointer.
  delete d;
  if (f) f->refreshForm();
}

bool fhelp::eventFilter(QObject* o, QEvent* e) {
  // Acts on the release of the left button. Returning true keeps a handled release from the label;
  // other events go to the base class.
  if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    if (o == image1_) runCalculator();
    else if (o == image2_) runCalendar();
    else if (o == image3_) runHelp();
    else return QWidget::eventFilter(o, e);
    return true;
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace kv::framework
