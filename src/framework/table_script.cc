/*
 * Runs one script statement in a sandbox whose table functions act directly on engine tables.
 * runTableStatement puts a wrapper for the selected table, when there is one, and a `use` function
 * into the sandbox, then evaluates the statement. `use` asks the host for a table and hands back
 * another wrapper of the same kind. The wrappers convert between script values and engine values
 * and turn engine failures into script errors. They hold references, so tables and host must
 * outlive the run.
 */
#include "framework/table_script.h"

#include <QJSEngine>
#include <QStringList>
#include <QVariant>

#include "engine/big5.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv::framework {

// A table as the statement sees it.
class ScriptTable : public QObject {
  Q_OBJECT
 public:
  ScriptTable(kv::Table& t, QObject* owner) : QObject(owner), t_(t) {}

  Q_INVOKABLE int count() const { return static_cast<int>(t_.recordCount()); }
  Q_INVOKABLE QStringList fields() const {
    QStringList out;
    for (const kv::FieldInfo& f : t_.layout().fields) out << QString::fromStdString(kv::text::lower(f.name));
    return out;
  }
  // Text passes from Big5 to UTF-8 untrimmed, and a date becomes its dtos text, the form set()
  // reads back. A bad field or row has already raised its script error when the empty value is
  // returned.
  Q_INVOKABLE QVariant get(int recno, const QString& field) {
    const int i = fieldOf(field);
    if (i < 0 || !rowOk(recno)) return {};
    auto v = t_.get(static_cast<uint32_t>(recno), i);
    if (!v.ok()) return fail(v.status());
    const kv::Value& x = v.value();
    switch (x.kind()) {
      case kv::Value::Kind::kText: return QString::fromStdString(kv::big5::toUtf8(x.asText()));
      case kv::Value::Kind::kDecimal: return x.asDecimal().toDouble();
      case kv::Value::Kind::kInt: return x.asInt();
      case kv::Value::Kind::kBool: return x.asBool();
      case kv::Value::Kind::kDate: return QString::fromStdString(x.asDate().dtos());
      default: return QString::fromStdString(x.toString());
    }
  }
  // The field's type, not the script value's, picks the conversion. An unsupported type is refused
  // before the record is read.
  Q_INVOKABLE bool set(int recno, const QString& field, const QVariant& value) {
    const int i = fieldOf(field);
    if (i < 0 || !rowOk(recno)) return false;
    const kv::FieldInfo& f = t_.layout().fields[static_cast<size_t>(i)];
    kv::Value v;
    switch (f.type) {
      case 'C': case 'V': case 'M': v = kv::Value::text(kv::big5::fromUtf8(value.toString().toStdString())); break;
      case 'N': case 'F': case 'Y': case 'B': v = kv::Value::decimal(kv::Decimal::fromDouble(value.toDouble(), f.decimals)); break;
      case 'I': v = kv::Value::integer(value.toInt()); break;
      case 'L': v = kv::Value::boolean(value.toBool()); break;
      case 'D': v = kv::Value::date(kv::Date::fromDtos(value.toString().toStdString())); break;
      default: fail(kv::Status(kv::Code::kUnsupported, "欄位 " + f.name + " 的型態不能由指令寫入")); return false;
    }
    // One field is changed in a copy of the whole record, which is then written back, so the other
    // fields keep their contents and a failed conversion writes nothing.
    auto rec = t_.readRecord(static_cast<uint32_t>(recno));
    if (!rec.ok()) return failed(rec.status());
    std::string r = rec.value();
    if (kv::Status st = t_.set(r, i, v); !st.ok()) return failed(st);
    if (kv::Status st = t_.writeRecord(static_cast<uint32_t>(recno), r); !st.ok()) return failed(st);
    return true;
  }
  Q_INVOKABLE bool deleted(int recno) {
    if (!rowOk(recno)) return false;
    auto d = t_.isDeleted(static_cast<uint32_t>(recno));
    if (!d.ok()) return failed(d.status());
    return d.value();
  }
  Q_INVOKABLE bool remove(int recno) { return mark(recno, true); }
  Q_INVOKABLE bool recall(int recno) { return mark(recno, false); }
  // Returns 0 on failure, which is no valid record number since rows count from 1.
  Q_INVOKABLE int append() {
    auto r = t_.appendBlank();
    if (!r.ok()) {
      failed(r.status());
      return 0;
    }
    return static_cast<int>(r.value());
  }

 private:
  int fieldOf(const QString& name) {
    const int i = t_.fieldIndex(name.toStdString());
    if (i < 0) fail(kv::Status(kv::Code::kNotFound, "沒有欄位 " + name.toStdString()));
    return i;
  }
  // The lower bound is tested before the cast, because -1 as uint32_t would be 4294967295. With 5
  // records, 1 to 5 pass, while 0 and 6 raise an error.
  bool rowOk(int recno) {
    if (recno >= 1 && static_cast<uint32_t>(recno) <= t_.recordCount()) return true;
    fail(kv::Status(kv::Code::kNotFound, "沒有第 " + std::to_string(recno) + " 筆"));
    return false;
  }
  bool mark(int recno, bool on) {
    if (!rowOk(recno)) return false;
    if (kv::Status st = t_.setDeleted(static_cast<uint32_t>(recno), on); !st.ok()) return failed(st);
    return true;
  }
  // throwError only marks the error on the engine and C++ carries on, so callers must return at
  // once. The empty QVariant lets get() return the call directly.
  QVariant fail(const kv::Status& st) {
    if (QJSEngine* e = qjsEngine(this)) e->throwError(QString::fromStdString(st.message()));
    return {};
  }
  bool failed(const kv::Status& st) {
    fail(st);
    return false;
  }

  kv::Table& t_;
};

// The global functions of a statement.
class ScriptTables : public QObject {
  Q_OBJECT
 public:
  ScriptTables(TableScriptHost& host, QObject* owner) : QObject(owner), host_(host) {}
  Q_INVOKABLE QJSValue use(const QString& name) {
    QJSEngine* e = qjsEngine(this);
    if (!host_.use) {
      e->throwError(QStringLiteral("此處不能開啟資料表"));
      return {};
    }
    auto t = host_.use(name.toStdString());
    if (!t.ok()) {
      e->throwError(QString::fromStdString(t.status().message()));
      return {};
    }
    // The wrapper's parent is the sandbox's owner object, so the script engine's garbage collector
    // leaves it alone and it lives until that owner goes.
    return e->newQObject(new ScriptTable(*t.value(), parent()));
  }

 private:
  TableScriptHost& host_;
};

shell::ScriptOutcome runTableStatement(const std::string& statement, TableScriptHost& host, int timeoutMs) {
  shell::ScriptSandbox sandbox(shell::ScriptSandbox::Mode::kTableFunctions);  // the bare language and the table functions only
  sandbox.expose(QStringLiteral("__tables"), new ScriptTables(host, sandbox.owner()));
  // A plain function forwards to the exposed object, so that a statement can write use("qzcrm")
  // without naming `__tables`.
  sandbox.engine().evaluate(QStringLiteral("var use = function (name) { return __tables.use(name); };"));
  if (host.selected) sandbox.expose(QStringLiteral("table"), new ScriptTable(*host.selected, sandbox.owner()));
  return sandbox.evaluate(statement, "command", timeoutMs);
}

}  // namespace kv::framework

#include "table_script.moc"
