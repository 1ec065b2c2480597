// frmoptions, the export dialog "轉檔處理視窗": the format (fixed by the
// toolbar button), the file name, all pages or a page range, and the
// format's hint.  A plain modal dialog without a close button; the record
// it was opened with gets the scope and the name ("產生檔案"), or an empty
// name ("取   消").
#pragma once

#include <QDialog>

#include "framework/preview_logic.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::framework {

class FrmOptions : public QDialog {
  Q_OBJECT

 public:
  // `rec` must outlive the dialog; it is written when the dialog closes.
  FrmOptions(CusOptions& rec, const QString& hint, QWidget* parent = nullptr);

  QComboBox* formatList() const { return format_; }
  QLineEdit* nameBox() const { return name_; }
  QRadioButton* allOption() const { return all_; }
  QRadioButton* pagesOption() const { return pages_; }
  QLineEdit* rangeBox() const { return range_; }
  QLabel* hintLabel() const { return hint_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void reject() override;  // Esc: as the cancel button

 private:
  void produce();
  void optionChosen();

  CusOptions& rec_;
  QComboBox* format_ = nullptr;
  QLineEdit* name_ = nullptr;
  QRadioButton *all_ = nullptr, *pages_ = nullptr;
  QLineEdit* range_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr;
};

// Shows the dialog modally over `parent`.
void showFrmoptions(CusOptions& rec, const QString& hint, QWidget* parent);

}  // namespace kv::framework
