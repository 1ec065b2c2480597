/*
 * Builds the windows for table maintenance, folder backup and restore, and linking to the
 * inventory data, and passes what the user enters to the window-free runs. Box text is stored as
 * Big5, while the runs take UTF-8, so it is converted on the way in and out. The result of a run
 * decides whether its window stays open. The Environment pointer given at registration travels
 * through the factories and forms into the runs, so it must outlive them all.
 */
#include "admin/maintenance_forms.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "admin/backup.h"
#include "admin/erp_link.h"
#include "admin/form_layout.h"
#include "engine/big5.h"
#include "framework/controls.h"
#include "framework/form_state.h"
#include "framework/gendbc.h"
#include "shell/form_registry.h"
#include "shell/main_window.h"
#include "shell/menus.h"

namespace kv::admin {
namespace {

framework::slabel* label(QWidget* parent, const QString& name, const char* text) {
  auto* l = new framework::slabel(parent, name);
  l->setText(QString::fromUtf8(text));
  return l;
}

// Reads the stored Big5 text rather than the displayed text and returns it as UTF-8, the form in
// which the folder paths go to runBackup and runRestore.
std::string boxValue(framework::getkey* k) { return kv::big5::toUtf8(k->text()->storedText()); }

}  // namespace

// ---- autondx ------------------------------------------------------------------

autondx::autondx(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("autondx"), parent), env_(env) {
  setWindowTitle(QStringLiteral("系統資料索引管理系統"));
}

// The console only reports which control was used; the three callbacks connect it to this form's
// runs. They capture the form itself, so the console must not call them once the form is gone.
void autondx::createControls() {
  console_ = new framework::gendbc(this);
  console_->onRun = [this] { runMaintenance(); };
  console_->onUpdate = [this] { runUpdate(); };
  console_->onPicture = [this] { runRepair(); };
  (new QVBoxLayout(this))->addWidget(console_);
}

void autondx::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = framework::kEditing;
}

// Starts from a copy of the public hooks, then overwrites env and progress, so values set there
// for those two have no effect. The other hooks, the poll and the statement time limit pass
// through unchanged.
MaintenanceOptions autondx::options() {
  MaintenanceOptions o = hooks;
  o.env = env_;
  o.progress = [this](int done) {
    console_->showProgress(done, kMaintenanceTotal);
    // A run works inside the click handler, so a queued update would not be drawn until control
    // got back to the event loop. repaint() draws the new count at once.
    console_->repaint();
  };
  return o;
}

// Serves both the pack run and the repair run. The progress window is created before the
// DataMaintenance object and so outlives it, which matters because the run's poll comes from that
// window.
void autondx::runMaintenance() {
  const bool repair = pfixdbf;
  // The flag is cleared before the run starts, so it applies to one run only. Whatever the
  // outcome, the next ordinary run is a pack again unless runRepair sets the flag once more.
  pfixdbf = false;
  // A pack of a large installation takes a while: the bar, with the way to
  // stop it (the repair run is not stopped).
  shell::ProgressWindow bar(QStringLiteral("系統資料索引"), !repair, this);
  bar.setLabel(QStringLiteral("資料索引中,請稍後!"));
  MaintenanceOptions o = options();
  // For a pack run, the window's poll replaces one set in the hooks. A repair run keeps the poll
  // from the hooks, if there is one.
  if (!repair) o.poll = bar.poll();
  DataMaintenance m(ctx(), o);
  const RunEnd end = m.pack(kv::big5::toUtf8(console_->boxText()), repair);
  // After kClose the form is released and must not be refreshed or given the focus. With
  // kStayOpen, the user gets the code box back, ready for another entry.
  if (end == RunEnd::kClose) {
    release();
    return;
  }
  refreshForm();
  console_->box()->text()->setFocus();
}

void autondx::runRepair() {
  pfixdbf = true;
  runMaintenance();
}

// Leaves pfixdbf alone and opens no progress window; progress shows only on the console. If the
// run ends in kStayOpen, the form and its box are left as they are.
void autondx::runUpdate() {
  DataMaintenance m(ctx(), options());
  if (m.structureUpdate(kv::big5::toUtf8(console_->boxText())) == RunEnd::kClose) release();
}

// ---- pbackup / preduce --------------------------------------------------------

copyform::copyform(shell::RuntimeContext& ctx, kv::Environment* env, bool restore, QWidget* parent)
    : stdforms(ctx, restore ? QStringLiteral("preduce") : QStringLiteral("pbackup"), parent),
      env_(env),
      restore_(restore) {
  setWindowTitle(restore ? QStringLiteral("資料庫還原") : QStringLiteral("資料庫備份"));
  setModal(true);
}

void copyform::createControls() {
  auto* grid = new QGridLayout(this);
  grid->addWidget(label(this, QStringLiteral("Label1"), "注意"), 0, 0, 1, 3);
  grid->addWidget(label(this, QStringLiteral("Label2"), "1.執行本功能,系統必需於專用狀況下"), 1, 0, 1, 3);
  grid->addWidget(label(this, QStringLiteral("Label3"), "2.請確認無其他使用者，以免造成資料的流失"), 2, 0, 1, 3);
  // The first index is the mode and the second the box. For a restore, i = 1 picks captions[1][1],
  // "資料還原目錄", for Getkey2 in grid row 4. The storage folder is therefore the second box in a
  // backup but the first in a restore.
  const char* captions[2][2] = {{"資料庫來源", "資料存放目錄"}, {"資料存放目錄", "資料還原目錄"}};
  for (int i = 0; i < 2; ++i) {
    auto* k = new framework::getkey(this, QStringLiteral("Getkey%1").arg(i + 1));
    k->setCaption(QString::fromUtf8(captions[restore_ ? 1 : 0][i]));
    // A folder's whole path must fit: a box of the layout's 50 characters
    // cut a deeper installation's own preset folder and the copy then
    // refused a folder that does not exist.
    k->text()->setFieldWidth(254);
    // The browse buttons are named Command3 and Command4 because Command1 and Command2 are the OK
    // and close buttons below.
    auto* b = new framework::scmdbtn(this, QStringLiteral("Command%1").arg(i + 3));
    b->setText(QStringLiteral("瀏覽"));
    // i is captured by value, since the loop variable is gone by the time of a click. browse()
    // counts boxes from 1, hence i + 1.
    connect(b, &QPushButton::clicked, this, [this, i] { browse(i + 1); });
    grid->addWidget(k, 3 + i, 0, 1, 2);
    grid->addWidget(b, 3 + i, 2);
  }
  auto* okBtn = framework::pictureButton(this, QStringLiteral("Command1"), QStyle::SP_DialogOkButton, QStringLiteral("確定"));
  auto* closeBtn = framework::pictureButton(this, QStringLiteral("Command2"), QStyle::SP_DialogCloseButton, QStringLiteral("離開"));
  connect(okBtn, &QPushButton::clicked, this, &copyform::ok);
  connect(closeBtn, &QPushButton::clicked, this, &copyform::release);
  setCloseButton(closeBtn);
  grid->addLayout(buttonRow({okBtn, closeBtn}), 5, 0, 1, 3);
}

void copyform::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = framework::kEditing;
  const FolderPair presets = restore_ ? restorePresets(ctx()) : backupPresets(ctx());
  const std::string values[2] = {presets.first, presets.second};
  for (int i = 0; i < 2; ++i) {
    auto* k = findChild<framework::getkey*>(QStringLiteral("Getkey%1").arg(i + 1));
    // A preset fills only a box that is blank after trimming, so text already put there by the
    // base class's setup is kept.
    if (k->text()->text().trimmed().isEmpty()) k->text()->setStoredText(kv::big5::fromUtf8(values[i]));
  }
}

// The box is found by its object name, so the number must match the Getkey names given in
// createControls. The picked path is UTF-8 and is converted to Big5 before it is stored.
void copyform::browse(int box) {
  auto* k = findChild<framework::getkey*>(QStringLiteral("Getkey%1").arg(box));
  std::string chosen;
  if (folderPicker) {
    chosen = folderPicker("請選擇一磁碟目錄", ctx().startFolder);
  } else {
    chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("請選擇一磁碟目錄"),
                                               QString::fromStdString(ctx().startFolder))
                 .toStdString();
  }
  k->text()->setStoredText(kv::big5::fromUtf8(chosen));
}

void copyform::ok() {
  const std::string a = boxValue(findChild<framework::getkey*>(QStringLiteral("Getkey1")));
  const std::string b = boxValue(findChild<framework::getkey*>(QStringLiteral("Getkey2")));
  // A backup leaves the window open whatever its result, which is why the result is dropped here.
  if (!restore_) {
    (void)runBackup(ctx(), a, b, env_);
    return;
  }
  // Any end other than kDone keeps the window open with its folders, so the user can correct them
  // and try again. Only a completed restore goes on to end the program.
  if (runRestore(ctx(), a, b, env_) != CopyEnd::kDone) return;
  release();
  if (endProgram) endProgram();
  else shell::mmenu_exit(ctx(), shell::leave);
}

// ---- delstck ------------------------------------------------------------------

delstck::delstck(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("delstck"), parent), env_(env) {
  setWindowTitle(QStringLiteral("ERP 連結設定"));
}

void delstck::createControls() {
  auto* box = new QVBoxLayout(this);
  const char* lines[] = {"ERP 連結設定步驟", "(一)執行本功能", "本功能會與進銷存資料庫為資料來源",
                         "且會自動刪除本獨立系統使用之資料", "(二)脫離本功能,執行系統參數設定之",
                         "票據連結設定為連結", "進銷路徑設定 ..\\ERP"};
  int n = 1;
  for (const char* l : lines) box->addWidget(label(this, QStringLiteral("Label%1").arg(n++), l));
  auto* linkBtn = new framework::scmdbtn(this, QStringLiteral("Command1"));
  linkBtn->setText(QStringLiteral("連結"));
  auto* quitBtn = new framework::scmdbtn(this, QStringLiteral("Command2"));
  quitBtn->setText(QStringLiteral("放棄"));
  connect(linkBtn, &QPushButton::clicked, this, &delstck::link);
  connect(quitBtn, &QPushButton::clicked, this, &delstck::release);
  setCloseButton(quitBtn);
  box->addLayout(buttonRow({linkBtn, quitBtn}));
}

// Only kLinked closes the window; after any other end it stays open for another try or "放棄".
void delstck::link() {
  if (linkInventory(ctx(), env_) == LinkEnd::kLinked) release();
}

// ---- registration -------------------------------------------------------------

void registerMaintenanceForms(shell::FormRegistry& forms, kv::Environment* env) {
  // Each factory captures the env pointer by value and creates a new form per call. "pbackup" and
  // "preduce" share the class copyform and differ only in the restore argument.
  forms.add("autondx", formFactory([env](shell::RuntimeContext& ctx, QWidget* parent) { return new autondx(ctx, env, parent); }));
  forms.add("pbackup", formFactory([env](shell::RuntimeContext& ctx, QWidget* parent) { return new copyform(ctx, env, false, parent); }));
  forms.add("preduce", formFactory([env](shell::RuntimeContext& ctx, QWidget* parent) { return new copyform(ctx, env, true, parent); }));
  forms.add("delstck", formFactory([env](shell::RuntimeContext& ctx, QWidget* parent) { return new delstck(ctx, env, parent); }));
}

}  // namespace kv::admin
