// The goods master form `goods` ("貨品基本資料管理系統", menu position (2, 2)):
// one goods item of the inventory table `goods` at a time, edited directly
// under optimistic row buffering in a private workspace, on the framework's
// command bar, navigator and help bar (no help topic).  The rules without
// widgets are in goods_logic.h.
//
// The search and browse buttons position the form on the goods number their
// window hands back (goodsQuery, goodsBrowse: by default the goods query
// window and the goods browse of goods_query.h), or on the first item when
// that number is blank or no item has it (also after a query that the user
// quits).  The copy button ("複製") takes the copied fields of
// the item that copySource names (by default the copy-source window goodref).
#pragma once

#include <functional>
#include <string>

#include "framework/stdforms.h"

namespace kv {
class Environment;
}

namespace kv::shell {
class FormRegistry;
}

namespace kv::framework {
class getimage;
class scmdbtn;
class cmdmenu;
}  // namespace kv::framework

namespace kv::catalog {

// The MORE window `goodsn` ("貨品基本資料"): further fields of the goods
// form's buffered row, in the form's workspace, taking input only when the
// handed data-entry state is adding or editing.  Entering "建檔日期" while
// adding or editing puts today into an empty creation date; the calendar
// button beside it opens the calendar window "萬年曆" over that date, whose
// pick becomes the creation date.
class goodsn : public framework::stdforms {
  Q_OBJECT
 public:
  goodsn(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag, QWidget* parent = nullptr);

  void openCalendar();  // the calendar button; nothing unless adding or editing
  // Runs the calendar window modally; the default exec()s it.  Tests pick in it.
  std::function<void(QDialog*)> runCalendar;

 protected:
  void createControls() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QWidget* dateBox_ = nullptr;
};

// The user-field window `goodsusr` ("貨品自定欄位基本資料", form set
// `goodsurs`): the fifteen user fields of the goods form's buffered row, each
// shown only when its switch in the settings is on and labelled with its
// configured caption (goodsUserFields), with the phrase window; in the
// handed data-entry state.  No button of the goods form opens it.
class goodsusr : public framework::stdforms {
  Q_OBJECT
 public:
  goodsusr(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag, QWidget* parent = nullptr);

 protected:
  void createControls() override;
};

// The copy-source window `goodref` ("貨品基本拷貝資料輸入"): one goods-number
// box (a number that the stored goods rows lack is refused, blank is
// accepted); OK hands back the number padded to 20 characters, the quit
// button an empty text.
class goodref : public framework::stdforms {
  Q_OBJECT
 public:
  goodref(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);
  const std::string& result() const { return result_; }
  void ok();    // the check of the box, then the result and close
  void quit();  // empty result and close

 protected:
  void createControls() override;

 private:
  std::string result_;
};

// The picture zoom `goodspg` ("圖片放大檢視視窗"): the item's picture large,
// with the path box and choose button of the picture box, in the handed
// data-entry state; it runs no adjustment script and keeps the plain
// background.  The picture keeps its proportions when position 153 of
// settings string 2 is "0" or blank, and is stretched to the window otherwise.
class goodspg : public framework::stdforms {
  Q_OBJECT
 public:
  goodspg(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag, QWidget* parent = nullptr);
  bool keepsProportions();

 protected:
  void createControls() override;
  // No adjustment script, and the plain background instead of the form colour.
  void initForm1() override {}
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void fitPicture();
  framework::getimage* picture_ = nullptr;
};

class goodsform : public framework::stdforms {
  Q_OBJECT
 public:
  // `env` holds the inventory database `YQ`; null: the form opens
  // <start folder>/data/YQ itself.
  goodsform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~goodsform() override;

  void copyItem();  // "複製"
  void saveItem();  // "存檔": the source label on a new item, then the bar's save
  void openMore();  // "MORE": the MORE window with the form's state, then a redraw
  void openZoom();  // double-click on the picture: the picture zoom, then a redraw

  std::function<std::string()> goodsQuery, goodsBrowse, copySource;
  // "列印": the goods print; unset, the print button does nothing.
  std::function<void()> openPrint;

  framework::scmdbtn* copyButton() const { return copy_; }

 protected:
  void createControls() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void positionOn(const std::string& goodno);
  framework::cmdmenu* bar() const;

  kv::Environment* env_;
  framework::scmdbtn* copy_ = nullptr;
};

// Adds the goods master under its form name "goods"; the print button opens
// the registry's "pgoods" with no arguments, which reaches the form's
// workspace through the open reference forms.reference("goods").  What `env`
// points to must outlive the registry's use.
void registerGoodsForms(shell::FormRegistry& forms, kv::Environment* env);

}  // namespace kv::catalog
