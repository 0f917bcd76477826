/*
 * Pumps messages from a broker subscription into a hub queue until either side ends, and turns an
 * end the client did not ask for into a last error event. Each Run files an entry under its
 * broker's name, with its own cancellable context; EndBroker marks and cancels those entries from
 * another thread, and Run itself removes them. The mutex guards the map and the ended_by_broker
 * marks.
 */
#include "libs/brokers/listen/live.h"

#include "libs/common/base/secrets.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"

namespace zevu::listen {
namespace {

struct ErrorDto {
  std::string message;
};
constexpr json::FieldDesc kErrorDtoFields[] = {json::Required<&ErrorDto::message>("message")};
void WriteValue(json::Writer& w, const ErrorDto& v) { json::WriteRecord(w, &v, kErrorDtoFields); }
Status ReadValue(json::Reader& r, ErrorDto& v) { return json::ReadRecord(r, &v, kErrorDtoFields, "ErrorDto"); }

struct ErrorEventDto {
  ErrorDto error;
};
constexpr json::FieldDesc kErrorEventFields[] = {json::Required<&ErrorEventDto::error>("error")};
void WriteValue(json::Writer& w, const ErrorEventDto& v) { json::WriteRecord(w, &v, kErrorEventFields); }

}  // namespace

hub::BusMessage ErrorEvent(std::string_view message) {
  // Any text can be written: invalid UTF-8 becomes U+FFFD.
  auto body = json::Encode(ErrorEventDto{{ScrubSecrets(message)}});
  // The fixed body stands in if encoding fails, so the client still gets a well-formed error
  // event.
  return hub::BusMessage{{{"content-type", "application/json"}, {"event", "error"}},
                         body ? std::move(*body) : std::string("{\"error\":{\"message\":\"\"}}")};
}

LiveForwarder::LiveForwarder(log::Logger logger, ErrorEventMaker error_event)
    : logger_(std::move(logger)), error_event_(std::move(error_event)) {
  if (!error_event_) error_event_ = ErrorEvent;
}

Status LiveForwarder::Run(const Context& ctx, const std::string& broker, const std::shared_ptr<hub::MessageQueue>& out,
                          const LiveOpener& open) {
  auto entry = std::make_shared<Entry>(Entry{.ctx = ctx.WithCancel()});
  std::multimap<std::string, std::shared_ptr<Entry>>::iterator slot;
  {
    std::lock_guard lock(mu_);
    slot = running_.emplace(broker, entry);
  }
  // Erases by iterator, which stays valid while other runs come and go, so only this run's entry
  // is removed. The mark is read under the same lock EndBroker sets it under.
  auto forget = [&] {
    std::lock_guard lock(mu_);
    running_.erase(slot);
    return entry->ended_by_broker;
  };

  const Context& run = entry->ctx;
  auto source = open(run);
  if (!source) {
    forget();
    return Fail(source.error());
  }
  std::optional<Error> failure;
  for (;;) {
    auto next = (*source)->Next(run);
    if (!next) {
      failure = next.error();
      break;
    }
    if (!*next) {
      failure = Error("live subscription ended: the broker closed it");
      break;
    }
    // A failed push leaves failure empty; the checks below then find out why.
    if (!out->Push(run, std::move(**next))) break;
  }
  // The broker-side subscription and its client go first, whatever ended it.
  source->reset();
  const bool ended_by_broker = forget();
  // The hub ended the subscription (unsubscribe, end of session): nobody
  // to tell.
  if (ctx.Done() || out->closed()) return {};
  std::string why;
  if (ended_by_broker) {
    why = "live subscription ended: broker " + broker + " is no longer available";
  } else if (failure) {
    why = failure->message();
  } else {
    return {};
  }
  logger_.Warn("live subscription ended", {log::F("broker", broker), log::F("error", why)});
  (void)out->Push(ctx, error_event_(why));
  return {};
}

// Does not wait: Running may still count these entries until their Run calls have let go of the
// source.
void LiveForwarder::EndBroker(const std::string& broker) {
  std::lock_guard lock(mu_);
  auto [first, last] = running_.equal_range(broker);
  for (auto it = first; it != last; ++it) {
    it->second->ended_by_broker = true;
    it->second->ctx.Cancel();
  }
}

size_t LiveForwarder::Running(const std::string& broker) const {
  std::lock_guard lock(mu_);
  return running_.count(broker);
}

}  // namespace zevu::listen
