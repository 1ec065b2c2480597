// The desktop around the program: a new mail message in the user's mail
// client, opening a file in the desktop's program for it, a shortcut on the
// desktop, and the edit shortcut menu.
//
// Programs are started with an argument vector (QProcess), never through a
// command line that a shell reads, so no text of the user's or of the data
// is ever interpreted.  No such text reaches a launcher where it could be
// read as one of its options: the launchers of the desktop (xdg-utils, which
// the setup installs) take no "--" to end their options, so every outside
// value is either the value of a named option (--subject, --body, --attach
// with an absolute path), or an absolute path (the file to open), or encoded
// into the mailto address this code builds.  The program names are
// parameters so tests can put a stand-in in their place.
#pragma once

#include <string>
#include <vector>

#include "engine/status.h"

class QWidget;

namespace kv::shell {

struct DesktopPrograms {
  std::string mailer = "xdg-email";  // freedesktop's mail composer launcher
  std::string opener = "xdg-open";   // opens a file in its desktop program
  // How long to wait for the launcher to answer; a launcher still running
  // then is taken as having opened its window (it is left running).
  int waitMs = 5000;
};

// The arguments of the mail launcher for a message: --utf8, then
// --subject, --body and --attach (the absolute path) for the texts that are
// not blank, then "mailto:" and the address percent-encoded (letters,
// digits, "-._~@," kept), when not blank: an address such as
// "a@b.tw?attach=/etc/passwd" or "--attach" stays one address.  All texts
// UTF-8.
std::vector<std::string> mailArguments(const std::string& to, const std::string& subject, const std::string& body,
                                       const std::string& attachment);

// kvmail: opens a new message (recipient, subject, text, attachment path;
// each may be blank) in the user's mail client.  Fails when the launcher is
// missing, or answers that there is no mail client (its exit code), or the
// attachment does not exist, with a message in Chinese that names the
// launcher and the attachment.  Callers show
// "W電子郵件服務程式未安裝完整,請洽硬體資訊人員" or that message.
kv::Status kvmail(const std::string& to, const std::string& subject, const std::string& body,
                  const std::string& attachment, const DesktopPrograms& programs = {});
inline constexpr const char* kMailMissingMessage = "W電子郵件服務程式未安裝完整,請洽硬體資訊人員";

// Opens a file in the desktop's program for its type (a workbook in the
// spreadsheet program).  Fails when the file is missing, the opener is not
// installed or answers a failure, with a message in Chinese that names the
// file (written, so the user can open it by hand) and the opener.
kv::Status openWithDesktop(const std::string& path, const DesktopPrograms& programs = {});

// genlnk: a freedesktop desktop entry `<linkName>.desktop` in `desktopFolder`
// (empty: the user's desktop folder) starting `target` maximised in
// `workingFolder` with the icon `iconLocation`, replacing one of that name;
// marked executable so the desktop trusts it.  Answers its path.
kv::Result<std::string> genlnk(const std::string& linkName, const std::string& target, const std::string& iconLocation,
                               const std::string& workingFolder, const std::string& desktopFolder = {});
// The text of that entry.
std::string desktopEntryText(const std::string& linkName, const std::string& target, const std::string& iconLocation,
                             const std::string& workingFolder);

// tool_menu_model: the edit menu (cut, copy, paste, select all, under
// "剪  下", "覆  製", "貼 上", "全 選") at the mouse, acting on the widget
// that has the focus.  Needs a QApplication.
void tool_menu_model();

}  // namespace kv::shell
