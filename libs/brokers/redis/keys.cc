/*
 * Turns the flat key names of a Redis server into tree levels, and reads or changes single keys.
 * KeyService finds a broker's client with ClientFor and sends its commands through Command, which
 * sets the time limit. For a listing, ScanKeys hands batches of names to KeyLevel::Add, which
 * groups them by segment and counts distinct children in a TextSet; when the scan is over, Listing
 * may read values with KeyValueMatches for nodes whose names did not match. PageKeys sorts and
 * cuts such a list as a separate step.
 */
#include "libs/brokers/redis/keys.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <utility>

#include "libs/brokers/redis/errors.h"
#include "libs/common/duration/iso8601.h"
#include "libs/common/duration/paginate.h"

namespace zevu::redis {
namespace {

Error BadRequest(std::string text) { return Error(std::move(text), Error(kErrBadRequest)); }

Error UnexpectedKeyReply(std::string_view command) {
  return Error("redis " + std::string(command) + ": unexpected reply", Error(kErrProtocol));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The texts of an array reply (nil elements as empty texts).
Result<std::vector<std::string>> Texts(const Reply& r, std::string_view command) {
  if (r.kind != Reply::Kind::kArray) {
    if (r.IsNil()) return std::vector<std::string>{};
    return Fail(UnexpectedKeyReply(command));
  }
  std::vector<std::string> out;
  out.reserve(r.elements.size());
  for (const Reply& e : r.elements) out.push_back(e.text);
  return out;
}

Result<std::string> TypeOf(const Context& ctx, Client& client, const std::string& key) {
  ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, client, {"TYPE", key}));
  return r.text;
}

}  // namespace

// The limit starts anew for each command, so a scan of many steps may take longer than it in
// total; only `ctx` bounds the whole.
Result<Reply> Command(const Context& ctx, Client& client, const std::vector<std::string>& args) {
  return client.Do(ctx.WithTimeout(kKeyCommandLimit), args);
}

std::string EscapeGlob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped as well, or it would take the next character with it: a*b[1]
    // becomes a\*b\[1\].
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Status ScanKeys(const Context& ctx, Client& client, std::string_view pattern,
                const std::function<void(std::vector<Reply>& names)>& sink) {
  // args[1] is the cursor and the one part that changes between steps; MATCH and COUNT are sent
  // again each time, as SCAN keeps no state on the server.
  std::vector<std::string> args{"SCAN", "0"};
  if (!pattern.empty()) {
    args.emplace_back("MATCH");
    args.emplace_back(pattern);
  }
  args.emplace_back("COUNT");
  args.emplace_back(std::to_string(kScanCount));
  for (;;) {
    ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, client, args));
    if (r.kind != Reply::Kind::kArray || r.elements.size() != 2 || r.elements[1].kind != Reply::Kind::kArray) {
      return Fail(UnexpectedKeyReply("scan"));
    }
    // Runs before the cursor is tested, because the last reply may still bring names. An empty
    // batch does not end the scan: SCAN may return one with a cursor other than 0.
    sink(r.elements[1].elements);
    if (r.elements[0].text == "0") return {};
    args[1] = std::move(r.elements[0].text);
  }
}

Result<std::vector<std::string>> ScanKeys(const Context& ctx, Client& client, std::string_view pattern) {
  std::vector<std::string> names;
  ZEVU_RETURN_IF_ERROR(ScanKeys(ctx, client, pattern, [&names](std::vector<Reply>& batch) {
    for (Reply& r : batch) names.push_back(std::move(r.text));
  }));
  return names;
}

namespace {

class MappedLargeBlocks final : public std::pmr::memory_resource {
  // Allocation and release both decide by this size, so a block must be released with the size it
  // was asked for; otherwise munmap could get memory that came from operator new.
  static constexpr size_t kMapFrom = 256 * 1024;

  void* do_allocate(size_t bytes, size_t align) override {
    if (bytes < kMapFrom) return ::operator new(bytes, std::align_val_t(align));
    // mmap gives page-aligned memory, which is why `align` is not used on this path; it must not
    // exceed the page size.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    if (bytes < kMapFrom) return ::operator delete(p, bytes, std::align_val_t(align));
    munmap(p, bytes);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

std::pmr::memory_resource* LargeBlocks() {
  static MappedLargeBlocks blocks;
  return &blocks;
}

bool TextSet::Insert(std::string_view text) {
  // Growing first guarantees a free slot, without which the probe for a new text would not end.
  // With 16 slots the 13th text triggers it (13 * 4 = 52 > 48); a new set, which has no slots,
  // gets its first 16 here.
  if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
  const size_t hash = std::hash<std::string_view>{}(text);
  // The slot index comes from the low bits and the tag from the upper half, so the tag can tell
  // apart texts that share an index. The shift needs a 64-bit size_t.
  const auto tag = static_cast<uint32_t>(hash >> 32);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    // Texts are never removed, so the first free slot on the probe path proves that the text is
    // absent.
    if (slot.data == nullptr) {
      static constexpr char kEmpty = 0;
      // An empty text, such as the child in "orders:", needs no memory but must have a non-null
      // pointer: null would mark the slot as free, and the text would be counted again.
      char* copy = text.empty() ? nullptr : static_cast<char*>(arena_->allocate(text.size(), 1));
      if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
      slot = Slot{.data = copy != nullptr ? copy : &kEmpty, .size = static_cast<uint32_t>(text.size()), .tag = tag};
      ++size_;
      return true;
    }
    if (slot.tag == tag && slot.size == text.size() && std::memcmp(slot.data, text.data(), text.size()) == 0) {
      return false;
    }
  }
}

void TextSet::Grow() {
  std::pmr::vector<Slot> old(std::move(slots_), LargeBlocks());
  slots_ = std::pmr::vector<Slot>(old.empty() ? 16 : old.size() * 2, Slot{}, LargeBlocks());
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.data == nullptr) continue;
    // Computed again because the slot holds only the upper half, and the index needs the low bits.
    // The moved slots keep pointing at the same arena bytes.
    const size_t hash = std::hash<std::string_view>{}(std::string_view(s.data, s.size));
    size_t i = hash & mask;
    while (slots_[i].data != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// keep_members_ tests the member search_, since the parameter has been moved from by then; this
// relies on search_ being declared first. arena_ is declared before nodes_, so it outlives the
// sets that use it.
KeyLevel::KeyLevel(std::string prefix, std::string search, bool keep_members)
    : prefix_(std::move(prefix)),
      search_(std::move(search)),
      keep_members_(keep_members && !search_.empty()),
      arena_(LargeBlocks()) {}

// With the prefix "orders:", the name "orders:2024:17" adds the child "17" to the node "2024";
// with an empty prefix it adds "2024" to "orders". A name that comes twice changes neither the
// nodes nor the counts.
void KeyLevel::Add(std::string_view name) {
  if (!name.starts_with(prefix_)) return;
  std::string_view rest = name.substr(prefix_.size());
  const size_t colon = rest.find(':');
  const std::string_view segment = rest.substr(0, colon);
  auto it = index_.find(segment);
  if (it == index_.end()) {
    // The position is taken before the node is appended. The map holds positions instead of
    // pointers, because nodes_ moves its elements as it grows.
    it = index_.emplace(std::string(segment), nodes_.size()).first;
    nodes_.emplace_back(&arena_).segment = segment;
  }
  Node& node = nodes_[it->second];
  if (colon != std::string_view::npos) {
    std::string_view after = rest.substr(colon + 1);
    std::string_view child = after.substr(0, after.find(':'));
    if (node.children.Insert(child)) ++children_;
  }
  if (search_.empty() || node.name_matches) return;
  // The full name is searched, prefix included, so below "orders:" the text "ord" matches each
  // child.
  if (name.find(search_) != std::string_view::npos) {
    node.name_matches = true;
    node.members.clear();
    node.members.shrink_to_fit();
  } else if (keep_members_) {
    node.members.emplace_back(name);
  }
}

Result<api::AnyJson> GetValue(const Context& ctx, Client& client, const std::string& key, std::string_view type) {
  auto list = [&](std::vector<std::string> args, std::string_view command) -> Result<api::AnyJson> {
    ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, client, args));
    ZEVU_ASSIGN_OR_RETURN(std::vector<std::string> texts, Texts(r, command));
    api::AnyJson::Array out;
    out.reserve(texts.size());
    for (auto& t : texts) out.emplace_back(std::move(t));
    return api::AnyJson(std::move(out));
  };
  if (type == "string") {
    ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, client, {"GET", key}));
    return api::AnyJson(std::move(r.text));
  }
  if (type == "list") return list({"LRANGE", key, "0", "-1"}, "lrange");
  if (type == "set") return list({"SMEMBERS", key}, "smembers");
  if (type == "zset") return list({"ZRANGE", key, "0", "-1"}, "zrange");
  if (type == "hash") {
    ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, client, {"HGETALL", key}));
    ZEVU_ASSIGN_OR_RETURN(std::vector<std::string> texts, Texts(r, "hgetall"));
    api::AnyJson::Object members;
    members.reserve(texts.size() / 2);
    // HGETALL is flat: f1, v1, f2, v2 makes two members. The bound i + 1 < size also holds for an
    // empty reply, where size - 1 would wrap around.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) members.emplace_back(std::move(texts[i]), std::move(texts[i + 1]));
    return api::AnyJson::MakeObject(std::move(members));
  }
  return api::AnyJson();
}

Result<bool> KeyValueMatches(const Context& ctx, Client& client, const std::string& key, std::string_view search) {
  ZEVU_ASSIGN_OR_RETURN(std::string type, TypeOf(ctx, client, key));
  // The key may have expired or been deleted since the scan saw its name; that counts as no match,
  // not as an error.
  if (type.empty() || type == "none") return false;
  ZEVU_ASSIGN_OR_RETURN(api::AnyJson value, GetValue(ctx, client, key, type));
  if (type == "string") return value.as_string().find(search) != std::string::npos;
  if (type == "hash") {
    for (const auto& [field, v] : value.as_object()) {
      // Field names must be equal, while values need only contain the text: "id" finds the field
      // "id" but not "uid", and it finds the value "paid".
      if (field == search || v.as_string().find(search) != std::string::npos) return true;
    }
    return false;
  }
  if (type == "list" || type == "set" || type == "zset") {
    const auto& elements = value.as_array();
    return std::any_of(elements.begin(), elements.end(),
                       [&](const api::AnyJson& e) { return e.as_string() == search; });
  }
  return false;
}

void SortKeys(std::vector<api::RedisKeyDto>& nodes, std::optional<std::string_view> sort_order) {
  const bool ascending = !sort_order.has_value() || *sort_order == "ASC";
  static const std::string kNone;
  std::sort(nodes.begin(), nodes.end(), [ascending](const api::RedisKeyDto& a, const api::RedisKeyDto& b) {
    const std::string& x = a.key ? *a.key : kNone;
    const std::string& y = b.key ? *b.key : kNone;
    // Swapping the operands, rather than negating the result, keeps equal keys neither before nor
    // after each other, as std::sort requires.
    return ascending ? x < y : y < x;
  });
}

api::RedisKeysResponseDto PageKeys(std::vector<api::RedisKeyDto> nodes, std::optional<std::string_view> sort_order,
                                   std::optional<int64_t> page, std::optional<int64_t> per_page) {
  SortKeys(nodes, sort_order);
  auto cut = duration::Paginate(nodes, page, per_page);
  api::RedisKeysResponseDto out;
  out.items.emplace(std::make_move_iterator(cut.items.begin()), std::make_move_iterator(cut.items.end()));
  out.pageCount = nodes.empty() ? 0 : cut.pages;
  return out;
}

Result<std::shared_ptr<Client>> KeyService::ClientFor(const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(auto record, service_.storage()->GetBrokerByNameOrError(broker));
  return service_.GetClient(*record);
}

Result<std::vector<api::RedisKeyDto>> KeyService::Listing(const Context& ctx, Client& client, const std::string& prefix,
                                                          std::string_view pattern, const std::string& search,
                                                          bool deep_search) {
  std::vector<api::RedisKeyDto> out;
  KeyLevel level(prefix, search, deep_search);
  ZEVU_RETURN_IF_ERROR(ScanKeys(ctx, client, pattern, [&level](std::vector<Reply>& batch) {
    for (const Reply& r : batch) level.Add(r.text);
  }));
  out.reserve(level.nodes().size());
  for (KeyLevel::Node& node : level.nodes()) {
    // Without deep_search no members are kept, so such a node is dropped at once. With it, members
    // are looked up one by one, each with its own commands, until one matches.
    if (!search.empty() && !node.name_matches) {
      bool matches = false;
      for (const std::string& member : node.members) {
        ZEVU_ASSIGN_OR_RETURN(matches, KeyValueMatches(ctx, client, member, search));
        if (matches) break;
      }
      if (!matches) continue;
    }
    api::RedisKeyDto dto;
    dto.childCount = static_cast<int64_t>(node.children.size());
    // Must come before the next line, which moves the segment away. The prefix "orders:" and the
    // segment "2024" give shortKey "orders:2024" and key "2024".
    dto.shortKey = prefix + node.segment;
    dto.key = std::move(node.segment);
    out.push_back(std::move(dto));
  }
  return out;
}

Result<std::vector<api::RedisKeyDto>> KeyService::GetRedisKeys(const Context& ctx, const std::string& broker,
                                                               const std::string& search, bool deep_search) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  return Listing(ctx, *client, "", "", search, deep_search);
}

Result<std::vector<api::RedisKeyDto>> KeyService::GetRedisChildKeys(const Context& ctx, const std::string& broker,
                                                                    const std::string& key, const std::string& search) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // KeyLevel::Add compares the prefix as plain text, so it stays raw; only the pattern is escaped.
  // For the key a* they are a*: and a\*:*.
  return Listing(ctx, *client, key + ":", EscapeGlob(key) + ":*", search, true);
}

Result<api::RedisValueDto> KeyService::GetKeyValue(const Context& ctx, const std::string& broker,
                                                   const std::string& key) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string type, TypeOf(ctx, *client, key));
  api::RedisValueDto out;
  out.key = key;
  out.type = Upper(type);
  ZEVU_ASSIGN_OR_RETURN(out.value, GetValue(ctx, *client, key, type));
  ZEVU_ASSIGN_OR_RETURN(Reply ttl, Command(ctx, *client, {"TTL", key}));
  // TTL answers -1 for a key without expiry and -2 for a missing one; both become 0, while 90
  // seconds become 90000.
  out.ttl = ttl.integer > 0 ? ttl.integer * 1000 : 0;
  return out;
}

Status KeyService::AddKey(const Context& ctx, const std::string& broker, const std::string& key,
                          const std::optional<std::string>& expiration, const std::optional<std::string>& value) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  std::vector<std::string> args{"SET", key, value.value_or(std::string())};
  // Parsed before any command is sent, so a malformed expiration creates no key.
  if (expiration.has_value()) {
    auto d = duration::ParseISO8601(*expiration);
    if (!d) {
      return Fail(Error("error while parsing redis key expiration: " + d.error().message(), Error(kErrExpiration)));
    }
    // EX takes whole seconds, so fractions are cut off: 90.5 seconds become 90.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*d).count();
    if (seconds > 0) {
      args.emplace_back("EX");
      args.emplace_back(std::to_string(seconds));
    }
  }
  // NX: the test for an existing key and the write are one command, so a
  // key another client made meanwhile is never overwritten.
  args.emplace_back("NX");
  ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, *client, args));
  if (r.IsNil()) return Fail(BadRequest("key " + key + " already exists"));
  return {};
}

Status KeyService::DeleteKey(const Context& ctx, const std::string& broker, const std::string& key) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // DEL of a missing key deletes nothing and is no error.
  ZEVU_RETURN_IF_ERROR(Command(ctx, *client, {"DEL", key}));
  return {};
}

Status KeyService::UpdateTTL(const Context& ctx, const std::string& broker, const std::string& key, int64_t ttl) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  if (ttl == -1) {
    // -1 is "no expiry" (the window sends it for "Неограниченно"): PEXPIRE
    // with it would delete the key at once. PERSIST answers 0 both for a
    // missing key and for one without a time to live, so EXISTS tells them apart.
    ZEVU_ASSIGN_OR_RETURN(Reply exists, Command(ctx, *client, {"EXISTS", key}));
    if (exists.integer == 0) return Fail(BadRequest("Ключ не найден: " + key));
    ZEVU_RETURN_IF_ERROR(Command(ctx, *client, {"PERSIST", key}));
    return {};
  }
  // Not unwrapped with the macro, because a refusal by the server must be told apart from a failed
  // connection.
  auto r = Command(ctx, *client, {"PEXPIRE", key, std::to_string(ttl)});
  if (!r) {
    // A broken connection stays what it is; the server's refusal is the
    // user's (a time to live out of range).
    if (!r.error().Is(kErrServerReply)) return Fail(r.error());
    return Fail(BadRequest("Ошибка установки TTL ключа в Redis"));
  }
  if (r->integer == 0) return Fail(BadRequest("Ключ не найден: " + key));
  return {};
}

// SET would replace a key of any type, so the held type is read first. KEEPTTL is needed because a
// plain SET clears the time to live.
Status KeyService::UpdateKeyValue(const Context& ctx, const std::string& broker, const std::string& key,
                                  const api::RedisDataType& type, const std::string& value) {
  if (type != api::RedisDataType::kString) {
    return Fail(BadRequest("Data type \"" + type.str() + "\" not supported yet."));
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string held, TypeOf(ctx, *client, key));
  if (held.empty() || held == "none") return Fail(BadRequest("Key \"" + key + "\" does not exists yet."));
  if (held != "string") {
    return Fail(BadRequest("Key \"" + key + "\" holds a " + held + " value, which is not replaced by a text."));
  }
  // XX: a key deleted since the test is not made again.
  ZEVU_ASSIGN_OR_RETURN(Reply r, Command(ctx, *client, {"SET", key, value, "XX", "KEEPTTL"}));
  // Nil means that XX found no key, so it went away after its type was read; the answer is the
  // same as for a key missing from the start.
  if (r.IsNil()) return Fail(BadRequest("Key \"" + key + "\" does not exists yet."));
  return {};
}

}  // namespace zevu::redis
