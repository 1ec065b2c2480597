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

namespace kv::catalog {

namespace {

QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

// The browse list in its present order as a read-only table model; the
// marked sort column is painted in its header and cells.
class BrowseModel : public QAbstractTableModel {
 public:
  BrowseModel(const BrowseList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_.rowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(list_.spec().columns.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return q(list_.cell(index.row(), index.column()));
    if (role == Qt::BackgroundRole && index.column() == list_.markedColumn()) return QBrush(QColor(128, 255, 128));
    if (role == Qt::TextAlignmentRole && list_.spec().columns[static_cast<size_t>(index.column())].rightAligned)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal) return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole) return QString::fromUtf8(list_.spec().columns[static_cast<size_t>(section)].caption);
    if (role == Qt::BackgroundRole && section == list_.markedColumn()) return QBrush(QColor(236, 236, 255));
    return {};
  }
  // The list changed its order or its mark.
  void reshow() {
    beginResetModel();
    endResetModel();
  }

 private:
  const BrowseList& list_;
};

}  // namespace

ResultPickList::ResultPickList(shell::RuntimeContext& ctx, kv::Workspace& ws, const framework::LookupWindowSpec& spec,
                               std::string quitValue, QWidget* parent)
    : LookupWindow(ctx, ws, spec, parent), quitValue_(std::move(quitValue)) {
  setObjectName(QString::fromUtf8(spec.name));
}

kv::Status ResultPickList::start() { return LookupWindow::start(std::string(), 5, 20); }

std::string ResultPickList::pickedKey() const {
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
  buttons->setColumnStretch(0, 1);
  framework::okQuitButtons(&w, buttons, 0, 1, onOk, onQuit);
  auto* box = new QVBoxLayout(&w);
  box->addLayout(criteria);
  box->addLayout(buttons);
  noDefaultButtons(&w);
}

void positionFormOn(framework::stdforms& form, const char* alias, std::string_view key, int width) {
  kv::Cursor* c = form.workspace() ? form.workspace()->cursor(alias) : nullptr;
  if (!c) return;
  (void)form.workspace()->select(alias);
  if (kv::Status st = positionOnKey(*c, key, width); !st.ok()) form.ctx().msgbox("W" + st.message());
  form.refreshForm();
}

void noDefaultButtons(QWidget* w) {
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

int BrowseGrid::currentRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

int BrowseGrid::currentColumn() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.column() : -1;
}

void BrowseGrid::setCurrentCell(int row, int col) { setCurrentIndex(model() ? model()->index(row, col) : QModelIndex()); }

BrowseWindow::BrowseWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const QString& name, const QString& caption,
                           const QString& quickCaption, const BrowseSpec& spec, std::string cTfilebrs,
                           std::string& picked, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent),
      quickCaption_(quickCaption),
      cTfilebrs_(std::move(cTfilebrs)),
      picked_(picked),
      list_(spec) {
  asQueryWindow(*this, name, caption, ws);
  pgetkey.clear();
  state().pfuture1 = cTfilebrs_;
}

QLineEdit* BrowseWindow::quickBox() const { return quick_; }

void BrowseWindow::createControls() {
  if (kv::Cursor* listed = workspace()->selected()) {
    if (kv::Status st = list_.load(ctx(), *listed); !st.ok()) ctx().msgbox("W" + st.message());
  }
  auto* grid = new QGridLayout(this);
  grid_ = new BrowseGrid(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  model_ = new BrowseModel(list_, grid_);
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);  // the current row is not painted
  grid_->installEventFilter(this);
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.column() > 1) return;
    grid_->setCurrentCell(i.row(), i.column());
    pickCurrent();
  });
  grid->addWidget(grid_, 0, 0, 1, 6);

  std::vector<std::pair<QString, std::string>> entries;
  for (const BrowseSortEntry& e : list_.spec().sorts) entries.emplace_back(QString::fromUtf8(e.entry), e.field);
  const framework::SortFindRow row = framework::sortFindRow(this, grid, 1, quickCaption_, entries);
  sort_ = row.sort;
  quick_ = row.quick;
  framework::okQuitButtons(this, grid, 1, 4, [this] { pickCurrent(); }, [this] { quit(); });
  resize(1000, 560);
  noDefaultButtons(this);

  sortBy(QString::fromUtf8(list_.spec().sorts.front().entry));
  connect(sort_, &QComboBox::textActivated, this, [this](const QString& s) { sortBy(s); });
  // A typed text that is no entry: the entries themselves come through textActivated.
  connect(sort_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (sort_->findText(sort_->currentText()) < 0) sortBy(sort_->currentText());
  });
  connect(quick_, &QLineEdit::editingFinished, this, [this] { quickFindLeft(); });
}

QString BrowseWindow::shownCell(int row, int col) const {
  return model_->data(model_->index(row, col), Qt::DisplayRole).toString();
}

bool BrowseWindow::cellMarked(int row, int col) const {
  return model_->data(model_->index(row, col), Qt::BackgroundRole).isValid();
}

void BrowseWindow::reshow() { static_cast<BrowseModel*>(model_)->reshow(); }

void BrowseWindow::sortBy(const QString& entry) {
  const int column = std::max(grid_->currentColumn(), 0);
  const bool known = list_.sortBy(entry.toStdString());
  reshow();
  if (list_.rowCount() == 0) return;
  if (known) {
    grid_->setCurrentCell(0, list_.orderColumn());
    grid_->setFocus();
  } else {
    grid_->setCurrentCell(0, column);
  }
}

void BrowseWindow::quickFindLeft() {
  const int column = list_.orderColumn();
  grid_->setCurrentCell(0, column);
  const std::string typed = kv::big5::fromUtf8(quick_->text().toStdString());
  if (kv::text::trim(typed).empty()) return;
  const int at = list_.quickFind(typed);
  // Every key smaller: the list stands after its last row, no row current.
  if (at < list_.rowCount()) grid_->setCurrentCell(at, column);
  else grid_->setCurrentCell(-1, column);
  grid_->setFocus();
  grid_->viewport()->update();
}

void BrowseWindow::pickCurrent() {
  picked_ = list_.keyAt(grid_->currentRow());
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
  }
  return stdforms::eventFilter(o, e);
}

}  // namespace kv::catalog
