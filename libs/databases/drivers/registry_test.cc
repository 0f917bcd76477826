// Discovery, the registry, the checks a program passes before it runs, the
// validation of what a driver reports, and the driver output in the log.
#include "libs/databases/drivers/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "libs/common/config/config.h"
#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/log_lines.h"
#include "libs/databases/drivers/process.h"
#include "libs/databases/drivers/setup.h"
#include "libs/databases/drivers/testing/drivers_testing.h"

namespace zevu::drivers {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the parent folders, so a name such as "linux-amd64/postgres-v1.2.0" can be given
// relative to a fresh root. The mode is set after the write, so the umask of the test run does not
// decide it.
void Touch(const fs::path& p, const std::string& content = "#!/bin/true\n", fs::perms mode = fs::perms(0755)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
  fs::permissions(p, mode);
}

TEST(Discovery, PicksTheHighestVersionPerKey) {
  // The first case needs numeric comparison: 1.10.0 beats 1.2.0 because 10 > 2, although as text
  // "1.10.0" sorts first. A pre-release ranks below its own release only, so 2.0.0-rc.1 still
  // beats 1.9.9. The last case needs the key matched without regard to case and the build suffix
  // accepted.
  const struct {
    std::vector<std::string> files;  // relative to the root
    std::string want;                // path of postgres relative to the root
  } cases[] = {
      {{"postgres-v1.2.0", "linux-amd64/postgres-v1.10.0"}, "linux-amd64/postgres-v1.10.0"},
      {{"postgres-v1.2.0", "linux-amd64/postgres-v1.2.0"}, "postgres-v1.2.0"},
      {{"postgres-v1.2", "postgres-v1.2.0"}, "postgres-v1.2"},  // equal: the name that sorts first
      {{"postgres-v2.0.0-rc.1", "postgres-v1.9.9"}, "postgres-v2.0.0-rc.1"},
      {{"postgres-v2.0.0", "postgres-v2.0.0-rc.1"}, "postgres-v2.0.0"},
      {{"PostgreS-v1.0.0+build7"}, "PostgreS-v1.0.0+build7"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, since a file left by an earlier one would compete for the same
    // key.
    TempDir dir;
    for (const auto& f : c.files) Touch(dir.path() / f);
    auto installed = NewInstalledRegistry(dir.path().string());
    ASSERT_TRUE(installed) << installed.error().message();
    const DriverEntry* pg = installed->registry->Driver("postgres");
    ASSERT_NE(pg, nullptr);
    // The platform key is "linux-amd64" even when the winner lies in the root folder, as in the
    // second case. The entry and the resolver must name the same file, because they are built side
    // by side and a launch takes its path from the resolver.
    EXPECT_EQ(pg->Platforms.at("linux-amd64").Path, (dir.path() / c.want).string());
    EXPECT_EQ(pg->BinaryName, fs::path(c.want).filename().string());
    EXPECT_EQ(installed->resolver->paths().at("postgres"), (dir.path() / c.want).string());
  }
}

TEST(Discovery, BuildsEntriesFromTheCatalogue) {
  TempDir dir;
  Touch(dir.path() / "moderncsqlite-v1.4.0", "program bytes");
  // The blanks around the path must be trimmed before the scan; with them the folder would not
  // exist and the result would be an error.
  auto installed = NewInstalledRegistry("  " + dir.path().string() + " ");
  ASSERT_TRUE(installed);
  const auto& m = installed->registry->GetManifest();
  EXPECT_EQ(m.SchemaVersion, 1);
  EXPECT_EQ(m.ContractVersion, "zevu.driver.v1");
  ASSERT_EQ(m.Drivers.size(), 1u);
  const DriverEntry& e = m.Drivers[0];
  EXPECT_EQ(e.Key, "moderncsqlite");
  // The file name supplies only the key and the version. The database type and the aliases come
  // from the catalogue, which is why "sqlite" appears here although no file name holds it as a
  // separate word.
  EXPECT_EQ(e.DatabaseType, "sqlite");
  EXPECT_EQ(e.DriverName, "moderncsqlite");
  EXPECT_EQ(e.Aliases, (std::vector<std::string>{"moderncsqlite", "sqlite"}));
  EXPECT_EQ(e.DriverVersion, "v1.4.0");
  EXPECT_EQ(e.BinaryName, "moderncsqlite-v1.4.0");
  EXPECT_EQ(e.DriverModule, "");
  // Discovery reads no program: the digest is pinned at the first launch
  // (Discovery.PinsTheProgramAsFoundAndItsDigestAtTheFirstLaunch).
  EXPECT_EQ(e.Platforms.at("linux-amd64").SHA256, "");
  // "program bytes" is 7 + 1 + 5 = 13 bytes long. The size is known without reading the content,
  // unlike the digest.
  EXPECT_EQ(e.Platforms.at("linux-amd64").SizeBytes, 13);
  // Compares addresses, not contents: both lookups must lead to the one stored entry, and "SQLite"
  // must match the alias "sqlite" whatever its case. "pg" gives null because no installed driver
  // answers to it.
  EXPECT_EQ(installed->registry->Resolve("SQLite"), installed->registry->Driver("moderncsqlite"));
  EXPECT_EQ(installed->registry->Resolve("pg"), nullptr);
}

TEST(Discovery, PinsTheProgramAsFoundAndItsDigestAtTheFirstLaunch) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;  // after discovery; none: unchanged
    bool runs;
  };
  // Each change defeats a different shortcut. Appending alters the size; "program bytez" keeps the
  // 13 bytes but not the content; writing the same bytes again keeps size and digest and moves
  // only the times; the rename brings in another inode with equal content. All four must be
  // refused, since no digest was pinned before the change.
  const Case cases[] = {
      {"unchanged", nullptr, true},
      {"appended to", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "tampered"; }, false},
      {"rewritten with the same size", [](const fs::path& p) { std::ofstream(p) << "program bytez"; }, false},
      {"rewritten with the same bytes", [](const fs::path& p) { std::ofstream(p) << "program bytes"; }, false},
      {"replaced by another file",
       [](const fs::path& p) {
         // The new file is written beside the old one, so the rename stays within one file system
         // and puts another inode under the same path.
         fs::path other = p.string() + ".new";
         std::ofstream(other) << "program bytes";
         fs::rename(other, p);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path p = dir.path() / "moderncsqlite-v1.4.0";
    Touch(p, "program bytes");
    auto installed = NewInstalledRegistry(dir.path().string());
    ASSERT_TRUE(installed);
    // The reference points into the registry's manifest, so it stays valid only while `installed`
    // holds the registry.
    const DriverEntry& e = installed->registry->GetManifest().Drivers.at(0);
    // Far enough for a file system that keeps times in coarse steps.
    if (c.change) {
      // Without this pause the rewrite with the same bytes could fall into the same time step as
      // the first write. Inode and size are equal there too, so the identity would look unchanged
      // and the case would fail.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.change(p);
    }
    // Opened after the change, so in the rename case the descriptor belongs to the new file, as it
    // would at a launch.
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // For the unchanged file this call pins the digest, and the second call below compares with
    // that pin. For a changed file it must fail without pinning anything that would let the second
    // call pass.
    Status first = installed->resolver->VerifyProgram(e, fd, p.string());
    EXPECT_EQ(first.has_value(), c.runs) << (first ? "" : first.error().message());
    if (!first) {
      EXPECT_NE(first.error().message().find("checksum mismatch"), std::string::npos);
    }
    // Later launches check against the first one's digest.
    EXPECT_EQ(installed->resolver->VerifyProgram(e, fd, p.string()).has_value(), c.runs);
    ::close(fd);
  }
}

TEST(Discovery, IgnoresWhatIsNoDriver) {
  TempDir dir;
  // One broken rule per name: text after the version, no version at all, no key, a key the
  // catalogue does not know, and a missing "v" after the dash.
  for (const char* name : {"postgres-v1.2.0.bak", "postgres-v", "-v1.0.0", "nosuchdb-v1.0.0", "postgres-1.0.0"}) {
    Touch(dir.path() / name);
  }
  // The name is a valid one, so only the kind of the entry, a folder and not a file, can rule it
  // out.
  fs::create_directories(dir.path() / "postgres-v1.0.0");
  auto installed = NewInstalledRegistry(dir.path().string());
  // One wrongly accepted name would be enough to make discovery succeed, so this single check
  // covers all of them.
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "no installed drivers found in \"" + dir.path().string() + "\"");
}

// A blank root counts as none given. A root that does not exist is reported like an empty one and
// not as a read error, so a host without a drivers folder gets the plain "not found" message.
TEST(Discovery, Failures) {
  EXPECT_EQ(NewInstalledRegistry("  ").error().message(), "drivers root is required");
  EXPECT_EQ(NewInstalledRegistry("/nonexistent/zevu-drivers").error().message(),
            "no installed drivers found in \"/nonexistent/zevu-drivers\"");
}

TEST(Registry, RejectsBadManifests) {
  using M = Manifest;
  // Members left out of an initialiser keep their defaults, so each manifest breaks one rule. In
  // the last case the database type "X" of "b" collides with the alias "x" of "a": types and
  // aliases share one set of names, compared in normalised form. The duplicate key, in contrast,
  // is reported as it was written, "PG".
  const struct {
    M manifest;
    std::string error;
  } cases[] = {
      {M{.SchemaVersion = 2}, "unsupported driver manifest schema_version 2"},
      {M{.ContractVersion = "zevu.driver.v2"}, "unsupported driver manifest contract_version \"zevu.driver.v2\""},
      {M{.Drivers = {{.Key = " "}}}, "driver key is required"},
      {M{.Drivers = {{.Key = "pg"}, {.Key = "PG"}}}, "duplicate driver key \"PG\""},
      {M{.Drivers = {{.Key = "a", .Aliases = {"x"}}, {.Key = "b", .DatabaseType = "X"}}},
       "alias \"x\" is used by both \"a\" and \"b\""},
  };
  for (const auto& c : cases) {
    auto r = NewRegistry(c.manifest);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
  // Repeating a name within one driver is allowed: key, type and both aliases all come down to "a"
  // and lead to the same entry. Only a name shared by two drivers is an error. An empty contract
  // version is accepted as well.
  auto ok =
      NewRegistry(M{.ContractVersion = "", .Drivers = {{.Key = "a", .DatabaseType = "a", .Aliases = {"A", "a"}}}});
  ASSERT_TRUE(ok);
  EXPECT_NE((*ok)->Resolve(" A "), nullptr);
}

TEST(ProgramChecks, RefuseWritableUnexecutableOrChangedPrograms) {
  TempDir dir;
  auto p = dir.path() / "postgres-v1.0.0";
  // 0100 has no read bit, so the check by path must not depend on reading the content. 0775 adds
  // the write bit of the group and 0757 that of others; either one alone is enough for a refusal.
  const struct {
    fs::perms mode;
    std::string error;  // "" when accepted
  } cases[] = {
      {fs::perms(0755), ""},
      {fs::perms(0700), ""},
      {fs::perms(0100), ""},
      {fs::perms(0644), "is not executable"},
      {fs::perms(0775), "is writable by group or others"},
      {fs::perms(0757), "is writable by group or others"},
  };
  for (const auto& c : cases) {
    // The same file is reused for each mode. After 0100 an ordinary user cannot open it for
    // writing, but the stream fails silently, the content is already "x", and the owner may still
    // change the mode.
    Touch(p, "x", c.mode);
    auto r = CheckProgramFile(p.string());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
      EXPECT_NE(r.error().message().find("driver binary"), std::string::npos);
    }
    // Nothing here makes a file executable or changes it.
    EXPECT_EQ(fs::status(p).permissions(), c.mode);
  }
  // A folder usually has execute bits too, so this case depends on the check for a regular file.
  fs::create_directories(dir.path() / "folder-v1.0.0");
  EXPECT_FALSE(CheckProgramFile((dir.path() / "folder-v1.0.0").string()));

  // This write succeeds because the last mode of the table, 0757, leaves the owner the write bit.
  // A table that ended with 0100 would leave "x" in the file for an ordinary user, and the digest
  // below would not match.
  Touch(p, "program bytes");
  int fd = ::open(p.c_str(), O_RDONLY);
  EXPECT_TRUE(CheckProgramDigest(fd, p.string(), "d65a3f878bd10ea32143bb3168cf9747b1927b358b3da52dc4d616eebb40b7cc"));
  auto changed = CheckProgramDigest(fd, p.string(), std::string(64, '0'));
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().message().find("checksum mismatch"), std::string::npos);
  EXPECT_FALSE(CheckProgramDigest(fd, p.string(), ""));
  ::close(fd);
}

TEST(SemVer, Precedence) {
  // Pre-releases are compared identifier by identifier: 2 < 10 as numbers, a number ranks below a
  // word (so beta > 2), and when one list is the start of the other the longer one wins (alpha <
  // alpha.1). Build text after "+" does not count.
  const struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"v1.10.0", "v1.2.0", 1},
      {"1.2", "1.2.0", 0},
      {"v2", "1.99.99", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-2", "1.0.0-10", -1},
      {"1.0.0-beta", "1.0.0-2", 1},
      {"1.0.0+a", "1.0.0+b", 0},
  };
  for (const auto& c : cases) {
    auto a = ParseSemVer(c.a), b = ParseSemVer(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    // Compares with exactly -1, 0 or 1, so CompareSemVer may not return just any negative or
    // positive number.
    EXPECT_EQ(CompareSemVer(*a, *b), c.want) << c.a << " vs " << c.b;
  }
  // Lenient parsing has limits: a missing minor or patch is fine, but an empty part ("1..2"), a
  // fourth part, and a "-" or "+" with nothing after it are not.
  for (const char* bad : {"", "v", "1.2.0.bak", "1..2", "1.0.0-", "x1", "1.0.0+"})
    EXPECT_FALSE(ParseSemVer(bad)) << bad;
}

TEST(ValidateDriverInfo, ComparesWithTheManifestEntry) {
  const DriverEntry entry{.Key = "postgres",
                          .DatabaseType = "postgres",
                          .Aliases = {"postgres", "postgresql", "pg"},
                          .DriverName = "postgres",
                          .DriverVersion = "v1.2.0",
                          .BinaryName = "postgres-v1.2.0"};
  // Builds a new response on each call, so the change of one case does not carry over into the
  // next.
  auto good = [] {
    pb::DriverInfoResponse r;
    r.set_database_type("postgres");
    r.set_driver_name("postgres");
    r.set_driver_module("anything");  // not compared: the entry has none
    r.set_driver_version("v1.2.0");
    r.set_binary_name("postgres-v1.2.0");
    // Four aliases against the three of the entry, in another order and with "PG" beside "pg".
    // This must still pass, so aliases are compared in normalised form, without regard to order or
    // repeats.
    for (const char* a : {"PG", "postgres", "postgresql", "pg"}) r.add_database_aliases(a);
    return r;
  };
  // Apart from the aliases, fields must match to the letter: "1.2.0" fails against "v1.2.0"
  // although both are the same semantic version, and "Postgres" fails against "postgres".
  const struct {
    std::function<void(pb::DriverInfoResponse&)> change;
    std::string error;
  } cases[] = {
      {[](auto&) {}, ""},
      {[](auto& r) { r.set_driver_version("1.2.0"); },
       "driver_version mismatch: manifest \"v1.2.0\", binary \"1.2.0\""},
      {[](auto& r) { r.set_database_type("Postgres"); },
       "database_type mismatch: manifest \"postgres\", binary \"Postgres\""},
      {[](auto& r) { r.set_binary_name("postgres"); },
       "binary_name mismatch: manifest \"postgres-v1.2.0\", binary \"postgres\""},
      {[](auto& r) {
         r.clear_database_aliases();
         r.add_database_aliases("pg");
       },
       "database_aliases mismatch: manifest [postgres postgresql pg], binary [pg]"},
  };
  for (const auto& c : cases) {
    auto info = good();
    c.change(info);
    auto r = ValidateDriverInfo(&info, entry);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  EXPECT_EQ(ValidateDriverInfo(nullptr, entry).error().message(), "empty DriverInfo response");
  // A copy of the entry with a module turns on the comparison that the cases above skip; the
  // response still reports "anything".
  DriverEntry with_module = entry;
  with_module.DriverModule = "libpq";
  auto info = good();
  EXPECT_EQ(ValidateDriverInfo(&info, with_module).error().message(),
            "driver_module mismatch: manifest \"libpq\", binary \"anything\"");
}

TEST(DriverError, TextAndChain) {
  // The text is built from message and details; the code does not appear in it. FindDriverError
  // must see through the wrapping and return the code as given, blanks included.
  Error e = Wrap("open query", MakeDriverError({.Code = " connection_error ", .Message = "down", .Details = "x"}));
  EXPECT_EQ(e.message(), "open query: down: x");
  const DriverError* found = FindDriverError(e);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Code, " connection_error ");
  EXPECT_EQ(MakeDriverError({.Message = "only"}).message(), "only");
}

TEST(LogLines, OneRecordPerLine) {
  auto sink = std::make_shared<testing::CaptureSink>();
  LogLineWriter w(log::Logger(sink), "stdout", {log::F("driver_key", "postgres")});
  w.Write("partial");
  EXPECT_TRUE(sink->records().empty());
  // Completes the held text to "partialline" without its carriage return, drops the blank line,
  // trims "second", and keeps "third" back because no newline follows it. That makes two records.
  w.Write("line\r\n  \n\tsecond  \nthird");
  auto records = sink->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "partialline");
  EXPECT_EQ(records[0].level, log::Level::kInfo);
  EXPECT_EQ(records[0].fields.at("stream"), "\"stdout\"");
  EXPECT_EQ(records[0].fields.at("driver_key"), "\"postgres\"");
  EXPECT_EQ(records[1].message, "second");

  LogLineWriter err(log::Logger(sink), "stderr", {});
  err.Write("boom\n");
  EXPECT_EQ(sink->records().back().level, log::Level::kWarn);

  // A line that never ends is cut at 64 KiB instead of growing the buffer.
  LogLineWriter endless(log::Logger(sink), "stdout", {});
  size_t before = sink->records().size();
  // Writes 100 * 1024 = 102400 bytes. The line is cut once at 65536, and the remaining 36864 bytes
  // stay below the limit and wait in the buffer, so exactly one record is added.
  for (int i = 0; i < 100; ++i) endless.Write(std::string(1024, 'x'));
  auto cut = sink->records();
  ASSERT_EQ(cut.size(), before + 1);
  EXPECT_EQ(cut.back().message.size(), 64u * 1024);
}

// What a plug-in prints passes the scrubber (its cases: libs/common/base/secrets_test.cc).
TEST(LogLines, CredentialsNeverReachTheLog) {
  auto sink = std::make_shared<testing::CaptureSink>();
  LogLineWriter w(log::Logger(sink), "stderr", {});
  // Covers the two common forms, a URL and key=value pairs. Only the password is replaced; user,
  // host and the rest of the line must survive, or the log would be of no use for finding the
  // fault.
  w.Write("open postgres://u:hunter2@h/d failed\n");
  w.Write("dsn host=db user=app password=s3cret dbname=x\n");
  EXPECT_EQ(sink->records().at(0).message, "open postgres://u:****@h/d failed");
  EXPECT_EQ(sink->records().at(1).message, "dsn host=db user=app password=**** dbname=x");
}

TEST(Setup, DriversRootIsBesideTheProgram) {
  // The expected paths are built from the location of the test program and not from the working
  // folder, so the test holds wherever it is started.
  auto exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(ResolveDriversRoot("  "), (exe_dir / "drivers").string());
  EXPECT_EQ(ResolveDriversRoot("./drivers"), (exe_dir / "drivers").string());
  EXPECT_EQ(ResolveDriversRoot("../d"), (exe_dir.parent_path() / "d").string());
  EXPECT_EQ(ResolveDriversRoot("/opt/zevu/drivers"), "/opt/zevu/drivers");
}

TEST(Setup, NoDriversNoManager) {
  TempDir dir;
  config::Store cfg([](const std::string&) { return std::nullopt; });
  cfg.Set("drivers.path", dir.path().string());
  auto sink = std::make_shared<testing::CaptureSink>();
  EXPECT_EQ(BuildDriverManager(cfg, log::Logger(sink)), nullptr);
  auto records = sink->records();
  // Exactly one record: the early return must also skip the "initialized" message.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "database drivers were not found");
  EXPECT_EQ(records[0].fields.at("root"), "\"" + dir.path().string() + "\"");
}

TEST(Setup, StartupTimeoutFromTheSettings) {
  TempDir dir;
  // Without at least one driver BuildDriverManager returns null, and there would be no manager to
  // ask for its timeout.
  Touch(dir.path() / "postgres-v1.0.0");
  // Zero, a negative time and text that is no duration must all leave the default in place; only a
  // positive value replaces it.
  const struct {
    const char* setting;
    std::chrono::milliseconds want;
  } cases[] = {{"45s", std::chrono::seconds(45)},
               {"0s", kDefaultStartupTimeout},
               {"-5s", kDefaultStartupTimeout},
               {"soon", kDefaultStartupTimeout}};
  for (const auto& c : cases) {
    config::Store cfg([](const std::string&) { return std::nullopt; });
    cfg.Set("drivers.path", dir.path().string());
    cfg.Set("drivers.startupTimeout", c.setting);
    auto sink = std::make_shared<testing::CaptureSink>();
    auto m = BuildDriverManager(cfg, log::Logger(sink));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->StartupTimeout(), c.want) << c.setting;
    EXPECT_EQ(sink->records().back().message, "database driver manager initialized");
    EXPECT_EQ(sink->records().back().fields.at("mode"), "\"installed\"");
  }
}

}  // namespace
}  // namespace zevu::drivers
