/*
 * Runs small JavaScript snippets through ScriptService and compares what comes back: the run's
 * error, log lines and recorded tests, and the request or response record the script leaves
 * behind. A fixture wires the service to an in-memory database through the parameter service, so
 * scripts that touch zevu.globals write real rows which the tests read back. Most tests are tables
 * of cases sent through the Pre and Post helpers, each of which builds a fresh request, so one
 * case can't affect the next unless it stores globals. A table without the fixture checks that two
 * ways of merging a script value into a record agree.
 */
#include "libs/requests/script/service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/requests/params/service.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"

namespace zevu::script::service_test {
namespace {

// Answers with the same user for any context, so parameters stored by one script run are found by
// later runs and by Globals().
struct Caller : core::params::CurrentUser {
  Result<int64_t> CurrentUserID(const Context&) const override { return 7; }
};

// Wraps a text as the RAW variant of the body union. The conversion's result is dropped, so a
// failure there would show up only in the assertions on the body.
api::HttpBody Raw(std::string content) {
  api::HttpBody b;
  api::RawHttpBody raw;
  raw.content = std::move(content);
  (void)b.FromRawHttpBody(raw);
  return b;
}

// Log lines without their time: "[INFO] text".
std::vector<std::string> Untimed(const api::ScriptExecutionDto& r) {
  // A run with no result or no log list gives an empty vector, so a comparison with {} does not
  // tell a missing list from an empty one.
  std::vector<std::string> out;
  if (!r.result || !r.result->logs) return out;
  for (const std::string& line : *r.result->logs) {
    // Searches for the first " [" so that brackets in the message survive: "Jan  2 03:04:05.006
    // [INFO] x [1,2]" is cut before "[INFO]", not before "[1,2]". A line without that mark is kept
    // whole.
    auto at = line.find(" [");
    out.push_back(at == std::string::npos ? line : line.substr(at + 1));
  }
  return out;
}

// Folds a missing result, a missing error and an empty error into "". Tests that care about the
// difference look at result->error themselves.
std::string ErrorOf(const api::ScriptExecutionDto& r) {
  return r.result && r.result->error ? *r.result->error : std::string();
}

// GoogleTest builds a new fixture object for each test, so stored globals never carry over from
// one test to another, though they do persist between runs inside one test.
class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() : db_(*store::DB::Open("sqlite", ":memory:")) {
    // The tables must exist before the repository is used. GoogleTest's ASSERT macros can't be
    // used in a constructor, so a failed migration is raised as an exception, which keeps the test
    // body from running.
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
    params_ = std::make_shared<params::Service>(store::repository::UserParametersRepository(db_),
                                                std::make_shared<Caller>(), log::Logger());
    scripts_ = std::make_unique<ScriptService>(params_);
  }

  // GET http://h/x with rows A (enabled), B (no flag), C (disabled), the
  // query row q and a RAW body.
  static api::HttpRequestDto Request(std::string pre, std::string post = "") {
    api::HttpRequestDto r;
    r.url = "http://h/x";
    r.method = api::HttpMethod(std::string("GET"));
    r.headers = std::vector<api::HttpHeader>{
        {.description = "d", .enabled = true, .key = "A", .value = "1"},
        {.key = "B", .value = "2"},
        {.enabled = false, .key = "C", .value = "3"},
    };
    // The row "empty" has no value at all; scripts see it as an empty text, and it is written back
    // with "value":"".
    r.httpParams = std::vector<api::HttpParam>{{.enabled = true, .key = "q", .value = "v"},
                                               {.enabled = true, .key = "empty"}};
    r.body = Raw("hi");
    api::RestScriptsDto s;
    // An empty argument leaves the script absent rather than enabled with no content. The scripts
    // object itself is set either way, which lets a test assign r.scripts->pre afterwards.
    if (!pre.empty()) s.pre = api::RestScriptDto{.enabled = true, .scriptContent = std::move(pre)};
    if (!post.empty()) s.post = api::RestScriptDto{.enabled = true, .scriptContent = std::move(post)};
    r.scripts = s;
    return r;
  }
  static api::HttpResponseDto Response(std::string body = R"({"a":1})") {
    api::HttpResponseDto r;
    // Has to come before the next line, which moves the text away. The default body {"a":1} gives
    // 7, the size that the JSON of the response shows.
    r.size = static_cast<int64_t>(body.size());
    r.body = json::Bytes(std::move(body));
    r.headers = std::map<std::string, std::string>{{"Content-Type", "application/json"}};
    r.status = 201;
    r.duration = 12;
    r.network = api::NetworkMetadataDto{.remoteAddress = "h:1"};
    return r;
  }

  PreScriptExecutionResultDto Pre(const std::string& script) const {
    return scripts_->ExecutePreScript(Context::Background(), Request(script));
  }
  // The request built here has no pre-request script, so what comes back is the work of the
  // post-response script alone.
  PostScriptExecutionResultDto Post(const std::string& script, api::HttpResponseDto response = Response()) const {
    return scripts_->ExecutePostScript(Context::Background(), Request("", script), response);
  }
  // Reads through the parameter service rather than through a script, so it shows the stored JSON
  // text of each value.
  std::vector<core::params::UserParam> Globals() const { return *params_->GetUserParameters(Context::Background()); }

  // Declaration order matters: the repository inside params_ is built on db_, and members are
  // destroyed in reverse, so the database outlives both services.
  store::DB db_;
  std::shared_ptr<params::Service> params_;
  std::unique_ptr<ScriptService> scripts_;
};

// ---- whether a script runs -----------------------------------------------------

TEST_F(ScriptTest, OnlyAnEnabledScriptWithContentRuns) {
  struct Case {
    const char* name;
    std::optional<api::RestScriptDto> pre;
  };
  // An absent flag counts as disabled for a script, unlike for a header row, where B without a
  // flag is still shown to scripts.
  const Case cases[] = {
      {"absent", std::nullopt},
      {"enabled absent", api::RestScriptDto{.scriptContent = "request.url = 'x'"}},
      {"disabled", api::RestScriptDto{.enabled = false, .scriptContent = "request.url = 'x'"}},
      {"empty", api::RestScriptDto{.enabled = true, .scriptContent = ""}},
  };
  for (const Case& c : cases) {
    api::HttpRequestDto r = Request("");
    r.scripts->pre = c.pre;
    auto out = scripts_->ExecutePreScript(Context::Background(), r);
    EXPECT_FALSE(out.executionAttempted) << c.name;
    // An absent record means that nothing ran. A script that runs but changes nothing still yields
    // a record, holding the values it started with.
    EXPECT_FALSE(out.modifiedRequest.has_value()) << c.name;
    EXPECT_EQ(out.executionResult.enabled, false) << c.name;
    EXPECT_FALSE(out.executionResult.result.has_value()) << c.name;
    // The request carries no post-response script in any case, so this run must not be attempted
    // either, whatever the pre-request script looks like.
    EXPECT_FALSE(scripts_->ExecutePostScript(Context::Background(), r, Response()).executionAttempted) << c.name;
  }
}

// ---- the pre-request record -----------------------------------------------------

TEST_F(ScriptTest, TheRequestShowsOnlyEnabledRows) {
  // Prints the global and the record behind zevu.getRequest() in turn; before any change both must
  // give the same text, in the same member order.
  auto out = Pre("console.log(JSON.stringify(request)); console.log(JSON.stringify(zevu.getRequest()))");
  ASSERT_TRUE(out.executionAttempted);
  // C is missing because it is disabled, while B counts as enabled. The parameters are in key
  // order, "empty" before "q", although the rows were listed the other way round.
  const std::string want =
      R"([INFO] {"body":{"content":"hi","type":"RAW"},"headers":{"A":"1","B":"2"},"httpParams":{"empty":"","q":"v"},)"
      R"("url":"http://h/x","method":"GET"})";
  EXPECT_EQ(Untimed(out.executionResult), (std::vector<std::string>{want, want}));
  EXPECT_EQ(ErrorOf(out.executionResult), "");
  EXPECT_EQ(out.executionResult.result->error, std::nullopt);
  EXPECT_EQ(out.executionResult.result->tests, std::nullopt);
}

// When a script ends, the global `request` is handed to zevu.setRequest, which merges it into the
// record. The cases follow from that: a last write-back of the unchanged global overrides an
// earlier setRequest, a throw does not prevent it, and it is skipped when zevu is gone or
// `request` is no longer an object.
TEST_F(ScriptTest, WhatLastsOfAPreRequestScript) {
  struct Case {
    const char* name;
    const char* script;
    std::map<std::string, std::string> headers;
    std::string url;
    std::string method;
    std::optional<std::string> body;  // RAW content; none: no body
  };
  const std::map<std::string, std::string> kHeaders{{"A", "1"}, {"B", "2"}};
  // Merging adds and replaces map entries but never removes one, so deleting A from {A, B} still
  // leaves A = "1"; null is what empties a map or drops the body. A value of the wrong type is
  // treated by place: a number as url leaves the old text, a number inside headers becomes "".
  const Case cases[] = {
      {"url changed", "request.url = 'http://other/'", kHeaders, "http://other/", "GET", "hi"},
      {"setRequest alone is undone by the global", "zevu.setRequest({url: 'http://y/'})", kHeaders, "http://h/x", "GET",
       "hi"},
      {"setRequest of the changed global", "request.url = 'http://z/'; zevu.setRequest(request)", kHeaders, "http://z/",
       "GET", "hi"},
      {"headers changed and added", "request.headers.A = '9'; request.headers.New = 'n'",
       {{"A", "9"}, {"B", "2"}, {"New", "n"}}, "http://h/x", "GET", "hi"},
      {"deleting a header has no effect", "delete request.headers.A", kHeaders, "http://h/x", "GET", "hi"},
      {"null headers remove all", "request.headers = null", {}, "http://h/x", "GET", "hi"},
      {"a number in the headers is empty text", "request.headers.A = 5", {{"A", ""}, {"B", "2"}}, "http://h/x", "GET", "hi"},
      {"a number for the url leaves it", "request.url = 5", kHeaders, "http://h/x", "GET", "hi"},
      {"null for the url leaves it", "request.url = null", kHeaders, "http://h/x", "GET", "hi"},
      {"method as written", "request.method = 'post'", kHeaders, "http://h/x", "post", "hi"},
      {"body replaced", "request.body = {type: 'RAW', content: 'new'}", kHeaders, "http://h/x", "GET", "new"},
      {"body removed", "request.body = null", kHeaders, "http://h/x", "GET", std::nullopt},
      {"zevu gone: nothing written back", "request.url = 'http://c/'; zevu = null", kHeaders, "http://h/x", "GET",
       "hi"},
      {"request a text: nothing written back", "request.url = 'http://c/'; request = 'text'", kHeaders, "http://h/x",
       "GET", "hi"},
      {"changes before a throw", "request.url = 'http://t/'; throw new Error('x')", kHeaders, "http://t/", "GET",
       "hi"},
      {"changes before a failure", "request.url = 'http://f/'; btoa('\\u0142')", kHeaders, "http://f/", "GET", "hi"},
  };
  for (const Case& c : cases) {
    auto out = Pre(c.script);
    // ASSERT rather than EXPECT, because the next line dereferences the record; a missing one
    // would otherwise crash the remaining cases instead of failing this one.
    ASSERT_TRUE(out.modifiedRequest.has_value()) << c.name;
    const PreScriptRequestDto& m = *out.modifiedRequest;
    EXPECT_EQ(m.headers, c.headers) << c.name;
    EXPECT_EQ(m.url, c.url) << c.name;
    EXPECT_EQ(m.method, c.method) << c.name;
    // An absent body in the table demands an absent body in the record, not a RAW body with empty
    // content.
    if (c.body) {
      ASSERT_TRUE(m.body.has_value()) << c.name;
      EXPECT_EQ(m.body->AsRawHttpBody()->content, c.body) << c.name;
    } else {
      EXPECT_FALSE(m.body.has_value()) << c.name;
    }
  }
}

TEST_F(ScriptTest, TheRecordWritesBackIntoTheRequest) {
  auto out = Pre("request.headers.X = 'y'; request.httpParams.p = '1'; request.url = 'http://n/'");
  // The record is applied to a second request with the same starting rows, which shows that the
  // rows are rebuilt from the record's maps: they come out in key order, "empty", "p", "q", and
  // all carry enabled = true, even B, which had no flag.
  api::HttpRequestDto r = Request("");
  out.modifiedRequest->UpdateHttpRequestDto(r);
  // Disabled rows and descriptions are gone; a row without the flag stays.
  EXPECT_EQ(json::Encode(*r.headers).value(),
            R"([{"enabled":true,"key":"A","value":"1"},{"enabled":true,"key":"B","value":"2"},{"enabled":true,"key":"X","value":"y"}])");
  EXPECT_EQ(json::Encode(*r.httpParams).value(),
            R"([{"enabled":true,"key":"empty","value":""},{"enabled":true,"key":"p","value":"1"},{"enabled":true,"key":"q","value":"v"}])");
  EXPECT_EQ(r.url, "http://n/");
  EXPECT_EQ(r.method->str(), "GET");
}

// The write-back without JSON between leaves the record exactly as the
// JSON form of the same value does, and takes only what it can do so for.
TEST(PlainWriteBack, AgreesWithTheJsonForm) {
  auto object = [](Value::Members m) { return Value::Object(std::move(m)); };
  auto str = [](std::string t) { return Value::String(std::move(t)); };
  struct Case {
    const char* name;
    Value value;
    bool plain;  // taken without JSON
  };
  // The direct path takes valid UTF-8 texts, maps of such texts, and a null or undefined body.
  // Anything where JSON would convert, replace or reject something is declined, down to one odd
  // entry in a map. The last case has a url of 65 << 10 = 66,560 bytes, refused for its length
  // alone.
  const std::vector<Case> cases = {
      {"texts replace and maps add", object({{"url", str("http://n/")}, {"method", str("post")},
                                              {"headers", object({{"A", str("new")}, {"Z", str("z")}})},
                                              {"httpParams", object({{"", str("")}})}}),
       true},
      {"null and undefined bodies empty it", object({{"body", Value::Null()}}), true},
      {"an undefined body", object({{"body", Value::Undefined()}}), true},
      {"an empty object changes nothing", object({}), true},
      {"escapes, controls and wide characters",
       object({{"url", str("a\"b\\c\n\t\x01 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd")},
               {"headers", object({{"k\"\\\x02", str("\x7f")}})}}),
       true},
      {"invalid UTF-8 in a text", object({{"url", str("a\xff")}}), false},
      {"invalid UTF-8 in a key", object({{"headers", object({{"\xc3", str("v")}})}}), false},
      {"a number in a map of texts", object({{"headers", object({{"A", Value::Number(1)}})}}), false},
      {"null in a map of texts", object({{"headers", object({{"A", Value::Null()}})}}), false},
      {"null for a map", object({{"headers", Value::Null()}}), false},
      {"null for a text", object({{"url", Value::Null()}}), false},
      {"a number for a text", object({{"method", Value::Number(2)}}), false},
      {"a body", object({{"body", object({{"type", str("RAW")}, {"content", str("x")}})}}), false},
      {"a member the record lacks", object({{"other", str("x")}}), false},
      {"a name in other case", object({{"URL", str("x")}}), false},
      {"a list for a map", object({{"httpParams", Value::Array({str("a")})}}), false},
      {"texts beyond the bound", object({{"url", str(std::string(size_t{65} << 10, 'u'))}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds an identical record for each path. It already holds A, B and q, so a case can show
    // replacement (A becomes "new"), addition (Z) and entries left alone (B) at once.
    auto start = [] {
      PreScriptRequestDto r;
      r.body = Raw("kept");
      r.headers = {{"A", "1"}, {"B", "2"}};
      r.httpParams = {{"q", "v"}};
      r.url = "http://h/x";
      r.method = "GET";
      return r;
    };
    PreScriptRequestDto plain = start();
    EXPECT_EQ(MergePlainValue(plain, c.value), c.plain);
    PreScriptRequestDto through_json = start();
    // The reference path: the same value is turned into JSON and merged from there. It runs for
    // declined values too, but its outcome is compared only when the direct path took the value.
    RecordTarget<PreScriptRequestDto>(through_json).MergeJson(ToJson(c.value).value());
    if (c.plain) {
      EXPECT_EQ(json::Encode(plain).value(), json::Encode(through_json).value());
    } else {
      // A declined merge must leave no trace, so that a JSON merge could still begin from the same
      // state. With {"headers":{"A":1}} the record has to keep A = "1".
      EXPECT_EQ(json::Encode(plain).value(), json::Encode(start()).value());
    }
  }
}

TEST_F(ScriptTest, GetRequestSeesTheRecordAtTheMoment) {
  // setRequest changes the record but not the script's own `request` object, which was filled
  // before the run. Hence getRequest() shows the new url while the global still has the old one.
  auto out = Pre("zevu.setRequest({url: 'http://y/'}); console.log(zevu.getRequest().url, request.url)");
  EXPECT_EQ(Untimed(out.executionResult), std::vector<std::string>{"[INFO] http://y/ http://h/x"});
}

// ---- how a run ends ---------------------------------------------------------------

TEST_F(ScriptTest, EndingsAndTheirLogLines) {
  struct Case {
    const char* name;
    const char* script;
    std::string error;  // prefix
    std::vector<std::string> logs;
  };
  // An uncaught throw logs its own line and then "Execution halted", while a host failure logs
  // just the latter and passes by a JavaScript catch. A failure in the final write-back is only
  // logged and leaves the run without an error. Positions count from 1: console.log('before');
  // fills columns 1 to 22, a space follows, and the throw starts at column 24.
  const Case cases[] = {
      {"uncaught", "console.log('before'); throw new Error('x')", "Error: x at line 1, column 24",
       {"[INFO] before", "[ERROR] Error: x at line 1, column 24", "[ERROR] Execution halted: Error: x at line 1, column 24"}},
      {"syntax", "let = ;", "SyntaxError: ", {}},
      {"host failure: no line of its own", "btoa('\\u0142'); console.log('after')",
       "js panic: InvalidCharacterError: character out of Latin-1 range",
       {"[ERROR] Execution halted: js panic: InvalidCharacterError: character out of Latin-1 range"}},
      {"a try does not catch a host failure", "try { zevu.binaryToText(1) } catch (e) { console.log('caught') }",
       "js panic: binaryToText: expected byte array, got number",
       {"[ERROR] Execution halted: js panic: binaryToText: expected byte array, got number"}},
      {"own setter fails", "zevu.setRequest = () => { throw new Error('s') }", "",
       {"[ERROR] setRequest failed: Error: s at line 1, column 27"}},
      {"own setter is called", "zevu.setRequest = v => console.log('mine', v.url)", "", {"[INFO] mine http://h/x"}},
      {"write-back of a function", "request.f = () => 1", "",
       {"[ERROR] setRequest failed: mapToStruct: json: unsupported type: function"}},
      {"setRequest of a function in the run", "zevu.setRequest({f() {}})",
       "js panic: mapToStruct: json: unsupported type: function",
       {"[ERROR] Execution halted: js panic: mapToStruct: json: unsupported type: function"}},
      {"no response in a pre-request run", "response", "ReferenceError: response is not defined", {}},
  };
  for (const Case& c : cases) {
    auto out = Pre(c.script);
    const std::string error = ErrorOf(out.executionResult);
    // Compares just the beginning, as an engine's message may go on. An empty expectation would
    // match any error this way, so the next check demands that error and expectation are absent
    // together.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
    EXPECT_EQ(c.error.empty(), !out.executionResult.result->error.has_value()) << c.name;
    // An empty list here means "not compared", not "no lines".
    if (!c.logs.empty()) {
      EXPECT_EQ(Untimed(out.executionResult), c.logs) << c.name;
    }
  }
}

TEST_F(ScriptTest, ARunawayLoopIsStoppedAfterOneSecond) {
  const auto start = std::chrono::steady_clock::now();
  auto out = Pre("request.url = 'http://before-the-loop/'; while (true) {}");
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound sits 50 ms under the one-second limit to allow for timer granularity; the
  // upper one is wide so that a loaded machine does not fail the test.
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::seconds(10));
  // rfind with position 0 can match only at the start of the text, so a result of 0 means "begins
  // with". The other tests use the same idiom.
  EXPECT_EQ(ErrorOf(out.executionResult).rfind("execution timed out", 0), 0u);
  EXPECT_EQ(Untimed(out.executionResult),
            (std::vector<std::string>{"[ERROR] execution timed out", "[ERROR] Execution halted: execution timed out"}));
  // The assignment made before the loop lasts, so the write-back still runs after the time limit
  // has stopped the script.
  EXPECT_EQ(out.modifiedRequest->url, "http://before-the-loop/");
}

TEST_F(ScriptTest, AnEndedCallStopsTheScript) {
  // 100 ms is far below the script's own one-second limit, so the context ends first. The error
  // text tells the two apart: "context closed" here, "execution timed out" there.
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(100));
  auto out = scripts_->ExecutePreScript(ctx, Request("while (true) {}"));
  EXPECT_EQ(ErrorOf(out.executionResult).rfind("context closed", 0), 0u) << ErrorOf(out.executionResult);
}

TEST_F(ScriptTest, AHeapBombEndsTheScriptOnly) {
  // Time enough that the heap, not the clock, stops it on a loaded machine.
  ScriptService roomy(params_, ScriptService::Options{.limits = {.time = std::chrono::seconds(30)}});
  auto out = roomy.ExecutePreScript(
      Context::Background(),
      Request("request.url = 'http://kept/'; const a = []; while (true) a.push(new Array(1e6).fill(1.5))"));
  EXPECT_EQ(ErrorOf(out.executionResult).rfind("out of memory", 0), 0u) << ErrorOf(out.executionResult);
  // Nothing is written back from a runtime whose heap is used up, but the
  // process goes on: the next run is fine.
  EXPECT_EQ(out.modifiedRequest->url, "http://h/x");
  // This run goes through the fixture's own service with its default limits, not through the roomy
  // one, so it shows that the process as a whole is unharmed.
  EXPECT_EQ(ErrorOf(Pre("request.url = 'http://next/'").executionResult), "");
}

// ---- the functions of both runs -------------------------------------------------

TEST_F(ScriptTest, CommonFunctions) {
  struct Case {
    const char* expr;
    std::string logged;  // "" when the run fails
    std::string error;
  };
  // Array numbers are cut to whole numbers and then to their low byte: 256 + 33 = 289 gives 33,
  // "!"; 105.9 gives 105, "i"; 2 ** 40 gives 0; -1 gives 255, which is no valid UTF-8 and reads as
  // U+FFFD. textToBase64 encodes the UTF-8 bytes of a text, whereas btoa takes one byte per
  // character and so fails above U+00FF. atob skips line breaks but insists on padding.
  const Case cases[] = {
      {"zevu.binaryToText(zevu.textToBinary('h\\u00e9llo'))", "h\u00e9llo", ""},
      {"zevu.binaryToText([104, 105, 256 + 33, -1])", "hi!\uFFFD", ""},
      {"zevu.binaryToText([104, 105.9, 2 ** 40])", "hi\\u0000", ""},
      {"zevu.binaryToText([1, 'x'])", "", "js panic: binaryToText: expected number at index 1"},
      {"zevu.binaryToText('s')", "", "js panic: binaryToText: expected byte array, got string"},
      {"zevu.textToBase64('\\u0142')", "xYI=", ""},
      {"zevu.base64ToText('xYI=')", "\u0142", ""},
      {"zevu.base64ToText('**')", "", "js panic: base64ToText: illegal base64 data at input byte 0"},
      {"btoa('hi')", "aGk=", ""},
      {"btoa('\\u00e9')", "6Q==", ""},
      {"btoa()", "dW5kZWZpbmVk", ""},
      {"btoa('\\u0142')", "", "js panic: InvalidCharacterError: character out of Latin-1 range"},
      {"atob(btoa('ab~'))", "ab~", ""},
      {"atob('6Q==')", "\uFFFD", ""},
      {"atob('aG\\nk=')", "hi", ""},
      {"atob('aGk')", "", "js panic: atob: illegal base64 data at input byte 0"},
  };
  for (const Case& c : cases) {
    // Stringifying makes control characters visible in the log, and slice(1, -1) takes off the
    // quotes it adds. If the expression fails, console.log is never reached.
    auto out = Pre(std::string("console.log(JSON.stringify(") + c.expr + ").slice(1, -1))");
    EXPECT_EQ(ErrorOf(out.executionResult), c.error) << c.expr;
    if (c.error.empty()) {
      // JSON.stringify escapes the NUL, the rest stays as it is.
      EXPECT_EQ(Untimed(out.executionResult), std::vector<std::string>{"[INFO] " + c.logged}) << c.expr;
    }
  }
}

TEST_F(ScriptTest, ConsoleLines) {
  struct Case {
    const char* script;
    std::vector<std::string> logs;
  };
  // Arguments are joined by single spaces, and a call without any still writes a line. Objects
  // print as JSON with sorted keys, so {b: 1, a: 'x'} shows a first; one holding a function has no
  // JSON form and falls back to the map[...] notation. Bytes from textToBinary print as a quoted
  // base64 text.
  const Case cases[] = {
      {"console.log('t', 1, 1.5, {b: 1, a: 'x'}, [1, 2], null, undefined, true)",
       {R"([INFO] t 1 1.5 {"a":"x","b":1} [1,2] null undefined true)"}},
      {"console.error('e', 2)", {"[ERROR] e 2"}},
      {"console.log()", {"[INFO] "}},
      {"console.log({f() {}, n: 1})", {"[INFO] map[f:<function> n:1]"}},
      {"console.log(typeof console.warn, typeof console.info)", {"[INFO] undefined undefined"}},
      {"console.log(zevu.textToBinary('hi'))", {R"([INFO] "aGk=")"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Untimed(Pre(c.script).executionResult), c.logs) << c.script;
}

TEST_F(ScriptTest, LogLineTimeAndLevel) {
  const char* tz = std::getenv("TZ");
  // Copied because the pointer from getenv may no longer be valid after setenv. The pointer itself
  // is still tested later, to tell an unset variable from an empty one.
  std::string old = tz ? tz : "";
  // The log time is written in local time, so the zone is pinned to make the expected text the
  // same on any machine; tzset makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  // A clock that stands still gives both lines the same stamp. The final 006 of the millisecond
  // count is the .006 in the expected text, and the day is padded to two places, hence the double
  // space after "Jan".
  ScriptService fixed(params_, {.limits = {}, .clock = [] {
                                  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1136171045006));
                                }});
  auto out = fixed.ExecutePreScript(Context::Background(), Request("console.log('x'); console.error('y')"));
  // The zone belongs to the whole process, so it is put back before the check, and an unset
  // variable becomes unset again rather than empty.
  if (tz) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(*out.executionResult.result->logs,
            (std::vector<std::string>{"Jan  2 03:04:05.006 [INFO] x", "Jan  2 03:04:05.006 [ERROR] y"}));
}

TEST_F(ScriptTest, ConsoleOutputIsBounded) {
  // The loop count has to stay above kMaxLogLines, or nothing is cut. The one line beyond the
  // limit is the notice that output was cut.
  auto out = Pre("for (let i = 0; i < 20000; i++) console.log(i)");
  const auto logs = Untimed(out.executionResult);
  ASSERT_EQ(logs.size(), kMaxLogLines + 1);
  EXPECT_EQ(logs.back().rfind("[ERROR] log output cut", 0), 0u);
  // Each text has 1 << 19 = 524,288 characters, so two of them come to 1,048,576, exactly 1 MiB,
  // and are both kept. The eight calls after that leave a single cut line between them.
  auto big = Pre("const s = 'x'.repeat(1 << 19); for (let i = 0; i < 10; i++) console.log(s)");
  EXPECT_EQ(Untimed(big.executionResult).size(), 3u);  // two lines fit in 1 MiB, then the cut line
}

// ---- variables and globals -------------------------------------------------------

TEST_F(ScriptTest, VariablesLiveWithinOneRun) {
  // A plain text is stored as a STRING parameter value, so get returns an object and not the text
  // that was set. The second set of 'v' replaces the first, and a name that is unset or was never
  // set reads as undefined.
  auto out = Pre(R"(
    console.log(zevu.variables.get('v'));
    zevu.variables.set('v', 'x');
    zevu.variables.set('v', 'y');
    zevu.variables.set('n', {type: 'RANDOM_LONG', from: 1, to: 5});
    console.log(JSON.stringify(zevu.variables.get('v')), zevu.variables.get('n').type);
    zevu.variables.unset('v');
    console.log(zevu.variables.get('v'));
  )");
  EXPECT_EQ(Untimed(out.executionResult),
            (std::vector<std::string>{"[INFO] undefined", R"([INFO] {"type":"STRING","value":"y"} RANDOM_LONG)",
                                      "[INFO] undefined"}));
  // A new run starts without variables, unlike globals, which are stored for the user.
  EXPECT_EQ(Untimed(Pre("console.log(zevu.variables.get('v'))").executionResult),
            std::vector<std::string>{"[INFO] undefined"});
}

TEST_F(ScriptTest, ValuesThatCannotBeStoredAreRefused) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Numbers, booleans, null and arrays are refused rather than converted to text. An object must
  // name a known type, and its members must fit that type: a RANDOM_LONG whose `from` is a text
  // fails, and there just the start of the message is compared.
  const Case cases[] = {
      {"zevu.globals.set('g', 5)", "js panic: globals.set: a value is a text or a parameter value object, not number"},
      {"zevu.globals.set('g', true)",
       "js panic: globals.set: a value is a text or a parameter value object, not boolean"},
      {"zevu.globals.set('g', null)", "js panic: globals.set: a value is a text or a parameter value object, not null"},
      {"zevu.globals.set('g', ['x'])", "js panic: globals.set: a value is a text or a parameter value object, not array"},
      {"zevu.globals.set('g', {value: 'x'})", "js panic: globals.set: unknown parameter type \"\""},
      {"zevu.globals.set('g', {type: 'NOPE'})", "js panic: globals.set: unknown parameter type \"NOPE\""},
      {"zevu.globals.set('g', {type: 'RANDOM_LONG', from: 'one'})", "js panic: globals.set: "},
      {"zevu.variables.set('v', 5)",
       "js panic: variables.set: a value is a text or a parameter value object, not number"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(Pre(c.script).executionResult);
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.script << ": " << error;
  }
  // Checked once after all cases: a refused set must not have left a partial entry behind in any
  // of them.
  EXPECT_TRUE(Globals().empty());
}

TEST_F(ScriptTest, GlobalsAreTheUsersStoredParameters) {
  ASSERT_EQ(ErrorOf(Pre("zevu.globals.set('g', 'val'); zevu.globals.set('u', {type: 'RANDOM_UUID'})").executionResult), "");
  auto stored = Globals();
  // The entries are indexed below, so the count must hold first. They come back in the order they
  // were set, g before u.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].Key, "g");
  EXPECT_EQ(stored[0].Value, R"({"type":"STRING","value":"val"})");
  EXPECT_EQ(stored[1].Value, R"({"type":"RANDOM_UUID"})");
  // A later run reads it back; the stored value resolves as a parameter.
  auto later = Pre("console.log(JSON.stringify(zevu.globals.get('g')), zevu.globals.get('none'))");
  EXPECT_EQ(Untimed(later.executionResult),
            std::vector<std::string>{R"([INFO] {"type":"STRING","value":"val"} undefined)"});
  // No further parameters are passed in, so the value for g can come only from what the script
  // stored; it resolves to the bare text "val", without the type around it.
  auto values = params_->HandleParamsWithGlobals(Context::Background(), {});
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->at("g"), "val");
  // Set replaces the first entry of the name; unset removes every one.
  ASSERT_EQ(ErrorOf(Pre("zevu.globals.set('g', 'new'); zevu.globals.unset('u'); zevu.globals.unset('none')").executionResult),
            "");
  stored = Globals();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Value, R"({"type":"STRING","value":"new"})");
}

TEST_F(ScriptTest, GlobalsFailuresEndTheRun) {
  // Stored through the service directly, because zevu.globals.set would refuse the unknown type.
  // It makes the script's get meet a value it can't decode, which ends the run instead of
  // returning undefined.
  ASSERT_TRUE(params_->SetUserParameters(Context::Background(), {{"Host", R"({"type":"WHAT"})"}}));
  EXPECT_EQ(ErrorOf(Pre("zevu.globals.get('Host')").executionResult), "js panic: unknown discriminator value: WHAT");
  // The service refuses a second key that differs only in case.
  const std::string error = ErrorOf(Pre("zevu.globals.set('host', 'x')").executionResult);
  EXPECT_EQ(error.rfind("js panic: duplicate parameter key", 0), 0u) << error;
}

TEST_F(ScriptTest, EachRunHasOnlyItsOwnApi) {
  // typeof gives "undefined" for a name that was never declared, whereas reading the name throws.
  // That is why a single line can probe all of them here, and why the last check of this test uses
  // a bare `request` instead.
  auto pre = Pre(
      "console.log(typeof zevu.test, typeof zevu.expect, typeof zevu.getResponse, typeof zevu.responseText, typeof "
      "response, typeof zevu.globals, typeof zevu.variables)");
  EXPECT_EQ(Untimed(pre.executionResult),
            std::vector<std::string>{"[INFO] undefined undefined undefined undefined undefined object object"});
  auto post = Post(
      "console.log(typeof zevu.globals, typeof zevu.variables, typeof zevu.getRequest, typeof request, typeof "
      "zevu.test)");
  EXPECT_EQ(Untimed(post.executionResult),
            std::vector<std::string>{"[INFO] undefined undefined undefined undefined function"});
  EXPECT_EQ(ErrorOf(Post("request").executionResult).rfind("ReferenceError: request is not defined", 0), 0u);
}

// ---- the post-response record ----------------------------------------------------

TEST_F(ScriptTest, TheResponseAndItsAccessors) {
  // In the script's object the body is base64 text, while responseText and responseJson work on
  // the decoded bytes. Header names must match in case: 'content-type' finds nothing and gives an
  // empty text, so the bars enclose nothing; undefined would have printed |undefined|.
  auto out = Post(R"(
    console.log(JSON.stringify(response));
    console.log(zevu.responseText(), zevu.responseJson().a, zevu.responseStatus(), zevu.responseTime());
    console.log(zevu.responseHeader('Content-Type'), '|' + zevu.responseHeader('content-type') + '|');
    console.log(JSON.stringify(zevu.getResponse().headers));
  )");
  EXPECT_EQ(Untimed(out.executionResult),
            (std::vector<std::string>{
                R"([INFO] {"body":"eyJhIjoxfQ==","headers":{"Content-Type":"application/json"},"status":201,"size":7,"duration":12,"network":{"remoteAddress":"h:1"}})",
                R"([INFO] {"a":1} 1 201 12)", "[INFO] application/json ||",
                R"([INFO] {"Content-Type":"application/json"})"}));
}

TEST_F(ScriptTest, ResponseJsonOfEmptyAndBrokenBodies) {
  // For an empty body responseJson returns a value that joins as nothing, instead of failing; null
  // or undefined would have logged [null] or [undefined].
  EXPECT_EQ(Untimed(Post("console.log('[' + zevu.responseJson() + ']')", Response("")).executionResult),
            std::vector<std::string>{"[INFO] []"});
  // The parser reads the leading n as the start of null and stops at the o. Broken JSON is a host
  // failure, so it ends the run.
  const std::string error = ErrorOf(Post("zevu.responseJson(); console.log('after')", Response("nope")).executionResult);
  EXPECT_EQ(error, "js panic: invalid character 'o' in literal null (expecting 'u')");
}

TEST_F(ScriptTest, WhatLastsOfAPostResponseScript) {
  struct Case {
    const char* script;
    std::string body;
    std::map<std::string, std::string> headers;
    int64_t status;
  };
  const std::map<std::string, std::string> kHeaders{{"Content-Type", "application/json"}};
  // The body is taken as base64: text that does not decode leaves the old body in place, and the
  // record holds the decoded bytes. In the last case `response` has become a number, so no
  // write-back follows and the body given to setResponse stays.
  const Case cases[] = {
      {"response.body = zevu.textToBase64('new')", "new", kHeaders, 201},
      {"response.body = 'not base64!'", R"({"a":1})", kHeaders, 201},
      {"response.headers['X-New'] = 'v'", R"({"a":1})", {{"Content-Type", "application/json"}, {"X-New", "v"}}, 201},
      {"response.status = 500", R"({"a":1})", kHeaders, 500},
      {"zevu.setResponse({body: btoa('z')}); response = 1", "z", kHeaders, 201},
  };
  for (const Case& c : cases) {
    auto out = Post(c.script);
    ASSERT_TRUE(out.modifiedResponse.has_value()) << c.script;
    EXPECT_EQ(out.modifiedResponse->body.data, c.body) << c.script;
    EXPECT_EQ(out.modifiedResponse->headers, c.headers) << c.script;
    EXPECT_EQ(out.modifiedResponse->status, c.status) << c.script;
  }
  // Assigning to response.body touches just the script's object. The accessors read the record, so
  // responseText() shows the new text only after setResponse has merged it.
  auto stale = Post(
      "response.body = btoa('new'); console.log(zevu.responseText()); zevu.setResponse(response); "
      "console.log(zevu.responseText())");
  EXPECT_EQ(Untimed(stale.executionResult), (std::vector<std::string>{R"([INFO] {"a":1})", "[INFO] new"}));
}

// ---- tests and assertions -----------------------------------------------------------

TEST_F(ScriptTest, TestsAreRecordedAndTheScriptGoesOn) {
  // A failed expect leaves its callback at once, so 'not here' is never logged, but the script
  // itself goes on. Only a throw or a failed expect fails a test; returning false does not.
  auto out = Post(R"(
    zevu.test('passes', () => {});
    zevu.test('fails', () => { zevu.expect(1).eql(2); console.log('not here') });
    console.log('goes on');
    zevu.test('no function');
    zevu.test('false still passes', () => false);
    zevu.test('throws', () => { throw new Error('t') });
    zevu.test('outer', () => { zevu.test('inner', () => {}) });
    zevu.test();
  )");
  EXPECT_EQ(ErrorOf(out.executionResult), "");
  EXPECT_EQ(Untimed(out.executionResult), std::vector<std::string>{"[INFO] goes on"});
  const auto& tests = out.executionResult.result->tests;
  ASSERT_TRUE(tests.has_value());
  std::vector<std::string> got;
  // A failed test without a message would show as "?", so it fails the comparison instead of
  // throwing on an empty optional.
  for (const auto& t : *tests) got.push_back(t.name + (t.passed ? " ok" : " FAIL " + t.error.value_or("?")));
  EXPECT_EQ(got, (std::vector<std::string>{"passes ok", "fails FAIL AssertionError: expected 1 to eql 2",
                                           "no function FAIL expected a function as second argument",
                                           "false still passes ok", "throws FAIL Error: t at line 7, column 33",
                                           "inner ok", "outer ok",
                                           "undefined FAIL expected a function as second argument"}));
}

TEST_F(ScriptTest, NoTestsNoList) {
  // A run that never calls zevu.test leaves the list absent, not empty.
  auto out = Post("1");
  ASSERT_TRUE(out.executionResult.result.has_value());
  EXPECT_FALSE(out.executionResult.result->tests.has_value());
}

TEST_F(ScriptTest, AFailedExpectOutsideATestEndsTheRun) {
  // 5 is not below 5, as the comparison is strict. Outside zevu.test the failure can't be caught
  // by the script, so neither 'caught' nor 'after' is logged; inside a test the same failure would
  // merely be recorded.
  auto out = Post("try { zevu.expect(5).below(5) } catch (e) { console.log('caught') } console.log('after')");
  EXPECT_EQ(ErrorOf(out.executionResult), "js panic: AssertionError: expected 5 to be below 5");
  EXPECT_EQ(Untimed(out.executionResult),
            std::vector<std::string>{"[ERROR] Execution halted: js panic: AssertionError: expected 5 to be below 5"});
}

TEST_F(ScriptTest, ATestThatLoopsIsStoppedAndRecorded) {
  // The time limit ends the whole run, not just the callback, yet the unfinished test is still
  // listed as failed, with the same reason as the run.
  auto out = Post("zevu.test('slow', () => { while (true) {} }); console.log('not here')");
  EXPECT_EQ(ErrorOf(out.executionResult).rfind("execution timed out", 0), 0u);
  ASSERT_TRUE(out.executionResult.result->tests.has_value());
  ASSERT_EQ(out.executionResult.result->tests->size(), 1u);
  EXPECT_FALSE((*out.executionResult.result->tests)[0].passed);
  EXPECT_EQ((*out.executionResult.result->tests)[0].error, "execution timed out");
}

TEST_F(ScriptTest, Assertions) {
  struct Case {
    const char* assertion;
    const char* error;  // "" when it holds
  };
  // Equality is deep and ignores member order but not element order. At the top level null equals
  // undefined, yet a member set to undefined differs from a missing one. eql messages show texts
  // without quotes, so '1' against 1 reads "expected 1 to eql 1", while include quotes them. below
  // converts a text such as '4' to a number, and oneOf compares as deeply as eql does.
  const Case cases[] = {
      {"expect(null).eql(undefined)", ""},
      {"expect({a: [1, {b: 2}]}).eql({a: [1, {b: 2}]})", ""},
      {"expect({a: 1, b: 2}).eql({b: 2, a: 1})", ""},
      {"expect([1, 2]).eql([2, 1])", "AssertionError: expected [1 2] to eql [2 1]"},
      {"expect('1').eql(1)", "AssertionError: expected 1 to eql 1"},
      {"expect({a: 1}).eql({a: 1, b: undefined})", "AssertionError: expected map[a:1] to eql map[a:1 b:<nil>]"},
      {"expect(0.5).eql(0.25)", "AssertionError: expected 0.5 to eql 0.25"},
      {"expect(null).eql(0)", "AssertionError: expected <nil> to eql 0"},
      {"expect('hello').include('ell')", ""},
      {"expect('a1').include(1)", ""},
      {"expect(5).include('5')", "AssertionError: include() requires actual to be a string"},
      {"expect('he\"y').include('x')", R"(AssertionError: expected "he\"y" to include "x")"},
      {"expect(4).below(5)", ""},
      {"expect('4').below(5)", ""},
      {"expect(5).below(5)", "AssertionError: expected 5 to be below 5"},
      {"expect(1e6).below(3)", "AssertionError: expected 1e+06 to be below 3"},
      {"expect(0.5).below(0.00001)", "AssertionError: expected 0.5 to be below 1e-05"},
      {"expect(NaN).below(1)", "AssertionError: expected NaN to be below 1"},
      {"expect(2).oneOf([1, 2])", ""},
      {"expect({a: 1}).oneOf([{a: 1}])", ""},
      {"expect(3).oneOf([1, 'x'])", "AssertionError: expected 3 to be one of [1 x]"},
      {"expect(3).oneOf(3)", "AssertionError: oneOf() requires an array"},
  };
  std::string script;
  // Each assertion sits in its own zevu.test, because a failing expect outside one would end the
  // run and hide the rest. The assertion text doubles as the test name; JSON encoding turns it
  // into a valid JavaScript literal even where it contains quotes or backslashes.
  for (const Case& c : cases) script += std::string("zevu.test(") + json::Encode(std::string(c.assertion)).value() +
                                        ", () => zevu." + c.assertion + ");\n";
  auto out = Post(script);
  ASSERT_EQ(ErrorOf(out.executionResult), "");
  const auto& tests = *out.executionResult.result->tests;
  // The loop pairs test i with case i, which relies on the tests being recorded in script order
  // and on none being missing.
  ASSERT_EQ(tests.size(), std::size(cases));
  for (size_t i = 0; i < tests.size(); ++i) {
    // An empty expected message stands for a passing assertion, so the flag and the message are
    // both checked against the one field.
    EXPECT_EQ(tests[i].passed, cases[i].error[0] == '\0') << cases[i].assertion;
    EXPECT_EQ(tests[i].error.value_or(""), cases[i].error) << cases[i].assertion;
  }
}

}  // namespace
}  // namespace zevu::script::service_test
