// Layout helpers of the administration windows.
#pragma once

#include <QHBoxLayout>
#include <QWidget>
#include <initializer_list>

namespace kv::admin {

// A row of buttons aligned to the right.
inline QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

}  // namespace kv::admin
