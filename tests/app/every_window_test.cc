// Every window a user reaches from the menus on a fresh installation,
// offscreen: each menu position opened through the registry the menus use,
// and from each window the windows its buttons and keys open (the command
// bar's 查詢, the navigator's browse, the "..." buttons, F2 in a code box,
// the address composer's level pickers, the history and MORE buttons, the
// help bar's calendar and help; while a row is added, the calendar, address,
// copy and picture buttons), down to the windows those open.
// Each window must fit 1280x800, hold its controls inside itself and show
// no two controls over each other.  Each is opened twice and closed once by
// its own quit button (✘, the bar's 離開, the print bar's exit; the close box
// where it has none) and once by Escape: the window must close, the
// program must not end and nothing may be left waiting.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "app/app_util.h"
#include "catalog/catalog.h"
#include "catalog/goods_form.h"
#include "catalog/wkway_form.h"
#include "customers/customers.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "framework/kvtool.h"
#include "framework/stdforms.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 800;
constexpr int kMaxDepth = 4;

enum class CloseWay { kQuitButton, kEscape };

bool isControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QTabBar*>(w) ||
         (qobject_cast<const QLabel*>(w) && !static_cast<const QLabel*>(w)->text().isEmpty());
}

// The parts of a control are not controls of the window: the list of a
// combo, the scroll bars and cells of a list, the text of a spin box.
bool insideControl(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p) ||
        qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QAbstractButton*>(p))
      return true;
  return false;
}

QString describe(const QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  else if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text().left(12);
  return QStringLiteral("%1 '%2' \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

// The visible top-level windows (not menus, tooltips or popup lists).
std::set<QWidget*> shownWindows() {
  std::set<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || qobject_cast<QMenu*>(w)) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    out.insert(w);
  }
  return out;
}

class Walk {
 public:

  // Opens a window by `open` twice, the first time walking what it opens
  // and closing it by its quit button, the second time closing it by Escape.
  void visit(const QString& path, const std::function<void()>& open, int depth) {
    for (CloseWay way : {CloseWay::kQuitButton, CloseWay::kEscape})
      if (!openAndWalk(path, open, way, depth, way == CloseWay::kQuitButton)) return;  // nothing opened
  }

  int windowsSeen() const { return static_cast<int>(seenPaths_.size()); }

 private:
  // Whether a window opened.
  bool openAndWalk(const QString& path, const std::function<void()>& open, CloseWay way, int depth, bool walk) {
    const std::set<QWidget*> before = shownWindows();
    QPointer<QWidget> handled;
    bool opened = false;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      for (QWidget* w : shownWindows()) {
        if (before.count(w)) continue;
        timer->stop();
        handled = w;
        opened = true;
        inspect(w, path, way, depth, walk);
        return;
      }
    });
    timer->start(5);
    open();  // returns once a modal window has closed
    timer->stop();
    delete timer;
    apptest::settle();
    // A window shown without waiting (the opener goes on).
    for (QWidget* w : shownWindows()) {
      if (before.count(w) || w == handled) continue;
      opened = true;
      inspect(w, path, way, depth, walk);
    }
    apptest::settle();
    return opened;
  }

  void inspect(QWidget* window, const QString& path, CloseWay way, int depth, bool walk) {
    apptest::settle();
    const QString where = path + QStringLiteral(" [") + window->windowTitle() + QStringLiteral("]");
    seenPaths_.insert(where);
    if (walk) {
      checkFit(window, where);
      if (depth < kMaxDepth) walkOpeners(window, where, depth + 1);
    }
    close(window, way, where);
  }


 public:
  void checkFit(QWidget* window, const QString& where) {
    const QSize size = window->size();
    EXPECT_LE(size.width(), kMaxWidth) << where.toStdString() << " is " << size.width() << " wide";
    EXPECT_LE(size.height(), kMaxHeight) << where.toStdString() << " is " << size.height() << " high";
    // Qt's own dialogs (files, messages) are measured only.
    if (QString::fromLatin1(window->metaObject()->className()).startsWith(QLatin1Char('Q'))) return;
    checkControls(window, where);
    checkListRoom(window, where);
    // Each page of a page frame in turn.
    for (QTabWidget* pages : window->findChildren<QTabWidget*>()) {
      if (!pages->isVisibleTo(window)) continue;
      const int was = pages->currentIndex();
      for (int i = 0; i < pages->count(); ++i) {
        if (i == was || !pages->isTabEnabled(i)) continue;
        pages->setCurrentIndex(i);
        apptest::settle();
        checkControls(window, where + QStringLiteral(" page ") + pages->tabText(i));
      }
      pages->setCurrentIndex(was);
      apptest::settle();
    }
  }

 private:
  // A window that holds a list can be made larger, and its largest list
  // takes the room it gains.
  void checkListRoom(QWidget* window, const QString& where) {
    QAbstractItemView* list = nullptr;
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
      if (!v->isVisibleTo(window) || insideControl(v, window)) continue;
      if (!list || v->width() * v->height() > list->width() * list->height()) list = v;
    }
    if (!list) return;
    const QSize was = window->size();
    const QSize listWas = list->size();
    const QSize larger(std::min(was.width() + 160, kMaxWidth), std::min(was.height() + 120, kMaxHeight));
    if (larger == was) return;
    window->resize(larger);
    apptest::settle();
    const QSize got = window->size();
    EXPECT_TRUE(got.width() > was.width() || got.height() > was.height())
        << where.toStdString() << " cannot be resized (" << was.width() << "x" << was.height() << ")";
    if (got.width() > was.width()) {
      EXPECT_GT(list->width(), listWas.width()) << where.toStdString() << ": the list " << describe(list).toStdString()
                                                << " takes none of the width gained";
    }
    if (got.height() > was.height()) {
      EXPECT_GT(list->height(), listWas.height()) << where.toStdString() << ": the list "
                                                  << describe(list).toStdString() << " takes none of the height gained";
    }
    window->resize(was);
    apptest::settle();
  }

  void checkControls(QWidget* window, const QString& where) {
    const QRect inside = window->rect();
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (w->isWindow() || !w->isVisibleTo(window) || !isControl(w) || insideControl(w, window)) continue;
      const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
      if (r.isEmpty()) continue;
      EXPECT_TRUE(inside.contains(r)) << where.toStdString() << ": " << describe(w).toStdString() << " at ("
                                      << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                      << ") lies outside the window of " << inside.width() << "x" << inside.height();
      controls.emplace_back(w, r);
    }
    for (size_t i = 0; i < controls.size(); ++i)
      for (size_t j = i + 1; j < controls.size(); ++j) {
        QWidget* a = controls[i].first;
        QWidget* b = controls[j].first;
        if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
        const QRect common = controls[i].second.intersected(controls[j].second);
        if (common.width() > 1 && common.height() > 1)
          ADD_FAILURE() << where.toStdString() << ": " << describe(a).toStdString() << " and "
                        << describe(b).toStdString() << " lie over each other";
      }
  }

  // The ways a window opens others: the search button of its command bar,
  // the browse button of its navigator, its "..." buttons and its level
  // pickers, F2 in each code box that takes input.
  void walkOpeners(QWidget* window, const QString& where, int depth) {
    std::vector<std::pair<QString, std::function<void()>>> openers;
    QPointer<QWidget> guard(window);
    auto clickOf = [guard](QAbstractButton* b) {
      QPointer<QAbstractButton> button(b);
      return [guard, button] {
        if (guard && button && button->isVisible() && button->isEnabled()) button->click();
      };
    };
    if (auto* bar = window->findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"))) {
      QAbstractButton* search = bar->button(framework::BarButton::kSearch);
      if (search && search->isVisibleTo(window) && search->isEnabled())
        openers.emplace_back(QStringLiteral("查詢"), clickOf(search));
    }
    if (auto* nav = window->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"))) {
      QAbstractButton* browse = nav->button(framework::NavButton::kBrow);
      if (browse && browse->isVisibleTo(window) && browse->isEnabled())
        openers.emplace_back(QStringLiteral("瀏覽"), clickOf(browse));
    }
    // The help bar's calendar and help windows (the calculator is another program).
    for (auto* help : window->findChildren<QWidget*>(QStringLiteral("Fhelp1")))
      for (const char* name : {"cale", "kvhelp"})
        if (auto* b = help->findChild<QAbstractButton*>(QString::fromLatin1(name)); b && b->isVisibleTo(window))
          openers.emplace_back(b->text(), clickOf(b));
    // Buttons that only open a window to look or pick in (none changes data).
    static const QStringList openerCaptions = {
        QStringLiteral("..."),          QStringLiteral("縣   市"),   QStringLiteral("鄉鎮市區"),
        QStringLiteral("路 村 街"),     QStringLiteral("MORE"),      QStringLiteral("客服歷史記錄"),
        QStringLiteral("銷貨記錄"),     QStringLiteral("訂購記錄"),  QStringLiteral("帳款記錄"),
        QStringLiteral("問題參考客服")};
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
      if (openerCaptions.contains(b->text()) && b->isVisibleTo(window) && b->isEnabled())
        openers.emplace_back(b->text() + QStringLiteral(" ") + b->objectName(), clickOf(b));
    for (framework::fgetkey* key : window->findChildren<framework::fgetkey*>()) {
      QPointer<QWidget> box(key->text());
      if (!box || !box->isVisibleTo(window) || !box->isEnabled()) continue;
      openers.emplace_back(QStringLiteral("F2 ") + key->objectName(), [guard, box] {
        if (!guard || !box) return;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F2);
      });
    }
    for (const auto& [name, open] : openers) {
      if (!guard) return;
      visit(where + QStringLiteral(" > ") + name, open, depth);
    }
    if (guard) walkWhileAdding(window, where, depth);
  }

  // A data form's windows that act only while a row is added (calendar,
  // address, copy and picture buttons): 新增, each of them, then 還原.
  void walkWhileAdding(QWidget* window, const QString& where, int depth) {
    auto* form = qobject_cast<framework::stdforms*>(window);
    auto* bar = window->findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
    if (!form || !bar || form->pcondflag() == framework::kAdding) return;
    QAbstractButton* add = bar->button(framework::BarButton::kNew);
    QAbstractButton* abort = bar->button(framework::BarButton::kAbort);
    if (!add || !abort || !add->isVisibleTo(window) || !add->isEnabled()) return;
    add->click();
    apptest::settle();
    if (form->pcondflag() != framework::kAdding) return;
    static const QStringList addingCaptions = {QStringLiteral("..."), QStringLiteral("複製"),
                                               QStringLiteral("選擇圖檔")};
    std::vector<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      const bool opens = std::any_of(addingCaptions.begin(), addingCaptions.end(),
                                     [b](const QString& c) { return b->text().startsWith(c); });
      if (opens && b->isEnabled()) buttons.emplace_back(b);
    }
    for (const QPointer<QAbstractButton>& b : buttons) {
      if (!b) continue;
      // A button on another page: that page is brought to the front first.
      for (QWidget* w = b; w && w != window; w = w->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
          if (pages->indexOf(w) >= 0) pages->setCurrentWidget(w);
      apptest::settle();
      if (!b->isVisibleTo(window)) continue;
      visit(where + QStringLiteral(" adding > ") + b->text() + QStringLiteral(" ") + b->objectName(), [b] {
        if (b && b->isVisible() && b->isEnabled()) b->click();
      }, depth);
    }
    if (abort->isVisible() && abort->isEnabled()) abort->click();
    apptest::settle();
    EXPECT_NE(form->pcondflag(), framework::kAdding) << where.toStdString() << ": 還原 leaves the addition";
  }

  QAbstractButton* quitButton(QWidget* window) {
    if (auto* form = qobject_cast<framework::stdforms*>(window)) return form->closeButton();
    if (QWidget* bar = window->findChild<QWidget*>(QStringLiteral("Cmdmenu1")))
      if (auto* b = bar->findChild<QAbstractButton*>(QStringLiteral("closebtn")); b && b->isVisibleTo(window)) return b;
    for (const char* name : {"Prtseter1", "Prtseter2"})
      if (QWidget* bar = window->findChild<QWidget*>(QString::fromLatin1(name)))
        if (auto* b = bar->findChild<QAbstractButton*>(QStringLiteral("exitbtn")); b && b->isVisibleTo(window)) return b;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
      if ((b->objectName() == QLatin1String("Quitbtn") || b->text() == QStringLiteral("✘")) && b->isVisibleTo(window))
        return b;
    return nullptr;
  }

  void close(QWidget* window, CloseWay way, const QString& where) {
    QPointer<QWidget> w(window);
    const std::string how = way == CloseWay::kEscape ? "Escape" : "its quit button";
    if (way == CloseWay::kEscape) {
      QWidget* target = QApplication::focusWidget();
      if (!target || target->window() != window) target = window;
      QTest::keyClick(target, Qt::Key_Escape);
    } else if (QAbstractButton* b = quitButton(window)) {
      EXPECT_TRUE(b->isEnabled()) << where.toStdString() << ": the quit button is greyed";
      b->click();
    } else {
      window->close();  // the desktop's close box
    }
    apptest::settle();
    if (w && w->isVisible()) {
      ADD_FAILURE() << where.toStdString() << " did not close by " << how;
      if (auto* d = qobject_cast<QDialog*>(w.data())) d->done(QDialog::Rejected);
      else w->hide();
      apptest::settle();
    }
    EXPECT_FALSE(quitting_) << where.toStdString() << ": closing by " << how << " ended the program";
  }

 public:
  bool quitting_ = false;

 private:
  std::set<QString> seenPaths_;
};

class QuitWatch : public QObject {
 public:
  explicit QuitWatch(bool& quitting) : quitting_(quitting) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Quit) {
      quitting_ = true;
      return true;  // the walk goes on to report it
    }
    return QObject::eventFilter(o, e);
  }

 private:
  bool& quitting_;
};

TEST(EveryWindow, FitsTheScreenKeepsItsControlsApartAndClosesByQuitAndEscape) {
  QApplication& app = apptest::app("app_every_window_test");
  apptest::FreshRun run("every_window");
  shell::ReportOutput output(run.ctx);
  std::vector<QStringList> previewed;
  apptest::recordPreviews(output, previewed);
  admin::registerAdminForms(run.forms);
  admin::registerMaintenanceForms(run.forms, &run.env);
  tickets::registerTicketForms(run.forms, &run.env);
  tickets::registerRegistryBoard(run.forms, &run.env);
  reports::registerReportForms(run.forms, output, &run.env);
  catalog::registerListEditors(run.forms, {&run.env, &run.mainWorkspace});
  catalog::registerGoodsForms(run.forms, &run.env);
  catalog::registerWkwayForms(run.forms, &run.env);
  customers::registerCustomerForms(run.forms, &run.env);
  customers::registerCustomerImport(run.forms, &run.env);

  // One customer, one goods item and one ticket, so that the browse and
  // history lists hold a row and the ticket form stands on a ticket.
  run.append("qzctm", {{"ctmno", Value::text("C001")}, {"ctmname", Value::text("CUSTOMER")}});
  run.append("goods", {{"goodno", Value::text("G001")}, {"goodname", Value::text("GOODS")}});
  run.append("qzcrm", {{"tradeno", Value::text("A000000001")},
                       {"ctmno", Value::text("C001")},
                       {"tradedate", Value::date(run.ctx._xToday)}});

  Walk walk;
  // A request to end the program (the quit event that QCoreApplication::quit
  // and exit post, or the end of the loop) fails the close that made it.
  QuitWatch quitWatch(walk.quitting_);
  app.installEventFilter(&quitWatch);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&walk] { walk.quitting_ = true; });
  int opened = 0;
  for (const shell::MenuItem& item : shell::menuItems()) {
    const QString path = QStringLiteral("(%1,%2) %3").arg(item.pad).arg(item.bar).arg(QString::fromUtf8(item.caption));
    ASSERT_TRUE(run.forms.has(item.form)) << path.toStdString() << " has no form";
    walk.visit(path, [&] { EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, item)) << path.toStdString(); }, 1);
    ++opened;
  }
  {
    // The service console ends only by its own choices: "0" leaves it.
    framework::kvtool console(run.ctx);
    console.show();
    apptest::settle();
    walk.checkFit(&console, QStringLiteral("service console"));
    auto* entry = console.findChild<QLineEdit*>(QStringLiteral("Entry1"));
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    // A command that prints a long line and many lines.
    QTest::keyClicks(entry, QStringLiteral("C"));
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClicks(entry, QStringLiteral("kv.print(\"y\".repeat(3000) + \"\\n\".repeat(200))"));
    QTest::keyClick(entry, Qt::Key_Return);
    apptest::settle();
    auto* output = console.findChild<QLabel*>(QStringLiteral("Output"));
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->text().startsWith(QStringLiteral("yyyy"))) << output->text().left(80).toStdString();
    walk.checkFit(&console, QStringLiteral("service console after a long output"));
    QTest::keyClick(entry, Qt::Key_Escape);  // back to the menu
    QTest::keyClicks(entry, QStringLiteral("0"));
    QTest::keyClick(entry, Qt::Key_Return);
    apptest::settle();
    EXPECT_FALSE(console.isVisible()) << "the console stays open after 0";
  }
  EXPECT_EQ(opened, static_cast<int>(shell::menuItems().size()));
  EXPECT_GT(walk.windowsSeen(), opened) << "the windows the forms open were reached";
}

// A goods picture shown on the goods form (a large one) leaves the boxes
// beside it as wide as they are without a picture.
TEST(EveryWindow, AShownGoodsPictureLeavesTheBoxesTheirWidth) {
  apptest::app("app_every_window_test");
  apptest::FreshRun run("goods_picture");
  catalog::registerGoodsForms(run.forms, &run.env);
  // The stored path is 50 characters at most: a short one outside the run.
  const std::string picture = "/tmp/kvgoods_" + std::to_string(::getpid()) + ".jpg";
  QImage big(1800, 1400, QImage::Format_RGB32);
  big.fill(Qt::blue);
  ASSERT_TRUE(big.save(QString::fromStdString(picture), "JPG"));
  run.append("goods", {{"goodno", Value::text("G001")}});
  run.append("goods", {{"goodno", Value::text("G002")}, {"photopath", Value::text(picture)}});
  bool done = false;
  apptest::onNextModal<catalog::goodsform>([&](catalog::goodsform* f) {
    auto* name = f->findChild<QLineEdit*>(QStringLiteral("goodname"));
    auto* frame = f->findChild<framework::getimage*>(QStringLiteral("Getimage1"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(frame, nullptr);
    apptest::settle();
    EXPECT_TRUE(frame->image()->pixmap().isNull()) << "G001 has no picture";
    const int width = name->width();
    const QSize window = f->size();
    f->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"))->press(framework::NavButton::kNext);
    apptest::settle();
    EXPECT_FALSE(frame->image()->pixmap().isNull()) << "G002's picture is shown";
    EXPECT_EQ(name->width(), width) << "the picture narrows the boxes";
    EXPECT_EQ(f->size(), window) << "the picture resizes the window";
    apptest::click(f->closeButton());
    done = true;
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 2)));
  EXPECT_TRUE(done);
  std::remove(picture.c_str());
}

}  // namespace
}  // namespace kv
