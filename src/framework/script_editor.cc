/*
 * Shows one script file in a modal editor, colours its JavaScript, checks its syntax and writes it
 * back. The text lives in the edit box's document: saving and checking both read it from there, so
 * a check covers unsaved changes and writes nothing to disk. The document's modified flag links
 * loading, saving and closing: loading and a successful save clear it, and closing asks about
 * saving only while it is set. The highlighter works block by block and carries an open block
 * comment to the next line through the block state.
 */
#include "framework/script_editor.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QVBoxLayout>

#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kv::framework {

namespace {

// The state of a block: inside a /* comment */ that goes on past its end.
constexpr int kInComment = 1;

QTextCharFormat formatOf(ScriptHighlighter::Kind kind) {
  QTextCharFormat f;
  // The kind travels inside the format itself, so kindOfFormat can read it back without comparing
  // colours.
  f.setProperty(QTextFormat::UserProperty, static_cast<int>(kind));
  switch (kind) {
    case ScriptHighlighter::Kind::kKeyword:
      f.setForeground(QColor(0, 0, 160));
      f.setFontWeight(QFont::Bold);
      break;
    case ScriptHighlighter::Kind::kNumber: f.setForeground(QColor(150, 0, 150)); break;
    case ScriptHighlighter::Kind::kString: f.setForeground(QColor(160, 80, 0)); break;
    case ScriptHighlighter::Kind::kComment: f.setForeground(QColor(0, 128, 0)); break;
    case ScriptHighlighter::Kind::kPlain: break;
  }
  return f;
}

}  // namespace

ScriptHighlighter::ScriptHighlighter(QTextDocument* doc)
    : QSyntaxHighlighter(doc),
      keywords_(QStringLiteral(
          "\\b(?:break|case|catch|class|const|continue|default|delete|do|else|false|finally|for|function|if|in|"
          "instanceof|let|new|null|return|switch|this|throw|true|try|typeof|undefined|var|void|while|with)\\b")),
      numbers_(QStringLiteral("\\b(?:0[xX][0-9a-fA-F]+|\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?)\\b")) {}

ScriptHighlighter::Kind ScriptHighlighter::kindOfFormat(const QTextCharFormat& f) {
  // Text that no rule has touched carries no such property and therefore counts as plain.
  const QVariant v = f.property(QTextFormat::UserProperty);
  return v.isValid() ? static_cast<Kind>(v.toInt()) : Kind::kPlain;
}

void ScriptHighlighter::highlightBlock(const QString& text) {
  for (const auto& [re, kind] : {std::pair{&keywords_, Kind::kKeyword}, std::pair{&numbers_, Kind::kNumber}})
    for (const QRegularExpressionMatch& m : re->globalMatch(text))
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), formatOf(kind));
  // Strings and comments last, over whatever they contain, scanning once so
  // that a quote inside a comment and "//" inside a string count for nothing.
  setCurrentBlockState(0);
  qsizetype i = 0;
  const qsizetype n = text.size();
  // The first block has no predecessor and reports -1, so it starts outside a comment.
  if (previousBlockState() == kInComment) {
    const qsizetype end = text.indexOf(QStringLiteral("*/"));
    const qsizetype stop = end < 0 ? n : end + 2;
    setFormat(0, static_cast<int>(stop), formatOf(Kind::kComment));
    if (end < 0) {
      // A changed block state makes Qt highlight the following block again, which is how opening
      // or closing a comment recolours the lines below it.
      setCurrentBlockState(kInComment);
      return;
    }
    i = stop;
  }
  while (i < n) {
    const QChar c = text.at(i);
    if (c == '/' && i + 1 < n && text.at(i + 1) == '/') {
      setFormat(static_cast<int>(i), static_cast<int>(n - i), formatOf(Kind::kComment));
      return;
    }
    if (c == '/' && i + 1 < n && text.at(i + 1) == '*') {
      const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
      const qsizetype stop = end < 0 ? n : end + 2;
      setFormat(static_cast<int>(i), static_cast<int>(stop - i), formatOf(Kind::kComment));
      if (end < 0) {
        setCurrentBlockState(kInComment);
        return;
      }
      i = stop;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      // A backslash skips the character after it, so an escaped quote does not end the string: in
      // 'a\'b' j goes 1, 2, 4, 5 and stops at the last quote.
      qsizetype j = i + 1;
      while (j < n && text.at(j) != c) j += text.at(j) == '\\' ? 2 : 1;
      // Without a closing quote, j ends at n, or at n + 1 after a trailing backslash; the limit
      // keeps the coloured range inside the block.
      const qsizetype stop = std::min(n, j + 1);
      setFormat(static_cast<int>(i), static_cast<int>(stop - i), formatOf(Kind::kString));
      i = stop;
      continue;
    }
    ++i;
  }
}

scripteditor::scripteditor(shell::RuntimeContext& ctx, const std::string& path, QWidget* parent)
    : QDialog(parent), ctx_(ctx), path_(path) {
  setObjectName(QStringLiteral("scripteditor"));
  setWindowTitle(QStringLiteral("程式編輯 - ") + QFileInfo(QString::fromStdString(path)).fileName());
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  resize(760, 560);
  auto* column = new QVBoxLayout(this);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("Editor"));
  edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tabs are as wide as two spaces of the fixed font, so the font has to be set before this
  // measurement.
  edit_->setTabStopDistance(edit_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
  // The document is the highlighter's parent and deletes it, so no pointer is kept.
  new ScriptHighlighter(edit_->document());
  column->addWidget(edit_, 1);
  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("Position"));
  column->addWidget(position_);
  errors_ = new QListWidget(this);
  errors_->setObjectName(QStringLiteral("Errors"));
  errors_->setMaximumHeight(110);
  column->addWidget(errors_);
  auto* row = new QHBoxLayout;
  save_ = new QPushButton(QStringLiteral("存檔(&S)"), this);
  save_->setObjectName(QStringLiteral("Savebtn"));
  compile_ = new QPushButton(QStringLiteral("編譯(&C)"), this);
  compile_->setObjectName(QStringLiteral("Compilebtn"));
  close_ = new QPushButton(QStringLiteral("離開(&Q)"), this);
  close_->setObjectName(QStringLiteral("Closebtn"));
  row->addStretch(1);
  for (QPushButton* b : {save_, compile_, close_}) {
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  column->addLayout(row);

  QFile f(QString::fromStdString(path));
  if (f.open(QIODevice::ReadOnly)) {
    edit_->setPlainText(QString::fromUtf8(f.readAll()));
  } else {
    ctx_.msgbox("W無法讀取 " + path);
  }
  edit_->document()->setModified(false);

  connect(save_, &QPushButton::clicked, this, [this] { (void)saveFile(); });
  connect(compile_, &QPushButton::clicked, this, [this] { (void)compile(); });
  connect(close_, &QPushButton::clicked, this, &scripteditor::leave);
  connect(edit_, &QPlainTextEdit::cursorPositionChanged, this, &scripteditor::showPosition);
  connect(errors_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });
  // The cursor signal was connected after the text was loaded, so the indicator gets its first
  // value here.
  showPosition();
}

bool scripteditor::modified() const { return edit_->document()->isModified(); }

kv::Status scripteditor::saveFile() {
  // QSaveFile collects the bytes apart from the target and replaces it only in commit; on an
  // earlier return the old file stays as it was.
  QSaveFile f(QString::fromStdString(path_));
  const QByteArray bytes = edit_->toPlainText().toUtf8();
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    kv::Status st(kv::Code::kIoError, "無法寫入 " + path_ + ":" + f.errorString().toStdString());
    ctx_.msgbox("W" + st.message());
    return st;
  }
  // Reached only after the commit, so a failed save leaves the text marked as changed and leave()
  // still asks.
  edit_->document()->setModified(false);
  return kv::Status::Ok();
}

std::vector<ScriptSyntaxError> scripteditor::compile() {
  const std::string name = QFileInfo(QString::fromStdString(path_)).fileName().toStdString();
  std::vector<ScriptSyntaxError> found = checkScriptSyntax(edit_->toPlainText().toStdString(), name);
  errors_->clear();
  if (found.empty()) errors_->addItem(QStringLiteral("編譯完成,沒有錯誤"));
  for (const ScriptSyntaxError& e : found) {
    auto* item = new QListWidgetItem(QStringLiteral("第 %1 行:%2").arg(e.line).arg(QString::fromStdString(e.message)));
    // The line is kept as item data so that activating the entry can jump there without parsing
    // the shown text.
    item->setData(Qt::UserRole, e.line);
    errors_->addItem(item);
  }
  if (!found.empty()) goToLine(found.front().line);
  return found;
}

void scripteditor::goToLine(int line) {
  const QTextBlock block = edit_->document()->findBlockByNumber(std::max(0, line - 1));
  // A line past the end of the text leaves the cursor where it is.
  if (!block.isValid()) return;
  QTextCursor c(block);
  edit_->setTextCursor(c);
  edit_->setFocus();
}

void scripteditor::showPosition() {
  const QTextCursor c = edit_->textCursor();
  position_->setText(QStringLiteral("第 %1 行,第 %2 字").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
}

void scripteditor::leave() {
  if (modified()) {
    const int answer = ctx_.msgbox("Z程式已修改,是否存檔?");
    if (answer == shell::kCancel) return;
    // A failed save keeps the editor open so the changes are not lost; saveFile has already shown
    // the message.
    if (answer == shell::kYes && !saveFile().ok()) return;
  }
  // Closing goes through done() because reject() is overridden to call leave() and would come back
  // here.
  done(QDialog::Accepted);
}

void scripteditor::reject() { leave(); }

void runScriptEditor(shell::RuntimeContext& ctx, const std::string& path, QWidget* parent) {
  scripteditor editor(ctx, path, parent);
  editor.exec();
}

}  // namespace kv::framework
