/*
 * Builds modal windows in which the user picks a row, and prepares the workspace before and after
 * them. In the browse window, createControls wraps the selected cursor's table in a BrowseRows;
 * window_ then asks it for record numbers and has fillRow turn each into grid cells. sortBy and
 * quickFindLeft change which rows window_ shows, while OK, Enter and double-clicks end in
 * pickCurrent, which writes the key into the caller's string. The free functions select the
 * browsed cursor around such a window and afterwards put the form on the picked key.
 */
#include "catalog/browse_window.h"

#include <QKeyEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/stored_rows.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/form_state.h"
#include "framework/lookup_logic.h"
#include "shell/memory_return.h"

namespace kv::catalog {

namespace {

// Stored texts are Big5 bytes padded with blanks; the padding is dropped before the conversion for
// display.
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

}  // namespace

ResultPickList::ResultPickList(shell::RuntimeContext& ctx, kv::Workspace& ws, const framework::LookupWindowSpec& spec,
                               std::string quitValue, QWidget* parent)
    : LookupWindow(ctx, ws, spec, parent), quitValue_(std::move(quitValue)) {
  setObjectName(QString::fromUtf8(spec.name));
}

kv::Status ResultPickList::start() { return LookupWindow::start(std::string(), 5, 20); }

std::string ResultPickList::pickedKey() const {
  // Closing without a pick and a result of kNoShow are told to the caller alike, by the quit
  // value.
  if (!released() || result() == framework::kNoShow) return quitValue_;
  return result();
}

framework::LookupWindowSpec resultListSpec(const char* name, const char* caption,
                                           std::vector<framework::LookupColumn> columns) {
  framework::LookupWindowSpec s{};
  s.name = name;
  s.caption = caption;
  s.source = framework::LookupSource::kCallerCursor;
  s.columns = std::move(columns);
  s.centred = true;
  s.selectsView = false;
  return s;
}

void asQueryWindow(framework::stdforms& w, const QString& name, const QString& caption, kv::Workspace& ws) {
  w.setObjectName(name);
  w.setWindowTitle(caption);
  w.setModal(true);
  w.setWorkspace(&ws);
  w.state().pcondflag = framework::kEditing;
  w.ppointer.clear();
}

void layOutQueryWindow(framework::stdforms& w, QGridLayout* criteria, const std::function<void()>& onOk,
                       const std::function<void()>& onQuit) {
  auto* buttons = new QGridLayout;
  // Column 0 holds nothing and takes all the spare width, which pushes the buttons to the right
  // edge.
  buttons->setColumnStretch(0, 1);
  framework::okQuitButtons(&w, buttons, 0, 1, onOk, onQuit);
  auto* box = new QVBoxLayout(&w);
  box->addLayout(criteria);
  box->addLayout(buttons);
  // Called last, because it reaches only the buttons that exist by then.
  noDefaultButtons(&w);
}

kv::Result<std::string> withBrowsedCursor(kv::Workspace& ws, const char* alias,
                                          const std::function<std::string(const std::string& cTfilebrs)>& browse) {
  kv::Cursor* c = ws.cursor(alias);
  if (!c || !c->handle().table) return kv::Status(kv::Code::kNotFound, std::string("資料表 ") + alias + " 沒有開啟");
  // The alias is copied, since the browse may change the selection. It is empty when nothing was
  // selected, and then `alias` stays selected afterwards.
  const std::string before = ws.selected() ? ws.selected()->alias() : std::string();
  (void)ws.select(alias);
  std::string got = browse(c->handle().path);
  if (!before.empty()) (void)ws.select(before);
  shell::giveBackFreedMemory();  // the order the browse held
  return got;
}

void positionFormOn(framework::stdforms& form, const char* alias, std::string_view key, int width) {
  kv::Cursor* c = form.workspace() ? form.workspace()->cursor(alias) : nullptr;
  if (!c) return;
  (void)form.workspace()->select(alias);
  // A failure to position is shown but does not stop the refresh, so the form shows the row its
  // cursor stands on in either case.
  if (kv::Status st = positionOnKey(*c, key, width); !st.ok()) form.ctx().msgbox("W" + st.message());
  form.refreshForm();
}

void noDefaultButtons(QWidget* w) {
  // The search goes through all nested children. Inside a dialog Qt makes push buttons
  // auto-default, so each has to be switched off for Enter not to press one.
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

// `spec` and `picked` are kept as references and must outlive the window; the names and the list's
// name are held by value.
BrowseWindow::BrowseWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const QString& name, const QString& caption,
                           const QString& quickCaption, const BrowseSpec& spec, std::string cTfilebrs,
                           std::string& picked, std::vector<NameColumn> names, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent),
      quickCaption_(quickCaption),
      cTfilebrs_(std::move(cTfilebrs)),
      picked_(picked),
      spec_(spec),
      names_(std::move(names)) {
  asQueryWindow(*this, name, caption, ws);
  pgetkey.clear();
  state().pfuture1 = cTfilebrs_;
}

QLineEdit* BrowseWindow::quickBox() const { return quick_; }

void BrowseWindow::failed(const kv::Status& st) { ctx().msgbox("W" + st.message()); }

void BrowseWindow::createControls() {
  kv::Cursor* listed = workspace()->selected();
  // The table is fixed here, so later changes of the workspace's selection do not move the browse.
  // Without a selected table rows_ stays null, and the methods below then show an empty list.
  if (listed && listed->handle().table) rows_ = std::make_unique<BrowseRows>(ctx(), spec_, *listed->handle().table, names_);
  auto* grid = new QGridLayout(this);
  grid_ = new BrowseGrid(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  grid_->setColumnCount(static_cast<int>(spec_.columns.size()));
  for (int c = 0; c < grid_->columnCount(); ++c)
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(spec_.columns[static_cast<size_t>(c)].caption)));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);  // the current row is not painted
  grid_->installEventFilter(this);
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.column() > 1) return;
    // pickCurrent works from the current row, so the clicked cell is made current first.
    grid_->setCurrentCell(i.row(), i.column());
    pickCurrent();
  });
  window_ = new framework::OrderedGrid(
      grid_,
      [this](framework::Fetch where, uint32_t anchor, size_t n) -> kv::Result<std::vector<uint32_t>> {
        // Without rows_ no record number is handed out, so fillRow, which uses rows_ unchecked,
        // has nothing to fill.
        if (!rows_) return std::vector<uint32_t>();
        return rows_->fetch(where, anchor, n);
      },
      [this](int gridRow, uint32_t row) { fillRow(gridRow, row); }, [this](const kv::Status& st) { failed(st); });
  grid->addWidget(grid_, 0, 0, 1, 6);

  std::vector<std::pair<QString, std::string>> entries;
  for (const BrowseSortEntry& e : spec_.sorts) entries.emplace_back(QString::fromUtf8(e.entry), e.field);
  const framework::SortFindRow row = framework::sortFindRow(this, grid, 1, quickCaption_, entries);
  sort_ = row.sort;
  quick_ = row.quick;
  framework::okQuitButtons(this, grid, 1, 4, [this] { pickCurrent(); }, [this] { quit(); });
  resize(1000, 560);
  noDefaultButtons(this);

  // Comes after the headers, window_ and the sort box are made, because sortBy marks the headers
  // and shows rows through window_. The spec must hold at least one sort entry.
  sortBy(QString::fromUtf8(spec_.sorts.front().entry));
  connect(sort_, &QComboBox::textActivated, this, [this](const QString& s) { sortBy(s); });
  // A typed text that is no entry: the entries themselves come through textActivated.
  connect(sort_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // The check keeps an entry confirmed with Enter from being sorted a second time.
    if (sort_->findText(sort_->currentText()) < 0) sortBy(sort_->currentText());
  });
  // editingFinished comes on Enter as well as when the box loses the focus, so both start the
  // search.
  connect(quick_, &QLineEdit::editingFinished, this, [this] { quickFindLeft(); });
}

void BrowseWindow::fillRow(int gridRow, uint32_t row) {
  kv::Result<std::vector<std::string>> cells = rows_->cells(row);
  // The failure is shown and the row's cells are left as they are; the other rows can still be
  // filled.
  if (!cells.ok()) return failed(cells.status());
  const int marked = rows_->markedColumn();
  for (int c = 0; c < grid_->columnCount(); ++c) {
    // The grid was given one column per column of the spec, and cells() returns one text for each,
    // so the index stays in range. setItem below passes the item to the grid, which deletes it.
    auto* item = new QTableWidgetItem(q((*cells)[static_cast<size_t>(c)]));
    if (spec_.columns[static_cast<size_t>(c)].rightAligned) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (c == marked) item->setBackground(QColor(128, 255, 128));
    grid_->setItem(gridRow, c, item);
  }
}

QString BrowseWindow::shownCell(int row, int col) const {
  const QTableWidgetItem* item = grid_->item(row, col);
  return item ? item->text() : QString();
}

bool BrowseWindow::cellMarked(int row, int col) const {
  const QTableWidgetItem* item = grid_->item(row, col);
  // The mark is recognised by the presence of a background, not by its colour, so any other
  // background given to a cell would count as a mark.
  return item && item->data(Qt::BackgroundRole).isValid();
}

std::string BrowseWindow::keyAt(int row) const {
  const uint32_t id = window_ ? window_->rowAt(row) : 0;
  if (!rows_) return std::string(static_cast<size_t>(spec_.keyWidth), ' ');
  kv::Result<std::string> key = rows_->key(id);
  // A key that cannot be read gives the same blanks as no row, without a message.
  return key.ok() ? *key : std::string(static_cast<size_t>(spec_.keyWidth), ' ');
}

void BrowseWindow::sortBy(const QString& entry) {
  // Read before the rows change, because showing them moves the current cell. With no current cell
  // the column is -1, which is raised to 0.
  const int column = std::max(grid_->currentColumn(), 0);
  bool known = false;
  if (rows_) {
    // Both a failure and an unknown text leave `known` false; only the failure is told to the
    // user.
    kv::Result<bool> chosen = rows_->sortBy(entry.toStdString());
    if (!chosen.ok()) failed(chosen.status());
    else known = *chosen;
  }
  const int marked = rows_ ? rows_->markedColumn() : -1;
  for (int c = 0; c < grid_->columnCount(); ++c)
    if (QTableWidgetItem* h = grid_->horizontalHeaderItem(c)) {
      if (c == marked) h->setBackground(QColor(236, 236, 255));
      else h->setData(Qt::BackgroundRole, QVariant());
    }
  // With column 3 current, an unknown text clears the header mark and shows the first rows with
  // column 3 kept; a known entry over column 1 moves to column 1.
  window_->showFirst(known ? rows_->orderColumn() : column);
  // The focus moves to the grid only after a known entry with rows to show; otherwise it stays
  // where it was, so the user can correct the text.
  if (known && !window_->empty()) grid_->setFocus();
}

void BrowseWindow::quickFindLeft() {
  const int column = rows_ ? rows_->orderColumn() : 0;
  // Stored keys are Big5, so the typed text is converted before it is compared with them.
  const std::string typed = kv::big5::fromUtf8(quick_->text().toStdString());
  if (kv::text::trim(typed).empty() || !rows_) {
    window_->showFirst(column);
    return;
  }
  // Only one step of rows is read here; the grid reads on from them as the user moves.
  kv::Result<std::vector<uint32_t>> found = rows_->quickFind(typed, framework::OrderedGrid::kStep);
  if (!found.ok()) return failed(found.status());
  // Every key smaller: the list stands after its last row, no row current.
  window_->showFound(*found, column);
  grid_->setFocus();
  grid_->viewport()->update();
}

void BrowseWindow::pickCurrent() {
  // The key is written before release(), so the caller finds it once the window has closed.
  picked_ = keyAt(grid_->currentRow());
  release();
}

void BrowseWindow::quit() { release(); }

bool BrowseWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (grid_->currentColumn() == 0) pickCurrent();
      return true;  // Enter in another column picks nothing
    }
    // window_ is tested because this filter is installed on the grid before window_ is made.
    if (window_ && window_->handleKey(k)) return true;
  }
  return stdforms::eventFilter(o, e);
}

}  // namespace kv::catalog
