/*
 * Runs a script in the engine under the watchdog and turns the result into an outcome. A host
 * first calls expose for the globals it supplies, and offers decides by the mode whether each name
 * may be set. evaluateWithLimits then gives the raw value with the limit flags, and evaluate
 * builds on it to choose one error message. The mode is fixed at construction, while globals stay
 * in the engine between evaluations.
 */
#include "shell/script_sandbox.h"

#include "shell/script_messages.h"
#include "shell/script_watchdog.h"

#include <algorithm>
#include <array>

namespace kv::shell {

bool ScriptSandbox::offers(const QString& name) const {
  static const std::array<QLatin1StringView, 1> kWindowGlobals{QLatin1StringView("ooKey")};
  // __tables carries use() (a plain function wraps it, so that `use` is
  // called as a function and not as a method).
  static const std::array<QLatin1StringView, 4> kTableGlobals{
      QLatin1StringView("table"), QLatin1StringView("use"), QLatin1StringView("__tables"), QLatin1StringView("kv")};
  static const std::array<QLatin1StringView, 5> kExportGlobals{
      QLatin1StringView("rows"), QLatin1StringView("vars"), QLatin1StringView("xls"), QLatin1StringView("file"),
      QLatin1StringView("csv")};
  // Names compare exactly, case included: "ooKey" is offered in window mode, "ookey" is not.
  const auto has = [&](const auto& names) { return std::find(names.begin(), names.end(), name) != names.end(); };
  switch (mode_) {
    case Mode::kWindowLooks: return has(kWindowGlobals);
    case Mode::kTableFunctions: return has(kTableGlobals);
    case Mode::kExport: return has(kExportGlobals);
  }
  return false;
}

bool ScriptSandbox::expose(const QString& name, QObject* object) {
  if (!offers(name)) return false;
  // Without this the engine could take ownership of an object that has no parent and delete it in
  // garbage collection.
  QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
  engine_.globalObject().setProperty(name, engine_.newQObject(object));
  return true;
}

bool ScriptSandbox::expose(const QString& name, const QJSValue& value) {
  if (!offers(name)) return false;
  engine_.globalObject().setProperty(name, value);
  return true;
}

ScriptSandbox::Run ScriptSandbox::evaluateWithLimits(const std::string& source, const std::string& fileName,
                                                     int timeoutMs) {
  Run run;
  ScriptWatchdog dog(engine_, timeoutMs);
  // Points at a local, so it must be null again before this method returns.
  watchdog_ = &dog;
  run.value = engine_.evaluate(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())),
                               QString::fromStdString(fileName));
  // Joins the watchdog thread first; its flags are plain bools and may be read only once that
  // thread has ended.
  dog.stop();
  watchdog_ = nullptr;
  run.memoryExceeded = dog.memoryFired();
  // The memory limit sets both flags, so it is taken out here and a run reports one limit at most.
  run.timedOut = dog.fired() && !run.memoryExceeded;
  return run;
}

ScriptOutcome ScriptSandbox::evaluate(const std::string& source, const std::string& fileName, int timeoutMs) {
  ScriptOutcome out;
  out.ran = true;
  const Run run = evaluateWithLimits(source, fileName, timeoutMs);
  // The limits come before isError, because an interrupted script also yields an error value,
  // whose text would hide the real cause.
  if (run.memoryExceeded) {
    out.ok = false;
    out.error = scriptMemoryMessage();
  } else if (run.timedOut) {
    out.ok = false;
    out.error = timeLimitMessage(timeoutMs);
  } else if (run.value.isError()) {
    out.ok = false;
    out.error = scriptErrorText(run.value);
  }
  return out;
}

std::string ScriptSandbox::timeLimitMessage(int timeoutMs) {
  return "執行超過 " + std::to_string(timeoutMs) + " 毫秒,已停止";
}

}  // namespace kv::shell
