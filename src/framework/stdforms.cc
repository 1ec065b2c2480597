#include "framework/stdforms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/workspace.h"
#include "framework/controls.h"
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
    if (!st.ok() && failed && failed->ok()) *failed = st;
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

void stdforms::create(const std::vector<std::string>& args) {
  createControls();
  initForm1();
  initFormSet(args);
  refreshForm();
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
  ScriptOutcome out = runScriptFile(this, path, scriptTimeoutMs);
  if (!out.ok) ctx_.msgbox("W調整程式" + path + "有誤,請修正");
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

QAbstractButton* stdforms::ownCloseButton() const {
  if (QWidget* bar = findChild<QWidget*>(QStringLiteral("Cmdmenu1")))
    if (auto* b = bar->findChild<QAbstractButton*>(QStringLiteral("closebtn"))) return b;
  for (const char* name : {"Prtseter1", "Prtseter2"})
    if (QWidget* bar = findChild<QWidget*>(QString::fromLatin1(name)))
      if (auto* b = bar->findChild<QAbstractButton*>(QStringLiteral("exitbtn"))) return b;
  // A query or pick window closes by its quit picture button (okQuitButtons).
  return findChild<QAbstractButton*>(QStringLiteral("Quitbtn"));
}

void stdforms::closeEvent(QCloseEvent* e) {
  if (released_) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
  QAbstractButton* b = ownCloseButton();
  if (b && b->isEnabled() && b->isVisible()) b->click();
}

void stdforms::reject() {
  if (released_) {
    QDialog::reject();
    return;
  }
  QAbstractButton* b = ownCloseButton();
  if (b && b->isEnabled() && b->isVisible()) b->click();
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
