/*
 * Runs a modal window over one table of the caller's workspace and hands the user's choice back
 * through a string the caller owns. The constructor stores the alias, the columns and a reference
 * to that string; createControls then selects the table and fills the grid from the first two.
 * Confirming leaves the string as it was, while quitting writes to it before the window is
 * released, so the string must outlive the window.
 */
#include "reports/confirm_grid.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/workspace.h"
#include "framework/controls.h"

namespace kv::reports {

namespace fw = kv::framework;

ConfirmGrid::ConfirmGrid(kv::shell::RuntimeContext& ctx, const QString& formSet,
                         const QString& caption, kv::Workspace& ws, std::string alias,
                         std::vector<fw::GridColumn> columns, std::string& confirmation,
                         QWidget* parent)
    : stdforms(ctx, formSet, parent),
      alias_(std::move(alias)),
      columns_(std::move(columns)),
      confirmation_(confirmation) {
  setWorkspace(&ws);
  setWindowTitle(caption);
  setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowMinimizeButtonHint &
                  ~Qt::WindowMaximizeButtonHint) |
                 Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
}

void ConfirmGrid::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = 3;  // the grid takes input
}

void ConfirmGrid::createControls() {
  if (workspace()) (void)workspace()->select(alias_);
  grid_ = new fw::xbrowse(this, QStringLiteral("Xbrowse1"));
  grid_->pbrowselect = alias_;
  grid_->pbrowmark = std::string(columns_.size(), '1');
  grid_->setSource(alias_, columns_);

  confirm_ = fw::pictureButton(this, QStringLiteral("Scmdbtn1"), QStyle::SP_DialogApplyButton, QStringLiteral("確定列印"));
  quit_ = fw::pictureButton(this, QStringLiteral("Scmdbtn2"), QStyle::SP_DialogCancelButton, QStringLiteral("放棄離開"));
  connect(confirm_, &QPushButton::clicked, this, &ConfirmGrid::confirm);
  connect(quit_, &QPushButton::clicked, this, &ConfirmGrid::quit);

  buttons_ = new QHBoxLayout;
  buttons_->addStretch(1);
  buttons_->addWidget(confirm_);
  buttons_->addWidget(quit_);
  auto* top = new QVBoxLayout(this);
  top->addWidget(grid_, 1);
  top->addLayout(buttons_);
  resize(720, 420);
}

// Returns with the window still open when the edited entry is not accepted.
void ConfirmGrid::confirm() {
  // A cell still being edited goes into the buffer first.
  if (!fw::focusedEntryAccepts(this)) return;
  release();
}

void ConfirmGrid::quit() {
  confirmation_ = "2";
  release();
}

// Escape reaches a Qt dialog as reject(); sending it through quit() makes it leave "2" for the
// caller too.
void ConfirmGrid::reject() { quit(); }

void ConfirmGrid::changeEvent(QEvent* e) {
  stdforms::changeEvent(e);
  // The activation's focus does not enter the grid: once the window is
  // active the focus is given anew, so that the grid takes input from the
  // start.
  if (entered_ || e->type() != QEvent::ActivationChange || !isActiveWindow() || !grid_ || !grid_->grid()) return;
  // Set before the timer is queued, so that a later activation cannot start this a second time.
  entered_ = true;
  QTimer::singleShot(0, this, [this] {
    // setFocus() on a widget that already has the focus brings no new focus-in event, so the focus
    // goes to the confirm button first and then returns.
    if (grid_->grid()->hasFocus() && confirm_) confirm_->setFocus(Qt::OtherFocusReason);
    grid_->grid()->setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace kv::reports
