/*
 * Pins down the flag grammar, the exact error messages and the layout of the usage text by calling
 * ParseFlags and Usage directly. The table-driven tests name the failing case by its arguments.
 */
#include "apps/zevu/launcher/flags.h"

#include <gtest/gtest.h>

namespace zevu::launcher {
namespace {

using Outcome = FlagParse::Outcome;
using Args = std::vector<std::string>;

// One and two dashes, and a separate or attached value, must give the same result. "-db-path=" is
// accepted with an empty value, which leaves the field as if the flag had not been given.
TEST(Flags, AcceptedForms) {
  struct Case {
    Args args;
    std::string db_path;
  };
  const Case cases[] = {
      {{"-db-path", "a.db"}, "a.db"},
      {{"--db-path", "a.db"}, "a.db"},
      {{"-db-path=a.db"}, "a.db"},
      {{"--db-path=a=b.db"}, "a=b.db"},
      {{"-db-path="}, ""},
      {{"-db-path", "-log-level"}, "-log-level"},  // a value may look like a flag
      {{"-db-path", "x", "-db-path", "y"}, "y"},    // the last one wins
  };
  for (const auto& c : cases) {
    auto p = ParseFlags(c.args);
    // The parser's message is printed on failure, since it tells why a form was refused.
    ASSERT_EQ(p.outcome, Outcome::kOk) << c.args[0] << ": " << p.message;
    EXPECT_EQ(p.flags.db_path, c.db_path) << c.args[0];
  }
}

TEST(Flags, AllFourFlags) {
  auto p = ParseFlags({"-db-path", "m.db", "--workflow-db-path=w.db", "-drivers-path", "d", "-log-level=WARN"});
  ASSERT_EQ(p.outcome, Outcome::kOk);
  EXPECT_EQ(p.flags.db_path, "m.db");
  EXPECT_EQ(p.flags.workflow_db_path, "w.db");
  EXPECT_EQ(p.flags.drivers_path, "d");
  EXPECT_EQ(p.flags.log_level, "WARN");
  EXPECT_TRUE(p.flags.rest.empty());
}

// Whatever follows the stopping point must reach `rest` untouched: after "serve", "-db-path" is no
// longer a flag, so db_path stays empty. "--" itself is dropped, while a lone "-" is kept.
TEST(Flags, ParsingStopsAtTheFirstNonFlagAndAfterDoubleDash) {
  auto p = ParseFlags({"-log-level", "info", "serve", "-db-path", "x"});
  ASSERT_EQ(p.outcome, Outcome::kOk);
  EXPECT_EQ(p.flags.db_path, "");
  EXPECT_EQ(p.flags.rest, (Args{"serve", "-db-path", "x"}));
  p = ParseFlags({"--", "-nope"});
  ASSERT_EQ(p.outcome, Outcome::kOk);
  EXPECT_EQ(p.flags.rest, (Args{"-nope"}));
  p = ParseFlags({"-", "-nope"});  // a lone dash is an argument
  ASSERT_EQ(p.outcome, Outcome::kOk);
  EXPECT_EQ(p.flags.rest, (Args{"-", "-nope"}));
}

// In the last case "x" is consumed as the value of -db-path, so help is also recognized after a
// complete flag.
TEST(Flags, Help) {
  for (Args args : {Args{"-h"}, Args{"-help"}, Args{"--help"}, Args{"--h"}, Args{"-db-path", "x", "-h"}}) {
    EXPECT_EQ(ParseFlags(args).outcome, Outcome::kHelp) << args.back();
  }
}

// Messages about unknown flags show the bare name with one dash, so "--nope=1" is reported as
// "-nope". Syntax errors quote the argument as it was typed.
TEST(Flags, Errors) {
  struct Case {
    Args args;
    std::string message;
  };
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-db-path"}, "flag needs an argument: -db-path"},
      {{"---db-path"}, "bad flag syntax: ---db-path"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    auto p = ParseFlags(c.args);
    EXPECT_EQ(p.outcome, Outcome::kError) << c.args[0];
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(Flags, UsageListsEveryFlagInNameOrder) {
  std::string u = Usage("zevu");
  EXPECT_TRUE(u.starts_with(
      "Usage of zevu:\n  -db-path string\n    \tpath to SQLite database file (overrides database.dsn from "
      "config and env)\n  -drivers-path string\n"))
      << u;
  // The start and the end of the text are compared exactly; this covers the order of the entries
  // in between.
  EXPECT_LT(u.find("-log-level string"), u.find("-workflow-db-path string"));
  EXPECT_TRUE(u.ends_with("(overrides workflow.db from config and env)\n"));
}

}  // namespace
}  // namespace zevu::launcher
