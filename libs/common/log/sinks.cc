#include "libs/common/log/sinks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libs/common/base/quote.h"
#include "libs/common/base/threads.h"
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

// How many frames a trace keeps. The innermost, the capture's own, is
// left out; so are the logger's other frames, by their names.
constexpr int kMaxFrames = 48;
constexpr int kOwnFrames = 1;

// The return addresses of the calling stack, innermost first: cheap, on
// the caller's thread; no name is looked up here.
struct Frames {
  std::array<void*, kMaxFrames> at{};
  int n = 0;
};
[[gnu::noinline]] Frames CaptureFrames() {
  Frames f;
  f.n = backtrace(f.at.data(), kMaxFrames);
  return f;
}

// What one address of a trace reads as, "function\n\tmodule+offset", or
// empty for a frame of the logger itself. Looked up once per address and
// kept: a program's call sites are few, and dladdr walks the symbol
// tables.
class FrameNames {
 public:
  const std::string& Of(void* address) {
    std::lock_guard<std::mutex> g(mu_);
    auto [it, fresh] = names_.try_emplace(address);
    if (fresh) it->second = Resolve(address);
    return it->second;
  }

 private:
  static std::string Hex(std::uintptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<size_t>(v));
    return buf;
  }
  static std::string Resolve(void* address) {
    Dl_info info{};
    std::string name = "?", module, offset;
    if (dladdr(address, &info) != 0) {
      if (info.dli_fname != nullptr) module = info.dli_fname;
      const auto at = reinterpret_cast<std::uintptr_t>(address);
      if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        std::free(demangled);
        offset = Hex(at - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
      } else if (info.dli_fbase != nullptr) {
        offset = Hex(at - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
      }
    }
    if (name.starts_with("zevu::log::")) return {};
    return name + "\n\t" + module + offset;
  }

  std::mutex mu_;
  std::unordered_map<void*, std::string> names_;
};

// The calling stack as the entry shows it, one "function\n\tmodule+offset"
// pair per frame, the logger's own frames left out.
std::string TraceText(const Frames& f, FrameNames& names) {
  std::string out;
  for (int i = kOwnFrames; i < f.n; ++i) {
    const std::string& frame = names.Of(f.at[static_cast<size_t>(i)]);
    if (frame.empty()) continue;
    if (!out.empty()) out += '\n';
    out += frame;
  }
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

// An entry on its way out: its line so far, and the frames of the stack
// trace that completes it (console: on the lines below; JSON: a
// "stacktrace" member before the closing brace).
struct Entry {
  enum class Trace { kNone, kLines, kMember };
  std::string line;
  Trace trace = Trace::kNone;
  Frames frames{};
};

class FormatSink;

// Every sink that writes in the background, so that what they hold is out
// before the process exits.
class Sinks {
 public:
  static Sinks& Get() {
    static Sinks* all = [] {
      auto* s = new Sinks();  // never destroyed: used until exit
      std::atexit([] { Get().FlushAll(); });
      return s;
    }();
    return *all;
  }
  void Add(FormatSink* s) {
    std::lock_guard<std::mutex> g(mu_);
    sinks_.insert(s);
  }
  void Remove(FormatSink* s) {
    std::lock_guard<std::mutex> g(mu_);
    sinks_.erase(s);
  }
  void FlushAll();

 private:
  std::mutex mu_;
  std::set<FormatSink*> sinks_;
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
    if (options_.background) {
      Result<std::thread> t = StartThread("log writer", [this] { WriteLoop(); });
      if (t) {
        writer_ = std::move(*t);
        Sinks::Get().Add(this);
      }
      // Without a thread of its own the sink writes on the callers'.
    }
  }

  ~FormatSink() override {
    if (!writer_.joinable()) return;
    Sinks::Get().Remove(this);
    {
      std::lock_guard<std::mutex> g(mu_);
      stop_ = true;
    }
    work_.notify_all();
    writer_.join();
  }

  bool Enabled(Level level) const override { return level >= options_.min_level; }
  bool Development() const override { return options_.format == Format::kConsole; }

  void Write(Level level, std::string_view msg, const std::vector<Field>& fields,
             const std::source_location& where) override {
    auto now = options_.now();
    if (sampler_ && !sampler_->Keep(level, msg, now)) return;
    Entry e = options_.format == Format::kJson ? Json(level, msg, fields, where, now)
                                               : Console(level, msg, fields, where, now);
    if (e.trace != Entry::Trace::kNone) e.frames = CaptureFrames();
    if (!writer_.joinable()) {
      std::lock_guard<std::mutex> g(inline_mu_);
      Out(e);
      return;
    }
    {
      std::lock_guard<std::mutex> g(mu_);
      if (pending_bytes_ > kMaxPendingBytes) {
        ++dropped_;
        return;
      }
      pending_bytes_ += e.line.size();
      queue_.push_back(std::move(e));
      ++queued_;
    }
    work_.notify_one();
  }

  void Flush() override {
    if (writer_.joinable()) {
      std::unique_lock<std::mutex> lock(mu_);
      const std::uint64_t upto = queued_;
      work_.notify_one();
      written_cv_.wait(lock, [&] { return written_ >= upto || stop_; });
    }
    logger_->flush();
  }

 private:
  // What callers may leave for the writer before their entries are dropped
  // (and counted, and the count written once the writer caught up).
  static constexpr size_t kMaxPendingBytes = 64u << 20;

  // The writer: takes what the callers left, in their order, completes the
  // stack traces and writes the lines.
  void WriteLoop() {
    std::vector<Entry> batch;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty() || dropped_ > 0 || stop_; });
      batch.swap(queue_);
      const std::uint64_t dropped = std::exchange(dropped_, 0);
      pending_bytes_ = 0;
      const bool stopping = stop_;
      lock.unlock();
      for (Entry& e : batch) Out(e);
      const std::uint64_t done = batch.size();
      batch.clear();
      if (dropped > 0) {
        logger_->log(spdlog::level::info, "{}",
                     "log: " + std::to_string(dropped) + " entries dropped while the log writer fell behind");
      }
      lock.lock();
      written_ += done;
      written_cv_.notify_all();
      if (stopping && queue_.empty()) return;
    }
  }

  void Out(Entry& e) {
    switch (e.trace) {
      case Entry::Trace::kNone:
        break;
      case Entry::Trace::kLines:
        e.line += '\n';
        e.line += TraceText(e.frames, names_);
        break;
      case Entry::Trace::kMember:
        e.line += ",\"stacktrace\":";
        AppendJSONString(e.line, TraceText(e.frames, names_));
        e.line += '}';
        break;
    }
    logger_->log(spdlog::level::info, "{}", e.line);
  }

  Entry Console(Level level, std::string_view msg, const std::vector<Field>& fields,
                const std::source_location& where, std::chrono::system_clock::time_point now) const {
    Entry e;
    std::string& line = e.line;
    line = ConsoleTime(now);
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
    if (options_.stack_traces && level >= Level::kWarn) e.trace = Entry::Trace::kLines;
    return e;
  }

  Entry Json(Level level, std::string_view msg, const std::vector<Field>& fields, const std::source_location& where,
             std::chrono::system_clock::time_point now) const {
    Entry e;
    std::string& line = e.line;
    line = "{\"level\":\"";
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
      e.trace = Entry::Trace::kMember;
    } else {
      line += '}';
    }
    return e;
  }

  SinkOptions options_;
  std::shared_ptr<spdlog::logger> logger_;
  std::unique_ptr<Sampler> sampler_;
  FrameNames names_;

  std::mutex inline_mu_;  // the lines written on the callers' threads, one at a time
  std::mutex mu_;         // the queue and its counts
  std::condition_variable work_, written_cv_;
  std::vector<Entry> queue_;
  size_t pending_bytes_ = 0;
  std::uint64_t queued_ = 0, written_ = 0, dropped_ = 0;
  bool stop_ = false;
  std::thread writer_;
};

void Sinks::FlushAll() {
  std::lock_guard<std::mutex> g(mu_);
  for (FormatSink* s : sinks_) s->Flush();
}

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
  options.background = true;
  options.format = ToLower(TrimSpace(format)) == "json" ? Format::kJson : Format::kConsole;
  return Logger(NewSink(std::move(options)));
}

}  // namespace zevu::log
