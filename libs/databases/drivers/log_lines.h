// The driver plug-ins' output, line by line, into the backend's log.
//
// One LogLineWriter per output stream of a process: it collects bytes,
// cuts them at newlines, trims each line (a carriage return goes with it)
// and logs every line that is not empty as one record: the line as its
// message, "stream" = the writer's label, then the writer's fields; level
// warn for "stderr", info otherwise. A line without its newline waits for
// the rest (up to 64 KiB, then what it holds counts as a line). The logger scrubs every line's secrets
// (ScrubSecrets of libs/common/base/secrets.h), whatever the plug-in printed.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/log/log.h"

namespace zevu::drivers {

class LogLineWriter {
 public:
  LogLineWriter(log::Logger logger, std::string label, std::vector<log::Field> fields);
  // Takes all of `bytes`; safe from any thread.
  void Write(std::string_view bytes);

 private:
  log::Logger logger_;
  std::string label_;
  std::vector<log::Field> fields_;
  std::mutex mu_;
  std::string buffer_;
};

}  // namespace zevu::drivers
