// A grid column of logical values shown as check boxes: the cell paints a
// tick box in place of the words "true"/"false", and a click or the space bar
// toggles it (through the model's setData, so the grid's rules and the bound
// cursor see the change as any edit) while the cell is editable.  The cell
// never opens an editor, so no drop-down list appears.
#pragma once

#include <QStyledItemDelegate>

namespace kv::framework {

class CheckColumnDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace kv::framework
