/*
 * Turns one add or delete on a collection into Redis commands. The adds funnel through Write,
 * which sends the command and then an optional EXPIRE. Deletes that a single command can do go
 * through Send, while the two that must read or mark before removing go through RunScript. Replies
 * are dropped on all three paths, so a delete that matches nothing succeeds just as one that
 * removes something.
 */
#include "libs/brokers/redis/values.h"

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <random>

#include "libs/brokers/redis/errors.h"
#include "libs/brokers/redis/keys.h"
#include "libs/common/config/config.h"

namespace zevu::redis {
namespace {

// Wraps kErrBadRequest, so callers can test the kind with Is while the text stays specific.
Error Refusal(std::string text) { return Error(std::move(text), Error(kErrBadRequest)); }

Result<std::shared_ptr<Client>> ClientOf(Service& service, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(auto record, service.storage()->GetBrokerByNameOrError(broker));
  return service.GetClient(*record);
}

}  // namespace

Result<int64_t> ExpirationSeconds(std::string_view text) {
  auto d = config::ParseDuration(text);
  if (!d) {
    return Fail(Error("invalid redis expiration \"" + std::string(text) + "\": not a duration such as 90s or 1h30m",
                      Error(kErrExpiration)));
  }
  // Tested on the uncut duration: "500ms" passes here although it holds no whole second.
  if (d->count() <= 0) {
    return Fail(Refusal("expiration \"" + std::string(text) + "\" must be above zero"));
  }
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(*d).count();
  // "1h30m" gives 5400 and "1500ms" gives 1. "500ms" is cut to 0 and raised to 1, because EXPIRE
  // with 0 would delete the key.
  return seconds > 0 ? seconds : 1;
}

std::string Script::Digest() const {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : md) {
    // High half first, so byte 0xa3 becomes "a3"; the 20 bytes give the 40 characters EVALSHA
    // expects.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

Result<Reply> RunScript(const Context& ctx, Client& client, const Script& script, const std::string& key,
                        const std::vector<std::string>& args) {
  // "1" is the number of keys: `key` becomes KEYS[1] and everything in `args` becomes ARGV,
  // counted from 1.
  std::vector<std::string> call{"EVALSHA", script.Digest(), "1", key};
  call.insert(call.end(), args.begin(), args.end());
  auto r = Command(ctx, client, call);
  // NOSCRIPT means the server ran nothing, so sending again cannot apply the script twice. Other
  // errors go back as they are, since after a lost connection, for one, the script may already
  // have run.
  if (r || !r.error().Is(kErrServerReply) || !r.error().message().starts_with("NOSCRIPT")) return r;
  // EVAL takes the same arguments after the script, so only the first two entries change. The
  // server also caches the text, which lets later EVALSHA calls find it.
  call[0] = "EVAL";
  call[1] = script.text;
  return Command(ctx, client, call);
}

// The marker must differ from every element in the list, as LREM takes the first match from the
// head. The shared counter separates calls within the process; clocks and random number separate
// processes. The generator is per thread and so needs no lock.
std::string DeletionMarker() {
  static std::atomic<uint64_t> calls{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
  const auto mono = std::chrono::steady_clock::now().time_since_epoch().count();
  return "ZEVU_DELETION_" + std::to_string(wall) + "_" + std::to_string(mono) + "_" + std::to_string(calls++) + "_" +
         std::to_string(random());
}

Status CollectionService::Write(const Context& ctx, const std::string& broker, const std::string& key,
                                std::vector<std::string> write, const std::optional<std::string>& expiration) {
  std::optional<int64_t> seconds;
  if (expiration.has_value()) {
    ZEVU_ASSIGN_OR_RETURN(seconds, ExpirationSeconds(*expiration));
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientOf(service_, broker));
  ZEVU_RETURN_IF_ERROR(Command(ctx, *client, write));
  // EXPIRE acts on the whole key, so one add resets the time to live of all its elements. Without
  // an expiration, a time to live already on the key stays. An error here is returned after the
  // write has taken effect.
  if (seconds.has_value()) ZEVU_RETURN_IF_ERROR(Command(ctx, *client, {"EXPIRE", key, std::to_string(*seconds)}));
  return {};
}

Status CollectionService::Send(const Context& ctx, const std::string& broker, const std::vector<std::string>& args) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientOf(service_, broker));
  ZEVU_RETURN_IF_ERROR(Command(ctx, *client, args));
  return {};
}

Status DequeService::AddDequeValue(const Context& ctx, const std::string& broker, const std::string& key,
                                   const api::RedisCommands& command, const std::string& value,
                                   const std::optional<std::string>& expiration) {
  // The command word comes from the path: only the two pushes reach the
  // server, and as our own constants.
  std::string_view push;
  if (command == api::RedisCommands::kLpush) {
    push = api::RedisCommands::kLpush;
  } else if (command == api::RedisCommands::kRpush) {
    push = api::RedisCommands::kRpush;
  } else {
    return Fail(Refusal("command \"" + command.str() + "\" is not one of LPUSH, RPUSH"));
  }
  return Write(ctx, broker, key, {std::string(push), key, value}, expiration);
}

Status DequeService::DeleteDequeValue(const Context& ctx, const std::string& broker, const std::string& key,
                                      const std::optional<std::string>& value) {
  if (!value.has_value()) return Fail(Refusal("the value to remove is required"));
  // Count 0 makes LREM remove all matches; a positive count would stop after that many from the
  // head.
  return Send(ctx, broker, {"LREM", key, "0", *value});
}

Status ListService::AddListValue(const Context& ctx, const std::string& broker, const std::string& key,
                                 const std::string& value, const std::optional<std::string>& expiration) {
  return Write(ctx, broker, key, {"RPUSH", key, value}, expiration);
}

Status ListService::DeleteListValue(const Context& ctx, const std::string& broker, const std::string& key,
                                    const std::optional<std::string>& value, std::optional<int64_t> index) {
  if (value.has_value()) return Send(ctx, broker, {"LREM", key, "0", *value});
  // Returns before the broker is looked up, so an unknown broker name is not reported here.
  if (!index.has_value()) return {};
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientOf(service_, broker));
  // The element at the index is overwritten by a marker and the marker's
  // first occurrence removed, in one script: exactly that element goes, and
  // a failing LSET (index out of range, no such key) changes nothing.
  ZEVU_RETURN_IF_ERROR(RunScript(ctx, *client, kDeleteListIndex, key, {std::to_string(*index), DeletionMarker()}));
  return {};
}

Status MapService::AddMapValue(const Context& ctx, const std::string& broker, const std::string& key,
                               const std::string& field, const std::string& value,
                               const std::optional<std::string>& expiration) {
  return Write(ctx, broker, key, {"HSET", key, field, value}, expiration);
}

Status MapService::DeleteMapValue(const Context& ctx, const std::string& broker, const std::string& key,
                                  const std::string& field, const std::optional<std::string>& value) {
  if (!value.has_value()) return Send(ctx, broker, {"HDEL", key, field});
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientOf(service_, broker));
  // A missing field reads as false in Lua, which equals no string, so the script returns 0 and the
  // call succeeds without a change.
  ZEVU_RETURN_IF_ERROR(RunScript(ctx, *client, kDeleteFieldIfEqual, key, {field, *value}));
  return {};
}

Status SetService::AddSetValue(const Context& ctx, const std::string& broker, const std::string& key,
                               const std::string& value, const std::optional<std::string>& expiration) {
  // Adding a member already present still runs EXPIRE when one is given, which renews the set's
  // time to live.
  return Write(ctx, broker, key, {"SADD", key, value}, expiration);
}

Status SetService::DeleteSetValue(const Context& ctx, const std::string& broker, const std::string& key,
                                  const std::optional<std::string>& value) {
  if (!value.has_value()) return Fail(Refusal("the value to remove is required"));
  return Send(ctx, broker, {"SREM", key, *value});
}

}  // namespace zevu::redis
