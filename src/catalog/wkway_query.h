// The knowledge-base query window `wkwaysfmt` ("參考客服資料查詢視窗"), its
// pick list `lookwkway` ("參考客服資料瀏覽視窗") and the browse
// `lookwkwaybrs` ("參考客服資料瀏覽"): thin modal windows on the form base
// (form set "stdforms", full rights) over the rules of wkway_logic.h.  They
// work in the knowledge-base form's workspace (its `wkway` and `supkind`)
// and open nothing of their own; they hand the case number back in
// ctx.cWayno: a number, ten blanks (nothing found, or cancelled) or "NOSHOW"
// (the pick list was cancelled).
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "catalog/browse_window.h"
#include "catalog/wkway_logic.h"
#include "framework/stdforms.h"

class QLineEdit;

namespace kv::framework {
class combo;
class fgetkey;
class slabel;
}  // namespace kv::framework

namespace kv::catalog {

// ---- Entry points of the knowledge-base form ------------------------------------

// cWayno := ten blanks, then the query window; returns cWayno.
std::string runCaseQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent);
// cWayno := ten blanks, then the browse over the stored cases of the form's
// `wkway`, read through the tag of the order (or an order of keys and
// record numbers); returns cWayno.
std::string runCaseBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent);

// ---- lookwkway ------------------------------------------------------------------
// The pick list over the workspace's current cursor (the query's result
// table): "序號", "標題", "大分類", "中分類", "廠商類別", "類別名稱" (the name
// from the caller's `supkind`), "細分類", "問題描述" and "解決描述" (the first
// 50 bytes of the trimmed memo).
class lookwkway : public ResultPickList {
  Q_OBJECT
 public:
  lookwkway(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);
  // The picked number, or "NOSHOW" when cancelled.
  std::string caseResult() const { return pickedKey(); }
};

// ---- wkwaysfmt ------------------------------------------------------------------
// The caller sets cWayno to ten blanks, runs the window and reads cWayno.
class wkwaysfmt : public framework::stdforms {
  Q_OBJECT
 public:
  wkwaysfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);

  // Runs the pick list over the result table (default: a modal lookwkway).
  std::function<std::string(kv::Cursor& result)> pickList;

  QLineEdit* numberBox() const;
  framework::fgetkey* numberField() const { return number_; }
  framework::combo* categoryList() const { return category_; }
  QString categoryName() const;
  // The code of the chosen supplier category (stored bytes); empty for none.
  std::string chosenCategory() const;

  // Mutual disabling after a change in the number box or the drop-down.
  void boxChanged(QWidget* box);
  // The name box from the drop-down's code.
  void categoryLeft();
  void runOk();
  void runQuit();

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  framework::fgetkey* number_ = nullptr;
  framework::combo* category_ = nullptr;
  framework::slabel* name_ = nullptr;
};

// ---- lookwkwaybrs ---------------------------------------------------------------
// The browse over the list `cTfilebrs`, the workspace's current cursor; a
// pick leaves the row's number in cWayno, a cancel leaves cWayno as it was.
class lookwkwaybrs : public BrowseWindow {
  Q_OBJECT
 public:
  lookwkwaybrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string cTfilebrs, QWidget* parent = nullptr);
};

}  // namespace kv::catalog
