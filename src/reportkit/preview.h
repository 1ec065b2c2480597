// The report engine's own preview window: a modal dialog over a Document
// with page navigation (first, previous, next, last, a page box; PgUp/PgDn,
// Home/End) and zoom (fixed steps, page width, whole page).  It shows the
// pages of a PageSource, asking it for the one it stands on only: a report
// laid out page by page (PagedReport) is shown from its first page without
// laying out the others.  Over a rendered Document it shows the pages kept.
#pragma once

#include <QDialog>
#include <memory>

#include "reportkit/page_model.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace kv::report {

class PreviewDialog : public QDialog {
  Q_OBJECT

 public:
  // `doc` must outlive the dialog.
  explicit PreviewDialog(const Document& doc, QWidget* parent = nullptr, const QString& title = QString());
  // `pages` must outlive the dialog.
  explicit PreviewDialog(PageSource& pages, QWidget* parent = nullptr, const QString& title = QString());
  ~PreviewDialog() override;

  int currentPage() const { return current_; }  // page number, 0 when there is none
  // The page shown (null when there is none or it could not be laid out).
  const Page* shownPage() const { return shown_.get(); }
  double zoom() const { return zoom_; }          // 1.0 = paper size on screen
  void setPage(int number);                       // clamped to the pages there are
  void setZoom(double factor);                    // clamped to 0.1 .. 8

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void step(int delta);
  void zoomChosen(int index);
  void build(const QString& title);
  void refresh();

  std::unique_ptr<PageSource> owned_;  // over a Document
  PageSource& pages_;
  std::shared_ptr<const Page> shown_;
  int current_ = 0;
  double zoom_ = 1.0;
  enum class Fit { kNone, kWidth, kPage } fit_ = Fit::kNone;
  QScrollArea* scroll_ = nullptr;
  QLabel* view_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* pageTotal_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QToolButton *first_ = nullptr, *prev_ = nullptr, *next_ = nullptr, *last_ = nullptr;
};

// Shows the preview modally; returns when the user closes it.
void showPreview(const Document& doc, QWidget* parent = nullptr, const QString& title = QString());
void showPreview(PageSource& pages, QWidget* parent = nullptr, const QString& title = QString());

}  // namespace kv::report
