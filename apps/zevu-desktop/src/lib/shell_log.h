// The shell's own log: "app.log" in the logs folder and standard output,
// lines "[2026-01-02][03:04:05][zevu_lib][INFO] text" in UTC. A file that
// has grown past 40000 bytes is begun anew. Safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zevu::desktop {

inline constexpr std::string_view kTargetLib = "zevu_lib";
inline constexpr std::string_view kTargetServiceManager = "zevu_lib::service_manager";
inline constexpr std::string_view kTargetPortUtils = "zevu_lib::port_utils";

enum class LogLevel { kError, kWarn, kInfo, kDebug, kTrace };

std::string_view LevelName(LogLevel level);

// One line in the log's layout, for the given time (seconds since the epoch).
std::string FormatLogLine(int64_t unix_seconds, std::string_view target, LogLevel level,
                          std::string_view message);

struct LogRecord {
  std::string target;
  LogLevel level;
  std::string message;
};

class ShellLog {
 public:
  static constexpr uintmax_t kMaxFileSize = 40000;

  // Opens (appends to, creates) dir/"app.log". Returns false when it cannot.
  bool Open(const std::filesystem::path& dir);
  void SetStdout(bool on) { to_stdout_ = on; }
  // Every record is also handed to `observer` (tests).
  void SetObserver(std::function<void(const LogRecord&)> observer);
  void Write(std::string_view target, LogLevel level, std::string_view message);
  ~ShellLog();

 private:
  int fd_ = -1;
  std::filesystem::path file_;
  bool to_stdout_ = true;
  std::function<void(const LogRecord&)> observer_;
};

ShellLog& Log();

inline void LogError(std::string_view target, std::string_view msg) {
  Log().Write(target, LogLevel::kError, msg);
}
inline void LogWarn(std::string_view target, std::string_view msg) {
  Log().Write(target, LogLevel::kWarn, msg);
}
inline void LogInfo(std::string_view target, std::string_view msg) {
  Log().Write(target, LogLevel::kInfo, msg);
}

}  // namespace zevu::desktop
