// The confirmation windows over a print routine's result table (the label
// rows of the mailing labels, the tick list of the customer print): a modal
// window in the caller's workspace, state 3 for its whole life, an editable
// grid `Xbrowse1` over the selected table with its three row buttons, and
// two picture buttons: `Scmdbtn1` confirm (the confirmation stays as the
// routine set it, "1") and `Scmdbtn2` quit (it becomes "2").  The window has no
// close box; Escape quits.  The grid is entered (takes input) as the
// window opens.
#pragma once

#include <string>
#include <vector>

#include "framework/stdforms.h"
#include "framework/xbrowse.h"

class QHBoxLayout;

namespace kv::framework {
class scmdbtn;
}

namespace kv::reports {

class ConfirmGrid : public kv::framework::stdforms {
  Q_OBJECT
 public:
  // `alias`: the result table, open in `ws`; `confirmation` the routine's answer.
  ConfirmGrid(kv::shell::RuntimeContext& ctx, const QString& formSet, const QString& caption,
              kv::Workspace& ws, std::string alias, std::vector<kv::framework::GridColumn> columns,
              std::string& confirmation, QWidget* parent = nullptr);

  kv::framework::xbrowse* grid() const { return grid_; }
  kv::framework::scmdbtn* confirmButton() const { return confirm_; }
  kv::framework::scmdbtn* quitButton() const { return quit_; }
  // The row of buttons beside the confirm and quit buttons (the tick list
  // puts its "..." there).
  QHBoxLayout* buttonRow() const { return buttons_; }

  void confirm();
  void quit();

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;
  void reject() override;
  void changeEvent(QEvent* e) override;

 private:
  std::string alias_;
  std::vector<kv::framework::GridColumn> columns_;
  std::string& confirmation_;
  kv::framework::xbrowse* grid_ = nullptr;
  kv::framework::scmdbtn* confirm_ = nullptr;
  kv::framework::scmdbtn* quit_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  bool entered_ = false;
};

}  // namespace kv::reports
