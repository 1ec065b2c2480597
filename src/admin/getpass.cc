/*
 * Puts the login window on screen and turns its closing into a plain 1 or 0. The registry entry
 * calls runGetpass, which creates the form and blocks in exec() until enter() or abandon() calls
 * done(). Typed text is turned into Big5 bytes and handed to attemptLogin, which does the checking
 * and fills the runtime context; the window itself only shows the message of a refusal. The two
 * input boxes are not kept as members but looked up by object name, so the names given in
 * createControls must match those used in the other methods.
 */
#include "admin/getpass.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProxyStyle>
#include <QSysInfo>
#include <QVBoxLayout>

#include "admin/form_layout.h"
#include "admin/login.h"
#include "engine/big5.h"
#include "framework/controls.h"
#include "framework/form_state.h"
#include "shell/service_console.h"
#include "shell/window_registry.h"

namespace kv::admin {
namespace {

// Shows every character of a password box as "*".
class StarStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// USERNAME is read only when USER is unset or empty. With neither set, the result is the machine
// name followed by a single blank.
QString workstation() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  return QSysInfo::machineHostName() + QLatin1Char(' ') + user;
}

// The stored Big5 bytes are decoded first, so that the removal works on whole characters: the
// ASCII blank and the full-width blank U+3000.
QString removeBlanks(const std::string& stored) {
  QString s = QString::fromStdString(kv::big5::toUtf8(stored));
  s.remove(QLatin1Char(' '));
  s.remove(QChar(0x3000));
  return s;
}

}  // namespace

getpass::getpass(shell::RuntimeContext& ctx, QWidget* parent) : stdforms(ctx, QStringLiteral("getpass"), parent) {
  setModal(true);
}

QString getpass::captionFor(const kv::Date& today, const QString& hhmmss, const QString& ws) {
  return QStringLiteral("系統登入處理") + QString(10, QLatin1Char(' ')) + QLatin1Char('[') +
         QString::fromStdString(today.dtos()) + QLatin1Char('-') + hhmmss + QStringLiteral("]#") + ws;
}

void getpass::createControls() {
  // The time is taken once, while the controls are built, so the caption keeps showing when the
  // window was set up.
  setWindowTitle(captionFor(ctx()._xToday, QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), workstation()));
  auto* title = new framework::slabel(this, QStringLiteral("Label1"));
  title->setText(removeBlanks(ctx()._xTitle));
  title->setAlignment(Qt::AlignCenter);

  auto* user = new framework::getkey(this, QStringLiteral("Getkey1"));
  user->setCaption(QStringLiteral("使用識別碼"));
  // The limit counts characters, not stored bytes: 20 Chinese characters become 40 bytes in Big5.
  user->text()->setMaxLength(20);
  auto* pwd = new framework::getkey(this, QStringLiteral("Getkey2"));
  pwd->setCaption(QStringLiteral("使用者密碼"));
  pwd->text()->setEchoMode(QLineEdit::Password);
  auto* star = new StarStyle;  // over the application style, which it does not own
  // QWidget::setStyle does not take ownership, so the password box is made the parent and deletes
  // the style along with itself.
  star->setParent(pwd->text());
  pwd->text()->setStyle(star);

  auto* enterBtn = new framework::scmdbtn(this, QStringLiteral("Command1"));
  enterBtn->setText(QStringLiteral("進入系統"));
  enterBtn->setDefault(true);
  auto* quitBtn = new framework::scmdbtn(this, QStringLiteral("Command2"));
  quitBtn->setText(QStringLiteral("放棄登入"));
  connect(enterBtn, &QPushButton::clicked, this, &getpass::enter);
  connect(quitBtn, &QPushButton::clicked, this, &getpass::abandon);
  // Enter in the identity box moves on to the password; in the password
  // box it runs the attempt.
  connect(user->text(), &QLineEdit::returnPressed, pwd->text(), [pwd] { pwd->text()->setFocus(); });

  auto* box = new QVBoxLayout(this);
  box->addWidget(title);
  box->addWidget(user);
  box->addWidget(pwd);
  box->addLayout(buttonRow({enterBtn, quitBtn}));
}

void getpass::initFormSet(const std::vector<std::string>&) {
  state().pcondflag = framework::kEditing;
  if (auto* u = findChild<framework::getkey*>(QStringLiteral("Getkey1"))) u->text()->setFocus();
}

void getpass::enter() {
  auto* user = findChild<framework::getkey*>(QStringLiteral("Getkey1"));
  auto* pwd = findChild<framework::getkey*>(QStringLiteral("Getkey2"));
  if (!user || !pwd) return;
  // The stored identities are Big5, so the typed text has to be in the same encoding before the
  // bytes are compared.
  LoginAttempt a = attemptLogin(ctx(), kv::big5::fromUtf8(user->text()->text().toStdString()),
                                kv::big5::fromUtf8(pwd->text()->text().toStdString()), passwordIterations);
  if (a.outcome == LoginOutcome::kAdmitted) {
    pwd->text()->clear();
    done(1);
    return;
  }
  ctx().msgbox(a.message);
  user->text()->setFocus();
}

void getpass::abandon() {
  if (auto* pwd = findChild<framework::getkey*>(QStringLiteral("Getkey2"))) pwd->text()->clear();
  done(0);
}

int runGetpass(shell::RuntimeContext& ctx) {
  getpass form(ctx);
  form.create();
  // A result other than 1 counts as an abandoned login.
  return form.exec() == 1 ? 1 : 0;
}

void registerAdminWindows(shell::WindowRegistry& windows) {
  windows.add("getpass", [](shell::RuntimeContext& ctx, const std::vector<std::string>&) { return runGetpass(ctx); });
  // The service console's credential check: (identity, password) typed.
  windows.add(shell::kConsoleCredentialCheck, [](shell::RuntimeContext& ctx, const std::vector<std::string>& args) {
    // The size test comes first, so the two arguments are read only when both exist; a call with
    // another number of arguments gives 0.
    return args.size() == 2 && consoleCredentialAdmits(ctx, args[0], args[1]) ? 1 : 0;
  });
}

}  // namespace kv::admin
