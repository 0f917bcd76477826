#include "libs/databases/drivers/log_lines.h"

#include "libs/common/base/text.h"

namespace zevu::drivers {
namespace {

constexpr size_t kMaxLine = 64 * 1024;

}  // namespace

LogLineWriter::LogLineWriter(log::Logger logger, std::string label, std::vector<log::Field> fields)
    : logger_(std::move(logger)), label_(std::move(label)), fields_(std::move(fields)) {}

void LogLineWriter::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  buffer_.append(bytes);
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) {
      // A plug-in that never ends its line cannot make the buffer grow
      // without bound: what it holds is logged as a line of its own.
      if (buffer_.size() < kMaxLine) break;
      nl = kMaxLine;
      buffer_.insert(nl, 1, '\n');
    }
    std::string line = TrimSpace(std::string_view(buffer_).substr(0, nl));
    buffer_.erase(0, nl + 1);
    if (line.empty()) continue;
    log::Logger l = logger_.With({log::F("stream", label_)});
    for (const log::Field& f : fields_) l = l.With({f});
    l.Write(label_ == "stderr" ? log::Level::kWarn : log::Level::kInfo, line, {},
            std::source_location::current());
  }
}

}  // namespace zevu::drivers
