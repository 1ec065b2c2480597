#include "tickets/registry_form.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "shell/format_helpers.h"
#include "shell/form_registry.h"
#include "tickets/ticket_dialog.h"
#include "tickets/tickets.h"

namespace kv::tickets {

using namespace kv::framework;

namespace {

QString q(const std::string& stored) { return QString::fromStdString(big5::toUtf8(text::rtrim(stored))); }

QTableWidgetItem* cell(const QString& s) {
  auto* item = new QTableWidgetItem(s);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

QTableWidgetItem* tick(bool on) {
  auto* item = cell(QString());
  item->setData(Qt::CheckStateRole, on ? Qt::Checked : Qt::Unchecked);
  return item;
}

}  // namespace

RegistryForm::RegistryForm(shell::RuntimeContext& ctx, kv::Environment* env, TicketPrint print, QWidget* parent)
    : stdforms(ctx, QStringLiteral("registry"), parent), env_(env), print_(std::move(print)) {
  setWindowTitle(QString::fromUtf8(kBoardCaption));
  setModal(false);
  // The desk's main screen: a window of its own that can be resized and
  // maximised (still without a close box: it is left through "結束").
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
}

RegistryForm::~RegistryForm() {
  if (timer_) timer_->stop();
  board_.reset();
  if (workspace()) workspace()->closeAll();
}

void RegistryForm::createControls() {
  env_ = &useRunEnvironment(env_, {"QZ", "YQ"});
  kv::Workspace& ws = usePrivateWorkspace(env_);
  refuseOpening(openBoardCursors(ws));
  // The board's boxes and grid take input for its whole life.
  state().pcondflag = kEditing;

  auto* layout = new QGridLayout(this);
  dateBox_ = new getkey(this, QStringLiteral("Getkey1"));
  dateBox_->setCaption(QString::fromUtf8("日　　期"));
  const shell::DateOrder order = shell::dateOrderOf(ctx().getmark(31, 1));
  dateBox_->text()->setText(QString::fromStdString(shell::dateText(ctx()._xToday, order)));
  layout->addWidget(dateBox_, 0, 0);
  auto button = [this, layout](const char* name, const char* caption, int col) {
    auto* b = new scmdbtn(this, QString::fromLatin1(name));
    b->setCaption(QString::fromUtf8(caption));
    layout->addWidget(b, 0, col);
    return b;
  };
  auto* add = button("Scmdbtn2", "新    增", 1);
  auto* refresh = button("Scmdbtn5", "更新資料", 2);
  auto* print = button("Scmdbtn3", "列印客服記錄單", 3);
  auto* leave = button("Scmdbtn1", "結束", 4);

  grid_ = new QTableWidget(0, 11, this);
  grid_->setObjectName(QStringLiteral("Xbrowse1"));
  QStringList headers;
  for (const char* h : {"結案", "處理狀況", "CALL OUT", "服務單號", "處理人員", "客戶代號", "客戶名稱", "電話",
                        "產品摘要", "問題說明", "解決方式"})
    headers << QString::fromUtf8(h);
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // All eleven columns in view: the marks and codes as wide as their
  // contents need, the names and the three texts sharing what is left.
  QHeaderView* header = grid_->horizontalHeader();
  header->setMinimumSectionSize(24);
  for (int c : {0, 1, 2, 3, 4, 5, 7}) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  for (int c : {6, 8, 9, 10}) header->setSectionResizeMode(c, QHeaderView::Stretch);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(grid_, 1, 0, 1, 5);
  layout->setRowStretch(1, 1);
  // Enter on a line opens that line's ticket, as a click in its "結案" box
  // does (instead of reaching the window's default button, "新    增").
  grid_->installEventFilter(this);

  RegistryBoard::Hooks hooks;
  hooks.timer = [this](bool on) {
    if (on) timer_->start();
    else timer_->stop();
  };
  hooks.dialog = [this, &ws](const std::string& openMode, const std::string& ticketNumber, bool mayConvert) {
    runTicketDialog(ctx(), ws, openMode, ticketNumber, mayConvert, this);
  };
  hooks.print = [this, &ws](const std::string& ticketNumber) {
    if (print_) print_(ctx(), ws, ticketNumber, this);
  };
  board_ = std::make_unique<RegistryBoard>(ctx(), ws, state(), std::move(hooks));

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(60000);
  connect(timer_, &QTimer::timeout, this, [this] { pressRefresh(); });

  // What the date box holds is the date of every refresh from now on (a
  // text that reads as no date leaves the last one).
  connect(dateBox_->text(), &QLineEdit::textChanged, this, [this](const QString& typed) {
    const auto d = shell::readDateText(typed.toStdString(), shell::dateOrderOf(ctx().getmark(31, 1)));
    if (d && !d->isEmpty()) board_->setDateBox(*d);
  });
  connect(refresh, &QPushButton::clicked, this, [this] { pressRefresh(); });
  connect(add, &QPushButton::clicked, this, [this] {
    board_->newCall();
    showRows();
  });
  connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int col) {
    if (col != 0) return;
    board_->openTicket(row);
    showRows();
  });
  connect(print, &QPushButton::clicked, this, [this] { board_->printTicket(grid_->currentRow()); });
  setCloseButton(leave);
  connect(leave, &QPushButton::clicked, this, [this] {
    board_->leave();
    timer_->stop();
    release();
  });

  (void)board_->refresh();
  showRows();
  timer_->start();
  // A size for a day's list, within the screen (and never above 1280x800).
  QSize size(1200, 640);
  if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
  resize(size.boundedTo(QSize(1280, 800)));
}

bool RegistryForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
      const int row = grid_->currentRow();
      if (row >= 0) {
        board_->openTicket(row);
        showRows();
      }
      return true;
    }
  }
  return stdforms::eventFilter(watched, event);
}

void RegistryForm::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  // With rights in force the buttons follow the rights of the board's menu position.
  if (auto* add = findChild<scmdbtn*>(QStringLiteral("Scmdbtn2"))) add->setEnabled(board_->mayAdd());
  if (auto* print = findChild<scmdbtn*>(QStringLiteral("Scmdbtn3"))) print->setEnabled(board_->mayPrint());
}

void RegistryForm::pressRefresh() {
  (void)board_->refresh();
  showRows();
}

void RegistryForm::showRows() {
  const std::vector<BoardRow>& rows = board_->rows();
  // The ticket the selection stood on, to stand on it again.
  QString selected;
  int column = 3;
  if (const int r = grid_->currentRow(); r >= 0 && grid_->item(r, 3)) {
    selected = grid_->item(r, 3)->text();
    column = std::max(grid_->currentColumn(), 0);
  }
  grid_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const BoardRow& b = rows[static_cast<size_t>(r)];
    grid_->setItem(r, 0, tick(b.closed));
    grid_->setItem(r, 1, cell(q(b.wkname)));
    grid_->setItem(r, 2, tick(b.callOut));
    const std::string* texts[] = {&b.tradeno, &b.salesname, &b.ctmno, &b.ctmname, &b.tel1,
                                  &b.pdumemo, &b.askmemo,   &b.ansmemo};
    for (int c = 0; c < 8; ++c) grid_->setItem(r, c + 3, cell(q(*texts[c])));
  }
  // After a refresh the selection stays on its ticket while it is listed;
  // otherwise the first line is the current one.
  if (rows.empty()) return;
  int at = 0;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    if (!selected.isEmpty() && grid_->item(r, 3)->text() == selected) at = r;
  grid_->setCurrentCell(at, selected.isEmpty() ? 3 : column);
}

void registerRegistryBoard(shell::FormRegistry& forms, kv::Environment* env, TicketPrint print) {
  // Without a print of its own the board prints through the registry's pqzcrm.
  if (!print)
    print = [&forms](shell::RuntimeContext& ctx, kv::Workspace&, const std::string& ticketNumber, QWidget*) {
      openTicketPrint(forms, ctx, ticketNumber);
    };
  forms.add("registry", [env, print](shell::RuntimeContext& ctx, const std::vector<std::string>& args, QWidget* parent) {
    auto* f = new RegistryForm(ctx, env, print, parent);
    if (!f->create(args)) {
      delete f;
      return static_cast<QWidget*>(nullptr);
    }
    return static_cast<QWidget*>(f);
  });
}

}  // namespace kv::tickets
