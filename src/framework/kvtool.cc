/*
 * Runs a menu-driven settings console in one dialog, as a state machine over step_. ask() sets the
 * step together with its prompts and entries, Return or Escape leads to answer(), and that acts on
 * the step and then asks the next question, returns to showMenu() or ends the dialog. What a later
 * step needs, such as which_, pos_, varName_ or server_, is kept in members in between. The
 * settings themselves are read and changed by the shell functions, whose replies appear through
 * reply(). When a credential is asked for, the login step comes before the menu and a single
 * refusal ends the run.
 */
#include "framework/kvtool.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "framework/script_runner.h"
#include "shell/remote_procedures.h"
#include "shell/window_registry.h"

namespace kv::framework {

namespace {

// Stored settings are Big5 while Qt works in Unicode; this pair converts by way of UTF-8. Text
// read from or written to a setting passes through it.
QString fromStored(const std::string& s) { return QString::fromStdString(kv::big5::toUtf8(s)); }
std::string toStored(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }

constexpr int kCommandTimeoutMs = 5000;

}  // namespace

kvtool::kvtool(shell::RuntimeContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("kvtool"));
  setWindowTitle(QStringLiteral("參數設定管理系統"));
  QFont f(QStringLiteral("新細明體"), 12);
  // Asks for a fixed-pitch substitute when the named font is missing, as the menu columns are
  // lined up with blanks.
  f.setStyleHint(QFont::TypeWriter);
  setFont(f);
  auto* lay = new QVBoxLayout(this);
  screen_ = new QLabel(this);
  screen_->setObjectName(QStringLiteral("Screen"));
  screen_->setTextFormat(Qt::PlainText);
  prompt1_ = new QLabel(this);
  prompt1_->setObjectName(QStringLiteral("Prompt1"));
  entry1_ = new QLineEdit(this);
  entry1_->setObjectName(QStringLiteral("Entry1"));
  prompt2_ = new QLabel(this);
  prompt2_->setObjectName(QStringLiteral("Prompt2"));
  entry2_ = new QLineEdit(this);
  entry2_->setObjectName(QStringLiteral("Entry2"));
  output_ = new QLabel(this);
  output_->setObjectName(QStringLiteral("Output"));
  // Plain text keeps Qt from reading "<" or "&" in a command's output as markup.
  output_->setTextFormat(Qt::PlainText);
  // What a command prints goes into a scrolled area, wrapped: a long or
  // many-lined output never widens or lengthens the window past the screen.
  output_->setWordWrap(true);
  output_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* outputArea = new QScrollArea(this);
  outputArea->setObjectName(QStringLiteral("OutputArea"));
  // Lets the label take the width of the area, which the word wrap needs in order to know where to
  // break.
  outputArea->setWidgetResizable(true);
  outputArea->setFrameShape(QFrame::NoFrame);
  outputArea->setWidget(output_);
  for (QWidget* w : std::initializer_list<QWidget*>{screen_, prompt1_, entry1_, prompt2_, entry2_})
    lay->addWidget(w);
  lay->addWidget(outputArea, 1);
  const QFontMetrics m(f);
  // 70 letters wide, the length of the dashed rule that showMenu() draws.
  resize(m.horizontalAdvance(QLatin1Char('M')) * 70, m.height() * 20);
  // Comes last because both branches write to the labels and entries made above.
  if (shell::consoleAsksCredential(ctx_)) {
    screen_->setText(QString());
    output_->setText(QString());
    ask(Step::kLogin, QStringLiteral("使用識別碼:"), QString(), 20, QStringLiteral("使用者密碼:"), QString(), 20, true);
  } else {
    showMenu();
  }
}

// Checks the login once. Success opens the menu; a refusal shows the message and ends the dialog.
void kvtool::checkCredential(const QString& user, const QString& password) {
  std::string pwd = toStored(password);
  entry2_->clear();
  const shell::ConsoleReply r = shell::checkConsoleCredential(ctx_, toStored(user.trimmed()), pwd);
  std::fill(pwd.begin(), pwd.end(), '\0');
  if (!r.ok) {
    // Set before the message appears, so that reject() does not start a second check, and read by
    // registerServiceConsole() for its result.
    refused_ = true;
    reply(r);
    done(0);  // the run ends: no second try
    return;
  }
  showMenu();
}

// Reached by the window's close box, as keyPressEvent() handles Escape itself. On the login step,
// closing counts as an attempt with empty values. The done(0) that follows a refusal does not come
// back through here.
void kvtool::reject() {
  if (step_ == Step::kLogin && !refused_) {
    checkCredential(QString(), QString());  // refused, and logged as such
    return;
  }
  QDialog::reject();
}

// Draws the menu and waits for a choice. It also replaces the text of output_, so the output of an
// earlier command disappears here.
void kvtool::showMenu() {
  // Three columns: 1..7; 8, 9, A..E; G, J, K, P, 0.
  QStringList cols[3];
  for (int i = 0; i < shell::kConsoleItemCount; ++i) {
    const char k = shell::kConsoleItems[i].key;
    const int col = (k >= '1' && k <= '7') ? 0 : ((k == '8' || k == '9' || (k >= 'A' && k <= 'E')) ? 1 : 2);
    cols[col] << QString::fromUtf8(shell::kConsoleItems[i].caption);
  }
  QString text;
  const auto rows = std::max({cols[0].size(), cols[1].size(), cols[2].size()});
  for (qsizetype r = 0; r < rows; ++r) {
    // A column that has run out gives a blank cell, which keeps the later columns in place. Three
    // cells of 22 make 66 characters, within the 70 of the rule.
    for (const QStringList& c : cols) text += (r < c.size() ? c[r] : QString()).leftJustified(22);
    text += QLatin1Char('\n');
  }
  const QString rule(70, QLatin1Char('-'));
  // Read once, so that the date and the time belong to the same moment even around midnight.
  const QDateTime now = QDateTime::currentDateTime();
  text += rule + QLatin1Char('\n');
  screen_->setText(text);
  output_->setText(rule + QStringLiteral("\n系統日期:") + now.toString(QStringLiteral("yyyyMMdd")) +
                   QStringLiteral("   時間:") + now.toString(QStringLiteral("HH:mm:ss")));
  // The previous choice is filled in and selected: Return repeats it, and typing replaces it.
  ask(Step::kMenu, QStringLiteral("功能選擇<0->K>:"), lastChoice_, 1);
}

// Puts the dialog into a step. An empty second prompt hides the second entry, and keyPressEvent()
// uses that visibility to tell whether Return moves on or answers. Both entries are rewritten on
// each call, so nothing typed in one step shows in the next.
void kvtool::ask(Step step, const QString& prompt1, const QString& value1, int width1, const QString& prompt2,
                 const QString& value2, int width2, bool mask2) {
  step_ = step;
  prompt1_->setText(prompt1);
  // The width is set before the text, so a value longer than width1 is cut to it.
  entry1_->setMaxLength(width1);
  entry1_->setText(value1);
  entry1_->selectAll();
  const bool two = !prompt2.isEmpty();
  prompt2_->setVisible(two);
  entry2_->setVisible(two);
  entry2_->setEchoMode(mask2 ? QLineEdit::Password : QLineEdit::Normal);
  entry2_->setMaxLength(std::max(width2, 1));
  entry2_->setText(value2);
  prompt2_->setText(prompt2);
  entry1_->setFocus();
}

// Return is taken here and not passed to QDialog. Escape answers the current step with empty
// entries, so its effect depends on the step: it ends the console at the variable or server name,
// returns from the command line to the menu, and asks again for a position.
void kvtool::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // The first of two entries moves on to the second, except an empty
    // server name, which ends the console at once.
    const bool endsHere = step_ == Step::kServer && entry1_->text().trimmed().isEmpty();
    if (entry2_->isVisible() && focusWidget() == entry1_ && !endsHere) {
      entry2_->setFocus();
      return;
    }
    answer();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    entry1_->clear();
    entry2_->clear();
    answer();
    return;
  }
  QDialog::keyPressEvent(e);
}

void kvtool::reply(const shell::ConsoleReply& r) {
  if (!r.message.empty()) ctx_.msgbox(r.message);
}

// Carries out a menu choice by its first character, in either case. lastChoice_ decides what the
// menu offers next time: the branches that set it to "0" make a plain Return end the console
// afterwards, while C, K and P keep their own letter.
void kvtool::choose(const QString& typed) {
  const QString choice = typed.trimmed().toUpper();
  lastChoice_ = choice;
  if (choice == QLatin1String("0")) {
    accept();
    return;
  }
  // A blank stands for an empty choice, and toLatin1() gives 0 for a character outside Latin-1;
  // both lead to the menu again.
  const char k = choice.isEmpty() ? ' ' : choice.at(0).toLatin1();
  if ((k >= '1' && k <= '9') || k == 'A') {
    // Choices 1 to 9 name their own group; A names group '0', because typing "0" already means
    // leaving.
    which_ = k == 'A' ? '0' : k;
    lastChoice_ = QStringLiteral("0");
    ask(Step::kPosition, QStringLiteral("輸入參數<1-400>:"), QStringLiteral("1"), 3);
  } else if (k == 'B') {
    lastChoice_ = QStringLiteral("0");
    ask(Step::kVarName, QStringLiteral("輸入變數名稱:"), QString(), 30);
  } else if (k == 'C') {
    ask(Step::kCommand, QStringLiteral("指令:"), QString(), 250);
  } else if (k == 'G') {
    lastChoice_ = QStringLiteral("0");
    ask(Step::kTemp, QStringLiteral("暫存檔案路徑改為:"),
        fromStored(kv::text::pad(kv::text::trim(ctx_._xTemppath), 40)).trimmed(), 30);
  } else if (k == 'J') {
    lastChoice_ = QStringLiteral("0");
    ask(Step::kServer, QStringLiteral("Server:"), QString(), 40, QStringLiteral("Dbc:"),
        QString::fromLatin1(kDefaultDatabase), 40);
  } else if (k == 'K') {
    reply(shell::setConsolePageRange(ctx_));
    showMenu();
  } else if (k == 'P') {
    ask(Step::kPassUser, QStringLiteral("使用者代號:"), fromStored(kv::text::trim(ctx_.getmark(335, 10))), 10,
        QStringLiteral("密碼:"), QString(), 15, true);
  } else {
    showMenu();  // D, E and any other key: the menu again
  }
}

// Tries the stored server and database with the typed credential. On success the new connection
// stays open and becomes the current one; on failure _xConnectionid is left unchanged.
void kvtool::testConnection(const QString& uid, const QString& pwd) {
  ctx_.msgbox("C連結登入SQL SERVER 中...........");
  std::string u = uid.toStdString(), p = pwd.toStdString();
  // The callback answers the credential question with the typed values, so getcnt() takes them
  // from here.
  const int64_t h = shell::getcnt(ctx_, server_.toStdString(), database_.toStdString(),
                                  [&](const std::string&, const std::string&) {
                                    return std::optional<shell::DbCredential>({u, p});
                                  });
  std::fill(p.begin(), p.end(), '\0');
  // The typed values are not kept.
  server_.clear();
  database_.clear();
  entry1_->clear();
  entry2_->clear();
  if (h > 0) {
    // The old connection is closed only when the handle differs; otherwise the one just obtained
    // would be closed.
    if (ctx_._xConnectionid > 0 && ctx_._xConnectionid != h) shell::remoteConnections(ctx_).disconnect(ctx_._xConnectionid);
    ctx_._xConnectionid = h;
    ctx_.msgbox("S通道測試成功");
  } else {
    ctx_.msgbox("S通道無法建立,測試失敗");
  }
}

// Acts on the current step. The entries are copied first because ask() and clear() overwrite them
// while the values are still in use.
void kvtool::answer() {
  const QString a = entry1_->text();
  const QString b = entry2_->text();
  switch (step_) {
    case Step::kLogin:
      checkCredential(a, b);
      return;
    case Step::kMenu:
      choose(a);
      return;
    case Step::kPosition: {
      bool ok = false;
      const int pos = a.trimmed().toInt(&ok);
      // Text that is not a number, an empty entry, 0 and 401 all bring the question back; 1 and
      // 400 are accepted.
      if (!ok || pos < 1 || pos > 400) {
        ask(Step::kPosition, QStringLiteral("輸入參數<1-400>:"), QStringLiteral("1"), 3);
        return;
      }
      // Tested before the present character is fetched, so this path returns to the menu without
      // showing it.
      if (shell::secretMarkPosition(which_, pos)) {
        reply(shell::setConsoleMark(ctx_, which_, pos, " "));  // refused with its message
        showMenu();
        return;
      }
      // Kept with which_ for the next step, which receives only the new character.
      pos_ = pos;
      ask(Step::kChar, QStringLiteral("改為:"), fromStored(shell::consoleMarkChar(ctx_, which_, pos)), 1);
      return;
    }
    case Step::kChar:
      reply(shell::setConsoleMark(ctx_, which_, pos_, toStored(a.left(1))));
      showMenu();
      return;
    case Step::kVarName: {
      varName_ = toStored(a.trimmed());
      if (varName_.empty()) {
        accept();  // an empty name ends the console
        return;
      }
      // No value means that the name is not accepted. The set call is then made only for the
      // message it returns, and the value step is skipped.
      std::optional<std::string> v = shell::consoleVariable(ctx_, varName_);
      if (!v) {
        reply(shell::setConsoleVariable(ctx_, varName_, ""));  // refused with its message
        showMenu();
        return;
      }
      ask(Step::kVarValue, fromStored(varName_) + QStringLiteral("改為:"), fromStored(*v).trimmed(), 30);
      return;
    }
    case Step::kVarValue:
      reply(shell::setConsoleVariable(ctx_, varName_, toStored(a)));
      showMenu();
      return;
    case Step::kCommand: {
      if (a.trimmed().isEmpty()) {
        showMenu();
        return;
      }
      const CommandOutcome out = runConsoleCommand(ctx_, a.toStdString(), kCommandTimeoutMs);
      output_->setText(QString::fromStdString(out.ok ? out.output : "錯誤:" + out.error));
      // Asks for a command again instead of going to the menu, which would replace the output just
      // shown. The same text is filled in, so Return runs it again, and an empty command leads
      // back to the menu.
      ask(Step::kCommand, QStringLiteral("指令:"), a, 250);
      return;
    }
    case Step::kTemp:
      reply(shell::setConsoleTemppath(ctx_, toStored(a)));
      showMenu();
      return;
    case Step::kServer:
      if (a.trimmed().isEmpty()) {
        accept();  // an empty server name ends the console
        return;
      }
      // Held only until testConnection() has used and cleared it.
      server_ = a.trimmed();
      database_ = b.trimmed();
      ask(Step::kCredential, QStringLiteral("Uid:"), QString(), 40, QStringLiteral("Pwd:"), QString(), 40, true);
      return;
    case Step::kCredential:
      testConnection(a, b);
      showMenu();
      return;
    case Step::kPassUser:
    case Step::kPassword: {
      const std::string pwd = toStored(b);
      entry2_->clear();
      reply(shell::setConsolePassword(ctx_, toStored(a), pwd));
      showMenu();
      return;
    }
  }
}

// Registers the console under its window name. Each opening builds a fresh dialog, so no step or
// typed value carries over. The result is 0 after a refused login and 1 however else the console
// ends.
void registerServiceConsole(shell::WindowRegistry& windows) {
  windows.add("kvtool", [](shell::RuntimeContext& c, const std::vector<std::string>&) {
    kvtool console(c);
    console.exec();
    return console.refused() ? 0 : 1;
  });
}

}  // namespace kv::framework
