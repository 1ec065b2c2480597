// The report designer driven through its widgets (offscreen): a caption
// changed in its box, a field dragged on the canvas, a field's position
// typed, an element added and removed, the live preview following, and the
// saved layout printing with the changes; a layout that does not parse is
// not saved.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/decimal.h"
#include "framework/adjust_logic.h"
#include "framework/report_designer.h"
#include "framework_util.h"
#include "reportkit/report.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shipped_layouts.h"

namespace kvfw {
namespace {

namespace fs = std::filesystem;
using namespace kv::framework;
using Ref = kv::report::LayoutDocument::ElementRef;

const char* kLayout =
    "kvreport 1\n"
    "page size=A4 left=10 top=10 right=10 bottom=10\n"
    "# 客戶名單: the comment stays where it is\n"
    "font default size=10\n"
    "font head size=14 bold\n"
    "band pageheader height=10\n"
    "  text x=0 y=0 w=60 h=8 font=head : \"客戶名單\"\n"
    "end\n"
    "band detail height=6\n"
    "  field x=0 y=0 w=30 h=6 : ctmno\n"
    "  field x=40 y=0 w=60 h=6 : ALLTRIM(ctmname)\n"
    "  field x=110 y=0 w=40 h=6 align=right : STR(amount, 10, 2)\n"
    "  field x=160 y=0 w=30 h=6 : DTOC(tradedate)\n"
    "end\n";

class DesignerTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ensureApp();
    writeFile(root + "/rpt/rpctm.rpt", kLayout);
    ctx.startFolder = root;
  }
  // The designer on the layout named `name` as the adjustment windows open
  // it, shown, its layout running.
  std::unique_ptr<reportdesigner> open(const char* name, const std::string& file) {
    const QString path = designerPathFor(ctx, name);
    EXPECT_EQ(path, QString::fromStdString(file));
    auto d = std::make_unique<reportdesigner>(ctx, path);
    d->show();
    EXPECT_EQ(d->problem(), QString());
    return d;
  }
};

// The tree item of an element, chosen as a click chooses it.
void chooseInTree(reportdesigner& d, const QString& label) {
  const QList<QTreeWidgetItem*> found = d.tree()->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1) << label.toStdString();
  d.tree()->setCurrentItem(found.first());
}

// Replaces a box's text as a user does: select all, type, Enter.
template <class W>
void retype(W* box, const QString& text) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  keyClicks(box, text);  // as a keyboard or input method sends Chinese text
  QTest::keyClick(box, Qt::Key_Return);
}

// The x of the printed text `text` on page 1, in mm from the paper's edge.
double printedX(const kv::report::Document& doc, const QString& text) {
  for (const kv::report::PageItem& item : doc.page(1)->items)
    if (const auto* t = std::get_if<kv::report::TextItem>(&item); t && t->text == text) return t->rect.x();
  ADD_FAILURE() << "not printed: " << text.toStdString();
  return -1;
}

TEST_F(DesignerTest, ALayoutEditedThroughTheWidgetsPrintsWithTheChanges) {
  auto designer = open("RPCTM", root + "/rpt/rpctm.rpt");
  reportdesigner& d = *designer;
  const QString path = d.path();
  // The preview runs the layout over sample rows.
  EXPECT_TRUE(d.previewText().contains(QStringLiteral("客戶名單")));
  EXPECT_TRUE(d.previewText().contains(QStringLiteral("ctmname 1")));

  // The caption: chosen in the tree, retyped in its box.
  chooseInTree(d, QStringLiteral("文字 \"客戶名單\""));
  EXPECT_EQ(d.current(), (Ref{0, 0}));
  auto* caption = d.findChild<QLineEdit*>(QStringLiteral("Caption"));
  ASSERT_TRUE(caption && caption->isEnabled());
  retype(caption, QStringLiteral("客戶一覽"));
  EXPECT_TRUE(d.previewText().contains(QStringLiteral("客戶一覽")));
  EXPECT_FALSE(d.previewText().contains(QStringLiteral("客戶名單")));

  // The name field dragged 10 mm to the right on the canvas.
  LayoutCanvas* canvas = d.canvas();
  const QRectF r = canvas->elementRect({1, 1});
  const QPoint from = r.center().toPoint();
  const QPoint to = from + QPoint(static_cast<int>(10 * canvas->scale()), 0);
  QTest::mousePress(canvas, Qt::LeftButton, {}, from);
  EXPECT_EQ(d.current(), (Ref{1, 1}));
  QTest::mouseMove(canvas, to);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
  EXPECT_EQ(d.document().number({1, 1}, "x"), 50);
  // An arrow key moves it half a millimetre down and back.
  QTest::keyClick(canvas, Qt::Key_Down);
  EXPECT_EQ(d.document().number({1, 1}, "y"), 0.5);
  QTest::keyClick(canvas, Qt::Key_Up);
  EXPECT_EQ(d.document().number({1, 1}, "y"), 0);

  // The amount's position typed into X; its alignment chosen.
  chooseInTree(d, QStringLiteral("欄位 STR(amount, 10, 2)"));
  auto* x = d.findChild<QDoubleSpinBox*>(QStringLiteral("X"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->value(), 110);
  retype(x, QStringLiteral("120"));
  auto* align = d.findChild<QComboBox*>(QStringLiteral("Align"));
  align->setCurrentIndex(1);
  EXPECT_EQ(d.document().attr({1, 2}, "align"), QStringLiteral("center"));

  // A box added to the detail band, then removed again.
  d.findChild<QPushButton*>(QStringLiteral("Add_box"))->click();
  EXPECT_EQ(d.document().elementCount(1), 5);
  EXPECT_EQ(d.current(), (Ref{1, 4}));
  d.findChild<QPushButton*>(QStringLiteral("Removebtn"))->click();
  EXPECT_EQ(d.document().elementCount(1), 4);

  d.findChild<QPushButton*>(QStringLiteral("Savebtn"))->click();
  EXPECT_EQ(messages.lines(), std::vector<std::string>{});
  const std::string saved = readFile(path.toStdString());
  EXPECT_NE(saved.find("# 客戶名單: the comment stays where it is\n"), std::string::npos);
  EXPECT_NE(saved.find("  text x=0 y=0 w=60 h=8 font=head : \"客戶一覽\"\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("  field x=50 y=0 w=60 h=6 : ALLTRIM(ctmname)\n"), std::string::npos) << saved;

  // The saved layout, run as a report prints it.
  kv::Result<kv::report::Layout> layout = kv::report::loadLayoutByName("rpctm", {QString::fromStdString(root)});
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  kv::report::MemoryRowSource rows({"ctmno", "ctmname", "amount", "tradedate"});
  rows.addRow({QStringLiteral("C001"), QStringLiteral("王小明 "),
               kv::report::numberVariant(*kv::Decimal::parse("350.5")), QDate(2026, 12, 27)});
  kv::Result<kv::report::Document> doc = kv::report::renderReport(layout.value(), rows, {});
  ASSERT_TRUE(doc.ok()) << doc.status().message();
  EXPECT_EQ(doc.value().texts(*doc.value().page(1)),
            (QStringList{QStringLiteral("客戶一覽"), QStringLiteral("C001"), QStringLiteral("王小明"),
                         QStringLiteral("    350.50"), QStringLiteral("2026/12/27")}));
  EXPECT_DOUBLE_EQ(printedX(doc.value(), QStringLiteral("王小明")), 10 + 50);
  EXPECT_DOUBLE_EQ(printedX(doc.value(), QStringLiteral("    350.50")), 10 + 120);
}

// The designer names bands, elements and fonts in Chinese; the layout file
// keeps its own words, and a font chosen by its Chinese name is stored by
// the layout's name.
TEST_F(DesignerTest, BandsElementsAndFontsAreNamedInChinese) {
  auto designer = open("rpctm", root + "/rpt/rpctm.rpt");
  reportdesigner& d = *designer;
  QStringList bands;
  for (int i = 0; i < d.tree()->topLevelItemCount(); ++i) bands << d.tree()->topLevelItem(i)->text(0);
  EXPECT_EQ(bands, (QStringList{QStringLiteral("頁首"), QStringLiteral("明細")}));
  auto* kind = d.findChild<QLabel*>(QStringLiteral("Kind"));
  ASSERT_NE(kind, nullptr);
  d.tree()->setCurrentItem(d.tree()->topLevelItem(1));
  EXPECT_EQ(kind->text(), QStringLiteral("區段 明細"));
  chooseInTree(d, QStringLiteral("文字 \"客戶名單\""));
  EXPECT_EQ(kind->text(), QStringLiteral("文字"));
  auto* font = d.findChild<QComboBox*>(QStringLiteral("Font"));
  ASSERT_NE(font, nullptr);
  QStringList fonts;
  for (int i = 0; i < font->count(); ++i) fonts << font->itemText(i);
  EXPECT_EQ(fonts, (QStringList{QStringLiteral("預設字型"), QStringLiteral("標題字型 head")}));
  EXPECT_EQ(font->currentText(), QStringLiteral("標題字型 head"));
  font->setCurrentIndex(0);
  EXPECT_EQ(d.document().attr({0, 0}, "font"), QString());
  font->setCurrentIndex(1);
  EXPECT_EQ(d.document().attr({0, 0}, "font"), QStringLiteral("head"));
}

TEST_F(DesignerTest, ALayoutThatDoesNotParseIsShownAndNotSaved) {
  auto designer = open("rpctm", root + "/rpt/rpctm.rpt");
  reportdesigner& d = *designer;
  const QString path = d.path();
  chooseInTree(d, QStringLiteral("欄位 ctmno"));
  retype(d.findChild<QLineEdit*>(QStringLiteral("Expression")), QStringLiteral("ALLTRIM(ctmno"));
  EXPECT_FALSE(d.problem().isEmpty());
  d.findChild<QPushButton*>(QStringLiteral("Savebtn"))->click();
  ASSERT_EQ(messages.lines().size(), 1u);
  EXPECT_EQ(messages.lines()[0].rfind("W報表配置有誤,未存檔:", 0), 0u) << messages.lines()[0];
  EXPECT_EQ(readFile(path.toStdString()), kLayout);
  // Leaving with the change unsaved asks; No leaves the file as it was.
  messages.clear();
  messages.answer(kv::shell::kNo);
  d.findChild<QPushButton*>(QStringLiteral("Closebtn"))->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(messages.lines(), std::vector<std::string>{"Z報表配置已修改,是否存檔?"});
  EXPECT_EQ(readFile(path.toStdString()), kLayout);
}

// A layout name with no file: a new report layout, saved into rpt/.
TEST_F(DesignerTest, AMissingLayoutStartsANewOneSavedIntoRpt) {
  auto designer = open("rpnew", root + "/rpt/rpnew.rpt");
  reportdesigner& d = *designer;
  const QString path = d.path();
  d.selectBand(0);
  d.findChild<QPushButton*>(QStringLiteral("Add_text"))->click();
  d.findChild<QPushButton*>(QStringLiteral("Savebtn"))->click();
  kv::Result<kv::report::Layout> layout = kv::report::loadLayout(path);
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  ASSERT_EQ(layout.value().detail->elements.size(), 1u);
}

// A damaged layout file is told; a new layout replaces it only when the
// user agrees and saves.
TEST_F(DesignerTest, ADamagedLayoutIsToldAndReplacedOnlyWhenAgreed) {
  writeFile(root + "/rpt/rpbad.rpt", "kvreport 1\nband detail\nend\n");
  const QString path = designerPathFor(ctx, "rpbad");
  for (kv::shell::Button answer : {kv::shell::kNo, kv::shell::kYes}) {
    messages.clear();
    messages.answer(answer);
    reportdesigner d(ctx, path);
    ASSERT_EQ(messages.lines().size(), 1u);
    EXPECT_EQ(messages.lines()[0].rfind("Yrpbad.rpt 第 2 行:", 0), 0u) << messages.lines()[0];
    EXPECT_EQ(d.usable(), answer == kv::shell::kYes);
    if (d.usable()) ASSERT_TRUE(d.save().ok());
  }
  EXPECT_TRUE(kv::report::loadLayout(path).ok());
}

// A layout found in a shared folder of the search path is saved as the
// installation's own copy, which the reports then find first.
TEST_F(DesignerTest, ALayoutOfASharedFolderIsSavedIntoTheInstallation) {
  const std::string shared = root + "_shared";
  writeFile(shared + "/rpt/rpshared.rpt", kLayout);
  ctx.searchPath = {shared};
  auto designer = open("rpshared", shared + "/rpt/rpshared.rpt");
  EXPECT_EQ(designer->savePath(), QString::fromStdString(root + "/rpt/rpshared.rpt"));
  designer->document().setCaption({0, 0}, QStringLiteral("共用"));
  ASSERT_TRUE(designer->save().ok());
  EXPECT_EQ(readFile(shared + "/rpt/rpshared.rpt"), kLayout);
  EXPECT_EQ(designerPathFor(ctx, "rpshared"), QString::fromStdString(root + "/rpt/rpshared.rpt"));
  fs::remove_all(shared);
}

// Every layout the adjustment windows name that the program ships opens in
// the designer from the installation's rpt folder and previews over sample
// rows without an error.
TEST_F(DesignerTest, EveryShippedLayoutOfTheMembersOpensAndPreviews) {
  kv::testing::layShippedFiles(root);
  int opened = 0;
  for (const AdjustMember& m : adjustMembers()) {
    for (const AdjustLayout& l : m.layouts) {
      const QString path = designerPathFor(ctx, l.layout);
      if (!fs::exists(path.toStdString())) continue;  // a layout another report form brings
      SCOPED_TRACE(path.toStdString());
      reportdesigner d(ctx, path);
      EXPECT_EQ(d.problem(), QString());
      EXPECT_FALSE(d.previewText().isEmpty());
      EXPECT_FALSE(d.document().bands().empty());
      ++opened;
    }
  }
  EXPECT_GE(opened, 20);
  EXPECT_EQ(messages.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvfw
