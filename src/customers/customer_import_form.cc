/*
 * Builds the customer import dialog and turns what its boxes hold into one call of
 * importCustomers. createControls has to run first: it opens the customer cursor, reads the
 * table's structure and makes the boxes that the other methods read. The field map is held twice,
 * in map_ and in the boxes; leaving a name box checks the name and updates map_, and a run takes
 * the names from the boxes once more. The run blocks the window until it returns, so its progress
 * callback also carries a cancel back to it.
 */
#include "customers/customer_import_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QProgressDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "engine/big5.h"
#include "engine/workspace.h"
#include "customers/customers.h"
#include "framework/controls.h"
#include "shell/form_registry.h"

namespace kv::customers {

namespace {

QString q(const std::string& stored) { return QString::fromStdString(big5::toUtf8(stored)); }

// The progress bar of a run: shown once the run has lasted `delayMs`, kept
// current about twenty times a second; its cancel button and Escape end the
// run.
class RunProgress {
 public:
  RunProgress(QWidget* parent, int delayMs) : parent_(parent), delayMs_(delayMs) { clock_.start(); }
  // False once the user has cancelled.
  bool step(uint64_t done, uint64_t total) {
    const qint64 now = clock_.elapsed();
    // Until the delay is over no dialog exists, so a short run shows none. After that, a call
    // within 50 ms of the last update just reports the cancel state, so a file of many rows does
    // not spend its time repainting.
    if (now < delayMs_ || (dialog_ && now - shownAt_ < 50)) return !cancelled();
    if (!dialog_) {
      dialog_ = std::make_unique<QProgressDialog>(QStringLiteral("客戶資料匯入中,請稍後!"), QStringLiteral("取消"), 0,
                                                  kSteps, parent_);
      dialog_->setObjectName(QStringLiteral("Importprogress"));
      dialog_->setWindowTitle(QStringLiteral("客戶基本資料匯入"));
      dialog_->setWindowModality(Qt::WindowModal);
      dialog_->setMinimumDuration(0);
      // With these left on, the dialog would reset and close itself once the value reached kSteps,
      // though the run still has its rows to store.
      dialog_->setAutoClose(false);
      dialog_->setAutoReset(false);
      // Escape rejects the dialog: that is a cancel too.
      QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), &QProgressDialog::cancel);
      dialog_->show();
    }
    shownAt_ = now;
    // Scales the share to kSteps: 512 of 2048 bytes gives 512 * 1000 / 2048 = 250. A count past
    // the total is held at 1000, and an unknown total of 0 shows 0 instead of dividing by it.
    const int at = total > 0 ? static_cast<int>(std::min<uint64_t>(done, total) * kSteps / total) : 0;
    dialog_->setValue(at);
    // The run holds up the event loop, so a click on cancel or an Escape is delivered here. The
    // state is read afterwards, which lets that cancel end the run at this row.
    QCoreApplication::processEvents();
    return !cancelled();
  }

 private:
  static constexpr int kSteps = 1000;
  bool cancelled() const { return dialog_ && dialog_->wasCanceled(); }
  QWidget* parent_;
  int delayMs_;
  QElapsedTimer clock_;
  qint64 shownAt_ = 0;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace

CustomerImportForm::CustomerImportForm(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("goodsin"), parent), env_(env) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("客戶基本資料匯入"));
  setModal(true);
}

void CustomerImportForm::initForm1() {}

void CustomerImportForm::createControls() {
  state().pcondflag = 3;
  env_ = &useRunEnvironment(env_, {"QZ"});
  kv::Workspace& ws = usePrivateWorkspace(env_);
  kv::OpenOptions o;
  o.order = "qzctmn";
  auto c = ws.useTable("qzctm", o);
  if (c.ok()) {
    customers_ = *c;
    structure_ = structureList(*customers_);
  } else {
    // customers_ stays null while the controls below are still built; runImport tests the pointer
    // before using it.
    refuseOpening(c.status());  // the form does not open
  }

  auto* grid = new QGridLayout(this);
  fileType_ = new framework::opkey(this, QStringLiteral("Opkey1"), 3);
  fileType_->setTitle(QStringLiteral("標準型態"));
  const char* types[] = {"TXT", "CSV", "XLS"};
  // Options count from 1, and request() turns the same numbers back into file types, so the order
  // here and there must agree.
  for (int i = 0; i < 3; ++i) fileType_->option(i + 1)->setText(QString::fromLatin1(types[i]));
  fileType_->setValue(1);
  grid->addWidget(fileType_, 0, 0, 1, 4);

  auto* nameLabel = new framework::slabel(this, QStringLiteral("Slabel1"));
  nameLabel->setText(QStringLiteral("匯入檔案名稱"));
  grid->addWidget(nameLabel, 1, 0);
  fileName_ = new framework::stextbox(this, QStringLiteral("Stextbox1"));
  // Any length: today's folder names do not fit the 50 characters of old.
  // It starts in the user's own folder, a folder this machine has.
  fileName_->setText(QDir::homePath() + QLatin1Char('/'));
  grid->addWidget(fileName_, 1, 1, 1, 6);
  auto* browseBtn = new framework::scmdbtn(this, QStringLiteral("Browsebtn"));
  browseBtn->setCaption(QStringLiteral("瀏覽"));
  connect(browseBtn, &QPushButton::clicked, this, [this] { browse(); });
  grid->addWidget(browseBtn, 1, 7);

  updateMode_ = new framework::opkey(this, QStringLiteral("Opkey2"), 2);
  updateMode_->setTitle(QStringLiteral("重新更新方式"));
  updateMode_->option(1)->setText(QStringLiteral("忽略"));
  updateMode_->option(2)->setText(QStringLiteral("取代"));
  updateMode_->setValue(2);
  grid->addWidget(updateMode_, 0, 4, 1, 4);

  // Two blocks of ten rows, each headed by its captions.
  const char* heads[] = {"項次", "欄位名稱", "型別", "長度", "小數"};
  for (int block = 0; block < 2; ++block) {
    for (int h = 0; h < 5; ++h) {
      auto* l = new framework::slabel(this, QStringLiteral("Head%1_%2").arg(block + 1).arg(h + 1));
      l->setText(QString::fromUtf8(heads[h]));
      grid->addWidget(l, 2, block * 5 + h);
    }
  }
  for (int row = 1; row <= kMapRows; ++row) {
    const int block = (row - 1) / 10, line = 3 + (row - 1) % 10, col = block * 5;
    auto* no = new framework::slabel(this, QStringLiteral("No%1").arg(row));
    no->setText(QString::number(row));
    grid->addWidget(no, line, col);
    auto* name = new framework::stextbox(this, QStringLiteral("Name%1").arg(row));
    name->setFieldWidth(10);
    auto* type = new framework::stextbox(this, QStringLiteral("Type%1").arg(row));
    auto* width = new framework::stextbox(this, QStringLiteral("Width%1").arg(row));
    auto* dec = new framework::stextbox(this, QStringLiteral("Dec%1").arg(row));
    for (auto* box : {type, width, dec}) {
      box->setReadOnly(true);
      box->setFocusPolicy(Qt::NoFocus);
    }
    names_[static_cast<size_t>(row - 1)] = name;
    types_[static_cast<size_t>(row - 1)] = type;
    widths_[static_cast<size_t>(row - 1)] = width;
    decimals_[static_cast<size_t>(row - 1)] = dec;
    grid->addWidget(name, line, col + 1);
    grid->addWidget(type, line, col + 2);
    grid->addWidget(width, line, col + 3);
    grid->addWidget(dec, line, col + 4);
    // The reader expects the customer number as the first field, so row 1 keeps the name from
    // initialMap() and cannot be edited.
    if (row == 1) {
      name->setReadOnly(true);
      name->setEnabled(false);
    } else {
      connect(name, &QLineEdit::editingFinished, this, [this, row] { leaveName(row); });
    }
    showRow(row);
  }

  import_ = new framework::scmdbtn(this, QStringLiteral("Importbtn"));
  import_->setCaption(QStringLiteral("匯入"));
  connect(import_, &QPushButton::clicked, this, [this] { runImport(); });
  grid->addWidget(import_, 13, 7);
  auto* quit = new framework::scmdbtn(this, QStringLiteral("Quitbtn"));
  quit->setText(QStringLiteral("✘"));
  quit->setToolTip(QStringLiteral("結束"));
  connect(quit, &QPushButton::clicked, this, [this] { release(); });
  grid->addWidget(quit, 13, 9);
}

void CustomerImportForm::showRow(int row) {
  const MapRow& r = map_[static_cast<size_t>(row - 1)];
  nameBox(row)->setText(q(r.name));
  const bool used = r.type != ' ';
  typeBox(row)->setText(used ? QString(QChar::fromLatin1(r.type)) : QString());
  widthBox(row)->setText(QString::number(r.width));
  decimalsBox(row)->setText(QString::number(r.decimals));
}

// Checks the name on a copy of the row, so a refused name leaves map_ as it was while the box
// keeps the typed text. An accepted one replaces the row, and its type, width and decimals are
// shown.
void CustomerImportForm::leaveName(int row) {
  MapRow& r = map_[static_cast<size_t>(row - 1)];
  MapRow typed = r;
  typed.name = big5::fromUtf8(nameBox(row)->text().toStdString());
  const std::string refusal = leaveMapName(structure_, typed);
  if (!refusal.empty()) {
    ctx().msgbox(refusal);
    framework::stextbox* box = nameBox(row);
    // The focus goes back after the current focus change has finished, since a move made inside it
    // could be overridden. Passing the box as context drops the call if the box is destroyed
    // first.
    QTimer::singleShot(0, box, [box] { box->setFocus(Qt::OtherFocusReason); });
    return;
  }
  r = typed;
  typeBox(row)->setText(r.type != ' ' ? QString(QChar::fromLatin1(r.type)) : QString());
  widthBox(row)->setText(QString::number(r.width));
  decimalsBox(row)->setText(QString::number(r.decimals));
}

// Collects the settings at the moment of the run. Map names are converted to Big5 like the stored
// names, while the path stays UTF-8. A refused name still standing in its box is passed on too, so
// the run has to check the names itself.
ImportRequest CustomerImportForm::request() const {
  ImportRequest req;
  const int t = fileType_->value();
  req.type = t == 2 ? ImportFileType::kCsv : t == 3 ? ImportFileType::kXls : ImportFileType::kTxt;
  req.fileName = fileName_->text().toStdString();  // a path: kept as the system spells it
  req.mode = updateMode_->value() == 1 ? UpdateMode::kIgnore : UpdateMode::kReplace;
  req.map = map_;
  // The names as the boxes hold them now (a box not yet left included).
  for (int row = 2; row <= kMapRows; ++row)
    req.map[static_cast<size_t>(row - 1)].name = big5::fromUtf8(nameBox(row)->text().toStdString());
  req.commit = commit;
  return req;
}

void CustomerImportForm::runImport() {
  if (!customers_) {
    ctx().msgbox("S存檔不成功,請重存!");
    return;
  }
  ImportRequest req = request();
  RunProgress progress(this, progressDelayMs);
  // The callback refers to the local progress object, which is sound because importCustomers has
  // returned before that object goes.
  req.progress = [&progress](uint64_t done, uint64_t total) { return progress.step(done, total); };
  last_ = importCustomers(*customers_, req);
  ctx().msgbox(last_.message);
}

// Opens the picker in the folder of the present path: /data/in/a.csv starts it in /data/in. A
// cancelled pick leaves chosen empty, and that empties the box.
void CustomerImportForm::browse() {
  QString chosen;
  if (pickFile) {
    chosen = pickFile();
  } else {
    QFileDialog dlg(this, QStringLiteral("請選擇欲匯入之資料檔"), QFileInfo(fileName_->text().trimmed()).path(),
                    QStringLiteral("*"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("開啟"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) chosen = dlg.selectedFiles().front();
  }
  fileName_->setText(chosen);
}

// The environment is captured as a bare pointer, so unless null it must outlive the registry entry
// and the windows made from it.
void registerCustomerImport(shell::FormRegistry& forms, kv::Environment* env) {
  forms.add("ctmin", [env](shell::RuntimeContext& ctx, const std::vector<std::string>& args, QWidget* parent) {
    auto* f = new CustomerImportForm(ctx, env, parent);
    f->create(args);
    return static_cast<QWidget*>(f);
  });
}

}  // namespace kv::customers
