/*
 * Encodes field values as JSON text, gathers an entry's fields, hands the entry to the logger's
 * sink and then acts on its level. Values are encoded when an F overload runs, so a sink only has
 * to splice finished JSON into its line. Each level function ends in Logger::Write, which scrubs
 * the message, lets the sink's filter decide on writing, and applies the panic and fatal steps
 * whatever the filter said.
 */
#include "libs/common/log/log.h"

#include "libs/common/base/quote.h"
#include "libs/common/base/secrets.h"
#include "libs/common/base/text.h"
#include "libs/common/log/json_string.h"
#include "libs/common/log/lines.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <mutex>

namespace zevu::log {

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  // Unsigned, so UTF-8 bytes from 0x80 up do not compare as negative and fall under the 0x20 test;
  // they are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

namespace {

class StderrSink : public Sink {
 public:
  bool Enabled(Level) const override { return true; }
  void Write(Level level, std::string_view msg, const std::vector<Field>& fields,
             const std::source_location&) override {
    // Indexed by the enum's value, so the order must follow Level.
    static const char* names[] = {"DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL"};
    std::string line = names[static_cast<int>(level)];
    line += '\t';
    line += msg;
    for (const auto& f : fields) {
      line += '\t';
      line += f.key;
      line += '=';
      line += f.json;
    }
    line += '\n';
    // The line is already complete here; the lock covers just the one fwrite.
    std::lock_guard<std::mutex> g(mu_);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void Flush() override { std::fflush(stderr); }

 private:
  std::mutex mu_;
};

Logger& DefaultSlot() {
  // Never deleted, so code that logs during static destruction still finds a live logger.
  static Logger* logger = new Logger();
  return *logger;
}

}  // namespace

Field F(std::string_view key, std::string_view value) {
  Field f{std::string(key), {}};
  AppendJSONString(f.json, ScrubSecrets(value));
  return f;
}
// Without this overload a string literal would convert to bool and log as true. The pointer must
// not be null.
Field F(std::string_view key, const char* value) { return F(key, std::string_view(value)); }
Field F(std::string_view key, const std::string& value) { return F(key, std::string_view(value)); }
Field F(std::string_view key, int64_t value) { return {std::string(key), std::to_string(value)}; }
Field F(std::string_view key, int value) { return {std::string(key), std::to_string(value)}; }
Field F(std::string_view key, uint64_t value) { return {std::string(key), std::to_string(value)}; }
Field F(std::string_view key, double value) {
  // JSON has no number for these, so they become quoted strings such as "-Inf".
  if (!std::isfinite(value)) return F(key, std::string_view(std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf")));
  char buf[32];
  // Seventeen significant digits read back as the same double; 0.1 prints as 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return {std::string(key), buf};
}
Field F(std::string_view key, bool value) { return {std::string(key), value ? "true" : "false"}; }
Field Err(const Error& err) { return F("error", err.message()); }

Logger::Logger() : sink_(std::make_shared<StderrSink>()) {}
Logger::Logger(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}

Logger Logger::With(std::initializer_list<Field> fields) const {
  Logger child = *this;
  child.fixed_.insert(child.fixed_.end(), fields.begin(), fields.end());
  return child;
}

void Logger::Write(Level level, std::string_view msg, std::initializer_list<Field> fields,
                   const std::source_location& where) const {
  if (sink_->Enabled(level)) {
    std::vector<Field> all = fixed_;
    all.insert(all.end(), fields.begin(), fields.end());
    sink_->Write(level, ScrubSecrets(msg), all, where);
  }
  // Outside the Enabled test, so a filtered panic still throws and a filtered fatal still exits.
  switch (level) {
    case Level::kDPanic:
      if (sink_->Development()) {
        sink_->Flush();
        throw PanicError(std::string(msg));
      }
      break;
    case Level::kPanic:
      sink_->Flush();
      throw PanicError(std::string(msg));
    case Level::kFatal:
      sink_->Flush();
      // _Exit runs no exit handlers or destructors and flushes no stdio buffers, so pending output
      // has to be pushed out by hand first.
      FlushStdoutLines();
      std::fflush(stdout);
      std::_Exit(1);
    default:
      break;
  }
}

void Logger::Fatal(std::string_view msg, std::initializer_list<Field> fields,
                   const std::source_location& where) const {
  Write(Level::kFatal, msg, fields, where);
  std::_Exit(1);  // not reached
}

std::string_view LevelName(Level level) {
  static constexpr std::string_view kNames[] = {"debug", "info", "warn", "error", "dpanic", "panic", "fatal"};
  return kNames[static_cast<int>(level)];
}

Result<Level> ParseLevel(std::string_view text) {
  std::string l = ToLower(text);
  if (l == "debug") return Level::kDebug;
  if (l == "info" || l.empty()) return Level::kInfo;
  if (l == "warn" || l == "warning") return Level::kWarn;
  if (l == "error") return Level::kError;
  if (l == "dpanic") return Level::kDPanic;
  if (l == "panic") return Level::kPanic;
  if (l == "fatal") return Level::kFatal;
  // Quotes the caller's spelling, not the lowered copy.
  return Fail("unrecognized level: " + zevu::Quote(text));
}

bool Logger::Enabled(Level level) const { return sink_->Enabled(level); }
void Logger::Flush() const { sink_->Flush(); }

const Logger& Default() { return DefaultSlot(); }
// Assigns in place without a lock: references from Default() see the new logger, so no other
// thread may be using them meanwhile.
void SetDefault(Logger logger) { DefaultSlot() = std::move(logger); }

}  // namespace zevu::log
