// The report designer: a layout of the installation's rpt folder edited in a
// window.
//
// Left, the tree `Bands`: each band of the layout with its elements.  In
// the middle, the canvas `Canvas`: the bands one under the other at their
// heights, each element placed and drawn at its position and size (a
// click selects an element, dragging moves it, the arrow keys move it by
// half a millimetre).  Right, the properties of the chosen element: its
// text (a caption) or expression, position and size, named font with its
// family, size, bold and italic, alignment, format picture, stretch,
// print condition, pen, fill and proportions; of a chosen band its
// height.  Buttons add a field, text, line, box or picture to the chosen
// band and remove the chosen element.  Under them, the live preview
// `Preview`: the first page of the layout over sample rows
// (sampleRows), drawn again after every change, and the layout's error
// when it does not parse or run.  "存檔" writes the layout back to its file
// in the installation (only a layout that parses; a layout found in a
// shared folder of the search path is saved as the installation's own copy
// in rpt/); "離開" closes, asking about unsaved changes.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "engine/status.h"
#include "reportkit/layout_document.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::framework {

class reportdesigner;

// The bands and elements drawn to scale; owned by the designer.
class LayoutCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit LayoutCanvas(reportdesigner* designer);
  // Pixels per millimetre.
  double scale() const { return scale_; }
  // The band strips' tops in pixels, by band.
  double bandTop(int band) const;
  // The element drawn at a point of the canvas; invalid when none.
  report::LayoutDocument::ElementRef elementAt(const QPointF& p) const;
  // The rectangle of an element in canvas pixels.
  QRectF elementRect(report::LayoutDocument::ElementRef e) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  reportdesigner* d_;
  double scale_ = 3.0;
  bool dragging_ = false;
  QPointF dragFrom_;
  QPointF dragOffset_;  // pixels moved so far, not yet written
};

class reportdesigner : public QDialog {
  Q_OBJECT
 public:
  // Opens the layout file at `path`; a path without a file starts a new
  // report layout to be saved there.  A file that does not parse is shown
  // with its error and a new layout is started only when the user agrees
  // (else, as for a file that cannot be read, usable() is false).
  reportdesigner(shell::RuntimeContext& ctx, const QString& path, QWidget* parent = nullptr);

  report::LayoutDocument& document() { return doc_; }
  const QString& path() const { return path_; }
  bool usable() const { return usable_; }
  // Where "存檔" writes (designerSavePath).
  const QString& savePath() const { return savePath_; }
  report::LayoutDocument::ElementRef current() const { return current_; }
  int currentBand() const { return band_; }
  void select(report::LayoutDocument::ElementRef e);
  void selectBand(int band);
  // The text the preview shows of the first page (for tests), and the
  // layout's error ("" when it runs).
  QString previewText() const { return previewText_; }
  QString problem() const;
  // Writes the layout to its file; refused with a message when it does not parse.
  kv::Status save();
  // The document changed: the tree, canvas, property boxes and preview follow.
  void changed();

  QTreeWidget* tree() const { return tree_; }
  LayoutCanvas* canvas() const { return canvas_; }

 protected:
  void reject() override;

 private:
  void buildProperties(QWidget* panel);
  void fillTree();
  void showProperties();
  void applyProperty(const QString& key);
  void refreshPreview();
  void leave();

  shell::RuntimeContext& ctx_;
  QString path_, savePath_;
  report::LayoutDocument doc_;
  report::LayoutDocument::ElementRef current_;
  int band_ = -1;
  bool filling_ = false;
  bool usable_ = true;
  QString previewText_;

  QTreeWidget* tree_ = nullptr;
  LayoutCanvas* canvas_ = nullptr;
  QLabel* kind_ = nullptr;
  QLineEdit *caption_ = nullptr, *expr_ = nullptr, *format_ = nullptr, *when_ = nullptr, *fill_ = nullptr,
            *fontFamily_ = nullptr;
  QDoubleSpinBox *x_ = nullptr, *y_ = nullptr, *w_ = nullptr, *h_ = nullptr, *x2_ = nullptr, *y2_ = nullptr,
                 *pen_ = nullptr, *bandHeight_ = nullptr, *fontSize_ = nullptr;
  QComboBox *font_ = nullptr, *align_ = nullptr;
  QCheckBox *stretch_ = nullptr, *keep_ = nullptr, *bold_ = nullptr, *italic_ = nullptr;
  QLabel* preview_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};

// Opens the layout named `layout` (bare name: the file found on the layout
// folders, else a new <start folder>/rpt/<layout>.rpt) in the designer,
// modally; returns when it is closed.
void runReportDesigner(shell::RuntimeContext& ctx, const std::string& layout, QWidget* parent = nullptr);
// The file the designer opens for a bare layout name.
QString designerPathFor(const shell::RuntimeContext& ctx, const std::string& layout);
// Where a layout opened from `path` is saved: the same file when it lies in
// the installation, else <start folder>/rpt/<its file name>, the
// installation's own copy, which the reports then find first.
QString designerSavePath(const shell::RuntimeContext& ctx, const QString& path);

}  // namespace kv::framework
