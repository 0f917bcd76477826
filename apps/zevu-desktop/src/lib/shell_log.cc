#include "apps/zevu-desktop/src/lib/shell_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>

namespace zevu::desktop {

namespace {
std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

void WriteFully(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "ERROR";
    case LogLevel::kWarn: return "WARN";
    case LogLevel::kInfo: return "INFO";
    case LogLevel::kDebug: return "DEBUG";
    case LogLevel::kTrace: return "TRACE";
  }
  return "INFO";
}

std::string FormatLogLine(int64_t unix_seconds, std::string_view target, LogLevel level,
                          std::string_view message) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line = stamp;
  line += '[';
  line += target;
  line += "][";
  line += LevelName(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

bool ShellLog::Open(const std::filesystem::path& dir) {
  std::lock_guard lock(LogMutex());
  if (fd_ >= 0) ::close(fd_);
  file_ = dir / "app.log";
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  return fd_ >= 0;
}

void ShellLog::SetObserver(std::function<void(const LogRecord&)> observer) {
  std::lock_guard lock(LogMutex());
  observer_ = std::move(observer);
}

void ShellLog::Write(std::string_view target, LogLevel level, std::string_view message) {
  auto now = std::chrono::system_clock::now();
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string line = FormatLogLine(secs, target, level, message);
  std::lock_guard lock(LogMutex());
  if (fd_ >= 0) {
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && static_cast<uintmax_t>(st.st_size) > kMaxFileSize) {
      // Begin the file anew rather than continue it.
      if (::ftruncate(fd_, 0) != 0) {
      }
    }
    WriteFully(fd_, line);
  }
  if (to_stdout_) WriteFully(STDOUT_FILENO, line);
  if (observer_) observer_(LogRecord{std::string(target), level, std::string(message)});
}

ShellLog::~ShellLog() {
  if (fd_ >= 0) ::close(fd_);
}

ShellLog& Log() {
  static ShellLog* log = new ShellLog();  // outlives every thread that logs
  return *log;
}

}  // namespace zevu::desktop
