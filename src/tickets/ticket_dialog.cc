#include "tickets/ticket_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <algorithm>

#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "shell/msgbox.h"

namespace kv::tickets {

using framework::scmdbtn;

qzcrm2::qzcrm2(shell::RuntimeContext& ctx, kv::Workspace& boardWs, std::string openMode, std::string ticketNumber,
               bool mayConvert, QWidget* parent)
    : TicketForm(ctx, boardWs.environment(), parent),
      openMode_(std::move(openMode)),
      ticketNumber_(std::move(ticketNumber)),
      mayConvert_(mayConvert) {
  setModal(true);
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  setWorkspace(&boardWs);
}

qzcrm2::~qzcrm2() {
  logic_.reset();
  // The board's own cursors stay; the ticket form's base must not close them.
  if (kv::Workspace* ws = workspace()) {
    for (const std::string& alias : ws->aliases())
      if (std::find(before_.begin(), before_.end(), alias) == before_.end()) (void)ws->close(alias);
  }
  setWorkspace(nullptr);
}

void qzcrm2::initFormSet(const std::vector<std::string>&) { state().puserright = std::string(10, ' '); }

void qzcrm2::createControls() {
  before_ = workspace()->aliases();
  TicketForm::createControls();
  if (!openingFailure().ok()) return;  // create() tells it; the dialog does not open
  for (const char* name : {"Cmdmenu1", "Fpointer1", "Fhelp1", "Scmdbtn3", "Scmdbtn5", "Scmdbtn6", "Scmdbtn7",
                           "Scmdbtn8", "Scmdbtn9"})
    if (auto* w = findChild<QWidget*>(QString::fromLatin1(name))) w->hide();
  // The lines that held the help bar with the jump buttons and the
  // navigator with the command bar are left empty: they go too.
  for (const char* name : {"Fhelp1", "Cmdmenu1"})
    if (auto* w = findChild<QWidget*>(QString::fromLatin1(name)); w && w->parentWidget() != this)
      w->parentWidget()->hide();
  if (auto* convert = findChild<scmdbtn*>(QStringLiteral("Scmdbtn14"))) convert->setEnabled(mayConvert_);
  auto* buttons = new QWidget(this);
  auto* row = new QHBoxLayout(buttons);
  // Alt+S saves as on the ticket form; Alt+C cancels.
  auto* cancel = new scmdbtn(buttons, QStringLiteral("Scmdbtn16"));
  cancel->setCaption(QString::fromUtf8("取消"), QLatin1Char('C'));
  auto* save = new scmdbtn(buttons, QStringLiteral("Scmdbtn17"));
  save->setCaption(QString::fromUtf8("存檔"), QLatin1Char('S'));
  row->addStretch(1);
  row->addWidget(cancel);
  row->addWidget(save);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(buttons, grid->rowCount(), 0, 1, 4);
  controller()->options().costOnlyWhenZero = true;
  logic_ = std::make_unique<TicketDialogLogic>(ctx(), *controller(), state(), mayConvert_);
  connect(cancel, &QPushButton::clicked, this, [this] { finish(logic_->cancel()); });
  connect(save, &QPushButton::clicked, this, [this] { finish(logic_->save()); });
  // A new ticket as the ticket form's "新增" starts it (its number box and
  // focus included); a stored one through the logic's opening.
  if (openMode_ == "NEW") {
    bar()->press(framework::BarButton::kNew);
  } else {
    Status st = logic_->open(openMode_, ticketNumber_);
    if (!st.ok()) ctx().msgbox("W" + st.message());
  }
  // What the opening filled in is not a change of the user's.
  logic_->markUnchanged();
}

void qzcrm2::reject() {
  if (closing_ || !logic_) return;
  // Escape: 取消, after asking when something was entered.
  if (logic_->changedSinceOpening() && ctx().msgbox(kAskDiscard) != shell::kYes) return;
  finish(logic_->cancel());
}

void qzcrm2::pressConvert() { finish(logic_->convert()); }

void qzcrm2::finish(bool closes) {
  refreshForm();
  if (!closes) return;
  closing_ = true;
  accept();
}

void qzcrm2::closeEvent(QCloseEvent* e) {
  if (!closing_) e->ignore();
}

void runTicketDialog(shell::RuntimeContext& ctx, kv::Workspace& boardWs, const std::string& openMode,
                     const std::string& ticketNumber, bool mayConvert, QWidget* parent) {
  qzcrm2 dialog(ctx, boardWs, openMode, ticketNumber, mayConvert, parent);
  if (dialog.create()) dialog.exec();
}

}  // namespace kv::tickets
