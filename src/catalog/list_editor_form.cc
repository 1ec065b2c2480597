/*
 * Builds the window of one list and connects its widgets to a ListEditor. openListEditor
 * constructs the form, calls create and hands the window back only if its list opened.
 * createControls chooses the workspace, makes the grid and the bars, opens the database and then
 * the view, and last sets up columns and buttons. Saving, the room check and the numbering of rows
 * go through the editor, while the grid widget itself inserts and copies rows. The editor refers
 * to the bar's logic and to the host, so it is created after them and closed before they go.
 */
#include "catalog/list_editor_form.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <QTableView>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/dbc.h"
#include "shell/table_access.h"
#include "engine/os_file.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu2.h"
#include "framework/fhelp.h"
#include "framework/xbrowse.h"

namespace kv::catalog {

// The member is kept by reference and must outlive the window, as the entries of listMembers() and
// phraseMember() do. No editor exists until createControls runs, so opened() is false before that.
ListEditorForm::ListEditorForm(shell::RuntimeContext& ctx, const ListMember& member, ListEditorServices services,
                               QWidget* parent)
    : stdforms(ctx, QString::fromUtf8(member.form.data(), static_cast<int>(member.form.size())), parent),
      member_(member),
      services_(services) {
  setWindowTitle(QString::fromUtf8(member.caption.data(), static_cast<int>(member.caption.size())));
  setModal(member.modal);
  host_.form = this;
}

// Closing here is early enough for the bar: close() still uses the bar's logic, and Qt deletes
// child widgets only in the base class destructor, after this body. The editor is null if
// createControls never ran.
ListEditorForm::~ListEditorForm() {
  // The phrase list closes its view in the main workspace; a private
  // workspace closes with the window.
  if (editor_) editor_->close();
}

// An environment is needed even for the phrase list, which brings its own workspace: without one
// the database cannot be opened and the window reports the error.
kv::Status ListEditorForm::openDatabase() {
  kv::Environment* env = services_.env;
  if (!env) return kv::Status(kv::Code::kInvalid, "代碼維護視窗沒有資料環境");
  return shell::openRunDatabase(ctx(), *env, member_.database);
}

void ListEditorForm::createControls() {
  kv::Workspace* ws = nullptr;
  // The phrase list works in the shared main workspace; the other lists each get a private one. If
  // the needed service is null, ws stays null and the status below turns that into a message.
  if (member_.mainWorkspace) {
    ws = services_.mainWorkspace;
    setWorkspace(ws);
  } else if (services_.env) {
    ws = &usePrivateWorkspace(services_.env);
  }

  auto* layout = new QVBoxLayout(this);
  grid_ = new framework::xbrowse(this, QStringLiteral("Xbrowse1"));
  bar_ = new framework::cmdmenu2(this, QStringLiteral("Cmdmenu1"));
  help_ = new framework::fhelp(this, QStringLiteral("Fhelp1"));
  help_->ptopic = std::string(member_.helpTopic);  // blank: the help button does nothing
  layout->addWidget(grid_, 1);
  layout->addWidget(bar_);
  layout->addWidget(help_);

  editor_ = std::make_unique<ListEditor>(ctx(), state(), bar_->logic(), host_, member_);
  // The database comes before the view, and both before the columns, because the column widths are
  // read from the open cursor. On failure the method stops here with the grid unfilled.
  kv::Status st = ws ? openDatabase() : kv::Status(kv::Code::kInvalid, std::string(member_.form) + " 沒有工作區");
  if (st.ok()) st = editor_->open(*ws);
  if (!st.ok()) {
    ctx().msgbox("W" + st.message());
    return;
  }

  std::vector<framework::GridColumn> columns;
  for (const ListColumn& c : member_.columns)
    columns.push_back({QString::fromUtf8(c.header.data(), static_cast<int>(c.header.size())), std::string(c.field)});
  grid_->pbrowselect = std::string(member_.view);
  grid_->pbrowmark = member_.pbrowmark();
  grid_->setSource(std::string(member_.view), std::move(columns));
  // Each column as wide as its field (in bytes, a Chinese character taking
  // two) or its header, whichever is wider.
  const int cell = grid_->grid()->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  kv::Cursor* c = editor_->list();
  for (size_t i = 0; i < member_.columns.size(); ++i) {
    const int fi = c->fieldIndex(member_.columns[i].field);
    // A field the view lacks is given 10 bytes. The header is measured in Big5: 人員代號 takes 8
    // bytes, so over a 10-byte field the column becomes (10 + 2) digits wide.
    const int bytes = fi < 0 ? 10 : c->fields()[static_cast<size_t>(fi)].width;
    const int header = static_cast<int>(kv::big5::fromUtf8(member_.columns[i].header).size());
    grid_->grid()->setColumnWidth(static_cast<int>(i), (std::max(bytes, header) + 2) * cell);
  }
  wireRowButtons();

  // Every member hides print and search; the goods categories hide adjust.
  bar_->button(framework::GridBarButton::kPrint)->hide();
  bar_->button(framework::GridBarButton::kSearch)->hide();
  if (member_.adjustHidden) bar_->button(framework::GridBarButton::kShow)->hide();
  // Routed through the editor so that blank rows are dropped and lines renumbered before the bar's
  // own save runs.
  bar_->setAction(framework::GridBarButton::kSave, [this] { (void)editor_->save(); });
}

void ListEditorForm::wireRowButtons() {
  // Insert and copy ask the editor for room under the line capacity first.
  for (int n : {1, 3}) {
    framework::scmdbtn* b = grid_->button(n);
    // Drops the button's connections to the grid, so that a click reaches only the handler below
    // and no row is added without the room check.
    QObject::disconnect(b, &QPushButton::clicked, grid_, nullptr);
    connect(b, &QPushButton::clicked, this, [this, n] {
      // The editing test comes first, so a click while browsing does not bring up the capacity
      // message.
      if (!editor_->editing() || !editor_->checkRoom().ok()) return;
      if (n == 1) grid_->insertRow();
      else grid_->copyRow();
    });
  }
  // Arriving in the number cell (the first column of the numbered lists)
  // gives a row without a number its grid position.
  if (member_.numbering != Numbering::kLineNumbers && member_.numbering != Numbering::kPhraseNumbers) return;
  // Qt gives a view a new selection model whenever its model is set, so this connection must be
  // made after the grid has its source.
  connect(grid_->grid()->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& i) {
            if (!i.isValid() || i.column() != 0 || !grid_->model()->editable()) return;
            kv::Cursor* c = editor_->list();
            // An Ok status also comes back when the row already had a number, so the value is read
            // again and compared with the cell.
            if (!c || !editor_->enterNumberCell().ok()) return;
            auto v = c->get(std::string(member_.columns.front().field));
            if (!v.ok()) return;
            // Through the model, so the shown cell follows the stored value.
            const QVariant shown = grid_->model()->data(i, Qt::EditRole);
            QString now;
            if (v->kind() == kv::Value::Kind::kDecimal) now = QString::fromStdString(v->asDecimal().toString());
            else if (v->kind() == kv::Value::Kind::kText) now = QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(v->asText())));
            // Writing only on a difference leaves a row that already shows its number untouched.
            if (shown.toString() != now) grid_->model()->setData(i, now, Qt::EditRole);
          });
}

void ListEditorForm::Host::refreshForm() { form->refreshForm(); }

// A null result means the form is already deleted. Otherwise the window belongs to its parent, or
// to the caller when parent is null.
QWidget* openListEditor(shell::RuntimeContext& ctx, const ListMember& member, ListEditorServices services,
                        const std::vector<std::string>& args, QWidget* parent) {
  auto* f = new ListEditorForm(ctx, member, services, parent);
  f->create(args);
  if (!f->opened()) {
    delete f;
    return nullptr;
  }
  return f;
}

}  // namespace kv::catalog
