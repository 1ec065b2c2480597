#include "framework/script_runner.h"

#include "shell/script_watchdog.h"

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/remote_procedures.h"
#include "shell/runtime_context.h"
#include "shell/script_messages.h"
#include "shell/table_access.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJSEngine>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kv::framework {

namespace {

int toRgbNumber(const QColor& c) { return c.red() + 256 * c.green() + 65536 * c.blue(); }
QColor fromRgbNumber(int n) { return QColor(n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff); }

}  // namespace

// What a script may touch of one control: its looks, nothing else.
class ScriptControl : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ caption WRITE setCaption)
  Q_PROPERTY(bool Visible READ visible WRITE setVisible)
  Q_PROPERTY(int Left READ left WRITE setLeft)
  Q_PROPERTY(int Top READ top WRITE setTop)
  Q_PROPERTY(int Width READ width WRITE setWidth)
  Q_PROPERTY(int Height READ height WRITE setHeight)
  Q_PROPERTY(QString FontName READ fontName WRITE setFontName)
  Q_PROPERTY(double FontSize READ fontSize WRITE setFontSize)
  Q_PROPERTY(bool FontBold READ fontBold WRITE setFontBold)
  Q_PROPERTY(bool FontItalic READ fontItalic WRITE setFontItalic)
  Q_PROPERTY(int ForeColor READ foreColor WRITE setForeColor)
  Q_PROPERTY(int BackColor READ backColor WRITE setBackColor)
  Q_PROPERTY(QString ToolTipText READ toolTip WRITE setToolTip)

 public:
  ScriptControl(QWidget* w, QObject* owner) : QObject(owner), w_(w) {}

  QString caption() const {
    if (!w_) return {};
    if (auto* b = qobject_cast<QAbstractButton*>(w_)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w_)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w_)) return g->title();
    if (w_->isWindow()) return w_->windowTitle();
    // A container shows its caption through its label (getkey's Label1).
    if (auto* l = w_->findChild<QLabel*>(QStringLiteral("Label1"))) return l->text();
    return {};
  }
  void setCaption(const QString& s) {
    if (!w_) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w_)) b->setText(s);
    else if (auto* l = qobject_cast<QLabel*>(w_)) l->setText(s);
    else if (auto* g = qobject_cast<QGroupBox*>(w_)) g->setTitle(s);
    else if (w_->isWindow()) w_->setWindowTitle(s);
    else if (auto* l2 = w_->findChild<QLabel*>(QStringLiteral("Label1"))) l2->setText(s);
  }
  bool visible() const { return w_ && !w_->isHidden(); }
  void setVisible(bool v) {
    if (w_ && !w_->isWindow()) w_->setVisible(v);
  }
  int left() const { return w_ ? w_->x() : 0; }
  int top() const { return w_ ? w_->y() : 0; }
  int width() const { return w_ ? w_->width() : 0; }
  int height() const { return w_ ? w_->height() : 0; }
  void setLeft(int v) { if (w_) w_->move(v, w_->y()); }
  void setTop(int v) { if (w_) w_->move(w_->x(), v); }
  void setWidth(int v) { if (w_ && v >= 0) w_->resize(v, w_->height()); }
  void setHeight(int v) { if (w_ && v >= 0) w_->resize(w_->width(), v); }
  QString fontName() const { return w_ ? w_->font().family() : QString(); }
  void setFontName(const QString& s) { changeFont([&](QFont& f) { f.setFamily(s); }); }
  double fontSize() const { return w_ ? w_->font().pointSizeF() : 0; }
  void setFontSize(double v) {
    if (v > 0 && v < 200) changeFont([&](QFont& f) { f.setPointSizeF(v); });
  }
  bool fontBold() const { return w_ && w_->font().bold(); }
  void setFontBold(bool v) { changeFont([&](QFont& f) { f.setBold(v); }); }
  bool fontItalic() const { return w_ && w_->font().italic(); }
  void setFontItalic(bool v) { changeFont([&](QFont& f) { f.setItalic(v); }); }
  int foreColor() const { return w_ ? toRgbNumber(w_->palette().color(w_->foregroundRole())) : 0; }
  void setForeColor(int n) { changeColor(w_ ? w_->foregroundRole() : QPalette::WindowText, n); }
  int backColor() const { return w_ ? toRgbNumber(w_->palette().color(w_->backgroundRole())) : 0; }
  void setBackColor(int n) {
    if (!w_) return;
    w_->setAutoFillBackground(true);
    changeColor(w_->backgroundRole(), n);
  }
  QString toolTip() const { return w_ ? w_->toolTip() : QString(); }
  void setToolTip(const QString& s) { if (w_) w_->setToolTip(s); }

 private:
  template <class F>
  void changeFont(F f) {
    if (!w_) return;
    QFont font = w_->font();
    f(font);
    w_->setFont(font);
  }
  void changeColor(QPalette::ColorRole role, int n) {
    if (!w_) return;
    QPalette p = w_->palette();
    p.setColor(role, fromRgbNumber(n));
    w_->setPalette(p);
  }

  QPointer<QWidget> w_;
};

namespace {

// The JavaScript object of a widget, with a property for each named control
// inside it (unnamed containers in between are looked through).
QJSValue expose(QJSEngine& engine, QObject* owner, QWidget* w) {
  QJSValue v = engine.newQObject(new ScriptControl(w, owner));
  std::vector<QWidget*> pending;
  for (QObject* c : w->children())
    if (auto* cw = qobject_cast<QWidget*>(c); cw && !cw->isWindow()) pending.push_back(cw);
  while (!pending.empty()) {
    QWidget* c = pending.back();
    pending.pop_back();
    if (!c->objectName().isEmpty() && !c->objectName().startsWith(QStringLiteral("qt_"))) {
      if (v.property(c->objectName()).isUndefined()) v.setProperty(c->objectName(), expose(engine, owner, c));
      continue;
    }
    for (QObject* g : c->children())
      if (auto* gw = qobject_cast<QWidget*>(g); gw && !gw->isWindow()) pending.push_back(gw);
  }
  return v;
}


}  // namespace

// What a console command may call: the program's table functions, read only.
class ConsoleTables : public QObject {
  Q_OBJECT

 public:
  explicit ConsoleTables(const shell::RuntimeContext& ctx) : ctx_(ctx) {}

  Q_INVOKABLE QJSValue reccount(const QString& table) {
    auto t = open(table);
    if (!t) return failed();
    return QJSValue(static_cast<double>(t->recordCount()));
  }
  Q_INVOKABLE QJSValue field(const QString& table, int recno, const QString& name) {
    auto t = open(table);
    if (!t) return failed();
    kv::Result<kv::Value> v = t->get(static_cast<uint32_t>(recno), name.toStdString());
    if (!v.ok()) return fault(v.status().message());
    return QJSValue(QString::fromStdString(kv::text::rtrim(v->toString())));
  }
  Q_INVOKABLE QJSValue deleted(const QString& table, int recno) {
    auto t = open(table);
    if (!t) return failed();
    kv::Result<bool> d = t->isDeleted(static_cast<uint32_t>(recno));
    if (!d.ok()) return fault(d.status().message());
    return QJSValue(*d);
  }
  Q_INVOKABLE void print(const QJSValue& line) { append(line); }

  // Adds a line to the output while the output stays within
  // kConsoleOutputLimit characters; a line that would pass it stops the
  // command (overflowed).  The line is measured inside the script engine
  // first, so that a huge text is never copied out of it.
  void append(const QJSValue& line) {
    if (overflowed || !engine) return;
    const qsizetype room = kConsoleOutputLimit - output.size() - (output.isEmpty() ? 0 : 1);
    const QJSValue fits = within(line, room);
    if (fits.isError()) return;  // the text's own conversion threw: the engine reports it
    if (!fits.isString()) {
      overflowed = true;
      engine->setInterrupted(true);
      return;
    }
    if (!output.isEmpty()) output += QLatin1Char('\n');
    output += fits.toString();
  }
  // The text of `v` when it holds at most `room` characters, else null; the
  // text is made and measured inside the script engine.
  QJSValue within(const QJSValue& v, qsizetype room) {
    if (!fitting_.isCallable())
      fitting_ = engine->evaluate(QStringLiteral("(function (s, room) { s = String(s); return s.length > room ? null : s; })"));
    return fitting_.call({v, QJSValue(static_cast<double>(std::max<qsizetype>(room, 0)))});
  }

  QJSEngine* engine = nullptr;
  QString output;
  bool overflowed = false;

 private:
  std::unique_ptr<kv::Table> open(const QString& table) {
    const std::string name = table.toStdString();
    if (!shell::sqlIdentifier(name)) {
      error_ = "資料表名稱不正確:" + name;
      return nullptr;
    }
    auto t = shell::openfile(ctx_, name);
    if (!t.ok()) {
      error_ = t.status().message();
      return nullptr;
    }
    return std::move(t).value();
  }
  QJSValue failed() { return fault(error_); }
  QJSValue fault(const std::string& why) {
    if (engine) engine->throwError(QString::fromStdString(why));
    return QJSValue();
  }

  const shell::RuntimeContext& ctx_;
  std::string error_;
  QJSValue fitting_;
};

std::string adjustmentFailedMessage(const std::string& startFolder, const std::string& path, const std::string& error) {
  // The path as the installation names it (prg\Scr_x.js), not this machine's.
  std::string shown = path;
  const std::string base = startFolder.empty() || startFolder.back() == '/' ? startFolder : startFolder + "/";
  if (!base.empty() && shown.rfind(base, 0) == 0) shown = shown.substr(base.size());
  for (char& c : shown)
    if (c == '/') c = '\\';
  return "W調整程式" + shown + "有誤,請修正" + (error.empty() ? std::string() : "\n" + error);
}

std::string findScript(const std::string& folder, const std::string& name) {
  QDir dir(QString::fromStdString(folder));
  if (folder.empty() || !dir.exists()) return {};
  const QString want = QString::fromStdString(name) + QStringLiteral(".js");
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files))
    if (fi.fileName().compare(want, Qt::CaseInsensitive) == 0) return fi.filePath().toStdString();
  return {};
}

shell::ScriptOutcome runScriptText(QWidget* form1, const std::string& source, int timeoutMs, const std::string& fileName) {
  shell::ScriptSandbox sandbox(shell::ScriptSandbox::Mode::kWindowLooks);
  sandbox.expose(QStringLiteral("ooKey"), expose(sandbox.engine(), sandbox.owner(), form1));
  return sandbox.evaluate(source, fileName, timeoutMs);
}

shell::ScriptOutcome runScriptFile(QWidget* form1, const std::string& path, int timeoutMs) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) {
    shell::ScriptOutcome out;
    out.ran = true;
    out.ok = false;
    out.error = "無法讀取 " + path;
    return out;
  }
  const QByteArray text = f.readAll();
  return runScriptText(form1, text.toStdString(), timeoutMs, path);
}

namespace {

// The first syntax error of `source`, or nothing.  The source follows a
// statement that throws on the same line, so that a script that parses runs
// none of its own statements (function declarations are only hoisted), and
// the lines of the errors are the script's own.
std::optional<ScriptSyntaxError> firstSyntaxError(const QString& source, const QString& fileName) {
  // Nothing is exposed: the script's own globals are not there to be used.
  shell::ScriptSandbox sandbox(shell::ScriptSandbox::Mode::kWindowLooks);
  const shell::ScriptSandbox::Run run =
      sandbox.evaluateWithLimits("throw 0;" + source.toStdString(), fileName.toStdString(), 5000);
  if (run.memoryExceeded) return ScriptSyntaxError{0, shell::scriptMemoryMessage()};
  if (run.timedOut) return ScriptSyntaxError{0, "語法檢查超過時限,已停止"};
  const QJSValue& result = run.value;
  if (!result.isError() || result.property(QStringLiteral("name")).toString() != QLatin1String("SyntaxError"))
    return std::nullopt;
  ScriptSyntaxError e;
  e.line = result.property(QStringLiteral("lineNumber")).toInt();
  e.message = shell::scriptMessageText(result.property(QStringLiteral("message")).toString()).toStdString();
  return e;
}

}  // namespace

std::vector<ScriptSyntaxError> checkScriptSyntax(const std::string& source, const std::string& fileName,
                                                 int maxErrors) {
  std::vector<ScriptSyntaxError> errors;
  QStringList lines = QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())).split(QLatin1Char('\n'));
  const QString name = QString::fromStdString(fileName);
  int lastLine = 0;
  while (static_cast<int>(errors.size()) < maxErrors) {
    std::optional<ScriptSyntaxError> e = firstSyntaxError(lines.join(QLatin1Char('\n')), name);
    if (!e) break;
    // An error at the end of the text (an unclosed bracket) is told at the
    // last line that holds text.
    int lastText = static_cast<int>(lines.size());
    while (lastText > 1 && lines[lastText - 1].trimmed().isEmpty()) --lastText;
    if (e->line > lastText) e->line = lastText;
    // An error at or before the one found last comes of the blanking
    // itself: the list stays in line order, each line once.
    if (!errors.empty() && e->line <= lastLine) break;
    errors.push_back(*e);
    lastLine = e->line;
    if (e->line < 1 || e->line > lines.size() || lines[e->line - 1].trimmed().isEmpty()) break;
    lines[e->line - 1].clear();
  }
  return errors;
}

CommandOutcome runConsoleCommand(const shell::RuntimeContext& ctx, const std::string& source, int timeoutMs) {
  CommandOutcome out;
  out.ran = true;
  shell::ScriptSandbox sandbox(shell::ScriptSandbox::Mode::kTableFunctions);  // the bare language and kv only
  ConsoleTables tables(ctx);
  tables.engine = &sandbox.engine();
  sandbox.expose(QStringLiteral("kv"), &tables);
  const shell::ScriptSandbox::Run run = sandbox.evaluateWithLimits(source, "command", timeoutMs);
  const QJSValue& result = run.value;
  if (run.memoryExceeded) {
    out.ok = false;
    out.error = shell::scriptMemoryMessage();
  } else if (run.timedOut) {
    out.ok = false;
    out.error = shell::ScriptSandbox::timeLimitMessage(timeoutMs);
  }
  if (out.ok && !tables.overflowed && result.isError()) {
    out.ok = false;
    const QJSValue text = tables.within(result, kConsoleOutputLimit);
    if (text.isString()) out.error = shell::scriptErrorText(result);
    else tables.overflowed = true;
  } else if (out.ok && !tables.overflowed && !result.isUndefined()) {
    tables.append(result);
  }
  if (tables.overflowed && (out.ok || out.error.empty())) {
    out.ok = false;
    out.error = consoleOutputLimitMessage();
  }
  out.output = tables.output.toStdString();
  return out;
}

}  // namespace kv::framework

#include "script_runner.moc"
