#include "libs/core/steps.h"

#include <map>
#include <string>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/record.h"

namespace zevu::core {

Error StepFamily::Unsupported(std::string_view call) const {
  return Wrap(std::string(call) + " on " + std::string(BrokerTypeName(GetBrokerType())), Error(kErrStepUnsupported));
}

Status StepFamily::Send(const Context&, const api::Queue&, std::string_view) const {
  return Fail(Unsupported("send"));
}

Result<std::shared_ptr<listen::Subscription>> StepFamily::Listen(const Context&, std::string_view) const {
  return Fail(Unsupported("listen"));
}

Result<std::vector<std::string>> StepFamily::ReadAll(const Context&, std::string_view, std::string_view) const {
  return Fail(Unsupported("read all"));
}

Result<listen::Envelope> StepFamily::ReadOne(const Context& ctx, std::string_view selector, const MessageMatch& match,
                                             std::optional<std::chrono::milliseconds> within,
                                             const MessageUse& use) const {
  // The bound runs from here: opening the listen counts against it, and so
  // does every wait on the broker while it opens.
  std::optional<Context::Clock::time_point> deadline = ReadDeadline(within);
  const Context bounded = deadline ? ctx.WithDeadline(*deadline) : ctx;
  Result<std::shared_ptr<listen::Subscription>> opened = Listen(bounded, selector);
  if (!opened) return Fail(InTimeOr(ctx, bounded, opened.error()));
  std::shared_ptr<listen::Subscription> sub = std::move(*opened);
  Result<listen::Envelope> found = WaitMatch(ctx, *sub, match, deadline);
  if (found && use) {
    if (Status used = use(*found); !used) found = Fail(used.error());
  }
  (void)sub->Close();
  return found;
}

Error InTimeOr(const Context& caller, const Context& bounded, const Error& failure) {
  if (caller.Done()) return failure;
  // A wait cut to the time the bound left may give up a moment before the
  // bound itself ends: that, too, is the bound's end.
  constexpr auto kMoment = std::chrono::milliseconds(50);
  const auto deadline = bounded.Deadline();
  if (bounded.Done() || (deadline && Context::Clock::now() + kMoment >= *deadline)) return Error(kErrNoMatchInTime);
  return failure;
}

std::optional<Context::Clock::time_point> ReadDeadline(std::optional<std::chrono::milliseconds> within) {
  if (within && within->count() > 0) return Context::Clock::now() + *within;
  return std::nullopt;
}

Result<listen::Envelope> WaitMatch(const Context& ctx, listen::Subscription& sub, const MessageMatch& match,
                                   std::optional<Context::Clock::time_point> deadline) {
  if (deadline && Context::Clock::now() >= *deadline) return Fail(kErrNoMatchInTime);
  const Context wait = deadline ? ctx.WithDeadline(*deadline) : ctx;
  for (;;) {
    Result<std::optional<listen::Envelope>> next = sub.Next(wait);
    if (next && *next) {
      if (!match || match(**next)) return std::move(**next);
      continue;
    }
    // A listen opened under the read's bound or under the caller ends with
    // them, and its producer may see that end before this wait does: an end
    // or a failure that comes with the caller's end is the caller's, one
    // that comes with the bound's end is the bound's.
    if (ctx.Done()) return Fail(ctx.Err().value_or(Error(kErrCanceled)));
    return Fail(InTimeOr(ctx, wait, next ? Error(kErrSubscriptionClosed) : next.error()));
  }
}

namespace {

class Unserved final : public StepFamily {
 public:
  explicit Unserved(BrokerType type) : type_(type) {}
  using StepFamily::ReadOne;
  BrokerType GetBrokerType() const override { return type_; }
  bool Serves(StepKind) const override { return false; }
  Result<listen::Envelope> ReadOne(const Context&, std::string_view, const MessageMatch&,
                                   std::optional<std::chrono::milliseconds>, const MessageUse&) const override {
    return Fail(Unsupported("read one"));
  }

 private:
  BrokerType type_;
};

template <class Record>
Result<Record> ReadFields(std::string_view raw, std::span<const json::FieldDesc> fields, std::string_view type_name) {
  Record out;
  json::Reader r(raw);
  ZEVU_RETURN_IF_ERROR(r.Start());
  ZEVU_RETURN_IF_ERROR(json::ReadRecord(r, &out, fields, type_name));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return out;
}

}  // namespace

std::shared_ptr<const StepFamily> NewUnsupportedSteps(BrokerType type) { return std::make_shared<Unserved>(type); }

Result<StepSelector> ReadStepSelector(std::string_view raw, std::span<const json::FieldDesc> fields,
                                      std::string_view type_name) {
  return ReadFields<StepSelector>(raw, fields, type_name);
}

Result<StepFilter> ReadStepFilter(std::string_view raw, std::span<const json::FieldDesc> fields,
                                  std::string_view type_name) {
  if (raw.empty()) return StepFilter{};
  return ReadFields<StepFilter>(raw, fields, type_name);
}

Result<std::string> SelectorText(std::string_view raw, std::string_view key) {
  std::map<std::string, json::RawValue> members;
  ZEVU_RETURN_IF_ERROR(json::Decode(raw, members));
  auto it = members.find(std::string(key));
  std::string text;
  if (it != members.end() && !it->second.text().empty() && it->second.text().front() == '"' &&
      json::Decode(it->second.text(), text) && !text.empty()) {
    return text;
  }
  return Fail(Error(std::string(key) + " required"));
}

}  // namespace zevu::core
