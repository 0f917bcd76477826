/*
 * Checks the catalogue through its public functions against the real table, so a changed row can
 * need a changed expectation here. The last test covers the manifest's map by key, which, unlike
 * the catalogue, does not normalise. Expected names are compared as written, including the order
 * of aliases.
 */
#include "contracts/driver/catalog.h"

#include <gtest/gtest.h>

#include "contracts/driver/manifest.h"

namespace zevu::driver {
namespace {

TEST(Catalog, AllIsSortedByKey) {
  auto all = catalog::All();
  // Pins the number of rows: adding or removing a driver changes it.
  ASSERT_EQ(all.size(), 42u);
  EXPECT_EQ(all.front().Key, "adodb");
  EXPECT_EQ(all.back().Key, "ydb");
  // Strictly less, so a repeated key would fail as well as a wrong order.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].Key, all[i].Key);
  // go-ora serves the database type oracle; its place between flightsql and h2 shows that the key
  // decides the order.
  size_t ora = 0;
  while (all[ora].Key != "go-ora") ++ora;
  EXPECT_EQ(all[ora - 1].Key, "flightsql");
  EXPECT_EQ(all[ora + 1].Key, "h2");
}

TEST(Catalog, FindByKeyLooksAtKeysOnly) {
  auto pg = catalog::FindByKey("  PostgreS ");
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->Key, "postgres");
  EXPECT_EQ(pg->Aliases, (std::vector<std::string>{"postgres", "postgresql", "pg"}));
  // An alias of postgres, which Resolve would accept.
  EXPECT_FALSE(catalog::FindByKey("pg"));
  EXPECT_FALSE(catalog::FindByKey(""));
}

TEST(Catalog, ResolveByAnyName) {
  const struct {
    const char* name;
    const char* key;  // nullptr: nothing
  } cases[] = {
      {"pg", "postgres"},
      {"postgresql", "postgres"},
      {"POSTGRES", "postgres"},
      {"oracle", "go-ora"},
      {"sqlite", "moderncsqlite"},
      {"tds", "sapase"},
      {"sap hana", "saphana"},
      {"adodb", "adodb"},
      {" ole ", "oleodbc"},
      {"mariadb", "mysql"},
      {"", nullptr},
      {"   ", nullptr},
      {"nosuchdb", nullptr},
  };
  for (const auto& c : cases) {
    auto d = catalog::Resolve(c.name);
    if (c.key == nullptr) {
      EXPECT_FALSE(d) << c.name;
    } else {
      // Ends the test here on a miss, before the empty optional is dereferenced below.
      ASSERT_TRUE(d) << c.name;
      EXPECT_EQ(d->Key, c.key) << c.name;
    }
  }
}

// Changes one answer from each of the three lookups, then asks again to see that the shared table
// kept its names.
TEST(Catalog, AnswersAreCopies) {
  auto pg = catalog::FindByKey("postgres");
  pg->Aliases.push_back("changed");
  auto all = catalog::All();
  all[0].Aliases.clear();
  auto sqlite = catalog::Resolve("sqlite");
  sqlite->Aliases[0] = "x";
  EXPECT_EQ(catalog::FindByKey("postgres")->Aliases.size(), 3u);
  EXPECT_EQ(catalog::All()[0].Aliases, (std::vector<std::string>{"adodb", "ado"}));
  EXPECT_EQ(catalog::FindByKey("moderncsqlite")->Aliases, (std::vector<std::string>{"moderncsqlite", "sqlite"}));
}

TEST(Catalog, UniqueKeepsFirstOfEachName) {
  EXPECT_EQ(catalog::Unique({"PG", "pg", " ", "postgres"}), (std::vector<std::string>{"PG", "postgres"}));
  EXPECT_EQ(catalog::Unique({}), std::vector<std::string>{});
}

TEST(Manifest, DriverMapKeepsTheLaterEntryOfAKey) {
  manifest::Manifest m;
  // "pg" appears twice and collapses into one entry, while "PG" stays a key of its own: three
  // entries, two keys.
  m.Drivers = {{.Key = "pg", .DriverName = "first"}, {.Key = "pg", .DriverName = "second"}, {.Key = "PG"}};
  auto map = m.DriverMap();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map["pg"].DriverName, "second");
  EXPECT_TRUE(map.contains("PG"));
}

}  // namespace
}  // namespace zevu::driver
