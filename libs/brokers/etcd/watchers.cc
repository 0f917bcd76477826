/*
 * Keeps users' watchers as JSON records in etcd itself and turns key changes into notifications.
 * Watchers with the same broker, key and prefix flag share one group in groups_, served by one
 * thread with one open watch at a time. Create, update and delete change both the stored record
 * and the live group, while InitWatchers rebuilds a broker's groups from the records. The thread
 * loops in Run; Handle collects the reactions and writes the next revision back to the records.
 * mu_ guards groups_ and retired_, and dropped threads are joined after mu_ is released.
 */
#include "libs/brokers/etcd/watchers.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "libs/common/base/threads.h"
#include "libs/core/notification/service.h"
#include "libs/core/user/service.h"

namespace zevu::etcd {

// ---- records ----------------------------------------------------------------

std::string EncodeWatcher(const WatcherRecord& r) {
  // The ordered type keeps the members in the order they are set here.
  nlohmann::ordered_json j;
  j["KeyName"] = r.key_name;
  j["Prefix"] = r.prefix;
  // A watcher that has not seen a revision yet is stored with null, which DecodeWatcher reads back
  // as no value.
  j["LastRevision"] = r.last_revision ? nlohmann::ordered_json(*r.last_revision) : nlohmann::ordered_json(nullptr);
  j["UserLogin"] = r.user_login;
  nlohmann::ordered_json reactions = nlohmann::ordered_json::object();
  for (const auto& [event, list] : r.reactions) reactions[event] = list;
  j["EventReactions"] = std::move(reactions);
  // Bytes that are not valid UTF-8 are replaced in the output; the default handler would throw
  // instead.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::string LowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Finds a member whatever the case of its name, so "KeyName" and "keyname" both match. `name`
// itself must be passed in lower case.
const nlohmann::json* JsonMember(const nlohmann::json& j, std::string_view name) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (LowerCase(it.key()) == name) return &it.value();
  }
  return nullptr;
}

}  // namespace

// Never rejects a text with an error: one that is not a JSON object, or has no key name, gives an
// empty record. Callers recognise it by the empty key_name. Another member of the wrong type just
// keeps its default.
WatcherRecord DecodeWatcher(std::string_view text) {
  // The last argument turns parse exceptions off; a bad text comes back as a discarded value.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  WatcherRecord r;
  if (auto* v = JsonMember(j, "keyname"); v && v->is_string()) r.key_name = v->get<std::string>();
  if (r.key_name.empty()) return {};
  if (auto* v = JsonMember(j, "prefix"); v && v->is_boolean()) r.prefix = v->get<bool>();
  if (auto* v = JsonMember(j, "lastrevision"); v && v->is_number_integer()) r.last_revision = v->get<int64_t>();
  if (auto* v = JsonMember(j, "userlogin"); v && v->is_string()) r.user_login = v->get<std::string>();
  if (auto* v = JsonMember(j, "eventreactions"); v && v->is_object()) {
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (!it.value().is_array()) continue;
      auto& list = r.reactions[it.key()];
      for (const auto& e : it.value()) {
        if (e.is_string()) list.push_back(e.get<std::string>());
      }
    }
  }
  return r;
}

// Makes a login or name fit into one path segment, so that slashes in a record key only separate
// parts. "a/b%c" becomes "a%2Fb%25c"; the percent sign must be escaped too, or a name that
// contains "%2F" would come back as a slash.
std::string EscapeSegment(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must lie inside the text; a percent sign too near the end is copied as it
    // is, as is any other sequence.
    if (s[i] == '%' && i + 2 < s.size()) {
      std::string_view hex = s.substr(i + 1, 2);
      if (hex == "25") {
        out += '%';
        // Skipping the digits keeps the decoding to a single pass: "%252F" gives "%2F", not "/".
        i += 2;
        continue;
      }
      if (hex == "2F" || hex == "2f") {
        out += '/';
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The closing slash keeps logins apart in a prefix read: without it, the records of "bobby" would
// be found for "bob".
std::string UserPrefix(const std::string& login) { return std::string(kWatcherPrefix) + EscapeSegment(login) + "/"; }

// Flattens the map into one entry per pair of event and reaction. PUT with two reactions and
// DELETE with one give three entries, DELETE first because the map is sorted. The stored revision
// and login are not passed on.
api::EtcdPersonalWatcher ToInterface(const std::string& name, const WatcherRecord& r) {
  api::EtcdPersonalWatcher w{
      .actions = std::vector<api::EtcdPersonalWatcherConfig>{}, .key = r.key_name, .name = name, .prefix = r.prefix};
  for (const auto& [event, list] : r.reactions) {
    for (const auto& reaction : list) {
      w.actions->push_back(api::EtcdPersonalWatcherConfig{.action = api::EtcdKeyEvent(event),
                                                          .event = api::UserEventReactionType(reaction)});
    }
  }
  return w;
}

// The reverse of ToInterface: entries are grouped by event, in the order given and with repeats
// kept. One entry that lacks either half fails the whole call.
Result<std::map<std::string, std::vector<std::string>>> Reactions(const api::EtcdPersonalWatcher& w) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& a : w.actions.value_or(std::vector<api::EtcdPersonalWatcherConfig>{})) {
    if (!a.action || !a.event || a.action->empty() || a.event->empty()) {
      return Fail("No actions for personalWatcher provided.: every action needs \"action\" and \"event\"");
    }
    out[a.action->str()].push_back(a.event->str());
  }
  return out;
}

}  // namespace

std::string WatcherKey(const std::string& login, const std::string& name) {
  return UserPrefix(login) + EscapeSegment(name);
}

// Takes the part after the last slash and unescapes it. This works because WatcherKey escapes
// slashes inside the name; a key without a slash is taken whole.
std::string WatcherNameOf(const std::string& record_key) {
  size_t slash = record_key.rfind('/');
  return Unescape(slash == std::string::npos ? record_key : record_key.substr(slash + 1));
}

// ---- live watches -------------------------------------------------------------

struct WatcherService::Live {
  EtcdBroker broker;
  std::mutex mu;
  bool stopped = false;          // guarded by mu
  std::shared_ptr<Watch> watch;  // the open watch; guarded by mu
  std::thread thread;

  // Setting the flag and cancelling under one lock leaves no gap. Run checks the flag under the
  // same lock before it publishes a new watch, so either Stop finds the watch here or Run finds
  // the flag set.
  void Stop() {
    std::lock_guard lock(mu);
    stopped = true;
    if (watch) watch->Cancel();
  }
  bool Stopped() {
    std::lock_guard lock(mu);
    return stopped;
  }
};

WatcherService::WatcherService(Context root, std::shared_ptr<Service> service,
                               const core::notification::Service* notifications, const core::user::Service* users,
                               log::Logger logger)
    : root_(std::move(root)),
      service_(std::move(service)),
      notifications_(notifications),
      users_(users),
      logger_(std::move(logger)) {}

// The watch threads use this object through a captured `this`, so they have to end before its
// fields are destroyed.
WatcherService::~WatcherService() { Stop(); }

// Drops the groups under the lock, then waits for the threads without it. A second call finds
// nothing left to drop, so the destructor may follow an explicit Stop.
void WatcherService::Stop() {
  {
    std::unique_lock lock(mu_);
    while (!groups_.empty()) DropLocked(groups_.begin());
  }
  JoinRetired();
}

// Must be called without mu_ held: a thread being joined may itself be waiting for mu_ in Run or
// Handle. Swapping the list out first lets the joins run unlocked.
void WatcherService::JoinRetired() {
  std::vector<std::shared_ptr<Live>> retired;
  {
    std::unique_lock lock(mu_);
    retired.swap(retired_);
  }
  for (auto& live : retired) {
    // A thread cannot join itself, so if the caller is the retired thread it is detached. Its own
    // shared_ptr keeps the Live object valid until it returns.
    if (live->thread.joinable() && live->thread.get_id() != std::this_thread::get_id()) {
      live->thread.join();
    } else if (live->thread.joinable()) {
      live->thread.detach();
    }
  }
}

// Needs mu_ held exclusively and invalidates the iterator. It takes the Live lock while holding
// mu_, so code that holds the Live lock must not ask for mu_. The thread is only told to stop
// here; the join is left to JoinRetired.
void WatcherService::DropLocked(std::map<KeyInfo, Group>::iterator it) {
  if (it->second.live) {
    it->second.live->Stop();
    retired_.push_back(it->second.live);
  }
  groups_.erase(it);
}

// Without a user service the caller gets the same error as for an unknown user.
Result<store::repository::UserEntity> WatcherService::CurrentUser(const Context& ctx) const {
  if (users_ == nullptr) return Fail(Error(core::user::kErrUserNotFound));
  return users_->GetUser(ctx);
}

// Returns the records by watcher name, without their path. A value that does not decode still has
// its entry, as an empty record.
Result<std::map<std::string, WatcherRecord>> WatcherService::ReadRecords(const Context& ctx, const std::string& broker,
                                                                         const std::string& prefix) {
  ZEVU_ASSIGN_OR_RETURN(auto kvs, service_->GetKeyValuesByPrefix(ctx, broker, prefix));
  std::map<std::string, WatcherRecord> out;
  for (const auto& kv : kvs) out[WatcherNameOf(kv.key)] = DecodeWatcher(kv.value);
  return out;
}

Result<api::EtcdPersonalWatcher> WatcherService::CreateWatcher(const Context& ctx, const std::string& broker,
                                                               const api::EtcdPersonalWatcher& w) {
  if (!w.actions || w.actions->empty()) return Fail("No actions for personalWatcher provided.");
  ZEVU_ASSIGN_OR_RETURN(auto reactions, Reactions(w));
  // A watcher of a single key is accepted only if that key can be read now; a prefix may still
  // match nothing.
  if (!w.prefix.value_or(false)) ZEVU_RETURN_IF_ERROR(service_->GetKeyValue(ctx, broker, w.key));
  ZEVU_ASSIGN_OR_RETURN(auto user, CurrentUser(ctx));
  if (auto names = ReadRecords(ctx, broker, UserPrefix(user.Login)); names && names->contains(w.name)) {
    return Fail("etcd key watcher " + w.name + " already exist");
  }
  WatcherRecord r{.key_name = w.key,
                  .prefix = w.prefix.value_or(false),
                  .last_revision = std::nullopt,
                  .user_login = user.Login,
                  .reactions = std::move(reactions)};
  // The record is stored before the watcher goes live, so a failed write leaves no live watcher
  // behind.
  ZEVU_RETURN_IF_ERROR(service_->CreateKeyValue(
      ctx, broker,
      api::EtcdKey{.key = WatcherKey(user.Login, w.name), .ttl = std::nullopt, .value = EncodeWatcher(r)}));
  Join(broker, w.name, user, r);
  return ToInterface(w.name, r);
}

Result<api::EtcdPersonalWatcher> WatcherService::GetPersonalWatcher(const Context& ctx, const std::string& broker,
                                                                    const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto user, CurrentUser(ctx));
  // The record key serves as a prefix here, so asking for "job" may also read "job2". The exact
  // lookup by name below picks the right one.
  ZEVU_ASSIGN_OR_RETURN(auto records, ReadRecords(ctx, broker, WatcherKey(user.Login, name)));
  auto it = records.find(name);
  if (it == records.end()) return Fail("etcd key watcher " + name + " does not exist");
  return ToInterface(name, it->second);
}

Result<Page<api::EtcdPersonalWatcher>> WatcherService::GetPersonalWatchers(const Context& ctx,
                                                                           const std::string& broker,
                                                                           std::optional<int64_t> page,
                                                                           std::optional<int64_t> limit,
                                                                           const std::optional<std::string>& search) {
  ZEVU_ASSIGN_OR_RETURN(auto user, CurrentUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto records, ReadRecords(ctx, broker, UserPrefix(user.Login)));
  std::vector<api::EtcdPersonalWatcher> kept;  // in name order: stable between calls
  // The search ignores case and matches any part of the watcher's name or of the watched key; an
  // empty search keeps all.
  const std::string needle = LowerCase(search.value_or(""));
  for (const auto& [name, r] : records) {
    if (!needle.empty() && LowerCase(name).find(needle) == std::string::npos &&
        LowerCase(r.key_name).find(needle) == std::string::npos) {
      continue;
    }
    kept.push_back(ToInterface(name, r));
  }
  // The page is cut from the filtered list, so the page count refers to the matches and not to all
  // records.
  PageCut cut = CutPage(kept.size(), page, limit);
  Page<api::EtcdPersonalWatcher> out{.items = {}, .page_count = cut.page_count};
  for (size_t i = cut.begin; i < cut.end; ++i) out.items.push_back(std::move(kept[i]));
  return out;
}

Result<api::EtcdPersonalWatcher> WatcherService::UpdateWatcher(const Context& ctx, const std::string& broker,
                                                               const api::EtcdPersonalWatcher& w) {
  ZEVU_ASSIGN_OR_RETURN(auto user, CurrentUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto records, ReadRecords(ctx, broker, WatcherKey(user.Login, w.name)));
  auto it = records.find(w.name);
  if (it == records.end()) return Fail("etcd key watcher " + w.name + " does not exist");
  // An update without actions means deletion: the watcher is removed and the request is returned
  // as it came.
  if (!w.actions || w.actions->empty()) {
    ZEVU_RETURN_IF_ERROR(DeleteWatcher(ctx, broker, w.name));
    return w;
  }
  // The actions are checked before anything live changes, so a malformed entry leaves the running
  // watcher as it was.
  ZEVU_ASSIGN_OR_RETURN(auto reactions, Reactions(w));
  const WatcherRecord& old = it->second;
  WatcherRecord r{.key_name = w.key,
                  .prefix = w.prefix.value_or(false),
                  .last_revision = old.last_revision,
                  .user_login = user.Login,
                  .reactions = std::move(reactions)};
  // Groups are keyed by broker, key and prefix flag, and Join looks only in the new group. Without
  // this step a watcher moved from "/a" to "/b" would stay a member of both.
  if (r.key_name != old.key_name || r.prefix != old.prefix) Leave(broker, w.name, user.ID);
  Join(broker, w.name, user, r);
  ZEVU_RETURN_IF_ERROR(service_->UpdateKeyValue(
      ctx, broker,
      api::EtcdKey{.key = WatcherKey(user.Login, w.name), .ttl = std::nullopt, .value = EncodeWatcher(r)}));
  return w;
}

Status WatcherService::DeleteWatcher(const Context& ctx, const std::string& broker, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto user, CurrentUser(ctx));
  // The watcher leaves its group before the record is deleted, so responses handled from then on
  // no longer prepare a write of that record.
  Leave(broker, name, user.ID);
  return service_->DeleteKeyValue(ctx, broker, WatcherKey(user.Login, name));
}

// Works through the names in order and stops at the first failed delete; the ones before it stay
// deleted. An empty list succeeds without looking up the user.
Status WatcherService::DeleteWatchers(const Context& ctx, const std::string& broker,
                                      const std::vector<std::string>& names) {
  if (names.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(auto user, CurrentUser(ctx));
  for (const auto& name : names) {
    Leave(broker, name, user.ID);
    ZEVU_RETURN_IF_ERROR(service_->DeleteKeyValue(ctx, broker, WatcherKey(user.Login, name)));
  }
  return {};
}

// Starts from nothing: the broker's old groups are dropped first. If the records or users cannot
// be read, the error is logged and the broker has no watches until the next call or until a
// watcher joins.
void WatcherService::InitWatchers(const Context& ctx, const EtcdBroker& broker) {
  ClearWatchersForBrokerName(broker.Name);
  auto kvs = service_->GetKeyValuesByPrefix(ctx, broker.Name, std::string(kWatcherPrefix));
  if (!kvs) {
    logger_.Error("Error while getting watcher keys for broker " + broker.Name + ": " + kvs.error().message());
    return;
  }
  if (users_ == nullptr) return;
  auto users = users_->GetAllUsers(ctx, "");
  if (!users) {
    logger_.Error("Error while getting all users " + users.error().message());
    return;
  }
  std::map<std::string, store::repository::UserEntity> by_login;
  for (auto& u : *users) by_login.emplace(u.Login, u);
  std::map<KeyInfo, std::vector<Member>> groups;
  size_t skipped = 0;
  for (const auto& kv : *kvs) {
    WatcherRecord r = DecodeWatcher(kv.value);
    auto u = by_login.find(r.user_login);
    // A record needs both a key and a known owner to be watched. It is only counted and skipped
    // here, not deleted from etcd.
    if (r.key_name.empty() || u == by_login.end()) {
      ++skipped;
      continue;
    }
    // Records on the same key with the same flag end up in one group: two for "/a" and one for
    // "/a" as a prefix give two groups, so two watches. The map index is evaluated before the
    // arguments, so key_name is read before the record is moved away.
    groups[{broker.Name, r.key_name, r.prefix}].push_back(Member{WatcherNameOf(kv.key), u->second, std::move(r)});
  }
  if (skipped > 0) {
    logger_.Debug("Skipped invalid watchers for broker",
                  {log::F("amount", static_cast<int64_t>(skipped)), log::F("broker", broker.Name)});
  }
  {
    std::unique_lock lock(mu_);
    for (auto& [key, members] : groups) {
      // The records were read without the lock, so a Join may have started this group meanwhile.
      // It is kept, since replacing its entry would lose track of a running thread.
      if (groups_.contains(key)) continue;
      StartLocked(broker, key, std::move(members));
    }
  }
  JoinRetired();
}

void WatcherService::ClearWatchersForBrokerName(const std::string& broker) {
  {
    std::unique_lock lock(mu_);
    for (auto it = groups_.begin(); it != groups_.end();) {
      // The next position is taken first because DropLocked erases the current one.
      auto next = std::next(it);
      if (std::get<0>(it->first) == broker) DropLocked(it);
      it = next;
    }
  }
  JoinRetired();
}

// Gives the number of members per watched key; a shared lock is enough because nothing is changed.
std::map<std::tuple<std::string, std::string, bool>, size_t> WatcherService::LiveWatches() const {
  std::shared_lock lock(mu_);
  std::map<KeyInfo, size_t> out;
  for (const auto& [key, g] : groups_) out[key] = g.members.size();
  return out;
}

// Adds a watcher to the group for its key, or starts the group if there is none. A member is
// identified by user ID and name, so joining again with changed reactions replaces the entry and
// the open watch goes on.
void WatcherService::Join(const std::string& broker, const std::string& name, const store::repository::UserEntity& user,
                          const WatcherRecord& record) {
  KeyInfo key{broker, record.key_name, record.prefix};
  auto b = service_->storage()->GetBrokerByNameOrError(broker);
  std::unique_lock lock(mu_);
  if (auto it = groups_.find(key); it != groups_.end()) {
    auto& members = it->second.members;
    auto m = std::find_if(members.begin(), members.end(),
                          [&](const Member& x) { return x.user.ID == user.ID && x.name == name; });
    if (m != members.end()) {
      *m = Member{name, user, record};
    } else {
      members.push_back(Member{name, user, record});
    }
    return;
  }
  // The broker is needed only to start a watch, so a failed lookup does not matter when the group
  // already exists.
  if (!b) {
    logger_.Error("Could not start new watcher: broker \"" + broker + "\" not found");
    return;
  }
  StartLocked(**b, key, {Member{name, user, record}});
}

// The caller does not know which key the watcher was on, so the broker's groups are searched for
// the user and name. The last member takes the group and its watch along; otherwise the watch runs
// on for the rest.
void WatcherService::Leave(const std::string& broker, const std::string& name, int64_t user_id) {
  {
    std::unique_lock lock(mu_);
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      if (std::get<0>(it->first) != broker) continue;
      auto& members = it->second.members;
      auto m = std::find_if(members.begin(), members.end(),
                            [&](const Member& x) { return x.user.ID == user_id && x.name == name; });
      if (m == members.end()) continue;
      if (members.size() == 1) {
        DropLocked(it);
      } else {
        members.erase(m);
      }
      // The iterator may have been erased by DropLocked, so the loop must not advance it.
      break;
    }
  }
  JoinRetired();
}

// Must be called with mu_ held exclusively and no group under this key. The new thread can run at
// once, but it blocks on mu_ in Run until the group is entered; without the lock it could find no
// group and end.
void WatcherService::StartLocked(const EtcdBroker& broker, const KeyInfo& key, std::vector<Member> members) {
  auto live = std::make_shared<Live>();
  live->broker = broker;
  auto started = StartThread("etcd watch", [this, key, live] { Run(key, live); });
  if (!started) {
    // The key goes unwatched until a watcher joins it again.
    logger_.Error("Could not start watcher", {log::F("broker", broker.Name), log::F("key", std::get<1>(key)),
                                             log::Err(started.error())});
    return;
  }
  live->thread = std::move(*started);
  groups_[key] = Group{.live = live, .members = std::move(members)};
}

// The body of a watch thread: read the start revision, open the watch, handle its responses, and
// open it again when it ends. It returns once the service's context is done or its group has been
// dropped.
void WatcherService::Run(KeyInfo key, std::shared_ptr<Live> live) {
  const auto& [broker, name, prefix] = key;
  // An empty range end makes etcd watch the single key; a prefix needs an end that covers the keys
  // below it.
  const std::string range_end = prefix ? PrefixEnd(name) : std::string();
  auto pause = std::chrono::milliseconds(200);
  while (!live->Stopped() && !root_.Done()) {
    int64_t start = 0;
    {
      std::shared_lock lock(mu_);
      auto it = groups_.find(key);
      // The pointer is compared as well as the key: the group may have been dropped and started
      // again under the same key, and this thread must not serve its successor.
      if (it == groups_.end() || it->second.live != live) return;
      // One watch serves the whole group, so it has one start: members at 5, 9 and none give 9. A
      // start of 0 makes etcd report changes from now on.
      for (const auto& m : it->second.members) start = std::max(start, m.record.last_revision.value_or(0));
    }
    auto client = service_->GetClient(live->broker);
    std::shared_ptr<Watch> watch;
    if (client) {
      auto opened = (*client)->OpenWatch(root_, name, range_end, start);
      if (opened)
        watch = std::move(*opened);
      else
        logger_.Warn("etcd watch could not be opened",
                     {log::F("broker", broker), log::F("key", name), log::Err(opened.error())});
    }
    if (watch) {
      {
        std::lock_guard lock(live->mu);
        // Stop may have come while the watch was being opened and found nothing to cancel, so the
        // new watch is cancelled here.
        if (live->stopped) {
          watch->Cancel();
          return;
        }
        live->watch = watch;
      }
      WatchResponse resp;
      bool got_any = false;
      while (watch->Next(resp)) {
        got_any = true;
        if (resp.canceled) {
          // Cancelled by the server (for example a compacted start
          // revision): resume from the compaction.
          if (resp.compact_revision != 0) Handle(key, live, resp);
          break;
        }
        Handle(key, live, resp);
      }
      {
        // Clears the finished watch, so that a later Stop does not cancel it again.
        std::lock_guard lock(live->mu);
        live->watch.reset();
      }
      // A watch that delivered something counts as working, so the next pause starts from 200 ms
      // again.
      if (got_any) pause = std::chrono::milliseconds(200);
    }
    if (live->Stopped() || root_.Done()) return;
    // Ended by itself: opened again after a pause that grows up to 5 s.
    logger_.Warn("etcd watch ended, opening it again", {log::F("broker", broker), log::F("key", name)});
    if (!root_.SleepFor(pause)) return;
    // Failed openings in a row wait 200, 400, 800, 1600 and 3200 ms, then 5 s each time.
    pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(5));
  }
}

// Updates the members and collects the work under mu_, then sends and writes after releasing it,
// so slow calls do not hold up the other groups.
void WatcherService::Handle(const KeyInfo& key, const std::shared_ptr<Live>& live, const WatchResponse& resp) {
  const std::string& broker = std::get<0>(key);
  std::vector<Notice> notices;
  std::vector<std::pair<std::string, WatcherRecord>> write_back;  // record key -> record
  {
    std::unique_lock lock(mu_);
    auto it = groups_.find(key);
    if (it == groups_.end() || it->second.live != live) return;
    auto& members = it->second.members;
    if (members.empty()) {
      // This runs on the watch thread itself, which cannot wait for its own end. It is only
      // retired here; a later JoinRetired collects it.
      DropLocked(it);
      return;
    }
    // Stays true only if the response has events and all of them concern watcher records.
    bool own_only = !resp.events.empty();
    if (resp.created) {
      for (auto& m : members) m.record.last_revision = resp.revision + 1;
      own_only = false;
    } else if (resp.compact_revision != 0) {
      // Revisions before the compaction can no longer be read from etcd, so the members move to
      // the compaction revision and the next opening starts there.
      for (auto& m : members) m.record.last_revision = resp.compact_revision;
      own_only = false;
    } else if (resp.events.empty()) {
      return;
    } else {
      for (const auto& ev : resp.events) {
        // The watchers' own records raise nothing.
        if (ev.kv.key.starts_with(kWatcherPrefix)) continue;
        own_only = false;
        // These names are the keys of the reactions map, so a member without an entry for the
        // event is passed over.
        const char* event = ev.is_delete ? "DELETE" : "PUT";
        for (const auto& m : members) {
          auto r = m.record.reactions.find(event);
          if (r == m.record.reactions.end()) continue;
          for (const auto& reaction : r->second) {
            if (reaction == "NOTIFICATION_CENTER") {
              notices.push_back(Notice{m.user, ev.is_delete ? "ETCD_KEY_DELETED" : "ETCD_KEY_UPDATED", ev.kv.key});
            } else {
              logger_.Warn("Reaction " + reaction + " for etcd key event isn't supported yet!");
            }
          }
        }
      }
      // After a response at revision 41 the members hold 42, so that reopening does not deliver
      // the same events again. This also happens for responses about records only, though just in
      // memory.
      for (auto& m : members) m.record.last_revision = resp.revision + 1;
    }
    // A response that only reports writes of the records themselves is not
    // written back: that would raise the next such response, for ever.
    if (!own_only) {
      for (const auto& m : members) write_back.emplace_back(WatcherKey(m.user.Login, m.name), m.record);
    }
  }
  // Sent before the revisions are written back, and with a context of its own, not derived from
  // root_. A failed notification is ignored and not repeated.
  for (const auto& n : notices) {
    if (notifications_ == nullptr) break;
    (void)notifications_->SendNotification(Context::Background().WithTimeout(std::chrono::seconds(10)), std::nullopt,
                                           n.user, n.sub_type, {broker, n.key});
  }
  // The revisions are saved so that InitWatchers can resume from them. A failed write is ignored:
  // the members in memory hold the newer value, and the next response that is written back stores
  // it.
  for (const auto& [record_key, record] : write_back) {
    (void)service_->UpdateKeyValue(
        root_.WithTimeout(std::chrono::seconds(10)), broker,
        api::EtcdKey{.key = record_key, .ttl = std::nullopt, .value = EncodeWatcher(record)});
  }
}

}  // namespace zevu::etcd
