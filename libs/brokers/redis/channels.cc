/*
 * Lists, publishes to and subscribes to Redis channels, one registered broker per call. Listing,
 * counting and publishing look the broker up by name and send commands through the client the
 * shared Service gives for it, while a subscription builds a separate client from the broker's
 * settings and hands it to a ChannelSubscription, which reads messages until its context ends or
 * the connection breaks. Publishing raises a counter key per channel, and listing reads those keys
 * back. Repeated publishes send the first message within the request and leave the others to the
 * runner, whose job looks up broker and client afresh each time.
 */
#include "libs/brokers/redis/channels.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "libs/brokers/redis/errors.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/duration/iso8601.h"
#include "libs/core/favorite/service.h"

namespace zevu::redis {
namespace {

// The sentinel lets a caller recognise a refused request, and the payload names the request member
// at fault.
Error BadPublish(std::string text, std::string field) {
  return Error(std::move(text), Error(kErrBadPublish)).WithPayload(PublishField{std::move(field)});
}

Error Unexpected(std::string_view command) {
  return Error("redis " + std::string(command) + ": unexpected reply", Error(kErrProtocol));
}

// The subscriber counts of a PUBSUB NUMSUB reply: channel, count, ...
Result<std::map<std::string, int64_t>> ReadNumsub(const Reply& r) {
  // An odd number of elements cannot be channel and count pairs, so the whole reply is refused. An
  // empty array gives an empty map.
  if (r.kind != Reply::Kind::kArray || r.elements.size() % 2 != 0) return Fail(Unexpected("pubsub numsub"));
  std::map<std::string, int64_t> out;
  for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
    const Reply& n = r.elements[i + 1];
    if (n.kind != Reply::Kind::kInteger) return Fail(Unexpected("pubsub numsub"));
    out[r.elements[i].text] = n.integer;
  }
  return out;
}

// Lenient by design of its result: a reply of another kind, such as nil for a channel never
// counted, reads as 0. The number must fill the whole text, so "12" gives 12, while "12x", an
// empty text or a value beyond int64 gives 0.
int64_t ReadCounter(const Reply& r) {
  if (r.kind != Reply::Kind::kBulk && r.kind != Reply::Kind::kStatus) return 0;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(r.text.data(), r.text.data() + r.text.size(), v);
  return ec == std::errc() && p == r.text.data() + r.text.size() ? v : 0;
}

// Listing and publishing both build the key here, so they agree on it: "news" is counted under
// "zevu:channel:msgcount:news".
std::string CounterKey(const std::string& channel) { return std::string(kChannelCounterPrefix) + channel; }

// Too many repeated publishes (of this runner) or repeated sends (of all)
// run already: `room` says which.
Error RunnerFull(const Error& room, size_t jobs) {
  // The runner's own limit is recognised by the wording of its message, so this phrase has to
  // match the runner's text. With 32 jobs the caller then reads "32 repeated publishes are running
  // already, try later"; a message without the phrase keeps its own words.
  std::string text = room.message();
  if (text.find("of this broker family") != std::string::npos) {
    text = std::to_string(jobs) + " repeated publishes are running already";
  }
  return Error(text + ", try later", Error(repeat::kErrTooManyJobs)).WithPayload(PublishField{"iteration"});
}

}  // namespace

// The iteration limit is the same constant PublishMessage checks, so the two bounds cannot drift
// apart.
std::shared_ptr<repeat::Runner> NewChannelPublishRunner(log::Logger logger, std::shared_ptr<core::JobPool> jobs) {
  return std::make_shared<repeat::Runner>(
      repeat::Notifier{}, std::move(logger), repeat::Pause{},
      repeat::Limits{.max_iterations = kMaxPublishIterations, .max_jobs = kMaxPublishRepeats}, std::move(jobs));
}

std::string EscapePattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash needs escaping as well: a search for "a\" would otherwise turn into "*a\*" in
    // GetChannels, where the closing star is a literal. "n*x" becomes "n\*x".
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// ---- ChannelSubscription ---------------------------------------------------

ChannelSubscription::~ChannelSubscription() { client_->Close(); }

// Replies that are not messages are skipped by looping with the same context, so they do not grant
// the caller a fresh wait.
Result<ChannelMessage> ChannelSubscription::Next(const Context& ctx) {
  for (;;) {
    auto r = client_->Receive(ctx);
    if (!r) {
      // An ended context is passed on unwrapped, so that it does not read as a broken
      // subscription.
      if (ctx.Done()) return Fail(r.error());
      return Fail(Wrap("redis subscription to " + target_ + " ended", r.error()));
    }
    // ["message", channel, payload] or ["pmessage", pattern, channel,
    // payload]; confirmations and PING answers are not messages.
    if (r->kind != Reply::Kind::kArray || r->elements.empty()) return Fail(Unexpected("subscription"));
    const auto& e = r->elements;
    const std::string& kind = e[0].text;
    // The size is checked before the elements are read; an array of another kind or length is
    // skipped, not reported.
    if (kind == "message" && e.size() == 3) return ChannelMessage{.channel = e[1].text, .payload = e[2].text};
    if (kind == "pmessage" && e.size() == 4) {
      // The pattern comes before the channel here: ["pmessage", "li*", "lime", "green"] gives
      // channel "lime", pattern "li*" and payload "green".
      return ChannelMessage{.channel = e[2].text, .pattern = e[1].text, .payload = e[3].text};
    }
  }
}

// ---- ChannelService --------------------------------------------------------

ChannelService::ChannelService(std::shared_ptr<Service> service, ClientFactory factory,
                               std::shared_ptr<const core::favorite::Service> favorites, log::Logger logger,
                               std::shared_ptr<repeat::Runner> repeats)
    : service_(std::move(service)),
      factory_(std::move(factory)),
      favorites_(std::move(favorites)),
      logger_(std::move(logger)),
      repeats_(std::move(repeats)) {}

Result<std::vector<api::RedisChannelDto>> ChannelService::GetChannels(const Context& ctx, const std::string& broker,
                                                                      const std::string& search, bool only_favorites) {
  ZEVU_ASSIGN_OR_RETURN(auto b, service_->storage()->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(*b));
  // The three commands below share this one context instead of getting one each.
  const Context call = ctx.WithTimeout(kChannelCommandLimit);

  // The user's text matches itself only: "*", "?" and "[" in a search are
  // looked for, not expanded.
  ZEVU_ASSIGN_OR_RETURN(Reply names, client->Do(call, {"PUBSUB", "CHANNELS", "*" + EscapePattern(search) + "*"}));
  if (names.kind != Reply::Kind::kArray) return Fail(Unexpected("pubsub channels"));
  std::vector<api::RedisChannelDto> out;
  // Without names the MGET below would have no keys, which Redis answers with an error.
  if (names.elements.empty()) return out;

  // Both commands list the channels in the order of `names`. MGET answers by position, so that
  // order ties counter i to name i; the subscriber counts are matched by name instead.
  std::vector<std::string> numsub{"PUBSUB", "NUMSUB"}, mget{"MGET"};
  for (const auto& n : names.elements) {
    numsub.push_back(n.text);
    mget.push_back(CounterKey(n.text));
  }
  // Unlike the counters, unreadable subscriber counts fail the whole listing.
  ZEVU_ASSIGN_OR_RETURN(Reply subs_reply, client->Do(call, numsub));
  ZEVU_ASSIGN_OR_RETURN(auto subs, ReadNumsub(subs_reply));
  // The counters are a courtesy: when they cannot be read, every count is 0.
  auto counts = client->Do(call, mget);
  // The equal size is what allows indexing the counters by the position of the name further down.
  const bool counted =
      counts && counts->kind == Reply::Kind::kArray && counts->elements.size() == names.elements.size();

  std::vector<api::Favorite> favs;
  if (favorites_) {
    auto list =
        favorites_->GetFavorites(ctx, std::string(api::BrokerType::kRedis), std::string(api::FavoriteType::kChannel));
    if (list) {
      favs = std::move(*list);
    } else {
      // The listing goes on with no favourites known, so with `only_favorites` it comes back
      // empty.
      logger_.Warn("failed to check favorite for channel", {log::F("error", list.error().message())});
    }
  }

  for (size_t i = 0; i < names.elements.size(); ++i) {
    const std::string& name = names.elements[i].text;
    // The lookup uses the equality of Favorite, so this probe is filled with the broker, type and
    // channel and has no path.
    const api::Favorite mine{.brokerName = broker,
                             .brokerType = api::BrokerType(api::BrokerType::kRedis),
                             .resourceName = name,
                             .resourcePath = std::nullopt,
                             .type = api::FavoriteType(api::FavoriteType::kChannel)};
    const bool favorite = std::find(favs.begin(), favs.end(), mine) != favs.end();
    if (only_favorites && !favorite) continue;
    auto s = subs.find(name);
    out.push_back(api::RedisChannelDto{.isFavorite = favorite,
                                       .messageCount = counted ? ReadCounter(counts->elements[i]) : 0,
                                       .name = name,
                                       .subscriberCount = s == subs.end() ? 0 : s->second});
  }
  // Every entry was given a name above, so the dereference holds. Byte order puts "News" before
  // "live".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return *a.name < *b.name; });
  return out;
}

Result<int64_t> ChannelService::PublishMessage(const Context& ctx, const std::string& broker,
                                               const std::string& channel,
                                               const api::RedisChannelPublishRequest& request) {
  // Only an absent message is refused; an empty one is published.
  if (!request.message) return Fail(BadPublish("message is required", "message"));
  // An absent iteration means one publish. Zero and negative values pass the check below and also
  // publish once.
  const int64_t times = request.iteration.value_or(1);
  if (times > kMaxPublishIterations) {
    return Fail(BadPublish("iteration must be at most " + std::to_string(kMaxPublishIterations), "iteration"));
  }
  ZEVU_ASSIGN_OR_RETURN(auto b, service_->storage()->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(*b));
  const Context call = ctx.WithTimeout(kChannelCommandLimit);
  // A repeat that cannot run is refused before the first publish.
  if (times > 1 && !repeats_) return Fail(BadPublish("repeated publishes are not available", "iteration"));
  if (times > 1) {
    // Only a full runner is refused here. Other errors wait for Start, so a stopped runner still
    // lets the first publish out.
    if (Status room = repeats_->CheckRoom(); !room && room.error().Is(repeat::kErrTooManyJobs)) {
      return Fail(RunnerFull(room.error(), repeats_->limits().max_jobs));
    }
  }
  // A failure here ends the request before any repeat is set up. The result of the INCR after it
  // is dropped, because the message is already out and a lost count must not make the publish look
  // failed.
  ZEVU_ASSIGN_OR_RETURN(Reply received, client->Do(call, {"PUBLISH", channel, *request.message}));
  if (received.kind != Reply::Kind::kInteger) return Fail(Unexpected("publish"));
  (void)client->Do(call, {"INCR", CounterKey(channel)});
  if (times <= 1) return received.integer;

  std::chrono::nanoseconds pause{0};
  // An interval that cannot be parsed does not refuse the request: the pause stays 0 and the
  // repeats still run.
  if (auto p = duration::ParseFlexibleInterval(request.interval); p) {
    pause = *p;
  } else {
    logger_.Warn("failed to parse publish interval", {log::F("error", p.error().message())});
  }
  // Each publish goes to the broker as the registry holds it now: one that
  // left (or whose settings no longer make a client) ends the repeats,
  // changed settings take effect.
  auto publish = [service = service_, broker, channel, message = *request.message](const Context& c) -> Status {
    auto b = service->storage()->GetBrokerByNameOrError(broker);
    // This sentinel marks the end of the job, whereas a failed PUBLISH below is an ordinary
    // failure that `skip_failures` passes over.
    if (!b) return Fail(Error("broker " + broker + " is no longer registered", Error(repeat::kErrBrokerRemoved)));
    auto client = service->GetClient(**b);
    if (!client) {
      return Fail(Error("broker " + broker + " can no longer be used: " + client.error().message(),
                        Error(repeat::kErrBrokerRemoved)));
    }
    const Context call = c.WithTimeout(kChannelCommandLimit);
    // Returning before the INCR keeps a failed publish out of the count.
    ZEVU_RETURN_IF_ERROR((*client)->Do(call, {"PUBLISH", channel, message}));
    (void)(*client)->Do(call, {"INCR", CounterKey(channel)});
    return {};
  };
  auto storage = service_->storage();
  // `count` is the total, including the publish already sent: an iteration of 3 leaves two for the
  // job.
  auto st = repeats_->Start(
      ctx, repeat::Job{.broker = broker,
                       .destination = channel,
                       .count = times,
                       .pause = pause,
                       .send = std::move(publish),
                       .broker_present = [storage, broker] { return storage->GetBrokerByName(broker).has_value(); },
                       .skip_failures = true});
  if (!st) {
    // The backend shuts down: the first publish went out, no repeats follow.
    if (st.error().Is(repeat::kErrStopped)) {
      logger_.Debug("repeated publish not started", {log::F("broker", broker), log::Err(st.error())});
      return received.integer;
    }
    // Another request took the last place since the check above.
    if (st.error().Is(repeat::kErrTooManyJobs)) return Fail(RunnerFull(st.error(), repeats_->limits().max_jobs));
    // The first publish has already been sent when this error is returned.
    return Fail(BadPublish(st.error().message(), "iteration"));
  }
  return received.integer;
}

// NUMSUB leaves out pattern subscribers, so this can be lower than the receivers a publish
// reports.
Result<int64_t> ChannelService::GetChannelSubscribers(const Context& ctx, const std::string& broker,
                                                      const std::string& channel) {
  ZEVU_ASSIGN_OR_RETURN(auto b, service_->storage()->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(*b));
  ZEVU_ASSIGN_OR_RETURN(Reply r, client->Do(ctx.WithTimeout(kChannelCommandLimit), {"PUBSUB", "NUMSUB", channel}));
  ZEVU_ASSIGN_OR_RETURN(auto subs, ReadNumsub(r));
  auto it = subs.find(channel);
  return it == subs.end() ? 0 : it->second;
}

Result<std::unique_ptr<ChannelSubscription>> ChannelService::SubscribeToChannel(const Context& ctx,
                                                                                const std::string& broker,
                                                                                const std::string& channel,
                                                                                const std::string& pattern) {
  ZEVU_ASSIGN_OR_RETURN(auto b, service_->storage()->GetBrokerByNameOrError(broker));
  // The settings are read once, so later changes to the broker do not reach this connection.
  ZEVU_ASSIGN_OR_RETURN(ClientOptions options, OptionsFor(b->Url, b->Username, b->Password));
  // A connection of its own: a subscribed connection takes no other
  // commands, and it lives as long as the subscription.
  std::shared_ptr<Client> client = factory_(options);
  const bool by_pattern = !pattern.empty();
  const std::string& target = by_pattern ? pattern : channel;
  const char* command = by_pattern ? "PSUBSCRIBE" : "SUBSCRIBE";
  // The limit covers the confirmation only; waiting for messages is bounded by the context given
  // to Next.
  auto confirmed = client->Do(ctx.WithTimeout(kChannelCommandLimit), {command, target});
  if (!confirmed) {
    // No ChannelSubscription exists yet to close the connection in its destructor, so each failure
    // path closes it itself.
    client->Close();
    return Fail(confirmed.error());
  }
  // [subscribe|psubscribe, target, count]
  const char* expected = by_pattern ? "psubscribe" : "subscribe";
  // A confirmed channel looks like ["subscribe", "news", 1]. Any other shape is a protocol error,
  // even though the command itself succeeded.
  if (confirmed->kind != Reply::Kind::kArray || confirmed->elements.size() != 3 ||
      confirmed->elements[0].text != expected) {
    client->Close();
    return Fail(Unexpected(by_pattern ? "psubscribe" : "subscribe"));
  }
  // From here the returned object owns the closing of the connection.
  return std::make_unique<ChannelSubscription>(std::move(client), target);
}

}  // namespace zevu::redis
