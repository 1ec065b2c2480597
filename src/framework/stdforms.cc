#include "framework/stdforms.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/rights.h"
#include "shell/settings_positions.h"
#include "framework/script_runner.h"
#include "framework/xbrowse.h"
#include "shell/environment.h"
#include "shell/numbering.h"
#include "shell/table_access.h"

namespace kv::framework {

namespace {
// One try of a lock wait without limit when the run sets none: the retry
// message then shows every so often while the wait goes on.
constexpr int64_t kRetryMessageTryMs = 5000;
}  // namespace

stdforms* formOf(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (auto* f = qobject_cast<stdforms*>(const_cast<QWidget*>(p))) return f;
  return nullptr;
}

QColor formColor(const shell::RuntimeContext& ctx) {
  const int64_t n = ctx._xFormrgb != 0 ? ctx._xFormrgb : shell::kDefaultFormrgb;
  return QColor(static_cast<int>(n & 0xff), static_cast<int>((n >> 8) & 0xff), static_cast<int>((n >> 16) & 0xff));
}

stdforms::stdforms(shell::RuntimeContext& ctx, const QString& formSetName, QWidget* parent)
    : QDialog(parent), ctx_(ctx), formSetName_(formSetName) {
  setObjectName(QStringLiteral("Form1"));
  // No close box: the window closes through its own buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setAttribute(Qt::WA_AlwaysShowToolTips, true);
}

stdforms::~stdforms() {
  if (ownWorkspace_) ownWorkspace_->closeAll();
}

kv::Environment& stdforms::useRunEnvironment(kv::Environment* given,
                                             std::initializer_list<std::string_view> databases, kv::Status* failed) {
  if (!given) {
    if (!ownEnv_) ownEnv_ = std::make_unique<kv::Environment>();
    given = ownEnv_.get();
  }
  for (std::string_view name : databases) {
    kv::Status st = shell::openRunDatabase(ctx_, *given, name);
    if (st.ok()) continue;
    // A caller that takes the failure deals with it (a report form tells it
    // when it is run); otherwise the form does not open.
    if (failed) {
      if (failed->ok()) *failed = st;
    } else {
      refuseOpening(st);
    }
  }
  return *given;
}

kv::Workspace& stdforms::usePrivateWorkspace(kv::Environment* env) {
  ownWorkspace_ = std::make_unique<kv::Workspace>(env);
  workspace_ = ownWorkspace_.get();
  // Init with 2: the run's environment inside the window's own workspace
  // (the engine always hides deleted rows and opens shared; the lock wait is
  // the part a workspace keeps).
  const shell::EnvironmentRules rules = shell::Init(ctx_, shell::kInitWorkspace);
  if (rules.lockRetryMs < 0) {
    // Without limit, with the retry message between tries (a save waiting
    // for another workstation says so instead of freezing the window).
    kv::LockWait wait = shell::counterLockWait(ctx_);
    if (wait.timeoutMs < 0) wait.timeoutMs = kRetryMessageTryMs;
    ownWorkspace_->setLockWait(std::move(wait));
  } else if (rules.lockRetryMs > 0)
    ownWorkspace_->setLockWait(kv::LockWait::forMs(rules.lockRetryMs));
  return *ownWorkspace_;
}

std::string stdforms::scriptName() const {
  if (!state_.pscrprg.empty()) return state_.pscrprg;
  return "Scr_" + formSetName_.toStdString();
}

bool stdforms::create(const std::vector<std::string>& args) {
  createControls();
  if (!openFailure_.ok()) {
    // An empty form whose buttons do nothing would be all the user got.
    openingRefused_ = true;
    released_ = true;
    ctx_.msgbox(refusedOpeningMessage(openFailure_));
    return false;
  }
  initForm1();
  initFormSet(args);
  refreshForm();
  return true;
}

void stdforms::refuseOpening(const kv::Status& why) {
  if (openFailure_.ok() && !why.ok()) openFailure_ = why;
}

std::string stdforms::refusedOpeningMessage(const kv::Status& why) {
  return "W" + why.message() + "\n資料檔無法開啟,此畫面不開啟。請先執行「系統維護」→「系統資料索引」的資料修復(按畫面上的圖片)後再開啟。";
}

int stdforms::exec() {
  if (openingRefused_) {
    if (testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

void stdforms::setVisible(bool visible) {
  if (visible && openingRefused_) {
    if (testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
    return;
  }
  QDialog::setVisible(visible);
}

void stdforms::applyBackColor() {
  if (state_.psetbackcolor == 0) return;
  QPalette p = palette();
  p.setColor(QPalette::Window, formColor(ctx_));
  setPalette(p);
  setAutoFillBackground(true);
}

void stdforms::runAdjustmentScript() {
  const std::string folder = scriptFolder.empty() ? ctx_.startFolder + "/prg" : scriptFolder;
  const std::string path = findScript(folder, scriptName());
  if (path.empty()) return;
  shell::ScriptOutcome out = runScriptFile(this, path, scriptTimeoutMs);
  if (!out.ok) ctx_.msgbox(adjustmentFailedMessage(ctx_.startFolder, path, out.error));
}

void stdforms::initForm1() {
  applyBackColor();
  runAdjustmentScript();
}

void stdforms::initFormSet(const std::vector<std::string>& args) { state_.puserright = rightsForOpening(ctx_, args); }

void stdforms::refreshForm() {
  for (auto* w : findChildren<QWidget*>()) {
    if (auto* c = dynamic_cast<BoundControl*>(w)) c->refreshControl();
    // A grid shows its cursor's rows as they are now (the detail lines of
    // the row the form stands on after a move, a delete or an undo).
    if (auto* g = qobject_cast<xbrowse*>(w)) g->refreshGrid();
  }
  // A row that cannot be read (a damaged memo) leaves its boxes blank: the
  // damage message, naming the file and the row, says why, once per row.
  kv::Cursor* c = workspace_ ? workspace_->selected() : nullptr;
  if (!c || c->eof() || c->bof() || c->fields().empty()) return;
  auto v = c->get(0);
  if (v.ok()) {
    shownRowFault_.clear();
  } else if (v.status().message() != shownRowFault_) {
    shownRowFault_ = v.status().message();
    ctx_.msgbox("W" + shownRowFault_);
  }
}

void stdforms::focusKeyBox() {
  if (pgetkey.isEmpty()) return;
  QWidget* box = findChild<QWidget*>(pgetkey);
  if (!box) return;
  if (auto* text = box->findChild<QLineEdit*>()) box = text;
  if (box->isEnabled() && box->isVisible() && box->focusPolicy() != Qt::NoFocus) box->setFocus(Qt::OtherFocusReason);
}

void stdforms::rightsActivation() {
  if (!shell::rightsInForce(ctx_)) return;
  for (const ActivationList& bar : rightsActivationList()) {
    QWidget* w = findChild<QWidget*>(QString::fromLatin1(bar.bar));
    if (!w) continue;
    for (const char* name : bar.buttons) {
      auto* b = w->findChild<gatedbtn*>(QString::fromLatin1(name));
      if (b && b->isEnabled() && b->isVisibleTo(this)) b->checkRights();
    }
  }
}

void stdforms::release() {
  released_ = true;
  done(QDialog::Accepted);
  close();
}

void stdforms::setCloseButton(QAbstractButton* b) { closeButton_ = b; }

QAbstractButton* stdforms::ownCloseButton() const {
  if (closeButton_) return closeButton_;
  if (QWidget* bar = findChild<QWidget*>(QStringLiteral("Cmdmenu1")))
    if (auto* b = bar->findChild<QAbstractButton*>(QStringLiteral("closebtn"))) return b;
  for (const char* name : {"Prtseter1", "Prtseter2"})
    if (QWidget* bar = findChild<QWidget*>(QString::fromLatin1(name)))
      if (auto* b = bar->findChild<QAbstractButton*>(QStringLiteral("exitbtn"))) return b;
  // A query or pick window closes by its quit picture button (okQuitButtons).
  if (auto* b = findChild<QAbstractButton*>(QStringLiteral("Quitbtn"))) return b;
  // A lookup window by the quit button of its grid container.
  for (const char* name : {"Showgrid1", "Showgrid2"})
    if (QWidget* grid = findChild<QWidget*>(QString::fromLatin1(name)))
      if (auto* b = grid->findChild<QAbstractButton*>(QStringLiteral("Command2"))) return b;
  return nullptr;
}

bool stdforms::pressOwnCloseButton() {
  QAbstractButton* b = ownCloseButton();
  if (!b || !b->isEnabled() || !b->isVisible()) return false;
  pressingClose_ = true;
  b->click();
  pressingClose_ = false;
  return true;
}

void stdforms::closeEvent(QCloseEvent* e) {
  if (released_ || pressingClose_) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
  (void)pressOwnCloseButton();
}

void stdforms::reject() {
  // The close button's own handler closing the window (a quit button that
  // calls reject()) closes it: pressing the button again would never end.
  if (released_ || pressingClose_) {
    QDialog::reject();
    return;
  }
  (void)pressOwnCloseButton();
}

void stdforms::keyPressEvent(QKeyEvent* e) {
  const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
                     !(e->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier));
  QWidget* box = focusWidget();
  // A grid's cell editor is the grid's (its delegate takes Enter).
  bool inGrid = false;
  for (QWidget* p = box; p && p != this && !inGrid; p = p->parentWidget())
    inGrid = qobject_cast<QAbstractItemView*>(p) != nullptr;
  const bool inBox = box && !inGrid && (qobject_cast<QLineEdit*>(box) || qobject_cast<QComboBox*>(box));
  if (enter && inBox && enterMovesOn(box)) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void stdforms::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) rightsActivation();
}

void stdforms::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kForm);
  e->accept();
}

}  // namespace kv::framework

