// The knowledge-base form `wkway` ("參考客服資料建立系統", menu position
// (3, 4)): one case of the table `wkway` at a time, edited directly under
// optimistic row buffering in a private workspace, on the framework's
// command bar (its print button hidden), navigator and help bar (no help
// topic).  The rules without widgets are in wkway_logic.h.
//
// The search and browse buttons position the form on the case number their
// window hands back in cWayno (caseQuery, caseBrowse: by default the windows
// of wkway_query.h), or on the first case when no case has it.  The save
// checks a new case's number again under the table's lock (saveCase).
#pragma once

#include <functional>
#include <string>

#include "framework/stdforms.h"

class QDialog;

namespace kv {
class Environment;
}

namespace kv::shell {
class FormRegistry;
}

namespace kv::framework {
class cmdmenu;
class combo;
class slabel;
}  // namespace kv::framework

namespace kv::catalog {

class wkwayform : public framework::stdforms {
  Q_OBJECT
 public:
  // `env`: the run's environment of databases, where the form opens the
  // service database `QZ` unless it is open; null: one the window owns.
  wkwayform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~wkwayform() override;

  void saveItem();      // "存檔": the number checked again, then the bar's save
  void openCalendar();  // the calendar button; nothing unless adding or editing
  void supplierLeft();  // the name box from the supplier-category code

  // The windows of the search and browse buttons; each returns cWayno.
  std::function<std::string()> caseQuery, caseBrowse;
  // Runs the calendar window modally; the default exec()s it.  Tests pick in it.
  std::function<void(QDialog*)> runCalendar;

  framework::cmdmenu* bar() const;
  framework::combo* supplierList() const { return supplier_; }
  QString supplierName() const;

 protected:
  void createControls() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void positionOn(const std::string& wayno);

  kv::Environment* env_;
  framework::combo* supplier_ = nullptr;
  framework::slabel* supplierName_ = nullptr;
};

// Adds the knowledge-base form under its form name "wkway".  What `env`
// points to must outlive the registry's use.
void registerWkwayForms(shell::FormRegistry& forms, kv::Environment* env = nullptr);

}  // namespace kv::catalog
