/*
 * Builds a row of five buttons and turns a click into a move by the navigator logic. The logic
 * works out the move and hands back a result; press() then carries that result out on the form as
 * a beep, a message, button states, a failure text and a refresh. The button states can also be
 * set from outside, by the command bar's codes or all at once.
 */
#include "framework/fpointer.h"

#include <QApplication>
#include <QHBoxLayout>

#include "framework/stdforms.h"

namespace kv::framework {

fpointer::fpointer(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  struct Info {
    NavButton b;
    const char* name;
    const char* caption;
    char key;
    const char* tip;
  };
  static const Info kInfo[] = {
      {NavButton::kTop, "topbtn", "首筆", 'I', "最前一筆"},  {NavButton::kBack, "backbtn", "上筆", 'J', "上筆"},
      {NavButton::kNext, "nextbtn", "下筆", 'K', "下筆"},   {NavButton::kEnd, "endbtn", "尾筆", 'L', "最後一筆"},
      {NavButton::kBrow, "browbtn", "瀏灠", 'M', "瀏灠"},
  };
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  for (const Info& i : kInfo) {
    auto* b = new scmdbtn(this, QString::fromLatin1(i.name));
    b->setCaption(QString::fromUtf8(i.caption), QLatin1Char(i.key));
    b->setToolTip(QString::fromUtf8(i.tip));
    row->addWidget(b);
    // The slot comes from the NavButton value, not from the row's place in the table, so button()
    // still finds the right widget if the rows are reordered.
    buttons_[static_cast<size_t>(i.b)] = b;
    connect(b, &QPushButton::clicked, this, [this, nb = i.b] { press(nb); });
  }
  if (stdforms* f = formOf(parent); f && f->ctx().getmark(29, 1) == "!") button(NavButton::kBrow)->setVisible(false);
}

void fpointer::press(NavButton b) {
  stdforms* f = formOf(this);
  // Browsing does not go through the move logic, so it is handled before the form check and works
  // without a form.
  if (b == NavButton::kBrow) {
    if (browseAction) browseAction();
    return;
  }
  if (!f) return;
  logic_.setWorkspace(f->workspace());
  NavResult r;
  switch (b) {
    case NavButton::kTop: r = logic_.top(); break;
    case NavButton::kBack: r = logic_.back(); break;
    case NavButton::kNext: r = logic_.next(); break;
    default: r = logic_.end(); break;
  }
  if (r.beep) QApplication::beep();
  if (!r.message.empty()) f->ctx().msgbox(r.message);
  // Zero means the move chose no mode, for instance when the table has no rows; the buttons then
  // stay as they are.
  if (r.onoff) onoffbtn(r.onoff);
  if (!r.status.ok()) f->ctx().msgbox("W" + r.status.message());
  if (r.moved) f->refreshForm();
}

void fpointer::onoffbtn(int mode) {
  // Mode 3 leaves both flags false, which turns all four moving buttons on.
  const bool atFirst = mode == 1, atLast = mode == 2;
  button(NavButton::kTop)->setEnabled(!atFirst);
  button(NavButton::kBack)->setEnabled(!atFirst);
  button(NavButton::kNext)->setEnabled(!atLast);
  button(NavButton::kEnd)->setEnabled(!atLast);
}

void fpointer::onoffpor(const std::vector<std::string>& codes) {
  NavEnables e;
  for (size_t i = 0; i < e.size(); ++i) e[i] = buttons_[i]->isEnabled();
  e = applyOnoffpor(e, codes);
  for (size_t i = 0; i < e.size(); ++i) buttons_[i]->setEnabled(e[i]);
}

void fpointer::setAllEnabled(bool on) {
  for (scmdbtn* b : buttons_) b->setEnabled(on);
}

}  // namespace kv::framework
