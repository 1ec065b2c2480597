// The goods query window `goodsfmt` ("貨品資料查詢選擇"), its pick list
// `lookgood` ("貨品資料瀏覽視窗") and the goods browse `lookgoodbrs`
// ("貨品基本資料瀏覽"): thin modal windows on the form base over the rules of
// goods_query_logic.h.  All three work in the goods form's workspace (its
// cursors `goods`, `sup` and `kind`) and hand a goods number back.
//
// The goods form wires its search and browse buttons to runGoodsQuery and
// runGoodsBrowse and positions on the number they return.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "catalog/browse_window.h"
#include "catalog/goods_query_logic.h"
#include "framework/showgrid.h"
#include "framework/stdforms.h"

class QLineEdit;

namespace kv::framework {
class combo;
class fgetkey;
class slabel;
class stextbox;
}  // namespace kv::framework

namespace kv::catalog {

// ---- Entry points of the goods form ------------------------------------------------

// The query window over the goods form's workspace (goods, sup, kind); returns
// what the caller's cGoodno becomes: the typed number (padded to 20), the one
// match, the pick list's result (10 blanks when it was quit), or 20 blanks
// when nothing matched.  When the user quits the query window, `cancelled`
// (optional) is set true and kGoodsQueryStart (15 blanks, the value the goods
// form gives cGoodno before it opens the window) is returned.
std::string runGoodsQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent, bool* cancelled = nullptr);

// The goods browse lookgoodbrs over the goods form's goods table (its
// stored rows, read through the tags of the orders, with the supplier's
// name beside each); returns cGoodno: the picked goods number, 20 blanks
// when the user quits.
std::string runGoodsBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent);

// ---- lookgood ---------------------------------------------------------------------
// The pick list over the workspace's current cursor (the query's result
// table), in the lookup windows' grid: columns "貨品代號", "貨品名稱",
// "規     格", "主供應商", "原廠貨號", "條碼編號"; a double-click or Enter in
// the number column, a double-click in the name column or OK picks; the quit
// button quits.
class lookgood : public ResultPickList {
  Q_OBJECT
 public:
  lookgood(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);
  // The picked goods number (20 characters), or kGoodsPickQuit when quit.
  std::string goodsResult() const { return pickedKey(); }
};

// ---- goodsfmt ---------------------------------------------------------------------
class goodsfmt : public framework::stdforms {
  Q_OBJECT
 public:
  goodsfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);

  // Runs the pick list over the result table (default: a modal lookgood).
  std::function<std::string(kv::Cursor& result)> pickList;

  // What cGoodno becomes once the window has closed by OK.
  const std::string& cGoodno() const { return cGoodno_; }
  // The window was quit.
  bool cancelled() const { return cancelled_; }

  QLineEdit* numberBox() const;
  QLineEdit* supplierBox() const;
  framework::fgetkey* numberField() const { return number_; }
  framework::fgetkey* supplierField() const { return supplier_; }
  QLineEdit* nameBox() const;
  QLineEdit* specBox() const;
  QLineEdit* factoryBox() const;
  QLineEdit* barcodeBox() const;
  framework::combo* kindList() const { return kind_; }
  // The box of user field Cn (1 to 15); hidden when its switch is off.
  QLineEdit* userBox(int n) const;
  framework::slabel* userLabel(int n) const;
  GoodsQueryWidth widthKind() const { return width_; }

  // The boxes as OK reads them.
  GoodsCriteria criteria() const;
  // Mutual disabling after a change typed into `box` (one of the criteria
  // boxes or the drop-down).
  void boxChanged(QWidget* box);
  void runOk();
  void runQuit();

 protected:
  void createControls() override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  std::vector<QWidget*> otherCriteria() const;
  framework::fgetkey* number_ = nullptr;
  framework::fgetkey* supplier_ = nullptr;
  framework::stextbox* name_ = nullptr;
  framework::stextbox* spec_ = nullptr;
  framework::stextbox* factory_ = nullptr;
  framework::stextbox* barcode_ = nullptr;
  framework::combo* kind_ = nullptr;
  std::vector<framework::stextbox*> user_;
  std::vector<framework::slabel*> userLabels_;
  GoodsQueryWidth width_ = GoodsQueryWidth::kNarrow;
  std::string cGoodno_;
  bool cancelled_ = false;
};

// ---- lookgoodbrs ------------------------------------------------------------------
// The goods browse ("貨品基本資料瀏覽") over the table `cTfilebrs`, the
// workspace's current cursor (the goods table, or a list of goods rows
// carrying supname); a pick leaves the row's goods number in
// `cGoodno` (20 blanks for no row), a quit leaves it as it was.
class lookgoodbrs : public BrowseWindow {
  Q_OBJECT
 public:
  lookgoodbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string cTfilebrs, std::string& cGoodno,
              QWidget* parent = nullptr);

 protected:
  // The cost columns are hidden while the user may not see costs
  // (shell::costBoxesShown).
  void createControls() override;
};

}  // namespace kv::catalog
