/*
 * Turns a letter-coded text into a MessageSpec and sends it to the box or wait-window method of
 * the concrete service. msgbox parses first, so showBox is reached only with at least one button.
 * The scripted service records each spec and answers boxes from its queue.
 */
#include "shell/msgbox.h"

#include <algorithm>
#include <stdexcept>

namespace kv::shell {

namespace {

// Removes only the space character; tabs and line breaks at the ends stay. A text of blanks alone
// becomes empty.
std::string trimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

const char* const kInfoTitle = "訊息視窗";
const char* const kStopTitle = "警示視窗";
const char* const kChoiceTitle = "選擇視窗";

}  // namespace

MessageSpec parseMessage(std::string_view utf8Text) {
  MessageSpec m;
  if (utf8Text.empty()) return m;
  char c = utf8Text[0];
  // Folds ASCII letters only. The lead byte of a multi-byte UTF-8 character is outside a to z, so
  // such a text falls to the default case and shows nothing.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  switch (c) {
    case 'S': m.kind = BoxKind::kInfo; m.icon = BoxIcon::kInformation; m.title = kInfoTitle; m.buttons = {kOk}; break;
    case 'W': m.kind = BoxKind::kStop; m.icon = BoxIcon::kStop; m.title = kStopTitle; m.buttons = {kOk}; break;
    case 'X': m.kind = BoxKind::kOkCancel; m.icon = BoxIcon::kStop; m.title = kStopTitle; m.buttons = {kOk, kCancel}; break;
    case 'Y': m.kind = BoxKind::kYesNo; m.icon = BoxIcon::kQuestion; m.title = kChoiceTitle; m.buttons = {kYes, kNo}; break;
    case 'Z': m.kind = BoxKind::kYesNoCancel; m.icon = BoxIcon::kQuestion; m.title = kChoiceTitle; m.buttons = {kYes, kNo, kCancel}; break;
    case 'R': m.kind = BoxKind::kRetryCancel; m.icon = BoxIcon::kQuestion; m.title = kInfoTitle; m.buttons = {kRetry, kCancel}; break;
    case 'I': m.kind = BoxKind::kAbortRetryIgnore; m.icon = BoxIcon::kQuestion; m.title = kInfoTitle; m.buttons = {kAbort, kRetry, kIgnore}; break;
    case 'D': m.kind = BoxKind::kWait; break;
    case 'C': m.kind = BoxKind::kTransient; break;
    default: return m;
  }
  // Reached only for a known letter: "y Delete? " gives letter 'Y' and text "Delete?", while an
  // unknown letter has returned with both unset.
  m.letter = c;
  m.text = trimBlanks(utf8Text.substr(1));
  return m;
}

int MessageService::msgbox(std::string_view utf8Text) {
  MessageSpec spec = parseMessage(utf8Text);
  if (spec.kind == BoxKind::kNone) return kNoButton;
  if (spec.isWaitWindow()) {
    showWaitWindow(spec);
    return kNoButton;
  }
  return showBox(spec);
}

Button ScriptedMessages::showBox(const MessageSpec& spec) {
  shown_.push_back(spec);
  if (answers_.empty()) {
    ++unanswered_;
    return spec.buttons.front();
  }
  Button b = answers_.front();
  answers_.pop_front();
  // The box is already recorded and the answer taken from the queue when this throws, so shown()
  // includes the box that failed.
  if (std::find(spec.buttons.begin(), spec.buttons.end(), b) == spec.buttons.end())
    throw std::logic_error("scripted answer " + std::to_string(b) + " is not a button of \"" +
                           std::string(1, spec.letter) + spec.text + "\"");
  return b;
}

std::vector<std::string> ScriptedMessages::lines() const {
  std::vector<std::string> out;
  out.reserve(shown_.size());
  for (const MessageSpec& m : shown_) out.push_back(std::string(1, m.letter) + m.text);
  return out;
}

}  // namespace kv::shell
