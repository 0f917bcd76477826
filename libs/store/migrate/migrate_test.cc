/*
 * Checks how the schema entry chooses its steps: a null or unopened handle fails first, then the
 * driver name is matched with case and surrounding spaces ignored.
 */
#include "libs/store/migrate/migrate.h"

#include <gtest/gtest.h>

namespace zevu::store::migrate {
namespace {

TEST(Migrate, ChoosesTheSchemaByDriverName) {
  EXPECT_EQ(migrate::Run(nullptr, log::Logger()).error().message(), "db is nil");
  DB empty;
  EXPECT_EQ(migrate::Run(&empty, log::Logger()).error().message(), "db is nil");

  auto db = DB::Open("sqlite", ":memory:");
  ASSERT_TRUE(db);
  EXPECT_TRUE(migrate::Run(&*db, log::Logger()));
  EXPECT_TRUE(RunForDriver(*db, " SQLite3 ", log::Logger()));
  EXPECT_TRUE(RunForDriver(*db, "SQLITE", log::Logger()));
  // The message quotes the normalised name, so " SQLite4" comes back trimmed and in lower case.
  EXPECT_EQ(RunForDriver(*db, " SQLite4", log::Logger()).error().message(),
            "unsupported database driver \"sqlite4\" (supported: sqlite, postgres)");
  EXPECT_TRUE(IsPostgresDriver(" Postgres "));
  EXPECT_FALSE(IsPostgresDriver("sqlite"));
}

}  // namespace
}  // namespace zevu::store::migrate
