// Layout helpers of the administration windows.
#pragma once

#include <QHBoxLayout>
#include <QStyle>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "shell/form_registry.h"

namespace kv::admin {

// A row of buttons aligned to the right.
inline QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

// The registry's factory of a window that `make(ctx, parent)` builds: it is
// created with the opening arguments (the menu position).
template <class Make>
shell::FormRegistry::Factory formFactory(Make make) {
  return [make](shell::RuntimeContext& ctx, const std::vector<std::string>& args, QWidget* parent) -> QWidget* {
    auto* f = make(ctx, parent);
    f->create(args);
    return f;
  };
}

}  // namespace kv::admin
