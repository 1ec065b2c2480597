/*
 * Builds the criteria window of the goods print and hands each run to printPgoods. createControls
 * settles goods_ before it makes the controls: it takes the cursor from the caller's workspace, or
 * opens goodsTable_ in a private one. If neither works goods_ stays null, the window is still
 * built, and runbtn refuses to run. The factory in registerPgoods chooses between the two ways
 * each time the form is opened.
 */
#include "reports/pgoods.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>

#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "shell/form_registry.h"
#include "shell/settings_positions.h"

namespace kv::reports {

namespace fw = kv::framework;

namespace {

constexpr const char* kGoodsAlias = "goods";

std::string stored(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }

// Keeps what is typed into `box` within `bytes` stored bytes (the boxes are
// not bound to a field, whose width would limit them).
void limitBytes(QLineEdit* box, size_t bytes) {
  // textEdited fires for the user's edits and not for setText, so the correction below does not
  // call this handler again. Passing box as the context ends the connection when the box is
  // destroyed.
  QObject::connect(box, &QLineEdit::textEdited, box, [box, bytes](const QString& s) {
    // The limit counts Big5 bytes, not characters: a Chinese character takes two, so ten of them
    // fill a 20-byte box.
    const std::string b5 = stored(s);
    if (b5.size() <= bytes) return;
    box->setText(QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(kv::text::cut(b5, bytes)))));
  });
}

}  // namespace

PgoodsForm::PgoodsForm(kv::shell::RuntimeContext& ctx, kv::Workspace* callerWs, kv::Environment* env,
                       kv::shell::ReportOutput& output, std::string goodsTable, QWidget* parent)
    : ReportForm(ctx, kPgoodsFormSet, kPgoodsCaption, env, output, parent, Frame{.modal = true}),
      callerWs_(callerWs), goodsTable_(std::move(goodsTable)), layoutTotals_(newFuntot()) {}

PgoodsForm::~PgoodsForm() = default;

void PgoodsForm::createControls() {
  if (callerWs_) {
    // The cursor is shared with the goods form here, so whatever moves it must put it back.
    setWorkspace(callerWs_);
    goods_ = callerWs_->cursor(kGoodsAlias);
    if (!goods_) setLastStatus(kv::Status(kv::Code::kNotFound, "goods is not open in the goods form"));
  } else {
    kv::Workspace& ws = usePrivateRunWorkspace({"YQ"});
    kv::OpenOptions o;
    o.alias = kGoodsAlias;
    // Opening in this order lets gatherPgoods use the tag at once instead of switching to it.
    o.order = "goodn";
    kv::Result<kv::Cursor*> c = ws.useTable(goodsTable_, o);
    if (c.ok())
      goods_ = c.value();
    else
      setLastStatus(c.status());
  }

  auto* grid = new QGridLayout;
  codes_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w1"));
  codes_->label1()->setText(QStringLiteral("貨品代號 從"));
  codes_->label2()->setText(QStringLiteral("至"));
  fw::LookupProps p = fw::LookupProps::forClass(fw::FieldClass::kBgetkey);
  p.pshowform = "seekgood";
  p.pshowselect = kGoodsAlias;
  p.pshoworder = "goodn";
  p.pshowkey = "goodno";
  codes_->xbeginno()->props().pdispvalue = 1;
  codes_->xendno()->props().pdispvalue = 2;
  codes_->setLookup(p);
  limitBytes(codes_->xbeginno(), kGoodnoWidth);
  limitBytes(codes_->xendno(), kGoodnoWidth);
  grid->addWidget(codes_, 0, 0, 1, 3);

  kind_ = new fw::getkey(this, QStringLiteral("Getkey1"));
  kind_->setCaption(QStringLiteral("貨品類別"));
  limitBytes(kind_->text(), kKindnoWidth);
  grid->addWidget(kind_, 1, 0, 1, 2);

  stocks_ = new fw::getkey(this, QStringLiteral("Getkey2"));
  stocks_->setCaption(QStringLiteral("存放位置"));
  limitBytes(stocks_->text(), kStocksBoxWidth);
  grid->addWidget(stocks_, 2, 0, 1, 2);
  auto* all = new fw::slabel(this, QStringLiteral("Slabel1"));
  all->setText(QString::fromUtf8(kBlankMeansAll));
  grid->addWidget(all, 2, 2);

  const auto& types = pgoodsTypes();
  type_ = new fw::opkey(this, QStringLiteral("Opkey1"), static_cast<int>(types.size()));
  type_->setTitle(QStringLiteral("報表類型"));
  for (const PgoodsType& t : types) {
    type_->option(t.option)->setText(QString::fromUtf8(t.caption));
    // Hiding only removes the choice from view; pgoodsType applies the same cost rule again at
    // print time.
    if (t.showsCost && !shell::costBoxesShown(ctx())) type_->option(t.option)->hide();
  }
  type_->setValue(1);
  grid->addWidget(type_, 3, 0, 1, 3);

  layOut(grid, "Prtseter1");

  if (goods_) {
    // The defaults move the goods cursor; the goods form keeps its row.
    const uint32_t recno = goods_->recno();
    // A failure here is recorded but does not stop the window; the user can still type the codes.
    kv::Status st = codes_->fillInitialValues();
    if (!st.ok()) setLastStatus(st);
    // Record number 0 means there is no row to go back to. The results here and below are dropped
    // on purpose, as failing to return does not prevent printing.
    if (recno > 0) (void)goods_->gotoRecord(recno);
    if (workspace()) (void)workspace()->select(kGoodsAlias);
  }
}

PgoodsCriteria PgoodsForm::readCriteria() const {
  PgoodsCriteria c;
  c.bgoodno = codes_->xbeginno()->value();
  c.egoodno = codes_->xendno()->value();
  c.kindno = stored(kind_->text()->text());
  // The box gives UTF-8 text through Qt; stored() turns it into the Big5 bytes that the table's
  // fields are compared with.
  c.stocks = stored(stocks_->text()->text());
  c.reportType = type_->value();
  return c;
}

void PgoodsForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  // This test must come first, because the call below dereferences both goods_ and the workspace.
  if (refuseWhen(!goods_, "goods is not open")) return;
  auto r = printPgoods(ctx(), output(), *workspace(), *goods_, readCriteria(), layoutTotals_, outputRequest);
  // outcome_ is replaced only when keepRunStatus accepts the result, so a failed run leaves the
  // previous outcome in place.
  if (keepRunStatus(r)) outcome_ = r.value();
}

void registerPgoods(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env) {
  forms.add(kPgoodsFormSet, [&forms, &output, env](kv::shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                                   QWidget* parent) -> QWidget* {
    kv::Workspace* goodsWs = nullptr;
    // Looked up at each opening, not at registration. qobject_cast answers null for a null or
    // unrelated object, which leaves goodsWs null and makes the window open its own table.
    if (auto* goodsForm = qobject_cast<fw::stdforms*>(forms.reference("goods"))) goodsWs = goodsForm->workspace();
    auto* f = new PgoodsForm(ctx, goodsWs, env, output, "yq!goods", parent);
    f->create(args);
    return f;
  });
}

}  // namespace kv::reports
