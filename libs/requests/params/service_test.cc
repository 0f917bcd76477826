#include "libs/requests/params/service.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/core/params/parameters.h"
#include "libs/requests/params/testing/scripted_random.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"

namespace zevu::params::service_test {
namespace {

using testing::kTop;
using testing::ScriptedRandom;

constexpr int64_t kUserID = 7;

struct Capture : log::Sink {
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::string line = std::string(log::LevelName(level)) + " " + std::string(msg);
    for (const auto& f : fields) line += " " + f.key + "=" + f.json;
    lines.push_back(line);
  }
  void Flush() override {}
  size_t Count(std::string_view msg) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(msg) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

struct Caller : core::params::CurrentUser {
  Result<int64_t> CurrentUserID(const Context&) const override {
    if (fail) return Fail(Error("user not found"));
    return kUserID;
  }
  bool fail = false;
};

// The request service as the REST values see it: stored requests by id,
// and a send whose answer the test decides.
class FakeRunner : public RestParamRunner {
 public:
  Result<api::HttpRequestDto> GetRequestDTO(const Context&, int64_t id) override {
    ++loads;
    auto it = requests.find(id);
    if (it == requests.end()) return Fail(Error("request not found"));
    return it->second;
  }
  Result<api::HttpResponseDto> SendRequest(const Context& ctx, const api::HttpRequestDto& request) override {
    ++sends;
    chains.push_back(RestRequestChain(ctx));
    return send(ctx, request);
  }

  std::map<int64_t, api::HttpRequestDto> requests;
  std::function<Result<api::HttpResponseDto>(const Context&, const api::HttpRequestDto&)> send;
  int loads = 0, sends = 0;
  std::vector<std::vector<int64_t>> chains;
};

using Headers = std::map<std::string, std::string>;

api::HttpResponseDto Answer(Headers headers, std::string body) {
  api::HttpResponseDto a;
  a.headers = std::move(headers);
  a.body = json::Bytes(std::move(body));
  a.status = 200;
  return a;
}

class ParamsTest : public ::testing::Test {
 protected:
  ParamsTest()
      : db_(*store::DB::Open("sqlite", ":memory:")),
        sink_(std::make_shared<Capture>()),
        caller_(std::make_shared<Caller>()) {
    if (auto st = store::migrate::Run(&db_, log::Logger(sink_)); !st) throw std::runtime_error(st.error().message());
    sink_->lines.clear();
    svc_ = std::make_unique<Service>(store::repository::UserParametersRepository(db_), caller_, log::Logger(sink_),
                                     Service::Sources{.random = &random_,
                                                      .zone = &zone_,
                                                      .now = [] {
                                                        return std::chrono::system_clock::time_point(
                                                            std::chrono::milliseconds(1714557845250));
                                                      }});
  }
  ~ParamsTest() override { (void)db_.Close(); }

  Result<std::string> One(std::string_view value, std::deque<uint64_t> draws = std::deque<uint64_t>(64, kTop)) {
    random_ = ScriptedRandom(std::move(draws));
    auto v = svc_->ProcessParams(ctx_, {{"p", std::string(value)}});
    if (!v) return Fail(v.error());
    return v->at("p");
  }

  void StoreGlobals(std::string_view text) {
    store::repository::UserParametersEntity e{.UserID = kUserID, .Parameters = std::string(text)};
    auto row = store::repository::UserParametersRepository(db_).FindByUserID(ctx_, kUserID);
    ASSERT_TRUE(row);
    if (*row) e.ID = (*row)->ID;
    ASSERT_TRUE(store::repository::UserParametersRepository(db_).Save(ctx_, e));
  }

  void ExpectLogFree(std::string_view secret) {
    for (const auto& l : sink_->lines) EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }

  store::DB db_;
  std::shared_ptr<Capture> sink_;
  std::shared_ptr<Caller> caller_;
  ScriptedRandom random_;
  FixedZone zone_{3 * 3600};  // now: 2024-05-01T10:04:05.25Z, 13:04:05.25 there
  std::unique_ptr<Service> svc_;
  Context ctx_ = Context::Background();
};

TEST_F(ParamsTest, EveryValueKind) {
  struct Case {
    std::string_view value, want;
    std::deque<uint64_t> draws = std::deque<uint64_t>(64, kTop);
  } cases[] = {
      {R"({"type":"STRING","value":"x"})", "x"},
      {R"({"type":"DEFAULT","value":"d"})", "d"},
      {R"({"type":"EXCEL","value":"e","path":"f.xlsx"})", "e"},
      {R"({"type":"EXCEL","path":"f.xlsx"})", ""},
      {R"({"type":"string","value":"lower case is no type"})", "lower case is no type"},
      {R"({"value":"no type"})", "no type"},
      {R"({"TYPE":"STRING","Value":"keys in any case"})", "keys in any case"},
      {R"({"type":"RANDOM_STRING","length":3})", "999"},
      {R"({"type":"RANDOM_STRING"})", "9999999999"},
      {R"({"type":"RANDOM_LONG","from":-5,"to":5})", "4"},
      {R"({"type":"RANDOM_LONG","from":"-5","to":"5"})", "4"},
      {R"({"type":"RANDOM_LONG","to":100})", "99"},
      {R"({"type":"RANDOM_LONG","from":7,"to":7})", "7"},
      {R"({"type":"RANDOM_LONG","from":10,"to":3})", "109"},
      {R"({"type":"RANDOM_LONG"})", "0"},
      {R"({"type":"RANDOM_LONG","from":-9223372036854775808,"to":9223372036854775807})", "9223372036854775806"},
      {R"({"type":"RANDOM_LONG","from":-9223372036854775808,"to":9223372036854775807})", "-9223372036854775808",
       {0}},
      {R"({"type":"RANDOM_LONG","min":"3","max":"6"})", "5"},
      {R"({"type":"RANDOM_NUMERIC","precision":5,"scale":2})", "999.99"},
      {R"({"type":"RANDOM_BOOLEAN"})", "true"},
      {R"({"type":"RANDOM_BOOLEAN"})", "false", {0}},
      {R"({"type":"RANDOM_DICTIONARY","dictionary":["x","y","z"]})", "z"},
      {R"({"type":"RANDOM_DICTIONARY","dictionary":["x","y","z"]})", "x", {0}},
      {R"({"type":"RANDOM_DICTIONARY","dictionary":[]})", ""},
      {R"({"type":"RANDOM_DICTIONARY"})", ""},
      {R"({"type":"RANDOM_REGEXP","value":"ab{2}c"})", "abbc"},
      {R"({"type":"RANDOM_REGEXP","pattern":"[0-1]{3}"})", "111"},
      {R"({"type":"CURRENT_DATE","value":"dd.MM.yyyy"})", "01.05.2024"},
      {R"({"type":"CURRENT_DATE"})", "2024-05-01"},
      {R"({"type":"CURRENT_DATE_TIME"})", "2024-05-01T13:04:05+03:00"},
      {R"({"type":"CURRENT_DATE_TIME","format":"HH:mm:ss.SSS","value":"yyyy"})", "13:04:05.250"},
      {R"({"type":"RANDOM_DATE","from":"2024-03-01T00:00:00","to":"2024-03-10T00:00:00","format":"dd.MM.yyyy"})",
       "10.03.2024"},
      {R"({"type":"RANDOM_DATE","min":"2024-03-01","max":"2024-03-02"})", "2024-03-02"},
      {R"({"type":"RANDOM_DATE"})", "2025-05-01"},
      {R"({"type":"RANDOM_DATE_TIME","from":"2024-03-01T10:00:00Z","to":"2024-03-01T10:00:10Z"})",
       "2024-03-01T13:00:09+03:00"},
      {R"({"type":"RANDOM_DATE_TIME","min":"2024-03-01T10:00:00Z","max":"2024-03-01T10:00:10Z"})",
       "2024-03-01T13:00:00+03:00", {0}},
      {R"({"type":"RANDOM_TIME","from":"2024-05-01T09:00:00","to":"2024-05-01T17:00:00"})", "16:59:59"},
      {R"({"type":"RANDOM_TIME","format":"HH:mm"})", "00:00", {0}},
  };
  for (const auto& c : cases) {
    auto v = One(c.value, c.draws);
    ASSERT_TRUE(v) << c.value << ": " << v.error().message();
    EXPECT_EQ(*v, c.want) << c.value;
  }
  auto uuid = One(R"({"type":"RANDOM_UUID"})");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->size(), 36u);
  EXPECT_EQ((*uuid)[14], '4');
}

TEST_F(ParamsTest, ValuesThatCannotBeMadeAreErrors) {
  struct Case {
    std::string_view value, error;  // the error after `parameter "p": `, or its start when it ends in "…"
  } cases[] = {
      {R"({"type":"RANDOM_LONG","from":"s3cr3t"})",
       R"(RANDOM_LONG: "from" is not a whole number in the signed 64-bit range)"},
      {R"({"type":"RANDOM_LONG","from":1.5})", R"(RANDOM_LONG: "from" is not a whole number in the signed 64-bit range)"},
      {R"({"type":"RANDOM_LONG","to":9223372036854775808})",
       R"(RANDOM_LONG: "to" is not a whole number in the signed 64-bit range)"},
      {R"({"type":"RANDOM_LONG","min":"s3cr3t"})", R"(RANDOM_LONG: "min" does not start with a number)"},
      {R"({"type":"RANDOM_LONG","from":true})", "failed to parse param value: …"},
      {R"({"type":"RANDOM_STRING","length":"5"})", "failed to parse param value: …"},
      {R"({"type":"RANDOM_STRING","length":16777217})", "RANDOM_STRING: length 16777217 is above the limit of 16777216"},
      {R"({"type":"RANDOM_NUMERIC","precision":99999999999})", "RANDOM_NUMERIC: precision 99999999999 and scale …"},
      {R"({"type":"RANDOM_DICTIONARY","dictionary":"s3cr3t"})", "failed to parse param value: …"},
      {R"({"type":"RANDOM_REGEXP","value":"(s3cr3t"})",
       "RANDOM_REGEXP: invalid regular expression: missing closing ) at byte 0"},
      {R"({"type":"RANDOM_REGEXP"})", "RANDOM_REGEXP: no regular expression is set"},
      {R"({"type":"RANDOM_DATE","from":"s3cr3t"})",
       R"(RANDOM_DATE: "from" is not a date, a date and time or an RFC 3339 time)"},
      {R"({"type":"RANDOM_DATE_TIME","max":"s3cr3t"})",
       R"(RANDOM_DATE_TIME: "to" is not a date, a date and time or an RFC 3339 time)"},
      {R"({"type":"RANDOM_TIME","to":"25:61"})",
       R"(RANDOM_TIME: "to" is not a time, a date and time or an RFC 3339 time)"},
      {R"(["s3cr3t"])", "failed to parse param value: …"},
      {R"({"type":"REST","requestId":5,"jsonPath":"$.id"})", "REST: no request runner is set"},
  };
  for (const auto& c : cases) {
    auto v = One(c.value);
    ASSERT_FALSE(v) << c.value;
    EXPECT_TRUE(v.error().Is(core::params::kErrUnresolvedParameter)) << c.value;
    std::string want = "parameter \"p\": " + std::string(c.error);
    if (want.ends_with("…")) {
      want.resize(want.size() - std::string_view("…").size());
      EXPECT_TRUE(v.error().message().starts_with(want)) << v.error().message();
    } else {
      EXPECT_EQ(v.error().message(), want);
    }
    EXPECT_EQ(v.error().message().find("s3cr3t"), std::string::npos) << v.error().message();
  }
  ExpectLogFree("s3cr3t");
}

TEST_F(ParamsTest, FirstFailureEndsTheListAndAnEmptyValueIsNoFailure) {
  auto v = svc_->ProcessParams(ctx_, {{"a", R"({"type":"STRING","value":"1"})"},
                                      {"none", ""},
                                      {"bad", R"({"type":"RANDOM_REGEXP"})"},
                                      {"c", R"({"type":"STRING","value":"3"})"}});
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().message().starts_with("parameter \"bad\": ")) << v.error().message();

  auto ok = svc_->ProcessParams(ctx_, {{"a", R"({"type":"STRING","value":"1"})"},
                                       {"none", ""},
                                       {"a", R"({"type":"STRING","value":"2"})"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (Values{{"a", "2"}, {"none", ""}}));
  EXPECT_TRUE(sink_->lines.empty());
}

TEST_F(ParamsTest, GlobalsTakeOverGivenNames) {
  // Written straight to the store: a repeated name (the later one counts)
  // and globals without a value.
  StoreGlobals(R"([{"key":"host","value":{"type":"STRING","value":"global-host"}},
                   {"key":"port"},
                   {"key":"extra","value":{"type":"STRING","value":"e"}},
                   {"key":"dup","value":{"type":"STRING","value":"d1"}},
                   {"key":"dup","value":{"type":"STRING","value":"d2"}},
                   {"key":"Host","value":{"type":"STRING","value":"other case"}},
                   {"key":"blank"}])");
  const std::vector<UserParam> given = {{"host", R"({"type":"DEFAULT"})"},
                                        {"port", R"({"type":"STRING","value":"1"})"},
                                        {"solo", R"({"type":"STRING","value":"s"})"},
                                        {"empty", ""},
                                        {"dup", R"({"type":"STRING","value":"given"})"}};
  auto only = svc_->HandleParams(ctx_, given);
  ASSERT_TRUE(only) << only.error().message();
  EXPECT_EQ(*only, (Values{{"host", "global-host"}, {"port", "1"}, {"solo", "s"}, {"empty", ""}, {"dup", "d2"}}));

  auto all = svc_->HandleParamsWithGlobals(ctx_, given);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, (Values{{"host", "global-host"},
                          {"port", "1"},
                          {"solo", "s"},
                          {"empty", ""},
                          {"dup", "d2"},
                          {"extra", "e"},
                          {"Host", "other case"}}));
  auto globals_only = svc_->HandleParamsWithGlobals(ctx_, {});
  ASSERT_TRUE(globals_only);
  EXPECT_EQ(globals_only->size(), 4u);  // host, extra, dup, Host
}

TEST_F(ParamsTest, GlobalsThatCannotBeReadFailTheSend) {
  const std::vector<UserParam> given = {{"token", R"({"type":"DEFAULT"})"}};
  // Nothing given: nothing is read, not even the user.
  caller_->fail = true;
  EXPECT_EQ(*svc_->HandleParams(ctx_, {}), Values{});
  auto no_user = svc_->HandleParams(ctx_, given);
  ASSERT_FALSE(no_user);
  EXPECT_EQ(no_user.error().message(), "failed to get global params: user not found");
  caller_->fail = false;

  StoreGlobals(R"([{"key":"token","value":"s3cr3t-value"})");
  auto broken = svc_->HandleParams(ctx_, given);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("failed to get global params: failed to parse params: "))
      << broken.error().message();
  EXPECT_FALSE(broken.error().Is(core::params::kErrUnresolvedParameter));
  EXPECT_EQ(sink_->Count("failed to parse user parameters JSON"), 1u);
  ExpectLogFree("s3cr3t");
}

TEST_F(ParamsTest, StoredGlobalsAreReplacedWhole) {
  for (std::string_view none : {"", "[]"}) {
    StoreGlobals(none);
    auto list = svc_->GetUserParameters(ctx_);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty()) << none;
  }
  std::vector<UserParam> first = {{"b", R"({"type":"STRING","value":"2"})"}, {"a", ""}};
  auto saved = svc_->SetUserParameters(ctx_, first);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 2u);
  auto row = store::repository::UserParametersRepository(db_).FindByUserID(ctx_, kUserID);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->Parameters, R"([{"key":"b","value":{"type":"STRING","value":"2"}},{"key":"a"}])");

  auto dup = svc_->SetUserParameters(ctx_, {{"Host", ""}, {"x", ""}, {"host", ""}});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "duplicate parameter key: host");
  EXPECT_TRUE(dup.error().Is(core::params::kErrDuplicateParameterKey));
  EXPECT_FALSE(svc_->SetUserParameters(ctx_, {{"Straße", ""}, {"STRASSE", ""}}));  // one key, folded

  auto second = svc_->SetUserParameters(ctx_, {{"c", R"({"type":"STRING","value":"3"})"}});
  ASSERT_TRUE(second);
  auto list = svc_->GetGlobals(ctx_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Key, "c");
}

TEST_F(ParamsTest, InterfaceListsAreConvertedAndResolved) {
  std::vector<api::Param> list;
  ASSERT_TRUE(json::Decode(R"([{"key":"a","value":{"value":"x","type":"STRING"}},
                               {"key":"no value"},
                               {"value":{"type":"STRING","value":"no key"}},
                               {"key":"","value":{"type":"STRING","value":"z"}},
                               {"key":"n","value":{"type":"RANDOM_LONG","to":5,"from":1}}])",
                           list));
  auto users = ToUserParams(list);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].Key, "a");
  EXPECT_EQ(users[0].Value, R"({"type":"STRING","value":"x"})");
  EXPECT_EQ(users[1].Key, "");
  EXPECT_EQ(users[2].Value, R"({"from":1,"to":5,"type":"RANDOM_LONG"})");
  EXPECT_TRUE(ToUserParams(std::optional<std::vector<api::Param>>()).empty());

  random_ = ScriptedRandom({kTop});
  const core::params::MessageParameters& senders = *svc_;
  auto values = senders.Resolve(ctx_, list);
  ASSERT_TRUE(values) << values.error().message();
  EXPECT_EQ(*values, (Values{{"a", "x"}, {"", "z"}, {"n", "4"}}));
}

TEST_F(ParamsTest, PlaceholdersInOnePass) {
  struct Case {
    std::string_view text;
    Values values;
    std::string_view want;
  } cases[] = {
      {"{{a}}-${a}-{{b}}", {{"a", "1"}}, "1-1-{{b}}"},
      {"a{{x}}b${y}c", {{"x", "1"}, {"y", "2"}}, "a1b2c"},
      {"x", {}, "x"},
      {"{{a}}", {}, "{{a}}"},
      {"{{ a }} ${ a}", {{"a", "1"}}, "{{ a }} ${ a}"},
      {"{{a}}{{a}}${b}", {{"a", "{{a}}"}, {"b", ""}}, "{{a}}{{a}}"},
      // A value is never looked at again, whichever name comes first.
      {"${a}${b}", {{"a", "${b}"}, {"b", "B"}}, "${b}B"},
      {"{{b}}{{a}}", {{"a", "x"}, {"b", "{{a}}"}}, "{{a}}x"},
      {"{{{a}}}", {{"a", "v"}}, "{v}"},
      {"${{a}}", {{"a", "v"}}, "$v"},
      {"{{a}", {{"a", "v"}}, "{{a}"},
      {"${a", {{"a", "v"}}, "${a"},
      {"{{}}", {{"", "E"}}, "E"},
      {"{{имя}}", {{"имя", "v"}}, "v"},
      {"{{A}}", {{"a", "v"}}, "{{A}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Service::ReplaceInContent(c.text, c.values), c.want) << c.text;
  // Many openings without a closing: one pass still.
  const std::string braces(1 << 20, '{');
  EXPECT_EQ(core::params::ReplacePlaceholders(braces, {{"a", "b"}}), braces);
  const std::string dollars = std::string(1 << 19, '$') + std::string(1 << 19, '{');
  EXPECT_EQ(core::params::ReplacePlaceholders(dollars, {{"a", "b"}}), dollars);
}

// ---- values taken from a stored request ----

class RestTest : public ParamsTest {
 protected:
  RestTest() : runner_(std::make_shared<FakeRunner>()) {
    runner_->requests[5] = api::HttpRequestDto{};
    svc_->SetRestRunner(runner_);
  }
  std::shared_ptr<FakeRunner> runner_;
};

constexpr std::string_view kJson = "application/json; charset=utf-8";

TEST_F(RestTest, ValueAtThePath) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::string body, path, want;
  } cases[] = {
      {{{"Content-Type", std::string(kJson)}}, R"({"id":42})", "$.id", "42"},
      {{{"content-TYPE", "APPLICATION/JSON"}}, R"({"name":"Ann"})", " $.name ", "Ann"},
      {{{"Content-Type", "application/json"}}, R"({"data":{"a":1,"b":[true,null]}})", "$.data",
       R"({"a":1,"b":[true,null]})"},
      {{{"Content-Type", "application/json"}}, R"({"items":[{"id":1},{"id":"2"}]})", "$.items[*].id", R"([1,"2"])"},
      {{{"Content-Type", "application/json"}}, R"({"v":null})", "$.v", ""},
      {{{"Content-Type", "application/json"}}, R"({"id":9007199254740993})", "$.id", "9007199254740993"},
      {{{"Content-Type", "application/json"}}, R"({"m":1000000,"e":1e-05})", "$.m", "1000000"},
      {{{"Content-Type", "application/json"}}, R"({"m":1000000,"e":1e-05})", "$.e", "1e-05"},
      {{{"Content-Type", "application/json"}}, R"({"t":"a<b \"q\""})", "$.t", R"(a<b "q")"},
      {{{"Content-Type", "application/json"}}, R"([{"ok":true}])", "$[0].ok", "true"},
      {{{"Content-Type", "application/json"}}, R"({"data":{"id":3}})", "data.id", "3"},
  };
  for (const auto& c : cases) {
    runner_->send = [&](const Context&, const api::HttpRequestDto&) -> Result<api::HttpResponseDto> {
      return Answer(c.headers, c.body);
    };
    auto v = One(R"({"type":"REST","requestId":5,"collectionId":1,"jsonPath":")" + c.path + R"("})");
    ASSERT_TRUE(v) << c.body << " " << c.path << ": " << v.error().message();
    EXPECT_EQ(*v, c.want) << c.body << " " << c.path;
  }
}

TEST_F(RestTest, AnswersWithoutTheValueAreErrors) {
  struct Case {
    std::optional<Headers> headers;
    std::string body, path;
    std::string_view error;  // after `parameter "p": REST`
  } cases[] = {
      {Headers{{"Content-Type", "application/problem+json"}}, "{}", "$.id",
       ": the answer of request 5 is not JSON (no application/json Content-Type)"},
      {Headers{{"Content-Type", "text/json"}}, "{}", "$.id",
       ": the answer of request 5 is not JSON (no application/json Content-Type)"},
      {Headers{{"X-Other", "application/json"}}, "{}", "$.id",
       ": the answer of request 5 is not JSON (no application/json Content-Type)"},
      {std::nullopt, "{}", "$.id", ": the answer of request 5 is not JSON (no application/json Content-Type)"},
      {Headers{{"Content-Type", "application/json"}}, "", "$.id", ": the answer of request 5 has no body"},
      {Headers{{"Content-Type", "application/json"}}, "s3cr3t", "$.id",
       ": the answer of request 5 is not JSON: invalid character 's' looking for beginning of value"},
      {Headers{{"Content-Type", "application/json"}}, R"({"s3cr3t":1})", "$.missing",
       R"(: request 5: jsonpath: key "missing" not found at $)"},
      {Headers{{"Content-Type", "application/json"}}, R"({"items":[{"id":1}]})", "$.items[?(@.id > 5)]",
       ": the JSON path selects nothing in the answer of request 5"},
  };
  for (const auto& c : cases) {
    runner_->send = [&](const Context&, const api::HttpRequestDto&) -> Result<api::HttpResponseDto> {
      api::HttpResponseDto a = Answer({}, c.body);
      a.headers = c.headers;
      return a;
    };
    auto v = One(R"({"type":"REST","requestId":5,"jsonPath":")" + c.path + R"("})");
    ASSERT_FALSE(v) << c.body << " " << c.path;
    EXPECT_EQ(v.error().message(), "parameter \"p\": REST" + std::string(c.error));
    EXPECT_TRUE(v.error().Is(core::params::kErrUnresolvedParameter));
  }
  ExpectLogFree("s3cr3t");
}

TEST_F(RestTest, FaultsBeforeOrInTheSend) {
  runner_->send = [](const Context&, const api::HttpRequestDto&) -> Result<api::HttpResponseDto> {
    return Fail(Error("connection refused"));
  };
  struct Case {
    std::string value;
    std::string_view error;  // after `parameter "p": `
    int sends;
  } cases[] = {
      {R"({"type":"REST","requestId":5,"jsonPath":"$.id"})", "REST: send request 5: connection refused", 1},
      {R"({"type":"REST","requestId":6,"jsonPath":"$.id"})", "REST: load request 6: request not found", 0},
      {R"({"type":"REST","requestId":5,"jsonPath":"  "})", R"(REST: no "jsonPath" is set)", 0},
      {R"({"type":"REST","requestId":5})", R"(REST: no "jsonPath" is set)", 0},
      {R"({"type":"REST","requestId":5,"jsonPath":"$["})", "REST: jsonpath: expected ']' at offset 2", 0},
      {R"({"type":"REST","jsonPath":"$.id"})", R"(REST: no "requestId" is set)", 0},
      {R"({"type":"REST","requestId":null,"jsonPath":"$.id"})", R"(REST: no "requestId" is set)", 0},
  };
  for (const auto& c : cases) {
    runner_->sends = 0;
    auto v = One(c.value);
    ASSERT_FALSE(v) << c.value;
    EXPECT_EQ(v.error().message(), "parameter \"p\": " + std::string(c.error));
    EXPECT_EQ(runner_->sends, c.sends) << c.value;
  }
  auto text_id = One(R"({"type":"REST","requestId":"5","jsonPath":"$.id"})");
  ASSERT_FALSE(text_id);
  EXPECT_TRUE(text_id.error().message().starts_with("parameter \"p\": rest param value: json: cannot unmarshal"))
      << text_id.error().message();

  // The service holds the runner weakly: once it is gone, REST values fail.
  runner_.reset();
  auto gone = One(R"({"type":"REST","requestId":5,"jsonPath":"$.id"})");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "parameter \"p\": REST: no request runner is set");
}

TEST_F(RestTest, ARequestThatNamesItselfIsCutOnce) {
  // Request 5 carries a REST parameter over its own answer, which the send
  // resolves the way the pipeline does.
  ASSERT_TRUE(json::Decode(R"({"params":[{"key":"token","value":{"type":"REST","requestId":5,"jsonPath":"$.token"}}]})",
                           runner_->requests[5]));
  const ContextKey<std::string> caller_key{"caller"};
  std::vector<std::string> callers;
  runner_->send = [&](const Context& ctx, const api::HttpRequestDto& req) -> Result<api::HttpResponseDto> {
    if (const std::string* who = ctx.Value(caller_key)) callers.push_back(*who);
    auto values = svc_->HandleParams(ctx, ToUserParams(req.params));
    if (!values) return Fail(values.error());
    return Answer({{"Content-Type", "application/json"}},
                  R"({"token":")" + Service::ReplaceInContent("{{token}}-x", *values) + R"("})");
  };
  const Context call = ctx_.WithValue(caller_key, std::string("ann"));
  auto v = svc_->ProcessParams(call, {{"token", R"({"type":"REST","requestId":5,"jsonPath":"$.token"})"}});
  ASSERT_TRUE(v) << v.error().message();
  // The inner occurrence is empty, so the one send answers "-x".
  EXPECT_EQ(v->at("token"), "-x");
  EXPECT_EQ(runner_->sends, 1);
  EXPECT_EQ(runner_->chains, (std::vector<std::vector<int64_t>>{{5}}));
  EXPECT_EQ(callers, (std::vector<std::string>{"ann"}));
  EXPECT_EQ(sink_->Count("recursive REST param reference detected"), 1u);
  EXPECT_TRUE(RestRequestChain(call).empty());  // the caller's context is unchanged
}

TEST_F(RestTest, AChainOfRequestsIsFollowed) {
  // 5 takes its value from 6's answer, 6 from 7's.
  for (auto [id, next] : {std::pair{5, 6}, std::pair{6, 7}}) {
    ASSERT_TRUE(json::Decode(R"({"params":[{"key":"v","value":{"type":"REST","requestId":)" + std::to_string(next) +
                                 R"(,"jsonPath":"$.v"}}]})",
                             runner_->requests[id]));
  }
  runner_->requests[7] = api::HttpRequestDto{};
  int depth = 0;
  runner_->send = [&](const Context& ctx, const api::HttpRequestDto& req) -> Result<api::HttpResponseDto> {
    ++depth;
    auto values = svc_->HandleParams(ctx, ToUserParams(req.params));
    if (!values) return Fail(values.error());
    std::string v = values->contains("v") ? values->at("v") + "<" : "seven";
    return Answer({{"Content-Type", "application/json"}}, R"({"v":")" + v + R"("})");
  };
  auto v = svc_->ProcessParams(ctx_, {{"v", R"({"type":"REST","requestId":5,"jsonPath":"$.v"})"}});
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->at("v"), "seven<<");
  EXPECT_EQ(runner_->chains, (std::vector<std::vector<int64_t>>{{5}, {5, 6}, {5, 6, 7}}));
}

TEST_F(RestTest, AnEndedContextIsItsOwnError) {
  Context ended = ctx_.WithCancel();
  ended.Cancel();
  runner_->send = [](const Context& c, const api::HttpRequestDto&) -> Result<api::HttpResponseDto> {
    return Fail(*c.Err());
  };
  auto v = svc_->ProcessParams(ended, {{"p", R"({"type":"REST","requestId":5,"jsonPath":"$.id"})"}});
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().Is(kErrCanceled));
  EXPECT_FALSE(v.error().Is(core::params::kErrUnresolvedParameter));
  EXPECT_EQ(v.error().message(), "parameter \"p\": context canceled");
}

}  // namespace
}  // namespace zevu::params::service_test
