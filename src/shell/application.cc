#include "shell/application.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "shell/activity_log.h"
#include "shell/main_window.h"
#include "shell/msgbox_qt.h"
#include "shell/ticket_reorganisation.h"
#include "shell/work_progress.h"

namespace kv::shell {

int exitCode(RunEnd end) {
  switch (end) {
    case RunEnd::kLeft:
    case RunEnd::kLoginAbandoned:
    case RunEnd::kServiceConsole:
    case RunEnd::kReorganised:
      return 0;
    case RunEnd::kSettingsRefused:
    case RunEnd::kFolderRefused:
    case RunEnd::kConsoleMissing:
    case RunEnd::kTicketsInUse:
    case RunEnd::kReorganiseFailed:
    case RunEnd::kBuildFailed:
      break;
  }
  return 1;
}

bool preferTraditionalChineseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) {
    const QByteArray v = qgetenv(name);
    if (!v.isEmpty() && v != "C" && v != "POSIX" && !v.startsWith("C.")) return false;
  }
  // LC_ALL "C" would override LANG: it goes too.
  qunsetenv("LC_ALL");
  qunsetenv("LC_MESSAGES");
  qunsetenv("LC_TIME");
  return qputenv("LANG", "zh_TW.UTF-8");
}

namespace {

// Texts of Qt's file dialog that its Traditional Chinese translations leave
// in English (the kind column: "Folder", "txt File").
class FileDialogTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileSystemModel") != 0)
      return QString();
    static const std::pair<const char*, const char*> texts[] = {
        {"Folder", "資料夾"}, {"File", "檔案"}, {"%1 File", "%1 檔案"}, {"Drive", "磁碟機"},
        {"Alias", "別名"},    {"Shortcut", "捷徑"}, {"Unknown", "未知"}};
    for (const auto& [english, chinese] : texts)
      if (qstrcmp(source, english) == 0) return QString::fromUtf8(chinese);
    return QString();
  }
};

}  // namespace

bool useTraditionalChinese() {
  const QLocale zhTW(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
  QLocale::setDefault(zhTW);
  // Installed first, asked last: Qt's own translations come before it.
  QCoreApplication::installTranslator(new FileDialogTexts(QCoreApplication::instance()));
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (!qt->load(zhTW, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  return true;
}

StartupPieces programPieces() {
  StartupPieces pieces;
  pieces.reorganise = [](RuntimeContext& ctx) {
    // The reorganisation of a large ticket table takes a while: a progress
    // bar shows how far it is (it cannot be cancelled: the table is being
    // rewritten, and a stop part-way is put back at the next start).
    ProgressWindow bar(QStringLiteral("客服單重整"), false);
    auto progress = [&](ReorganiseStep step, uint64_t done, uint64_t total) {
      static const char* const kSteps[] = {"讀取客服單", "寫入客服單", "建立索引", "檢查客服單"};
      const int i = static_cast<int>(step);
      bar.setLabel(QString::fromUtf8(kSteps[i]));
      // Each of the four steps takes a quarter of the bar.
      const uint64_t part = total ? std::min(done, total) * 250 / total : 0;
      (void)bar.step(static_cast<uint64_t>(i) * 250 + part, 1000);
    };
    return reorganiseTickets(ctx, progress);
  };
  pieces.prepareLog = [](RuntimeContext& ctx) { (void)prepareActivityLog(ctx); };  // shows its own messages
  pieces.ensureSysop = [](RuntimeContext& ctx) {
    if (kv::Status st = Crtsysop(ctx); !st.ok()) ctx.msgbox("W" + st.message());
  };
  pieces.insertlog = [](RuntimeContext& ctx, const std::string& place) {
    kv::Status st = place == "進入系統" ? logEntry(ctx) : logLoginFailed(ctx);
    if (!st.ok()) ctx.msgbox("W" + st.message());
  };
  return pieces;
}

int runApplication(const std::string& startFolder,
                   const std::function<void(RuntimeContext&, WindowRegistry&, StartupPieces&)>& fill) {
  MainWindow window;
  QtMessageService messages(&window);
  WindowRegistry windows;
  StartupPieces pieces = programPieces();
  QString toolkit = QCoreApplication::applicationDirPath() + QStringLiteral("/kvtools");
  if (QDir(toolkit).exists()) pieces.toolkitFolder = toolkit.toStdString();
  Program program(startFolder, StartupPieces{}, messages, windows);
  if (fill) fill(program.ctx(), windows, pieces);
  useMainWindow(pieces, window);
  program.setPieces(std::move(pieces));
  return exitCode(program.run());
}

}  // namespace kv::shell
