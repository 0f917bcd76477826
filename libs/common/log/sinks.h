// The two log formats, written through spdlog.
//
// Console (development settings): one line per entry,
//   2026-09-18T09:37:37.123Z<TAB>INFO<TAB>launcher/launcher.cc:88<TAB>database connected<TAB>{"driver": "sqlite"}
// with a stack trace on the following lines for warn and above; every entry
// is written; dpanic entries panic after they are written.
//
// JSON (production settings): one object a line,
//   {"level":"info","ts":1789724257.123,"caller":"launcher/launcher.cc:88","msg":"database connected","driver":"sqlite"}
// with "stacktrace" for error and above; per second, of entries with the same
// level and message the first 100 are written, then every 100th.
//
// The process logger (NewLogger) writes in the background: a caller of
// Write formats its line, takes the frames of its stack trace and hands
// both over; a thread of the sink's own names the frames (once per
// address) and writes the lines in order. A fatal or panic entry waits
// for what came before it, and so does the end of the process.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::log {

enum class Format { kConsole, kJson };

struct SinkOptions {
  Level min_level = Level::kDebug;
  Format format = Format::kConsole;
  // Where finished lines go (each with its line end); standard error when
  // empty.
  std::function<void(std::string_view line)> out;
  // The clock for timestamps and sampling; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  // Whether stack traces are added (on by default; tests turn them off).
  // The frames are taken on the caller's thread; their names are looked
  // up once per address, and with `background` on the writer's thread.
  bool stack_traces = true;
  // Lines written by a thread of the sink's own, in the callers' order: a
  // caller only hands its entry over and never waits for the output nor for
  // another caller's entry (NewLogger's sink). Flush waits until what was
  // handed over before it is written; so does the end of the process. Off:
  // each line is written before Write returns.
  bool background = false;
};

std::shared_ptr<Sink> NewSink(SinkOptions options);

// The process logger from the configured level and format texts. The level
// is trimmed and lower-cased, empty means debug; an unknown one fails with
// "invalid log.level %q: <parser message>". A trimmed, lower-cased format of
// "json" selects the JSON format, anything else the console format.
Result<Logger> NewLogger(std::string_view level, std::string_view format);

}  // namespace zevu::log
