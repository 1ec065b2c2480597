// The shipped address tree: every name held by Big5, two levels with postal
// codes, filled only into an empty table, and composed as the shipped shape
// asks (a district is the last level and carries its code).
#include "customers/address_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "customers/address_composer.h"
#include "customers/customers_util.h"
#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv::customers {
namespace {

using testing::b5;

const std::string kCsv = std::string(KV_SOURCE_DIR) + "/lists/addr/addr.csv";

TEST(AddressDataTest, ShippedTreeFillsAnEmptyTableOnce) {
  testing::Installation inst("addrdata");
  const std::string addr = inst.dataFolder() + "/addr";
  ASSERT_TRUE(fillAddressTable(kCsv, addr).ok());
  auto tree = AddressTree::load(addr);
  ASSERT_TRUE(tree.ok()) << tree.status().message();
  const auto counties = tree->children("");
  EXPECT_EQ(counties.size(), 22u);
  EXPECT_EQ(kv::text::trim(counties[0].name), b5("臺北市"));
  size_t districts = 0;
  for (const auto& c : counties) {
    const auto ds = tree->children(c.serno);
    EXPECT_FALSE(ds.empty()) << kv::big5::toUtf8(c.name);
    for (const auto& d : ds) {
      EXPECT_EQ(leadingPostalCode(d.areano), d.areano) << kv::big5::toUtf8(d.name);
      EXPECT_FALSE(tree->hasChildren(d.serno));
    }
    districts += ds.size();
  }
  EXPECT_EQ(districts, 371u);

  // A second fill leaves the table as it is.
  ASSERT_TRUE(fillAddressTable(kCsv, addr).ok());
  auto t = kv::Table::open(addr, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ((*t)->recordCount(), 22u + 371u);

  // County then district: the district's own code in front.
  std::vector<std::string> picks = {b5("新竹縣"), b5("竹北市")};
  size_t next = 0;
  AddressComposer c(*tree, [&](const std::vector<AddrNode>& nodes) {
    for (const auto& n : nodes)
      if (kv::text::trim(n.name) == picks[next]) {
        ++next;
        return seekcity1Result(n);
      }
    return std::string("NOSHOW");
  });
  ASSERT_TRUE(c.pick(AddressComposer::Level::kCounty));
  ASSERT_TRUE(c.pick(AddressComposer::Level::kDistrict));
  EXPECT_EQ(c.text(), "302" + b5("新竹縣竹北市"));
}

TEST(AddressDataTest, BadListsAreRefusedBeforeAnythingIsWritten) {
  testing::Installation inst("addrbad");
  const std::string addr = inst.dataFolder() + "/addr";
  struct { const char* name; std::string body; } cases[] = {
      {"header", "a,b,c\n"},
      {"fields", "serno,fatherno,name,areano,type\n00001,,X\n"},
      {"big5", "serno,fatherno,name,areano,type\n00001,,\xF0\x9F\x98\x80,,\n"},
  };
  for (const auto& c : cases) {
    const std::string path = inst.start() + "/" + c.name + ".csv";
    std::ofstream(path, std::ios::binary) << c.body;
    EXPECT_EQ(fillAddressTable(path, addr).code(), kv::Code::kInvalid) << c.name;
  }
  auto t = kv::Table::open(addr, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ((*t)->recordCount(), 0u);
}

}  // namespace
}  // namespace kv::customers
