/*
 * Shows the knowledge cases that fit a ticket in a modal grid and hands the ticks back as a
 * KbAnswer. A click on the connected button calls knowledgeFill, which calls back into
 * openKnowledgePicker with the cases it found and fills the ticket after the window has closed.
 * The window itself writes no table; its state is the check boxes and quit_. Grid row i stands for
 * case i throughout, so the grid must not be sorted or filtered.
 */
#include "tickets/kb_picker.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

#include "engine/big5.h"
#include "engine/text.h"
#include "framework/dialog_parts.h"
#include "framework/form_state.h"
#include "framework/stdforms.h"

namespace kv::tickets {

namespace {

QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

// The first 100 bytes of a text without surrounding blanks (never half a
// character).
QString head(const std::string& stored) { return q(kv::text::trim(kv::text::cut(kv::text::trim(stored), 100))); }

}  // namespace

lookwkway2::lookwkway2(shell::RuntimeContext& ctx, kv::Workspace& ws, std::vector<KbCase> cases, QWidget* parent)
    : TicketPickWindow(ctx, ws, QStringLiteral("lookwkway2"), QStringLiteral("問題參考客服"), framework::kEditing,
                       parent),
      cases_(std::move(cases)) {
  setModal(true);
}

void lookwkway2::createControls() {
  auto* layout = new QGridLayout(this);
  grid_ = new QTableWidget(static_cast<int>(cases_.size()), 8, this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("選擇"), QStringLiteral("廠商類別"), QStringLiteral("大分類"),
                                    QStringLiteral("中分類"), QStringLiteral("細分類"), QStringLiteral("標題"),
                                    QStringLiteral("問題描述"), QStringLiteral("解決描述")});
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->horizontalHeader()->setStretchLastSection(true);
  for (int r = 0; r < static_cast<int>(cases_.size()); ++r) {
    const KbCase& c = cases_[static_cast<size_t>(r)];
    auto* box = new QTableWidgetItem;
    // The flags leave out ItemIsEditable, so the cell offers its check box and no text entry.
    box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    box->setCheckState(Qt::Unchecked);
    grid_->setItem(r, 0, box);
    const QString cells[] = {q(c.supkindno), q(c.bkindno),  q(c.mkindno),  q(c.skindno),
                             q(c.wkmain),    head(c.askmemo), head(c.wksos)};
    // `cells` has no entry for the tick column: column 1 takes cells[0] and column 7 takes
    // cells[6].
    for (int col = 1; col < 8; ++col) {
      auto* cell = new QTableWidgetItem(cells[col - 1]);
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      grid_->setItem(r, col, cell);
    }
  }
  if (!cases_.empty()) grid_->setCurrentCell(0, 0);
  layout->addWidget(grid_, 0, 0, 1, 3);
  layout->setColumnStretch(0, 1);
  framework::okQuitButtons(this, layout, 1, 1, [this] { pressOk(); }, [this] { pressQuit(); });
  resize(900, 360);
}

void lookwkway2::tick(int row, bool on) {
  // Before createControls has run, or for a row outside the grid, there is no item and the call
  // does nothing.
  if (QTableWidgetItem* box = grid_ ? grid_->item(row, 0) : nullptr) box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void lookwkway2::pressOk() {
  quit_ = false;
  accept();
}

void lookwkway2::pressQuit() {
  quit_ = true;
  reject();
}

void lookwkway2::keyPressEvent(QKeyEvent* e) {
  // QDialog's own Escape handling would reject with quit_ still false, and the ticks would then
  // count as an answer.
  if (e->key() == Qt::Key_Escape) {
    pressQuit();
    return;
  }
  TicketPickWindow::keyPressEvent(e);
}

KbAnswer lookwkway2::answer() const {
  KbAnswer a;
  a.quit = quit_;
  // Gives one entry per row, ticked or not, because the reader matches entries to cases by
  // position. Without a grid the list is empty.
  for (int r = 0; grid_ && r < grid_->rowCount(); ++r) {
    const QTableWidgetItem* box = grid_->item(r, 0);
    a.ticked.push_back(box && box->checkState() == Qt::Checked);
  }
  return a;
}

KbAnswer openKnowledgePicker(shell::RuntimeContext& ctx, kv::Workspace& ws, const std::vector<KbCase>& cases,
                             QWidget* parent) {
  lookwkway2 w(ctx, ws, cases, parent);
  w.create();
  w.exec();
  // The ticks live in the grid's items, so the answer is taken while the window still exists.
  return w.answer();
}

void connectKnowledgeButton(framework::stdforms& form, QAbstractButton* button, std::function<void()> refresh) {
  if (!button) return;
  button->setEnabled(true);
  // With `form` as the context object, Qt drops the connection when the form is destroyed, so the
  // captured reference is not used after that.
  QObject::connect(button, &QAbstractButton::clicked, &form, [&form, refresh = std::move(refresh)] {
    // The button stays enabled in the other states, so state and workspace are tested at each
    // press.
    if (!framework::takesInput(form.pcondflag()) || !form.workspace()) return;
    kv::Workspace& ws = *form.workspace();
    kv::Result<std::optional<KbFill>> done =
        knowledgeFill(form.ctx(), ws, form.pcondflag(), [&](const std::vector<KbCase>& cases) {
          return openKnowledgePicker(form.ctx(), ws, cases, &form);
        });
    if (!done.ok()) form.ctx().msgbox("W" + done.status().message());
    // Runs after a failure or a quit as well, because knowledgeFill moves the item cursor even
    // when no case was taken.
    if (refresh) refresh();
  });
}

}  // namespace kv::tickets
