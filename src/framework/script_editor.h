// The script editor of the adjustment windows: one script file of the
// installation's prg folder (an adjustment script Scr_<name>.js or an export
// script ex_<name>.js) in a text box with JavaScript highlighting, a line and
// column indicator, and three buttons: "存檔" writes the file, "編譯" checks
// its syntax in the script sandbox (checkScriptSyntax) and lists each error
// with its line (a double-click on an error puts the cursor on that line),
// "離開" closes the editor, asking first whether changed text is to be saved.
#pragma once

#include <QDialog>
#include <QSyntaxHighlighter>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "engine/status.h"
#include "framework/script_runner.h"

class QListWidget;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::framework {

// Colours keywords, literals, strings and comments of JavaScript text.
class ScriptHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit ScriptHighlighter(QTextDocument* doc);

  // The format kinds the highlighter gives, for tests: what the character
  // at `pos` of a highlighted block is.
  enum class Kind { kPlain, kKeyword, kNumber, kString, kComment };
  static Kind kindOfFormat(const QTextCharFormat& f);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QRegularExpression keywords_, numbers_;
};

class scripteditor : public QDialog {
  Q_OBJECT
 public:
  // Reads the file at `path` (UTF-8); a file that cannot be read leaves the
  // editor empty with a message.
  scripteditor(shell::RuntimeContext& ctx, const std::string& path, QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return edit_; }
  QListWidget* errors() const { return errors_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* compileButton() const { return compile_; }
  QPushButton* closeButton() const { return close_; }
  const std::string& path() const { return path_; }
  bool modified() const;

  // Writes the text to the file (atomically); a failure is shown.
  kv::Status saveFile();
  // The syntax check of the text as it stands, listed in errors().
  std::vector<ScriptSyntaxError> compile();
  // Puts the cursor at the start of `line` (1-based).
  void goToLine(int line);

 protected:
  void reject() override;  // Escape and the close box: as "離開"

 private:
  void leave();
  void showPosition();

  shell::RuntimeContext& ctx_;
  std::string path_;
  QPlainTextEdit* edit_;
  QListWidget* errors_;
  QLabel* position_;
  QPushButton *save_, *compile_, *close_;
};

// Runs the editor modally on `path` and returns when it is closed.
void runScriptEditor(shell::RuntimeContext& ctx, const std::string& path, QWidget* parent = nullptr);

}  // namespace kv::framework
