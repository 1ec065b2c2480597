// Fixture of the lookup-field, lookup-window, grid and grid-bar tests: the
// framework tests' scratch database "qz" with the tables the lookup windows
// read (customers with data groups and handlers, staff, level-2 categories,
// phrases, address nodes, customer sources) and the lookup views over them,
// handed to the lookup windows as the application hands the catalogue's.
#pragma once

#include <string>

#include "framework_util.h"

namespace kvfw {

// An editable list view over ctm (key ctmno), as the list editors edit.
kv::ViewSpec ctmListView();

class LookupTest : public FrameworkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A workspace with the caller's usual tables open: ctm (order ctmn,
  // selected).  `withSales` also opens sales.
  kv::Workspace& callerWorkspace(bool withSales = false);
};

}  // namespace kvfw
