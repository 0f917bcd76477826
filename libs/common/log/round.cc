/*
 * Runs one callback and reduces its ways to fail, an error Status, a std::exception or any other
 * throw, to one logged error and a false return.
 */
#include "libs/common/log/round.h"

#include <exception>
#include <string>

namespace zevu::log {

bool RunRound(const Logger& logger, std::string_view loop, const std::function<Status()>& round) {
  std::string why;
  try {
    Status done = round();
    if (done) return true;
    why = done.error().message();
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown exception";
  }
  logger.Error("background round failed", {F("loop", loop), F("error", why)});
  return false;
}

}  // namespace zevu::log
