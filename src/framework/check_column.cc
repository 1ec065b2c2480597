/*
 * Draws a logical value as a centred check box and flips it in the model on a left-button release
 * or a key press. Painting and toggling both read Qt::EditRole, so what the user sees is the value
 * that gets negated. The delegate keeps no state of its own: the value lives in the model, and
 * editability comes from the index's flags.
 */
#include "framework/check_column.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace kv::framework {
namespace {

// The tick box's place: its indicator size, centred in the cell.
QRect boxRect(const QStyleOptionViewItem& option, const QStyle* style) {
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
  return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(w, h), option.rect);
}

const QStyle* styleOf(const QStyleOptionViewItem& option) {
  return option.widget ? option.widget->style() : QApplication::style();
}

}  // namespace

void CheckColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  // Must follow initStyleOption, which fills the text from the model.
  cell.text.clear();  // no "true"/"false"
  const QStyle* style = styleOf(option);
  // The item's background and selection go down first, so that the box is drawn over them.
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);

  QStyleOptionButton box;
  box.rect = boxRect(option, style);
  box.state = QStyle::State_Enabled;
  if (!(index.flags() & Qt::ItemIsEditable)) box.state &= ~QStyle::State_Enabled;
  box.state |= index.data(Qt::EditRole).toBool() ? QStyle::State_On : QStyle::State_Off;
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
}

QWidget* CheckColumnDelegate::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const {
  return nullptr;
}

bool CheckColumnDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                      const QModelIndex& index) {
  const bool editable = index.flags() & Qt::ItemIsEditable;
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      return true;  // no editor, and not a second toggle
    case QEvent::MouseButtonRelease:
      // Returning false leaves the event unhandled here, so the view can go on with it.
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
      break;
    }
    default:
      return false;
  }
  // A read-only cell swallows the click or key without changing the value.
  if (!editable) return true;
  // An empty value reads as false, so its first toggle stores true. The result is the model's own,
  // so a refused change reports false.
  return model->setData(index, !index.data(Qt::EditRole).toBool(), Qt::EditRole);
}

}  // namespace kv::framework
