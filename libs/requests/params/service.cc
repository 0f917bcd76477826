#include "libs/requests/params/service.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"
#include "libs/common/jsonpath/jsonpath.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/requests/params/regexp.h"

namespace zevu::params {
namespace {

// The chain of stored requests whose REST values are being resolved.
const ContextKey<std::vector<int64_t>> kRestRequestStack{"rest request stack"};

// A value's description: the members any type reads.
struct Description {
  std::string type, value, format, min, max, pattern;
  std::string from, to;  // the text of a number, or a text; empty when absent
  int64_t length = 0, precision = 0, scale = 0;
  std::vector<std::string> dictionary;
};

// A JSON number (its literal) or a text; null leaves it empty.
Status ReadNumberOrText(json::Reader& r, std::string& out) {
  switch (r.Peek()) {
    case json::Kind::kNumber: return r.ReadNumberText(out);
    case json::Kind::kString: return r.ReadString(out);
    case json::Kind::kNull: (void)r.TryNull(); return {};
    default: r.Mismatch("json.Number"); return {};
  }
}

Result<Description> ReadDescription(std::string_view text) {
  static constexpr std::string_view kKeys[] = {"type", "value", "format",    "length", "min",        "max",
                                               "from", "to",    "precision", "scale",  "dictionary", "pattern"};
  json::Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  Description d;
  ZEVU_RETURN_IF_ERROR(r.ReadObject("paramValueRaw", [&](std::string_view key) -> Status {
    const int i = json::MatchKey(key, kKeys);
    if (i < 0) {
      r.Skip();
      return {};
    }
    json::Reader::FieldScope scope(r, "paramValueRaw", kKeys[i]);
    switch (i) {
      case 0: return r.ReadString(d.type);
      case 1: return r.ReadString(d.value);
      case 2: return r.ReadString(d.format);
      case 3: return r.ReadInt64(d.length);
      case 4: return r.ReadString(d.min);
      case 5: return r.ReadString(d.max);
      case 6: return ReadNumberOrText(r, d.from);
      case 7: return ReadNumberOrText(r, d.to);
      case 8: return r.ReadInt64(d.precision);
      case 9: return r.ReadInt64(d.scale);
      case 10: return json::ReadValue(r, d.dictionary);
      default: return r.ReadString(d.pattern);
    }
  }));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return d;
}

// A REST value's members.
struct RestDescription {
  std::optional<int64_t> request_id;
  std::string json_path;
};

Result<RestDescription> ReadRest(std::string_view text) {
  static constexpr std::string_view kKeys[] = {"collectionId", "jsonPath", "requestId"};
  json::Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  RestDescription d;
  int64_t ignored = 0;
  ZEVU_RETURN_IF_ERROR(r.ReadObject("RestParamValueDto", [&](std::string_view key) -> Status {
    const int i = json::MatchKey(key, kKeys);
    if (i < 0) {
      r.Skip();
      return {};
    }
    json::Reader::FieldScope scope(r, "RestParamValueDto", kKeys[i]);
    if (i == 0) return r.ReadInt64(ignored);
    if (i == 1) return r.ReadString(d.json_path);
    if (r.TryNull()) return {};
    int64_t id = 0;
    ZEVU_RETURN_IF_ERROR(r.ReadInt64(id));
    d.request_id = id;
    return {};
  }));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return d;
}

// Whether the answer says its body is JSON: its Content-Type (the name in
// any case) is application/json, with or without parameters.
bool IsJsonAnswer(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (ToLower(name) != "content-type") continue;
    std::string_view v = value;
    return ToLower(TrimSpace(v.substr(0, v.find(';')))) == "application/json";
  }
  return false;
}

std::string Folded(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

Error Unresolved(const std::string& key, const Error& cause) {
  return Error("parameter " + Quote(key) + ": " + cause.message(), Error(core::params::kErrUnresolvedParameter));
}

}  // namespace

std::vector<UserParam> ToUserParams(const std::vector<api::Param>& params) {
  std::vector<UserParam> out;
  out.reserve(params.size());
  for (const auto& p : params) {
    if (!p.key || !p.value) continue;
    auto text = p.value->MarshalJSON();
    if (!text || text->empty()) continue;
    out.push_back(UserParam{*p.key, std::move(*text)});
  }
  return out;
}

std::vector<UserParam> ToUserParams(const std::optional<std::vector<api::Param>>& params) {
  return params ? ToUserParams(*params) : std::vector<UserParam>{};
}

std::vector<int64_t> RestRequestChain(const Context& ctx) {
  const auto* stack = ctx.Value(kRestRequestStack);
  return stack ? *stack : std::vector<int64_t>{};
}

Service::Service(store::repository::UserParametersRepository repo,
                 std::shared_ptr<const core::params::CurrentUser> users, log::Logger logger)
    : Service(std::move(repo), std::move(users), std::move(logger), Sources{}) {}

Service::Service(store::repository::UserParametersRepository repo,
                 std::shared_ptr<const core::params::CurrentUser> users, log::Logger logger, Sources sources)
    : repo_(std::move(repo)), users_(std::move(users)), logger_(std::move(logger)), sources_(std::move(sources)) {}

void Service::SetRestRunner(const std::shared_ptr<RestParamRunner>& runner) {
  std::lock_guard<std::mutex> lock(mu_);
  rest_ = runner;
}

// ---- globals ----

Result<std::vector<UserParam>> Service::GetUserParameters(const Context& ctx) const {
  if (!users_) return std::vector<UserParam>{};
  ZEVU_ASSIGN_OR_RETURN(int64_t user_id, users_->CurrentUserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, user_id));
  if (!row || row->Parameters.empty() || row->Parameters == "[]") return std::vector<UserParam>{};
  auto list = core::params::DecodeUserParams(row->Parameters);
  if (!list) {
    // The stored text holds the values: only the reason is logged.
    logger_.Error("failed to parse user parameters JSON",
                  {log::Err(list.error()), log::F("parameters_bytes", static_cast<int64_t>(row->Parameters.size()))});
    return Fail(Wrap("failed to parse params", list.error()));
  }
  return list;
}

Result<std::vector<UserParam>> Service::SetUserParameters(const Context& ctx, std::vector<UserParam> params) const {
  std::set<std::string> seen;
  for (const auto& p : params) {
    if (!seen.insert(Folded(p.Key)).second) {
      return Fail(Error("duplicate parameter key: " + p.Key, Error(core::params::kErrDuplicateParameterKey)));
    }
  }
  if (!users_) return Fail(Error("no user service for the global parameters"));
  ZEVU_ASSIGN_OR_RETURN(int64_t user_id, users_->CurrentUserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, user_id));
  auto text = core::params::EncodeUserParams(params);
  if (!text) return Fail(Wrap("failed to marshal params", text.error()));
  store::repository::UserParametersEntity entity{.ID = row ? row->ID : 0, .UserID = user_id, .Parameters = *text};
  ZEVU_RETURN_IF_ERROR(repo_.Save(ctx, entity));
  return params;
}

// ---- resolving ----

Result<Values> Service::HandleParams(const Context& ctx, const std::vector<UserParam>& params) const {
  if (params.empty()) return Values{};
  auto globals = GetUserParameters(ctx);
  if (!globals) return Fail(Wrap("failed to get global params", globals.error()));
  std::unordered_map<std::string, const std::string*> by_name;
  for (const auto& g : *globals) by_name[g.Key] = &g.Value;
  std::vector<UserParam> merged = params;
  for (auto& p : merged) {
    if (auto it = by_name.find(p.Key); it != by_name.end() && !it->second->empty()) p.Value = *it->second;
  }
  return ProcessParams(ctx, merged);
}

Result<Values> Service::HandleParamsWithGlobals(const Context& ctx, const std::vector<UserParam>& params) const {
  auto globals = GetUserParameters(ctx);
  if (!globals) return Fail(Wrap("failed to get global params", globals.error()));
  std::unordered_map<std::string, const std::string*> by_name;
  std::vector<std::string> order;
  for (const auto& g : *globals) {
    if (by_name.emplace(g.Key, &g.Value).second) order.push_back(g.Key);
    by_name[g.Key] = &g.Value;
  }
  std::vector<UserParam> merged = params;
  std::set<std::string> given;
  for (auto& p : merged) {
    given.insert(p.Key);
    if (auto it = by_name.find(p.Key); it != by_name.end() && !it->second->empty()) p.Value = *it->second;
  }
  for (const auto& name : order) {
    const std::string& value = *by_name[name];
    if (!given.contains(name) && !value.empty()) merged.push_back(UserParam{name, value});
  }
  return ProcessParams(ctx, merged);
}

Result<Values> Service::ProcessParams(const Context& ctx, const std::vector<UserParam>& params) const {
  Values out;
  for (const auto& p : params) {
    if (p.Value.empty()) {
      out[p.Key] = "";
      continue;
    }
    auto text = ResolveValue(ctx, p.Value);
    if (!text) {
      if (auto ended = ctx.Err()) return Fail(Wrap("parameter " + Quote(p.Key), *ended));
      return Fail(Unresolved(p.Key, text.error()));
    }
    out[p.Key] = std::move(*text);
  }
  return out;
}

std::string Service::ReplaceInContent(std::string_view text, const Values& values) {
  return core::params::ReplacePlaceholders(text, values);
}

Result<Values> Service::Resolve(const Context& ctx, const std::vector<api::Param>& params) const {
  return HandleParams(ctx, ToUserParams(params));
}

Result<std::string> Service::ResolveValue(const Context& ctx, const std::string& value) const {
  auto parsed = ReadDescription(value);
  if (!parsed) return Fail(Wrap("failed to parse param value", parsed.error()));
  const Description& d = *parsed;
  Random& random = *sources_.random;
  const Zone& zone = *sources_.zone;
  auto with_type = [&d](Result<std::string> r) -> Result<std::string> {
    if (!r) return Fail(Error(d.type + ": " + r.error().message()));
    return r;
  };
  auto now = [this, &zone] {
    auto t = sources_.now();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    int64_t secs = ns / 1000000000 - (ns % 1000000000 < 0);
    return InZone(secs, static_cast<int32_t>(ns - secs * 1000000000), zone);
  };
  const std::string_view type = d.type;
  if (type == "STRING" || type == "DEFAULT" || type == "EXCEL") return d.value;
  if (type == "REST") return ResolveRest(ctx, value);
  if (type == "RANDOM_STRING") return with_type(RandomString(random, d.length));
  if (type == "RANDOM_LONG") {
    auto range = ResolveRange(d.from, d.to, d.min, d.max);
    if (!range) return with_type(Fail(range.error()));
    return RandomLong(random, range->lower, range->upper);
  }
  if (type == "RANDOM_NUMERIC") return with_type(RandomNumeric(random, d.precision, d.scale));
  if (type == "RANDOM_BOOLEAN") return std::string(random.Below(2) == 0 ? "false" : "true");
  if (type == "RANDOM_UUID") return with_type(RandomUuid(random));
  if (type == "RANDOM_DICTIONARY") {
    if (d.dictionary.empty()) return std::string();
    return d.dictionary[random.Below(d.dictionary.size())];
  }
  if (type == "RANDOM_REGEXP") return with_type(RandomRegexp(random, d.value.empty() ? d.pattern : d.value));
  // The interface keeps the pattern of the current date and time in
  // "value"; "format" wins where both are set.
  if (type == "CURRENT_DATE") return FormatDate(now(), d.format.empty() ? d.value : d.format);
  if (type == "CURRENT_DATE_TIME") return FormatDateTime(now(), d.format.empty() ? d.value : d.format);
  // The bounds the interface sets are "from" and "to"; "min" and "max"
  // are the older form.
  const std::string_view from = d.from.empty() ? std::string_view(d.min) : d.from;
  const std::string_view to = d.to.empty() ? std::string_view(d.max) : d.to;
  if (type == "RANDOM_DATE") return with_type(RandomDate(random, zone, now().seconds, from, to, d.format));
  if (type == "RANDOM_DATE_TIME") return with_type(RandomDateTime(random, zone, now().seconds, from, to, d.format));
  if (type == "RANDOM_TIME") return with_type(RandomTime(random, zone, from, to, d.format));
  return d.value;
}

Result<std::string> Service::ResolveRest(const Context& ctx, const std::string& value) const {
  std::shared_ptr<RestParamRunner> runner;
  {
    std::lock_guard<std::mutex> lock(mu_);
    runner = rest_.lock();
  }
  if (!runner) return Fail(Error("REST: no request runner is set"));
  auto d = ReadRest(value);
  if (!d) return Fail(Wrap("rest param value", d.error()));
  if (!d->request_id) return Fail(Error("REST: no \"requestId\" is set"));
  const int64_t id = *d->request_id;
  const std::string path_text = TrimSpace(d->json_path);
  if (path_text.empty()) return Fail(Error("REST: no \"jsonPath\" is set"));
  auto path = jsonpath::Path::Compile(path_text);
  if (!path) return Fail(Wrap("REST", path.error()));

  std::vector<int64_t> chain = RestRequestChain(ctx);
  if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
    // The request is being resolved further up: its own value here is
    // empty, and the outer one takes its value from the answer.
    logger_.Debug("recursive REST param reference detected", {log::F("requestId", id)});
    return std::string();
  }
  chain.push_back(id);
  const Context inner = ctx.WithValue(kRestRequestStack, std::move(chain));
  const std::string req = "request " + std::to_string(id);

  auto request = runner->GetRequestDTO(inner, id);
  if (!request) return Fail(Wrap("REST: load " + req, request.error()));
  auto answer = runner->SendRequest(inner, *request);
  if (!answer) return Fail(Wrap("REST: send " + req, answer.error()));
  if (!answer->headers || !IsJsonAnswer(*answer->headers)) {
    return Fail(Error("REST: the answer of " + req + " is not JSON (no application/json Content-Type)"));
  }
  if (!answer->body || answer->body->data.empty()) return Fail(Error("REST: the answer of " + req + " has no body"));
  auto doc = jsonpath::Document::Parse(answer->body->data);
  if (!doc) return Fail(Wrap("REST: the answer of " + req + " is not JSON", doc.error()));
  auto sel = path->Evaluate(*doc);
  if (!sel) return Fail(Wrap("REST: " + req, sel.error()));
  if (!sel->definite) {
    if (sel->nodes.empty()) return Fail(Error("REST: the JSON path selects nothing in the answer of " + req));
    return sel->Json();
  }
  const jsonpath::Node& n = *sel->nodes[0];
  if (n.is_null()) return std::string();
  if (n.kind() == jsonpath::Node::Kind::kString) return n.text();
  return n.Json();
}

}  // namespace zevu::params
