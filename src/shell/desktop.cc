/*
 * Hands work to the desktop around the program and reports the outcome as a status. kvmail and
 * openWithDesktop check the file they are given, build an argument list and end in launch, which
 * starts the external program and blocks its caller while it waits. genlnk starts nothing: it
 * writes the text from desktopEntryText to a file and marks it executable. tool_menu_model stands
 * apart and works on the focused widget through Qt slots. Nothing is remembered between calls.
 */
#include "shell/desktop.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextEdit>
#include <QUrl>

namespace kv::shell {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// A relative path is resolved against the process's current folder; the file need not exist.
std::string absolute(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

// Runs `program` with `args`; ok when it ends with 0 within the wait, or is
// still running then (a launcher that stays with its window).  `what` says
// what failed in the message ("無法開啟檔案 /tmp/x.xlsx").
kv::Status launch(const std::string& program, const std::vector<std::string>& args, int waitMs,
                  const std::string& what) {
  const QString exe = QStandardPaths::findExecutable(QString::fromStdString(program));
  // A name that is not on PATH may still be an executable path relative to the current folder, so
  // the launcher counts as missing only when both checks fail.
  if (exe.isEmpty() && !QFileInfo(QString::fromStdString(program)).isExecutable())
    return kv::Status(kv::Code::kNotFound,
                      what + ":找不到程式 " + program + ",請安裝 xdg-utils(桌面開啟檔案與郵件的工具)");
  QStringList qargs;
  for (const auto& a : args) qargs << QString::fromStdString(a);
  // On the heap and owned by the application, because a launcher that keeps running outlives this
  // call. Each return below must either delete it or leave it to deleteLater.
  auto* p = new QProcess(QCoreApplication::instance());
  p->setProgram(exe.isEmpty() ? QString::fromStdString(program) : exe);
  p->setArguments(qargs);
  // The launcher sees end of input at once instead of sharing the program's standard input.
  p->setStandardInputFile(QProcess::nullDevice());
  p->start();
  if (!p->waitForStarted(3000)) {
    // Copied before the delete, since the text comes from the process object.
    const std::string why = p->errorString().toStdString();
    delete p;
    return kv::Status(kv::Code::kNotFound, what + ":程式 " + program + " 無法啟動(" + why + ")");
  }
  if (!p->waitForFinished(waitMs)) {
    // Still running: it holds the window it opened.  Leave it; the object
    // goes when the process ends (or with the application).
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    return kv::Status::Ok();
  }
  // A launcher that crashed has no meaningful exit code; -1 stands for it and, being non-zero, is
  // reported as a failure below.
  const int code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
  delete p;
  if (code != 0)
    return kv::Status(kv::Code::kIoError, what + ":程式 " + program + " 回報失敗(結束碼 " + std::to_string(code) + ")");
  return kv::Status::Ok();
}

}  // namespace

std::vector<std::string> mailArguments(const std::string& to, const std::string& subject, const std::string& body,
                                       const std::string& attachment) {
  std::vector<std::string> args{"--utf8"};
  if (!blank(subject)) args.insert(args.end(), {"--subject", subject});
  if (!blank(body)) args.insert(args.end(), {"--body", body});
  if (!blank(attachment)) args.insert(args.end(), {"--attach", absolute(trimmed(attachment))});
  if (!blank(to))
    args.push_back("mailto:" + QUrl::toPercentEncoding(QString::fromStdString(trimmed(to)), "@,").toStdString());
  return args;
}

kv::Status kvmail(const std::string& to, const std::string& subject, const std::string& body,
                  const std::string& attachment, const DesktopPrograms& programs) {
  // Tested before the launch, so that a missing attachment gets its own message and no mail window
  // opens.
  if (!blank(attachment) && !QFileInfo::exists(QString::fromStdString(trimmed(attachment))))
    return kv::Status(kv::Code::kNotFound, "郵件的附件 " + trimmed(attachment) + " 不存在");
  const std::string what = blank(attachment) ? std::string("無法開啟新郵件")
                                             : "無法開啟新郵件(附件 " + absolute(trimmed(attachment)) + ")";
  return launch(programs.mailer, mailArguments(to, subject, body, attachment), programs.waitMs, what);
}

kv::Status openWithDesktop(const std::string& path, const DesktopPrograms& programs) {
  if (!QFileInfo::exists(QString::fromStdString(path)))
    return kv::Status(kv::Code::kNotFound, "要開啟的檔案 " + path + " 不存在");
  // An absolute path never begins with "-", so the opener cannot take it for an option.
  const std::string file = absolute(path);
  // The message says that the file has already been written, so it suits callers that open a file
  // they have just finished.
  return launch(programs.opener, {file}, programs.waitMs, "無法開啟檔案 " + file + "(檔案已寫入,可自行開啟)");
}

std::string desktopEntryText(const std::string& linkName, const std::string& target, const std::string& iconLocation,
                             const std::string& workingFolder) {
  // Exec takes the target as one quoted argument (the entry's own quoting:
  // backslash before ", `, $ and \).
  std::string quoted = "\"";
  for (char c : target) {
    // A target /opt/a$b comes out as "/opt/a\$b", quotes included.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Line breaks would end the entry's line.
  auto oneLine = [](std::string s) {
    // Works on a copy, character by character: a CR LF pair becomes two blanks. Exec is quoted
    // before it passes through here, and its quotes and backslashes stay as they are.
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    return s;
  };
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + oneLine(linkName) + "\n";
  out += "Comment=澄峰ERP執行捷徑 2005.05.10\n";
  out += "Exec=" + oneLine(quoted) + "\n";
  if (!blank(workingFolder)) out += "Path=" + oneLine(workingFolder) + "\n";
  if (!blank(iconLocation)) out += "Icon=" + oneLine(iconLocation) + "\n";
  out += "Terminal=false\n";
  return out;
}

kv::Result<std::string> genlnk(const std::string& linkName, const std::string& target, const std::string& iconLocation,
                               const std::string& workingFolder, const std::string& desktopFolder) {
  const QString name = QString::fromStdString(linkName).trimmed();
  // The name becomes a file name inside the folder; a slash would make it point into another one.
  if (name.isEmpty() || name.contains('/') || name == QLatin1String(".") || name == QLatin1String(".."))
    return kv::Status(kv::Code::kInvalid, "捷徑名稱 \"" + linkName + "\" 不能作為檔名");
  QString folder = QString::fromStdString(desktopFolder);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // mkpath creates missing parent folders and also succeeds when the folder already exists.
  if (folder.isEmpty() || !QDir().mkpath(folder))
    return kv::Status(kv::Code::kIoError, "建立捷徑:沒有桌面資料夾 " + folder.toStdString());
  const QString path = QDir(folder).filePath(name + QStringLiteral(".desktop"));
  // QSaveFile collects the text in a temporary file and replaces the target only on commit, so a
  // failed write leaves an earlier shortcut of that name untouched.
  QSaveFile f(path);
  const QByteArray text = QByteArray::fromStdString(desktopEntryText(name.toStdString(), target, iconLocation, workingFolder));
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
    return kv::Status(kv::Code::kIoError, "建立捷徑:無法寫入 " + path.toStdString() + ":" + f.errorString().toStdString());
  // Must follow the commit, as the new file has its final name only from then on. The execute bits
  // are added to the permissions it already has.
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  return path.toStdString();
}

void tool_menu_model() {
  QWidget* w = QApplication::focusWidget();
  QMenu menu;
  // Captures w by reference, so each call sees its value at that moment: setting w to null below,
  // before the calls, greys out all four items.
  auto act = [&](const char* text, const char* slot) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setEnabled(w != nullptr);
    // Connected by slot name because the three text controls share these slots without a common
    // base class that declares them.
    if (w) QObject::connect(a, SIGNAL(triggered()), w, slot);
  };
  // The slots every text control has.
  const bool text = qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
  if (!text) w = nullptr;
  act("剪  下", SLOT(cut()));
  act("覆  製", SLOT(copy()));
  act("貼 上", SLOT(paste()));
  act("全 選", SLOT(selectAll()));
  // Blocks until the menu closes, which keeps the local menu and its actions alive while one is
  // chosen.
  menu.exec(QCursor::pos());
}

}  // namespace kv::shell
