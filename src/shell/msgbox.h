// The one message service: letter-coded message texts shown as message boxes
// and wait windows.
//
// A message text's first character, in either letter case, picks the kind of
// box; the rest, with leading and trailing blanks removed, is the message:
//
//   letter  box                          buttons (first is the default)  icon         title
//   S       message box                  OK                              information  "訊息視窗"
//   W       message box                  OK                              stop         "警示視窗"
//   X       message box                  OK, Cancel                      stop         "警示視窗"
//   Y       message box                  Yes, No                         question     "選擇視窗"
//   Z       message box                  Yes, No, Cancel                 question     "選擇視窗"
//   R       message box                  Retry, Cancel                   question     "訊息視窗"
//   I       message box                  Abort, Retry, Ignore            question     "訊息視窗"
//   D       wait window; waits for a key press or click, stays shown until the next wait window
//   C       wait window; goes on at once, gone at the next key press, mouse move or wait window
//   other   nothing is shown
//
// msgbox returns the button the user closed the box with (Button codes
// below), 0 for a wait window or when nothing was shown.  Callers that the
// older code let read the answer from a variable of their own take the
// return value instead.
//
// Texts are UTF-8 (the literals of the code).  A message built from stored
// data converts the stored part with kv::big5::toUtf8 first.
//
// This header needs no Qt: logic and tests call the service through it.  The
// program shows the boxes with QtMessageService (msgbox_qt.h); tests answer
// them with ScriptedMessages.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

enum Button : int {
  kNoButton = 0,
  kOk = 1,
  kCancel = 2,
  kAbort = 3,
  kRetry = 4,
  kIgnore = 5,
  kYes = 6,
  kNo = 7,
};

enum class BoxKind { kNone, kInfo, kStop, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore, kWait, kTransient };
enum class BoxIcon { kNone, kInformation, kStop, kQuestion };

// What one message text asks to be shown.
struct MessageSpec {
  BoxKind kind = BoxKind::kNone;
  char letter = 0;            // the kind's letter in capitals; 0 for kNone
  std::string text;           // the message, trimmed (UTF-8)
  std::string title;          // UTF-8; empty for wait windows and kNone
  BoxIcon icon = BoxIcon::kNone;
  std::vector<Button> buttons;  // in order; the first is the default

  bool isBox() const { return !buttons.empty(); }
  bool isWaitWindow() const { return kind == BoxKind::kWait || kind == BoxKind::kTransient; }
};

// What a message text asks for: its kind, title and buttons (pure; see the
// table above).
MessageSpec parseMessage(std::string_view utf8Text);

class MessageService {
 public:
  virtual ~MessageService() = default;

  // Shows the text's box or wait window and returns the button code.
  int msgbox(std::string_view utf8Text);

 protected:
  // Shows a message box (spec.isBox()) modally and returns one of
  // spec.buttons.
  virtual Button showBox(const MessageSpec& spec) = 0;
  // Shows a wait window of kind kWait (waits for the user) or kTransient
  // (returns at once); either replaces the wait window shown before.
  virtual void showWaitWindow(const MessageSpec& spec) = 0;
};

// Answers message boxes from a queue and records everything shown, for tests.
// A box with no queued answer gets its default (first) button and is counted
// in unanswered(); an answer that is not one of the box's buttons is a fault
// of the test script and throws std::logic_error.
class ScriptedMessages final : public MessageService {
 public:
  ScriptedMessages() = default;
  explicit ScriptedMessages(std::vector<Button> answers) : answers_(answers.begin(), answers.end()) {}

  void answer(Button b) { answers_.push_back(b); }
  // Every box and wait window shown so far, in order.
  const std::vector<MessageSpec>& shown() const { return shown_; }
  // The shown texts with their letters in front ("S更新完成"), in order.
  std::vector<std::string> lines() const;
  int unanswered() const { return unanswered_; }
  size_t pendingAnswers() const { return answers_.size(); }
  void clear() { shown_.clear(); answers_.clear(); unanswered_ = 0; }

 protected:
  Button showBox(const MessageSpec& spec) override;
  void showWaitWindow(const MessageSpec& spec) override { shown_.push_back(spec); }

 private:
  std::deque<Button> answers_;
  std::vector<MessageSpec> shown_;
  int unanswered_ = 0;
};

}  // namespace kv::shell
