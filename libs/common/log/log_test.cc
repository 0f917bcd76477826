/*
 * Checks the exact text of console and JSON entries, level filtering, sampling, panic and fatal
 * behaviour, and the background writer. Most tests build a real sink whose output, and often
 * clock, are closures over local variables, then log through a Logger and inspect the collected
 * lines. The background tests call Flush before they read what was written, because entries there
 * reach the output after the logging call has returned.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/common/log/sinks.h"

namespace zevu::log {
namespace {

using namespace std::chrono_literals;

// 2026-09-18T09:37:37.250Z
const auto kTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1789724257250));

// Collects a sink's output and supplies its clock. The sinks it makes keep a pointer to it, so it
// must stay in place and outlive every logger it made.
struct Capture {
  std::mutex mu;
  std::vector<std::string> lines;
  std::chrono::system_clock::time_point now = kTime;

  Logger Make(Format format, Level min = Level::kDebug, bool traces = false) {
    SinkOptions o;
    o.format = format;
    o.min_level = min;
    o.stack_traces = traces;
    o.out = [this](std::string_view line) {
      std::lock_guard<std::mutex> g(mu);
      lines.emplace_back(line);
    };
    // Reads the member at each call, so a test can move time forward by changing `now`.
    o.now = [this] { return now; };
    return Logger(NewSink(std::move(o)));
  }
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone is process-wide and one test changes it, so each test starts by setting it again.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(LogTest, ConsoleLineLayout) {
  Capture cap;
  Logger lg = cap.Make(Format::kConsole);
  // The logging call must stay on the very next line, since the expected caller is computed from
  // here.
  int line = __LINE__ + 1;
  lg.Info("database connected", {F("driver", "sqlite"), F("n", 3)});
  lg.With({F("area", "x")}).Debug("plain");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "2026-09-18T09:37:37.250Z\tINFO\tlog/log_test.cc:" + std::to_string(line) +
                              "\tdatabase connected\t{\"driver\": \"sqlite\", \"n\": 3}\n");
  EXPECT_TRUE(cap.lines[1].find("\tDEBUG\t") != std::string::npos);
  EXPECT_TRUE(cap.lines[1].ends_with("\tplain\t{\"area\": \"x\"}\n"));
}

TEST_F(LogTest, ConsoleTimeCarriesTheZoneOffset) {
  // POSIX zone strings count hours west of Greenwich, so -3 means +0300 and 09:37 UTC is shown as
  // 12:37.
  setenv("TZ", "UTC-3", 1);  // three hours east
  tzset();
  Capture cap;
  cap.Make(Format::kConsole).Info("x");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_TRUE(cap.lines[0].starts_with("2026-09-18T12:37:37.250+0300\t")) << cap.lines[0];
}

TEST_F(LogTest, StackTracesFromWarnInConsoleAndFromErrorInJson) {
  Capture console, json;
  Logger c = console.Make(Format::kConsole, Level::kDebug, true);
  Logger j = json.Make(Format::kJson, Level::kDebug, true);
  for (Logger* lg : {&c, &j}) {
    lg->Info("i");
    lg->Warn("w");
    lg->Error("e");
  }
  // An entry without a trace has just its closing newline, so a count above one means a trace
  // follows.
  auto lines_of = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(lines_of(console.lines[0]), 1);
  EXPECT_GT(lines_of(console.lines[1]), 1);
  EXPECT_GT(lines_of(console.lines[2]), 1);
  EXPECT_FALSE(nlohmann::json::parse(json.lines[0]).contains("stacktrace"));
  EXPECT_FALSE(nlohmann::json::parse(json.lines[1]).contains("stacktrace"));
  EXPECT_TRUE(nlohmann::json::parse(json.lines[2]).contains("stacktrace"));
}

TEST_F(LogTest, JsonLineLayout) {
  Capture cap;
  Logger lg = cap.Make(Format::kJson);
  int line = __LINE__ + 1;
  lg.Warn("broker \"a\" down", {F("broker", "a"), F("ok", false)});
  ASSERT_EQ(cap.lines.size(), 1u);
  ASSERT_TRUE(cap.lines[0].ends_with("}\n"));
  // The clock's 1789724257250 milliseconds appear as seconds with a fraction, 1789724257.25.
  EXPECT_TRUE(cap.lines[0].starts_with("{\"level\":\"warn\",\"ts\":1789724257.25,\"caller\":")) << cap.lines[0];
  auto j = nlohmann::json::parse(cap.lines[0]);
  EXPECT_EQ(j["caller"], "log/log_test.cc:" + std::to_string(line));
  EXPECT_EQ(j["msg"], "broker \"a\" down");
  EXPECT_EQ(j["broker"], "a");
  EXPECT_EQ(j["ok"], false);
}

TEST_F(LogTest, JsonSamplesRepeatedEntriesPerSecond) {
  Capture cap;
  Logger lg = cap.Make(Format::kJson);
  for (int i = 0; i < 250; ++i) lg.Info("same");
  EXPECT_EQ(cap.lines.size(), 101u);  // the first 100, then the 200th
  lg.Error("same");  // another level counts apart
  lg.Info("other");
  // Both new entries got through: the count is kept per level and message, so neither inherits the
  // 250 already seen.
  EXPECT_EQ(cap.lines.size(), 103u);
  // A new second starts the count afresh; otherwise this 251st "same" would be dropped.
  cap.now += 1s;
  lg.Info("same");
  EXPECT_EQ(cap.lines.size(), 104u);

  // The console format does not sample: all 250 entries come out.
  Capture console;
  Logger c = console.Make(Format::kConsole);
  for (int i = 0; i < 250; ++i) c.Info("same");
  EXPECT_EQ(console.lines.size(), 250u);
}

TEST_F(LogTest, MinimumLevel) {
  Capture cap;
  Logger lg = cap.Make(Format::kConsole, Level::kWarn);
  lg.Debug("d");
  lg.Info("i");
  lg.Warn("w");
  lg.Error("e");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_FALSE(lg.Enabled(Level::kInfo));
}

TEST_F(LogTest, PanicLevels) {
  Capture console, json;
  Logger c = console.Make(Format::kConsole);
  Logger j = json.Make(Format::kJson);
  // DPanic throws on the console sink because it is a development sink; the JSON one writes the
  // entry and goes on.
  EXPECT_THROW(c.DPanic("dp"), PanicError);
  EXPECT_NO_THROW(j.DPanic("dp"));
  EXPECT_THROW(j.Panic("p"), PanicError);
  EXPECT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(json.lines.size(), 2u);
  // Panic and fatal act even when their entries are below the minimum.
  Capture quiet;
  // With the minimum at fatal the panic entry is filtered out, yet the exception still comes.
  EXPECT_THROW(quiet.Make(Format::kJson, Level::kFatal).Panic("p"), PanicError);
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(LogTest, FatalEndsTheProcessWithStatusOne) {
  // The statement runs in a child process, and the last argument is matched against that child's
  // standard error.
  EXPECT_EXIT(
      {
        auto lg = NewLogger("error", "json");
        lg->Fatal("the end");
      },
      ::testing::ExitedWithCode(1), "the end");
}

// A writer in the background: callers hand their entries over and go on,
// whatever the output does; Flush waits for what came before it.
TEST_F(LogTest, BackgroundCallersNeverWaitForTheOutputNorForEachOther) {
  // Everything the output closure refers to is declared before the logger, so it is destroyed
  // after it.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> lines;
  SinkOptions o;
  o.background = true;
  o.out = [&](std::string_view line) {
    std::unique_lock<std::mutex> g(mu);
    cv.wait(g, [&] { return open; });  // the output is stuck until the test opens it
    lines.emplace_back(line);
  };
  Logger lg(NewSink(std::move(o)));
  constexpr int kThreads = 8, kEach = 200;
  std::atomic<int> returned{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        lg.Warn("step skipped", {F("caller", t), F("i", i)});
        ++returned;
      }
    });
  }
  for (auto& c : callers) c.join();
  // All 1600 calls came back while the output was still blocked on `open`, so handing over does
  // not depend on writing.
  EXPECT_EQ(returned.load(), kThreads * kEach) << "every caller returned while nothing could be written";
  {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_TRUE(lines.empty());
    open = true;
  }
  cv.notify_all();
  // Has to follow the opening of the output; before it, Flush would wait for entries that cannot
  // be written.
  lg.Flush();
  std::lock_guard<std::mutex> g(mu);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  // next[t] is the `i` expected from caller t. Callers may interleave freely, but each one's
  // numbers must run 0, 1, 2 without a gap.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    ASSERT_GT(std::count(line.begin(), line.end(), '\n'), 1) << "a warning keeps its stack trace: " << line;
    const size_t at = line.find("{\"caller\": ");
    ASSERT_NE(at, std::string::npos) << line;
    // The searched text {"caller":  with its trailing space is 11 characters long, and "i":  is 5;
    // atoi then stops at the first non-digit.
    const int t = std::atoi(line.c_str() + at + 11);
    const int i = std::atoi(line.c_str() + line.find("\"i\": ", at) + 5);
    EXPECT_EQ(i, next[t]++) << "each caller's entries in its order";
  }
}

// The same call site gives the same trace, written on the caller's thread
// or in the background.
TEST_F(LogTest, ABackgroundTraceReadsAsAnInlineOne) {
  std::vector<std::string> inline_lines, background_lines;
  SinkOptions a;
  a.out = [&](std::string_view line) { inline_lines.emplace_back(line); };
  // Copied before `a` is moved from below, so the two sinks differ only in background mode and in
  // where their lines go.
  SinkOptions b = a;
  b.background = true;
  b.out = [&](std::string_view line) { background_lines.emplace_back(line); };
  Logger now(NewSink(std::move(a)));
  Logger later(NewSink(std::move(b)));
  // One call in a loop, so both entries share the same call site.
  for (Logger* lg : {&now, &later}) lg->Error("e");
  later.Flush();
  ASSERT_EQ(inline_lines.size(), 1u);
  ASSERT_EQ(background_lines.size(), 1u);
  // Drops the entry's first line, whose time differs between the two, and keeps the trace from its
  // leading newline on.
  auto trace = [](const std::string& line) { return line.substr(line.find('\n')); };
  // The frames below the call differ by the loop's return address only.
  const std::string x = trace(inline_lines[0]), y = trace(background_lines[0]);
  EXPECT_EQ(std::count(x.begin(), x.end(), '\n'), std::count(y.begin(), y.end(), '\n'));
  // Searching from 1 skips that leading newline, so the first trace line is left out of the
  // comparison.
  EXPECT_EQ(x.substr(x.find('\n', 1)), y.substr(y.find('\n', 1)));
}

TEST(LogLevels, Parse) {
  struct Case {
    const char* text;
    Level want;
  };
  // Mixed letter cases and the "warning" alias must give the same levels as the plain names.
  for (const Case& c : {Case{"debug", Level::kDebug}, Case{"INFO", Level::kInfo}, Case{"warn", Level::kWarn},
                        Case{"Warning", Level::kWarn}, Case{"error", Level::kError},
                        Case{"dpanic", Level::kDPanic}, Case{"PANIC", Level::kPanic},
                        Case{"Fatal", Level::kFatal}}) {
    auto got = ParseLevel(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  auto bad = ParseLevel("verbose");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unrecognized level: \"verbose\"");
}

TEST(NewLogger, LevelAndFormatTexts) {
  auto bad = NewLogger(" Verbose ", "");
  ASSERT_FALSE(bad);
  // The message shows the level trimmed and in lower case: " Verbose " is reported as "verbose".
  EXPECT_EQ(bad.error().message(), "invalid log.level \"verbose\": unrecognized level: \"verbose\"");

  // A blank level gives debug here, although ParseLevel reads empty text as info.
  auto empty = NewLogger("  ", "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Enabled(Level::kDebug));
  EXPECT_TRUE(empty->sink()->Development());  // console

  auto warn = NewLogger(" WARN ", " JSON ");
  ASSERT_TRUE(warn);
  EXPECT_FALSE(warn->Enabled(Level::kInfo));
  EXPECT_TRUE(warn->Enabled(Level::kWarn));
  EXPECT_FALSE(warn->sink()->Development());  // json

  // The format "text" also yields a development sink, as a blank one does.
  auto text = NewLogger("info", "text");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->sink()->Development());
}

}  // namespace
}  // namespace zevu::log
