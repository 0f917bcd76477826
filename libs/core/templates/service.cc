/*
 * Turns a broker type and a given body into the JSON to store, picks free names, and reads and
 * writes templates through the repositories. The listing calls share one path: caller, the
 * caller's links, the headers behind them, then a filter on the queue JSON inside each header.
 * Adding and copying both end in Create, which settles the name and hands header, body and link to
 * a single write. Update, share and delete load the header first and then compare its author with
 * the caller. Methods pass their data through locals; the members are set in the constructor and
 * only used afterwards.
 */
#include "libs/core/templates/service.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <utility>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"

namespace zevu::core::templates {
namespace {

namespace repository = store::repository;

// Returns a view into the caller's text, so it must not outlive that text. For "  {} \n" the first
// non-blank is at 2 and the last at 3, which gives length 2 and the result "{}".
std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t b = s.find_first_not_of(kBlanks);
  // Without this exit a blank text would reach substr with npos as its start, which throws. Past
  // it the last non-blank is known to exist.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

// Text as a JSON string literal with its quotes, escaped by the encoder. If encoding fails the
// result is the empty literal, so the JSON built around it still parses.
std::string Quoted(std::string_view text) {
  auto q = json::Encode(std::string(text));
  return q ? *q : "\"\"";
}

// Lower-cases with ICU's root locale, so the result does not depend on the machine's language
// settings (Turkish maps "I" differently, for example).
std::string Lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Case folding goes further than Lower: "Straße" and "STRASSE" both fold to "strasse", while Lower
// keeps the "ß" and leaves them different. Search uses this one, UniqueName uses Lower.
std::string Folded(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

// Blank, "{}", "null", or an object whose "type" is absent, null or "".
bool IsEmptyMessageTemplateBody(std::string_view body) {
  std::string_view t = TrimBlanks(body);
  if (t.empty() || t == "{}" || t == "null") return true;
  auto obj = json::RawObject::Parse(t);
  // Text that is no JSON object is not counted as empty. It goes on to the merge, whose own parse
  // returns the error; answering true here would store the bare skeleton and hide a malformed
  // body.
  if (!obj) return false;
  const std::string* type = obj->Find("type");
  if (type == nullptr || TrimBlanks(*type) == "null") return true;
  std::string text;
  // A type such as 7 cannot be decoded as text, so the body is not empty and the 7 is merged over
  // the skeleton's type like any other value.
  if (!json::Decode(*type, text)) return false;
  return text.empty();
}

// Only blank text and null are turned away. "", {}, 0 and false are real values and do replace a
// default.
bool IsNonemptyJSONValue(std::string_view raw) {
  std::string_view t = TrimBlanks(raw);
  return !t.empty() && t != "null";
}

// Works on the top level only: a nested object in the body replaces the skeleton's whole, with no
// merging inside it. With the skeleton {"headers":{},"payload":"","type":"REDIS"}, a body of
// {"type":"REDIS","payload":"x","headers":null} changes payload and keeps headers as {}. Either
// text failing to parse ends the merge with that error.
Result<std::string> MergeMessageTemplateJSON(std::string_view skeleton, std::string_view body) {
  ZEVU_ASSIGN_OR_RETURN(json::RawObject base, json::RawObject::Parse(skeleton));
  ZEVU_ASSIGN_OR_RETURN(json::RawObject patch, json::RawObject::Parse(TrimBlanks(body)));
  for (const auto& m : patch.members()) {
    if (IsNonemptyJSONValue(m.value)) base.Set(m.key, m.value);
  }
  return base.ToJson();
}

// Empty text and "{}" give a queue with no field set, not an error. Such a queue matches no
// per-queue filter, but search still lists it, as inactive.
Result<api::Queue> ParseQueue(std::string_view text) {
  api::Queue q;
  if (text.empty() || text == "{}") return q;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, q));
  return q;
}

// A queue that cannot be encoded becomes "{}", which ParseQueue reads back as a queue with no
// fields.
std::string QueueText(const api::Queue& q) {
  auto text = json::Encode(q);
  return text ? *text : "{}";
}

// An absent field matches nothing, not even an empty `want`. Or and TypeOf below do the opposite
// and turn absent into empty text; their views point into the argument and last only as long as it
// does.
bool Present(const std::optional<std::string>& field, std::string_view want) { return field && *field == want; }
std::string_view Or(const std::optional<std::string>& field) { return field ? std::string_view(*field) : ""; }
std::string_view TypeOf(const api::Queue& q) { return q.brokerType ? q.brokerType->str() : std::string_view(); }

// Name and type must both match one enabled broker exactly, letter case included. The flag is
// assigned on every path, so callers may dereference isActive right after this call.
void SetActive(api::Queue& q, const std::vector<store::model::Broker>& enabled) {
  bool active = false;
  if (q.brokerName && q.brokerType) {
    for (const auto& b : enabled) {
      if (b.Name == *q.brokerName && b.Type == q.brokerType->str()) {
        active = true;
        break;
      }
    }
  }
  q.isActive = active;
}

api::Queue TargetQueue(std::string_view broker_name, std::string_view queue_name, std::string_view broker_type,
                       std::string_view parent) {
  api::Queue q;
  q.brokerName = std::string(broker_name);
  q.brokerType = api::BrokerType(std::string(broker_type));
  q.name = std::string(queue_name);
  // An empty parent stays unset and not stored as "", so the queue's JSON has no parent key and a
  // filter for a given parent does not match it.
  if (!parent.empty()) q.parent = std::string(parent);
  q.type = api::QueueType(std::string(api::QueueType::kTopic));
  return q;
}

}  // namespace

Result<std::string> DefaultMessageTemplateJSON(const FamilyCatalogue& variants, std::string_view t) {
  if (t.empty()) return Fail(kErrBrokerTypeRequired);
  if (std::optional<std::string> skeleton = variants.TemplateSkeleton(t)) return std::move(*skeleton);
  // The type passes through Quoted because it is free text here: a quote or backslash in it would
  // otherwise break the JSON. "ETCD" with no filed variant gives {"type":"ETCD"}.
  return R"({"type":)" + Quoted(t) + "}";
}

Result<std::string> NormalizeMessageTemplateJSON(const FamilyCatalogue& variants, std::string_view broker_type,
                                                std::string_view body) {
  // The skeleton is made before the body is looked at, so an empty broker type is an error even
  // when the body is "{}" and would need no merging.
  ZEVU_ASSIGN_OR_RETURN(std::string skeleton, DefaultMessageTemplateJSON(variants, broker_type));
  if (IsEmptyMessageTemplateBody(body)) return skeleton;
  return MergeMessageTemplateJSON(skeleton, body);
}

// With "Order" and "order (1)" reserved, "ORDER" is taken, "ORDER (1)" is taken and "ORDER (2)" is
// returned, in the caller's own spelling. The search ends because the numbered candidates all
// differ while the reserved list is finite.
std::string UniqueName(std::string_view name, const std::vector<std::string>& reserved) {
  // The reserved names are lowered once up front; only the candidate is lowered again on each try.
  std::vector<std::string> taken;
  taken.reserve(reserved.size());
  for (const auto& r : reserved) taken.push_back(Lower(r));
  auto free = [&](std::string_view candidate) {
    return std::find(taken.begin(), taken.end(), Lower(candidate)) == taken.end();
  };
  if (free(name)) return std::string(name);
  for (int n = 1;; ++n) {
    std::string candidate = std::string(name) + " (" + std::to_string(n) + ")";
    if (free(candidate)) return candidate;
  }
}

// A plain substring search on the folded texts, so "%" has no special meaning, and an empty `text`
// is found in any name.
bool NameContainsFolded(std::string_view name, std::string_view text) {
  return Folded(name).find(Folded(text)) != std::string::npos;
}

Service::Service(repository::TemplateHeaderRepository headers, repository::TemplateRepository bodies,
                 repository::UserTemplateRepository links, repository::TemplateWrites writes,
                 std::shared_ptr<const BrokersProvider> brokers, std::shared_ptr<const UserProvider> users,
                 std::shared_ptr<const FamilyCatalogue> variants, log::Logger logger)
    : headers_(std::move(headers)),
      bodies_(std::move(bodies)),
      links_(std::move(links)),
      writes_(std::move(writes)),
      brokers_(std::move(brokers)),
      users_(std::move(users)),
      variants_(variants ? std::move(variants) : std::make_shared<const FamilyCatalogue>()),
      logger_(logger) {}

// Keeps the order of the links. A header that cannot be read or no longer exists is left out
// without an error, so one bad link does not fail a whole listing and the result may be shorter
// than `links`.
std::vector<repository::TemplateHeaderEntity> Service::ResolveHeaders(
    const Context& ctx, const std::vector<repository::UserTemplateEntity>& links) const {
  std::vector<repository::TemplateHeaderEntity> out;
  out.reserve(links.size());
  for (const auto& link : links) {
    auto h = headers_.FindByID(ctx, link.HeaderID);
    if (h && h->has_value()) out.push_back(std::move(**h));
  }
  return out;
}

// A null provider and a failed lookup both give an empty list. The templates are then still
// answered, with their queues marked inactive, because the broker state is only an addition to
// them.
std::vector<store::model::Broker> Service::EnabledBrokers(const Context& ctx) const {
  if (!brokers_) return {};
  auto all = brokers_->GetEnabledBrokers(ctx);
  return all ? std::move(*all) : std::vector<store::model::Broker>{};
}

Result<std::vector<api::TemplateHeaderDto>> Service::GetTemplateHeaders(
    const Context& ctx, std::string_view broker_name, std::string_view broker_type, std::string_view queue_name,
    std::string_view queue_parent, bool show_internal) const {
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto links, links_.FindByUserID(ctx, user.ID));
  std::vector<std::pair<json::Time, api::TemplateHeaderDto>> found;
  for (auto& h : ResolveHeaders(ctx, links)) {
    auto q = ParseQueue(h.Queue);
    // A header whose stored queue does not parse is skipped and the rest of the list is still
    // answered.
    if (!q) continue;
    if (!q->brokerType || q->brokerType->str() != broker_type || !Present(q->brokerName, broker_name) ||
        !Present(q->name, queue_name)) {
      continue;
    }
    // The parent narrows the list only when the caller gives one: "" lets templates with any
    // parent or none through, "eu" only those stored with "eu".
    if (!queue_parent.empty() && !Present(q->parent, queue_parent)) continue;
    if (h.Internal && !show_internal) continue;
    found.emplace_back(h.CreationDate, api::TemplateHeaderDto{.creationDate = h.CreationDate,
                                                              .id = h.ID,
                                                              .internal = h.Internal,
                                                              .isShared = h.AuthorID != user.ID,
                                                              .name = h.Name});
  }
  // Descending by time. The stable sort leaves templates with equal creation times in the order of
  // their links.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.ToSys() > b.first.ToSys(); });
  std::vector<api::TemplateHeaderDto> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

Result<std::vector<api::TemplateHeaderSearchResultDto>> Service::SearchTemplateHeaders(const Context& ctx,
                                                                                       std::string_view search) const {
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto links, links_.FindByUserID(ctx, user.ID));
  auto headers = ResolveHeaders(ctx, links);
  // Read once for the whole list and not per header, so all the queues in one answer are judged
  // against the same set of brokers.
  auto enabled = EnabledBrokers(ctx);
  std::vector<api::TemplateHeaderSearchResultDto> out;
  for (auto& h : headers) {
    // The store's own lower-casing knows only ASCII letters; names are
    // compared here, case-folded, so "Заказ" is found by "заказ".
    if (!search.empty() && !NameContainsFolded(h.Name, search)) continue;
    auto q = ParseQueue(h.Queue);
    if (!q) continue;
    SetActive(*q, enabled);
    out.push_back(api::TemplateHeaderSearchResultDto{.creationDate = h.CreationDate,
                                                     .id = h.ID,
                                                     .internal = h.Internal,
                                                     .isShared = h.AuthorID != user.ID,
                                                     .name = h.Name,
                                                     .queue = std::move(*q)});
  }
  return out;
}

Result<api::TemplatedQueuesDto> Service::GetAllTemplatedQueues(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto links, links_.FindByUserID(ctx, user.ID));
  auto headers = ResolveHeaders(ctx, links);
  auto enabled = EnabledBrokers(ctx);
  std::map<std::string, api::Queue> active, inactive;
  int64_t public_active = 0, public_inactive = 0;
  for (auto& h : headers) {
    auto q = ParseQueue(h.Queue);
    if (!q) continue;
    SetActive(*q, enabled);
    // Templates are grouped by broker name, type and queue name; the parent is not part of the
    // key. Two templates on orders of the KAFKA broker local share "local|KAFKA|orders", and the
    // queue of the later one replaces the earlier.
    std::string key = std::string(Or(q->brokerName)) + "|" + std::string(TypeOf(*q)) + "|" + std::string(Or(q->name));
    // Taken before the queue is moved into its map, after which q must not be read.
    bool is_active = *q->isActive;
    (is_active ? active : inactive)[key] = std::move(*q);
    // Counts templates, not queues: two templates by other authors on one queue add two here but
    // only one map entry.
    if (h.AuthorID != user.ID) ++(is_active ? public_active : public_inactive);
  }
  api::TemplatedQueuesDto out;
  // Both lists are created even when nothing is found, so a caller with no templates gets two
  // empty lists and not two absent ones.
  out.active.emplace();
  out.inactive.emplace();
  std::map<std::string, bool> keys;
  for (auto& [k, q] : active) {
    keys[k] = true;
    out.active->push_back(std::move(q));
  }
  for (auto& [k, q] : inactive) {
    keys[k] = true;
    out.inactive->push_back(std::move(q));
  }
  out.count = static_cast<int64_t>(keys.size());
  out.inactiveCount = static_cast<int64_t>(inactive.size());
  out.publicCount = public_active;
  out.inactivePublicCount = public_inactive;
  return out;
}

// Makes no check of the caller; request paths that need one go through GetVisibleTemplate. Header
// and body must both exist, and either one lacking gives the same not-found error.
Result<TemplateDtoRaw> Service::GetTemplate(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto h, headers_.FindByID(ctx, id));
  if (!h) return Fail(kErrTemplateNotFound);
  ZEVU_ASSIGN_OR_RETURN(auto body, bodies_.FindByHeaderID(ctx, id));
  if (!body) return Fail(kErrTemplateNotFound);
  TemplateDtoRaw out{
      .CreationDate = h->CreationDate, .Name = h->Name, .Queue = std::nullopt, .Template = body->Template};
  // A stored queue that does not parse leaves Queue unset; name and body are still returned.
  if (auto q = ParseQueue(h->Queue); q) {
    SetActive(*q, EnabledBrokers(ctx));
    out.Queue = std::move(*q);
  }
  return out;
}

Result<TemplateDtoRaw> Service::GetVisibleTemplate(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  ZEVU_ASSIGN_OR_RETURN(bool linked, links_.Exists(ctx, user.ID, id));
  // A template the caller does not see answers as one that does not exist.
  if (!linked) return Fail(kErrTemplateNotFound);
  return GetTemplate(ctx, id);
}

// Collects the names already used in the target queue among the templates linked to the user,
// shared and internal ones included. Create passes 0 for `excluded`, the id an entity carries
// before it is stored; an update passes its own id so that a template does not compete with its
// own name.
Result<std::vector<std::string>> Service::ReservedNames(const Context& ctx, int64_t user_id, const api::Queue& target,
                                                        int64_t excluded) const {
  auto links = links_.FindByUserID(ctx, user_id);
  // Failing to read the links is an error, since an empty list would make each name look free. A
  // single header that cannot be read is only skipped below.
  if (!links) return Fail(links.error());
  std::vector<std::string> out;
  for (const auto& link : *links) {
    if (link.HeaderID == excluded) continue;
    auto h = headers_.FindByID(ctx, link.HeaderID);
    if (!h || !h->has_value()) continue;
    auto q = ParseQueue((*h)->Queue);
    if (!q) continue;
    if (!q->brokerType || q->brokerType->str() != TypeOf(target) || !Present(q->brokerName, Or(target.brokerName)) ||
        !Present(q->name, Or(target.name))) {
      continue;
    }
    // A target with a parent competes only with names under that same parent. A target without one
    // competes with the whole queue: "a" stored under "eu" turns a new parentless "a" into "a
    // (1)".
    if (!Or(target.parent).empty() && !Present(q->parent, Or(target.parent))) continue;
    out.push_back((*h)->Name);
  }
  return out;
}

// The shared end of AddTemplate and CopyTemplate; `body` must already be the final JSON, as
// nothing here checks it.
Result<api::TemplateHeaderDto> Service::Create(const Context& ctx, int64_t user_id, const api::Queue& target,
                                               std::string_view template_name, bool internal, std::string body) const {
  ZEVU_ASSIGN_OR_RETURN(auto reserved, ReservedNames(ctx, user_id, target, 0));
  repository::TemplateHeaderEntity h{.ID = 0,
                                     .AuthorID = user_id,
                                     .Name = UniqueName(template_name, reserved),
                                     .CreationDate = json::Time::Now(),
                                     .Queue = QueueText(target),
                                     .Internal = internal};
  repository::TemplateEntity b{.ID = 0, .TemplateHeaderID = 0, .Template = std::move(body)};
  repository::UserTemplateEntity link{.ID = 0, .UserID = user_id, .HeaderID = 0};
  // The ids start at 0 and are settled by this write, so the answer must be built after it to
  // carry the new header's id.
  ZEVU_RETURN_IF_ERROR(writes_.Create(ctx, h, b, link));
  return api::TemplateHeaderDto{
      .creationDate = h.CreationDate, .id = h.ID, .internal = h.Internal, .isShared = false, .name = h.Name};
}

Result<api::TemplateHeaderDto> Service::AddTemplate(const Context& ctx, std::string_view broker_name,
                                                    std::string_view queue_name, std::string_view broker_type,
                                                    std::string_view template_name, std::string_view parent,
                                                    bool internal, std::string_view body) const {
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  // The body is made before anything is written: a bad type or body leaves
  // no header behind.
  ZEVU_ASSIGN_OR_RETURN(std::string text, NormalizeMessageTemplateJSON(*variants_, broker_type, body));
  return Create(ctx, user.ID, TargetQueue(broker_name, queue_name, broker_type, parent), template_name, internal,
                std::move(text));
}

Result<TemplateDtoRaw> Service::UpdateTemplate(const Context& ctx, int64_t id,
                                               const UpdateTemplateRequest& request) const {
  ZEVU_ASSIGN_OR_RETURN(auto h, headers_.FindByID(ctx, id));
  if (!h) return Fail(kErrTemplateNotFound);
  ZEVU_ASSIGN_OR_RETURN(auto body, bodies_.FindByHeaderID(ctx, id));
  if (!body) return Fail(kErrTemplateNotFound);
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  // The author check comes before any look at the request, so a caller who is not the author gets
  // kErrNotAllowed even for a malformed body.
  if (h->AuthorID != user.ID) return Fail(kErrNotAllowed);
  if (request.Template.size() > 0) {
    // The given body is stored as it stands; it must at least be JSON.
    ZEVU_RETURN_IF_ERROR(json::Compact(request.Template));
  }
  // A new name is checked against the queue the template will have after the update: the requested
  // one when given, else the stored one.
  if (request.Name) {
    api::Queue target;
    if (request.Queue) {
      target = *request.Queue;
    } else {
      auto stored = ParseQueue(h->Queue);
      if (stored) target = std::move(*stored);
    }
    ZEVU_ASSIGN_OR_RETURN(auto reserved, ReservedNames(ctx, user.ID, target, id));
    h->Name = UniqueName(*request.Name, reserved);
  }
  if (request.Queue) h->Queue = QueueText(*request.Queue);
  // Null stands for no new body; the answer below then shows the body read at the start.
  const std::string* new_body = request.Template.empty() ? nullptr : &request.Template;
  ZEVU_RETURN_IF_ERROR(writes_.Update(ctx, *h, new_body));
  TemplateDtoRaw out{.CreationDate = h->CreationDate,
                     .Name = h->Name,
                     .Queue = std::nullopt,
                     .Template = new_body ? request.Template : body->Template};
  if (auto q = ParseQueue(h->Queue); q) {
    SetActive(*q, EnabledBrokers(ctx));
    out.Queue = std::move(*q);
  }
  return out;
}

Status Service::DeleteTemplate(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto h, headers_.FindByID(ctx, id));
  if (!h) return Fail(kErrTemplateNotFound);
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  // For anyone but the author only the link goes; header, body and the other users' links stay.
  if (h->AuthorID != user.ID) return links_.DeleteByUserAndHeader(ctx, user.ID, id);
  return writes_.Delete(ctx, id);
}

Result<api::TemplateHeaderDto> Service::ShareTemplate(const Context& ctx, int64_t id,
                                                      const api::ShareWithUsersDto& share) const {
  ZEVU_ASSIGN_OR_RETURN(auto h, headers_.FindByID(ctx, id));
  if (!h) return Fail(kErrTemplateNotFound);
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  if (h->AuthorID != user.ID) return Fail(kErrNotAllowed);
  if (share.userDtos) {
    for (const auto& u : *share.userDtos) {
      // Entries without an id cannot be linked, and the author already has a link from creation.
      if (!u.id || *u.id == h->AuthorID) continue;
      auto exists = links_.Exists(ctx, *u.id, id);
      // Skips users who are linked already, so sharing twice adds no second link. If the lookup
      // itself fails, the save is still tried.
      if (exists && *exists) continue;
      repository::UserTemplateEntity link{.ID = 0, .UserID = *u.id, .HeaderID = id};
      // A failed save is logged and the loop goes on, so the call can succeed although some of the
      // listed users were not linked.
      if (auto st = links_.Save(ctx, link); !st) {
        logger_.Warn("failed to share template", {log::F("userId", *u.id), log::Err(st.error())});
      }
    }
  }
  return api::TemplateHeaderDto{
      .creationDate = h->CreationDate, .id = h->ID, .internal = h->Internal, .isShared = false, .name = h->Name};
}

Result<api::TemplateHeaderDto> Service::CopyTemplate(const Context& ctx, int64_t id, std::string_view template_name,
                                                     std::string_view broker_name, std::string_view queue_name,
                                                     std::string_view broker_type, std::string_view parent) const {
  ZEVU_ASSIGN_OR_RETURN(TemplateDtoRaw source, GetVisibleTemplate(ctx, id));
  // The visible read does not carry the internal flag, so the header is read again to pass that
  // flag on to the copy.
  ZEVU_ASSIGN_OR_RETURN(auto h, headers_.FindByID(ctx, id));
  if (!h) return Fail(kErrTemplateNotFound);
  ZEVU_ASSIGN_OR_RETURN(auto user, users_->GetUser(ctx));
  // The target type is checked (and its skeleton made) before any write;
  // the source's body, when it has one, is carried over unchanged.
  ZEVU_ASSIGN_OR_RETURN(std::string body, DefaultMessageTemplateJSON(*variants_, broker_type));
  // The source's body keeps its own type: a KAFKA template copied to a REDIS queue is stored with
  // "type":"KAFKA". The skeleton made above is used only when the source's body is empty.
  if (!source.Template.empty()) body = source.Template;
  return Create(ctx, user.ID, TargetQueue(broker_name, queue_name, broker_type, parent), template_name, h->Internal,
                std::move(body));
}

// Returns the stored text as it stands, with no check of the caller and no look at the header row;
// an empty body is a success with empty text.
Result<std::string> Service::GetRawTemplateBody(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto body, bodies_.FindByHeaderID(ctx, id));
  if (!body) return Fail(kErrTemplateNotFound);
  return body->Template;
}

}  // namespace zevu::core::templates
