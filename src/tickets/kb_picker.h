// The knowledge-base picker `lookwkway2` ("問題參考客服") and the ticket
// form's button that opens it.  The rules are in kb_picker_logic.h; the
// window only shows the matching cases and takes the ticks.
#pragma once

#include <QString>
#include <vector>

#include "tickets/kb_picker_logic.h"
#include "tickets/ticket_query_windows.h"

class QAbstractButton;
class QTableWidget;

namespace kv::framework {
class stdforms;
}

namespace kv::tickets {

// A modal form set "stdforms" in the caller's workspace, in the editing
// state, centred: a grid `Grid1` over the listed cases with the current row
// highlighted and the columns "選擇" (a tick box on every row), "廠商類別",
// "大分類", "中分類", "細分類", "標題", "問題描述" and "解決描述" (the first
// 100 bytes of each text without surrounding blanks); only the ticks take
// input.  OK and the close box keep the ticks; quit (and Escape) answers
// quit.
class lookwkway2 : public TicketPickWindow {
  Q_OBJECT
 public:
  lookwkway2(shell::RuntimeContext& ctx, kv::Workspace& ws, std::vector<KbCase> cases, QWidget* parent = nullptr);

  QTableWidget* grid() const { return grid_; }
  // Ticks or clears the case shown at `row` as a click on its box does.
  void tick(int row, bool on);
  void pressOk();
  void pressQuit();
  // The answer once closed.
  KbAnswer answer() const;

 protected:
  void createControls() override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::vector<KbCase> cases_;
  QTableWidget* grid_ = nullptr;
  bool quit_ = false;
};

// Runs lookwkway2 modally over `cases` and returns its answer.
KbAnswer openKnowledgePicker(shell::RuntimeContext& ctx, kv::Workspace& ws, const std::vector<KbCase>& cases,
                             QWidget* parent);

// Makes `button` the ticket form's "問題參考客服": enabled, and pressed while
// the form adds or edits a ticket it runs knowledgeFill with the picker over
// the form's workspace, then `refresh` (the form's refresh).  In the other
// states a press does nothing.
void connectKnowledgeButton(framework::stdforms& form, QAbstractButton* button, std::function<void()> refresh);

}  // namespace kv::tickets
