/*
 * Asks for a group code in a modal window and moves the caller's cursor to that group. dtgSearch
 * supplies the variable, lets the window fill it through `ask`, and passes the result to
 * positionOnGroup. The window ends through ok or quit, both of which set the variable before they
 * release the window.
 */
#include "admin/dtgsfmt.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/text.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"

namespace kv::admin {

std::string dtgsfmtAnswer(std::string_view box) { return kv::text::pad(box, kDtgQueryWidth); }

std::string dtgsfmtQuit() { return std::string(kDtgQueryWidth, ' '); }

kv::Result<bool> positionOnGroup(kv::Cursor& dtg, std::string_view cDtgno) {
  const std::string wanted = kv::text::rtrim(cDtgno);
  if (!wanted.empty()) {
    // Walks the rows from the top in the cursor's order and stops on the first match, leaving the
    // cursor there. Whole values are compared, so "G1" padded with blanks finds "G1" and passes
    // over "G10".
    KV_RETURN_IF_ERROR(dtg.goTop());
    while (!dtg.eof()) {
      kv::Result<kv::Value> v = dtg.get("dtgno");
      if (!v.ok()) return v.status();
      if (v.value().kind() == kv::Value::Kind::kText && kv::text::rtrim(v.value().asText()) == wanted) return true;
      KV_RETURN_IF_ERROR(dtg.skip(1));
    }
  }
  // After a scan without a match the cursor stands past the last row; this brings it back to a
  // real one.
  KV_RETURN_IF_ERROR(dtg.goTop());
  return false;
}

kv::Result<bool> dtgSearch(kv::Workspace& ws, const std::function<void(std::string& cDtgno)>& ask) {
  kv::Cursor* dtg = ws.cursor("dtg");
  if (!dtg) return kv::Status(kv::Code::kInvalid, "資料群組資料表 dtg 沒有開啟");
  // Remembered before the window runs, as that works in the same workspace and may select another
  // cursor.
  kv::Cursor* before = ws.selected();
  // Starting with the quit answer makes a window closed without either button count as a quit.
  std::string cDtgno = dtgsfmtQuit();
  if (ask) ask(cDtgno);
  kv::Result<bool> found = positionOnGroup(*dtg, cDtgno);
  // Done before the result is returned, so the selection is restored after a failed positioning
  // too.
  if (before) (void)ws.select(before->alias());
  return found;
}

dtgsfmt::dtgsfmt(kv::shell::RuntimeContext& ctx, kv::Workspace& callerWs, std::string& cDtgno, QWidget* parent)
    : stdforms(ctx, QStringLiteral("dtgsfmt"), parent), callerWs_(callerWs), cDtgno_(cDtgno) {
  setWindowTitle(QString::fromUtf8(kDtgsfmtCaption));
  setModal(true);
}

void dtgsfmt::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = kv::framework::kEditing;  // the box takes input
}

void dtgsfmt::createControls() {
  setWorkspace(&callerWs_);
  box_ = new kv::framework::fgetkey(this, QStringLiteral("Fgetkey1"));
  box_->setCaption(QStringLiteral("資料群組代號"));
  box_->props().pshowform = "seekdtg";
  box_->props().pshowselect = "dtg";
  box_->props().pshoworder = "dtgn";
  box_->props().pshowkey = "dtgno";
  box_->text()->setMaxLength(kDtgQueryTyped);
  auto* okBtn = new QPushButton(QStringLiteral("確定"), this);
  okBtn->setObjectName(QStringLiteral("Okbtn"));
  auto* quitBtn = new QPushButton(QStringLiteral("放棄"), this);
  quitBtn->setObjectName(QStringLiteral("Quitbtn"));
  connect(okBtn, &QPushButton::clicked, this, [this] { ok(); });
  connect(quitBtn, &QPushButton::clicked, this, [this] { quit(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(okBtn);
  buttons->addWidget(quitBtn);
  auto* top = new QVBoxLayout(this);
  top->addWidget(box_);
  top->addLayout(buttons);
  pgetkey = QStringLiteral("Fgetkey1");
}

void dtgsfmt::showEvent(QShowEvent* e) {
  stdforms::showEvent(e);
  // The zero timer sets the focus once control is back in the event loop, after the show event has
  // been handled.
  QTimer::singleShot(0, this, [this] { box_->text()->setFocus(Qt::OtherFocusReason); });
}

void dtgsfmt::ok() {
  // A refused value keeps the window open and the caller's variable unchanged.
  if (!box_->text()->checkOnLeave()) return;
  // cDtgno_ refers to the caller's string, which must therefore outlive the window.
  cDtgno_ = dtgsfmtAnswer(box_->text()->value());
  release();
}

void dtgsfmt::quit() {
  cDtgno_ = dtgsfmtQuit();
  release();
}

}  // namespace kv::admin
