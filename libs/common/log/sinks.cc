#include "libs/common/log/sinks.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/common/log/json_string.h"

namespace zevu::log {
namespace {

// "apps/zevu/launcher/launcher.cc" -> "launcher/launcher.cc:88".
std::string Caller(const std::source_location& where) {
  std::string_view file = where.file_name();
  size_t last = file.rfind('/');
  if (last != std::string_view::npos && last > 0) {
    size_t prev = file.rfind('/', last - 1);
    if (prev != std::string_view::npos) file.remove_prefix(prev + 1);
  }
  return std::string(file) + ":" + std::to_string(where.line());
}

// The calling stack, one "function\n\tmodule+offset" pair per frame, the
// logger's own frames left out.
std::string StackTrace() {
  std::array<void*, 48> frames;
  int n = backtrace(frames.data(), static_cast<int>(frames.size()));
  char** symbols = backtrace_symbols(frames.data(), n);
  if (symbols == nullptr) return {};
  std::string out;
  for (int i = 3; i < n; ++i) {
    std::string_view line = symbols[i];
    // "module(mangled+0x1f) [0x...]"
    std::string module(line.substr(0, line.find('(')));
    std::string name, offset;
    if (auto open = line.find('('); open != std::string_view::npos) {
      auto close = line.find(')', open);
      std::string_view inner = line.substr(open + 1, close - open - 1);
      auto plus = inner.find('+');
      name = std::string(inner.substr(0, plus));
      if (plus != std::string_view::npos) offset = std::string(inner.substr(plus));
    }
    if (!name.empty()) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      if (status == 0 && demangled != nullptr) name = demangled;
      std::free(demangled);
    } else {
      name = "?";
    }
    if (name.starts_with("zevu::log::")) continue;
    if (!out.empty()) out += '\n';
    out += name;
    out += "\n\t";
    out += module;
    out += offset;
  }
  std::free(symbols);
  return out;
}

std::string ConsoleTime(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::system_clock::to_time_t(t);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms));
  std::string out = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", sign, off / 3600, (off % 3600) / 60);
    out += buf;
  }
  return out;
}

std::string EpochSeconds(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Whole seconds and the fraction apart, so the fraction keeps its digits.
  double secs = static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, secs, std::chars_format::fixed);
  return std::string(buf, p);
}

// Writes lines to a callback (tests and custom destinations).
class CallbackSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CallbackSink(std::function<void(std::string_view)> out) : out_(std::move(out)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line(msg.payload.data(), msg.payload.size());
    line += '\n';
    out_(line);
  }
  void flush_() override {}

 private:
  std::function<void(std::string_view)> out_;
};

// Counts entries per level and message within each second, in a fixed
// table so memory stays bounded whatever the messages.
class Sampler {
 public:
  bool Keep(Level level, std::string_view msg, std::chrono::system_clock::time_point now) {
    uint32_t h = 2166136261u;
    for (unsigned char c : msg) h = (h ^ c) * 16777619u;
    int64_t tick = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::lock_guard<std::mutex> g(mu_);
    Counter& c = counters_[static_cast<size_t>(level)][h % kSlots];
    if (c.tick != tick) {
      c.tick = tick;
      c.n = 0;
    }
    uint64_t n = ++c.n;
    return n <= kFirst || (n - kFirst) % kThereafter == 0;
  }

 private:
  static constexpr size_t kSlots = 4096;
  static constexpr uint64_t kFirst = 100;
  static constexpr uint64_t kThereafter = 100;
  struct Counter {
    int64_t tick = -1;
    uint64_t n = 0;
  };
  std::mutex mu_;
  std::array<std::array<Counter, kSlots>, 7> counters_{};
};

class FormatSink : public Sink {
 public:
  explicit FormatSink(SinkOptions options) : options_(std::move(options)) {
    spdlog::sink_ptr out;
    if (options_.out) {
      out = std::make_shared<CallbackSink>(options_.out);
    } else {
      out = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    }
    out->set_pattern("%v");
    logger_ = std::make_shared<spdlog::logger>("zevu", std::move(out));
    logger_->set_level(spdlog::level::trace);
    logger_->flush_on(spdlog::level::err);
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
    if (options_.format == Format::kJson) sampler_ = std::make_unique<Sampler>();
  }

  bool Enabled(Level level) const override { return level >= options_.min_level; }
  bool Development() const override { return options_.format == Format::kConsole; }

  void Write(Level level, std::string_view msg, const std::vector<Field>& fields,
             const std::source_location& where) override {
    auto now = options_.now();
    if (sampler_ && !sampler_->Keep(level, msg, now)) return;
    std::string line =
        options_.format == Format::kJson ? Json(level, msg, fields, where, now) : Console(level, msg, fields, where, now);
    logger_->log(spdlog::level::info, "{}", line);
  }

  void Flush() override { logger_->flush(); }

 private:
  std::string Console(Level level, std::string_view msg, const std::vector<Field>& fields,
                      const std::source_location& where, std::chrono::system_clock::time_point now) {
    std::string line = ConsoleTime(now);
    line += '\t';
    std::string name(LevelName(level));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    line += name;
    line += '\t';
    line += Caller(where);
    line += '\t';
    line += msg;
    if (!fields.empty()) {
      line += "\t{";
      bool first = true;
      for (const auto& f : fields) {
        if (!first) line += ", ";
        first = false;
        AppendJSONString(line, f.key);
        line += ": ";
        line += f.json;
      }
      line += '}';
    }
    if (options_.stack_traces && level >= Level::kWarn) {
      line += '\n';
      line += StackTrace();
    }
    return line;
  }

  std::string Json(Level level, std::string_view msg, const std::vector<Field>& fields,
                   const std::source_location& where, std::chrono::system_clock::time_point now) {
    std::string line = "{\"level\":\"";
    line += LevelName(level);
    line += "\",\"ts\":";
    line += EpochSeconds(now);
    line += ",\"caller\":";
    AppendJSONString(line, Caller(where));
    line += ",\"msg\":";
    AppendJSONString(line, msg);
    for (const auto& f : fields) {
      line += ',';
      AppendJSONString(line, f.key);
      line += ':';
      line += f.json;
    }
    if (options_.stack_traces && level >= Level::kError) {
      line += ",\"stacktrace\":";
      AppendJSONString(line, StackTrace());
    }
    line += '}';
    return line;
  }

  SinkOptions options_;
  std::shared_ptr<spdlog::logger> logger_;
  std::unique_ptr<Sampler> sampler_;
};

}  // namespace

std::shared_ptr<Sink> NewSink(SinkOptions options) {
  return std::make_shared<FormatSink>(std::move(options));
}

Result<Logger> NewLogger(std::string_view level, std::string_view format) {
  std::string lvl = ToLower(TrimSpace(level));
  if (lvl.empty()) lvl = "debug";
  auto parsed = ParseLevel(lvl);
  if (!parsed) return Fail(Error("invalid log.level " + Quote(lvl) + ": " + parsed.error().message(), parsed.error()));
  SinkOptions options;
  options.min_level = *parsed;
  options.format = ToLower(TrimSpace(format)) == "json" ? Format::kJson : Format::kConsole;
  return Logger(NewSink(std::move(options)));
}

}  // namespace zevu::log
