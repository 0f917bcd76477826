#include "libs/common/base/thread.h"

#include <string>
#include <system_error>

namespace zevu {

Result<std::thread> StartThread(std::string_view what, std::function<void()> fn) {
  try {
    return std::thread(std::move(fn));
  } catch (const std::system_error& e) {
    // std::thread says "Resource temporarily unavailable" for EAGAIN.
    return Fail(Error("start thread " + std::string(what) + ": " + e.code().message(), Error(kErrThreadStart)));
  }
}

}  // namespace zevu
