#include "shell/startup.h"

#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/text.h"
#include "shell/msgbox.h"
#include "shell/search_path.h"
#include "shell/settings_positions.h"
#include "shell/single_password.h"
#include "shell/temp_files.h"
#include "shell/window_registry.h"

namespace kv::shell {

namespace {

const char* const kTicketsInUse = "W客服單目前仍有使用者未離線,請確認後再執行!";
const char* const kReorganisedMsg = "S客服單重整完成,請重新進入系統";
const char* const kNoConsole =
    "S本程式尚未提供服務主控台。將安裝目錄中的 sysinit.exe 移除後,即可正常啟動本系統。";
const char* const kNoLogin = "W本程式尚未提供登入視窗,無法檢查密碼,請洽系統管理員";

}  // namespace

Program::Program(std::string startFolder, StartupPieces pieces, MessageService& messages, WindowRegistry& windows)
    : pieces_(std::move(pieces)) {
  ctx_.startFolder = std::move(startFolder);
  ctx_.messages = &messages;
  ctx_.windows = &windows;
  std::string path = kv::resolveExisting(kv::joinPath(ctx_.startFolder, "sysinit.ovl"));
  settings_ = std::make_unique<SettingsFile>(path.empty() ? kv::joinPath(ctx_.startFolder, "sysinit.ovl") : path);
  ctx_.settingsFile = settings_.get();
}

Program::~Program() = default;

std::optional<RunEnd> Program::init() {
  RuntimeContext& c = ctx_;
  // EnvironmentRules first, with the status bar off until the settings say.
  if (pieces_.applyEnvironment) {
    EnvironmentRules e = Init(c, kInitStartup);
    e.statusBar = false;
    pieces_.applyEnvironment(e);
  }
  // Globals to their starting values.
  for (std::string& y : c._ysysmark) y.clear();
  c._xNowuser.clear();
  c._xNowpwd.clear();

  RestoreResult restored = settings_->restore(c);
  if (!restored.message.empty()) c.msgbox(restored.message);
  if (!restored.canStart()) return RunEnd::kSettingsRefused;
  // A clear single password of an older installation becomes a hash at once.
  if (convertLegacyPassword(c)) {
    if (kv::Status st = settings_->save(c); !st.ok()) c.msgbox("W" + st.message());
  }

  c.clearUr();
  // The login switch as found at start holds for the whole run.
  c.rightsAtStart = is(c, mark::kRights, "1");
  if (kv::text::trim(c._xSyspath).empty()) c._xSyspath = std::string(kEmptySyspath);
  c._xToday = pieces_.today();

  if (std::string marker = kv::resolveExisting(kv::joinPath(c.startFolder, "sysinit.exe")); !marker.empty()) {
    if (!c.windows || !c.windows->has("kvtool")) {
      // The marker stays: removing it is how the user starts normally.
      c.msgbox(kNoConsole);
      return RunEnd::kConsoleMissing;
    }
    c.windows->open("kvtool", c);
    (void)kv::removeFile(marker);
    return RunEnd::kServiceConsole;
  }

  if (pieces_.applyEnvironment) pieces_.applyEnvironment(Init(c, kInitStartup));
  c._xToday = pieces_.today();

  // Working folders.  The default temporary folder is private to the user.
  c.tempFolder = resolveTempFolder(c.startFolder, c._xTemppath);
  bool privateTemp = kv::text::trim(c._xTemppath).find_first_not_of("\\/") == std::string::npos;
  std::vector<std::pair<std::string, bool>> folders = {{c.tempFolder, privateTemp}};
  for (const char* sub : {"upd", "bak", "jpg", "prg"}) folders.push_back({kv::joinPath(c.startFolder, sub), false});
  for (const auto& [folder, priv] : folders) {
    kv::Status st = ensureFolder(folder, priv);
    if (!st.ok()) {
      c.msgbox("W無法建立工作目錄:" + st.message());
      return RunEnd::kFolderRefused;
    }
  }
  c._xTfile = tempfile(c, "F");
  if (c._xFormrgb <= 0) c._xFormrgb = kDefaultFormrgb;
  c._xNowpwd.clear();
  return std::nullopt;
}

std::optional<RunEnd> Program::reorganiseWhenDue() {
  RuntimeContext& c = ctx_;
  std::string tickets = kv::resolveExisting(kv::joinPath(kv::joinPath(c.startFolder, "data"), "qzcrm.dbf"));
  if (tickets.empty()) {
    // A fresh installation: its databases are built, and with no tickets
    // there is nothing to reorganise, so only the mark is set.  Its option
    // positions are stored with what a blank acts as, so the settings form
    // shows what is in force.
    if (pieces_.buildDatabases) {
      if (kv::Status st = pieces_.buildDatabases(c); !st.ok()) {
        c.msgbox("W資料庫建立失敗:" + st.message());
        return RunEnd::kBuildFailed;
      }
    }
    const bool filled = fillFreshOptions(c);
    if (!reorganised(c)) {
      if (kv::Status st = markReorganised(c, *settings_); !st.ok()) c.msgbox("W" + st.message());
    } else if (filled) {
      if (kv::Status st = settings_->save(c); !st.ok()) c.msgbox("W" + st.message());
    }
    return std::nullopt;
  }
  if (reorganised(c)) return std::nullopt;
  ReorganiseOutcome out = pieces_.reorganise
                              ? pieces_.reorganise(c)
                              : ReorganiseOutcome{ReorganiseOutcome::kFailed, "本程式尚未提供客服單重整功能"};
  switch (out.kind) {
    case ReorganiseOutcome::kInUse:
      c.msgbox(kTicketsInUse);
      return RunEnd::kTicketsInUse;
    case ReorganiseOutcome::kFailed:
      c.msgbox("W" + out.message);
      return RunEnd::kReorganiseFailed;
    case ReorganiseOutcome::kDone:
      break;
  }
  // The mark only once the reorganised table is in place.
  if (kv::Status st = markReorganised(c, *settings_); !st.ok()) c.msgbox("W" + st.message());
  c.msgbox(kReorganisedMsg);
  return RunEnd::kReorganised;
}

bool Program::login() {
  RuntimeContext& c = ctx_;
  if (!rightsInForce(c)) return true;
  std::optional<int> r = c.windows ? c.windows->open("getpass", c) : std::nullopt;
  if (!r) {
    c.msgbox(kNoLogin);
    return false;
  }
  c._xNowpwd.clear();  // the typed password is never kept
  return *r != 0;
}

void Program::log(const char* place) {
  if (loggingOn(ctx_) && pieces_.insertlog) pieces_.insertlog(ctx_, place);
}

RunEnd Program::run() {
  if (std::optional<RunEnd> end = init()) return *end;
  if (std::optional<RunEnd> end = reorganiseWhenDue()) {
    eraseRunTemps(ctx_);
    return *end;
  }
  RuntimeContext& c = ctx_;
  c._xVerno = std::string(kVersion);
  c._xnCostmark = 1;
  c.searchPath = searchPathFor(c, pieces_.toolkitFolder);
  if (pieces_.mainWindow) pieces_.mainWindow(c);
  if (loggingOn(c) && pieces_.prepareLog) pieces_.prepareLog(c);
  if (pieces_.ensureSysop) pieces_.ensureSysop(c);

  c._xSysidkey = tempfile(c, "C");
  c._xDtglist.clear();
  c._xNowdtgno.clear();
  c._xDtgmark = 0;
  c._xCgmark = 0;
  c._xPuser.clear();
  c.cTradeno.clear();
  c.cCtmno.clear();
  c.cWayno.clear();
  c.cQtydec.clear();
  c.cPridec.clear();
  c.cAmodec.clear();
  c.cQtypic.clear();
  c.cPripic.clear();
  c.cAmopic.clear();

  bool loggedIn = login();
  log("進入系統");
  if (pieces_.installMenus) pieces_.installMenus(c);
  if (loggedIn) {
    if (pieces_.eventLoop) pieces_.eventLoop(c);
  } else {
    log("密碼錯EXIT");
  }
  shutdown();
  return loggedIn ? RunEnd::kLeft : RunEnd::kLoginAbandoned;
}

void Program::shutdown() {
  if (pieces_.closeData) pieces_.closeData(ctx_);
  if (pieces_.applyEnvironment) pieces_.applyEnvironment(Init(ctx_, kInitShutdown));
  // The run's scratch name, reservations and handed-on exports.
  eraseRunTemps(ctx_);
  // The run's values go; what identifies the installation and its services stays.
  RuntimeContext fresh;
  fresh.startFolder = ctx_.startFolder;
  fresh.messages = ctx_.messages;
  fresh.windows = ctx_.windows;
  fresh.settingsFile = ctx_.settingsFile;
  ctx_ = std::move(fresh);
}

std::string mainCaption(const RuntimeContext& ctx) {
  std::string title;
  for (char ch : ctx._xTitle)
    if (ch != ' ') title += ch;
  return "電話行銷管理系統 公司名稱:" + kv::big5::toUtf8(title) + "   軟體版本:_V" + ctx._xVerno;
}

kv::Status markReorganised(RuntimeContext& ctx, SettingsFile& file) {
  write(ctx, mark::kReorganised, "!");
  return file.save(ctx);
}

}  // namespace kv::shell
