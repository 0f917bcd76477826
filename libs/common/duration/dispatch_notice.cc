/*
 * Builds the notice for a finished or failed repeated send, and the warnings for its problems.
 * Nothing here depends on the user type, so the template that calls these functions keeps only the
 * typed steps.
 */
#include "libs/common/duration/dispatch_notice.h"

#include "libs/common/base/secrets.h"

namespace zevu::duration::detail {

DispatchNotice MakeDispatchNotice(std::string_view broker, std::string_view path, int64_t count,
                                  const std::optional<Error>& send_error) {
  DispatchNotice n;
  if (send_error.has_value()) {
    n.sub_type = kSubTypeMessagesFailed;
    n.args = {std::string(broker), ScrubSecrets(send_error->message()), std::string(path)};
  } else {
    n.sub_type = kSubTypeMessagesSent;
    n.args = {std::string(broker), std::to_string(count), std::string(path)};
  }
  return n;
}

Error PanicError(std::string_view prefix, std::exception_ptr caught) {
  std::string what;
  try {
    // Rethrowing gives the exception its type again so that the handlers can pick a text; one of
    // another type, say an int, ends as "unknown exception".
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (const std::string& s) {
    what = s;
  } catch (const char* s) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    what = s != nullptr ? s : "";
  } catch (...) {
    what = "unknown exception";
  }
  return Error(std::string(prefix) + ": " + what);
}

void WarnUserUnresolved(const log::Logger* logger, const Error& err) {
  if (logger == nullptr) return;
  logger->Warn("message notification skipped: cannot resolve user", {log::Err(err)});
}

void WarnSendFailed(const log::Logger* logger, const Error& err, std::string_view broker,
                    std::string_view path) {
  if (logger == nullptr) return;
  logger->Warn("failed to send message notification",
               {log::Err(err), log::F("broker", broker), log::F("path", path)});
}

}  // namespace zevu::duration::detail
