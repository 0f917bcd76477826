// The structured, levelled logger handed to every service.
//
//   logger.Info("database connected", {log::F("driver", "sqlite"), log::F("dsn", path)});
//   logger.Error("broker check failed", {log::F("broker", name), log::Err(err)});
//
// A Logger is a cheap handle; copies share one sink. Safe from any thread.
// Messages and text fields pass ScrubSecrets (libs/common/base/secrets.h)
// on their way in, so an address's password or a "password=..." pair in an
// error text never reaches the log; still, never pass a secret as a field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::log {

enum class Level { kDebug, kInfo, kWarn, kError, kDPanic, kPanic, kFatal };

// One named field. `json` is the field's value already encoded as JSON
// (a quoted string, a number, true/false).
struct Field {
  std::string key;
  std::string json;
};

Field F(std::string_view key, std::string_view value);
Field F(std::string_view key, const char* value);
Field F(std::string_view key, const std::string& value);
Field F(std::string_view key, int64_t value);
Field F(std::string_view key, int value);
Field F(std::string_view key, uint64_t value);
Field F(std::string_view key, double value);
Field F(std::string_view key, bool value);
// The field "error" with the error's text.
Field Err(const Error& err);

// Where entries go. Implementations: console and JSON (see NewLogger).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Enabled(Level level) const = 0;
  virtual void Write(Level level, std::string_view msg, const std::vector<Field>& fields,
                     const std::source_location& where) = 0;
  virtual void Flush() = 0;
  // Development sinks make dpanic entries panic after writing them.
  virtual bool Development() const { return false; }
};

// What a panic-level entry throws after it is written (and a dpanic entry on
// a development sink). Panics are bugs; the HTTP server's recovery turns
// them into 500.
class PanicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Level names as the logger writes them: "debug" ... "fatal".
std::string_view LevelName(Level level);
// Reads a level name: debug, info, warn (or warning), error, dpanic, panic,
// fatal, in any letter case. Fails with "unrecognized level: %q".
Result<Level> ParseLevel(std::string_view text);

class Logger {
 public:
  // A logger that writes plain lines to standard error at level debug.
  Logger();
  explicit Logger(std::shared_ptr<Sink> sink);

  // A child that adds `fields` to every entry (e.g. the handler's area).
  Logger With(std::initializer_list<Field> fields) const;

#define ZEVU_LOG_LEVEL_FN_(Name, Lvl)                                          \
  void Name(std::string_view msg, std::initializer_list<Field> fields = {},   \
            const std::source_location& where = std::source_location::current()) const { \
    Write(Level::Lvl, msg, fields, where);                                     \
  }
  ZEVU_LOG_LEVEL_FN_(Debug, kDebug)
  ZEVU_LOG_LEVEL_FN_(Info, kInfo)
  ZEVU_LOG_LEVEL_FN_(Warn, kWarn)
  ZEVU_LOG_LEVEL_FN_(Error, kError)
  // Writes the entry; panics on a development sink.
  ZEVU_LOG_LEVEL_FN_(DPanic, kDPanic)
  // Writes the entry, then throws PanicError.
  [[noreturn]] void Panic(std::string_view msg, std::initializer_list<Field> fields = {},
                          const std::source_location& where = std::source_location::current()) const {
    Write(Level::kPanic, msg, fields, where);
    throw PanicError(std::string(msg));
  }
  // Writes the entry, flushes, then ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view msg, std::initializer_list<Field> fields = {},
                          const std::source_location& where = std::source_location::current()) const;
#undef ZEVU_LOG_LEVEL_FN_

  // Writes one entry. A panic entry throws PanicError and a fatal one ends
  // the process after it is written, whatever the minimum level.
  void Write(Level level, std::string_view msg, std::initializer_list<Field> fields,
             const std::source_location& where) const;
  bool Enabled(Level level) const;
  void Flush() const;
  const std::shared_ptr<Sink>& sink() const { return sink_; }

 private:
  std::shared_ptr<Sink> sink_;
  std::vector<Field> fixed_;
};

// The process-wide logger (set once at start-up, read afterwards).
const Logger& Default();
void SetDefault(Logger logger);

}  // namespace zevu::log
