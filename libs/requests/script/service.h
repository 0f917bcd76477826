// The request scripts: a pre-request script reads and changes the request
// before it is built, a post-response script reads and changes the answer
// and records tests. Each run has a fresh runtime (engine.h) with one
// second for the script; whatever the script changed before it failed,
// threw or was stopped is carried back.
//
//   script::ScriptService scripts(params);
//   auto pre = scripts.ExecutePreScript(ctx, request);
//   if (pre.executionAttempted) pre.modifiedRequest->UpdateHttpRequestDto(request);
//   ...
//   auto post = scripts.ExecutePostScript(ctx, request, response);
//
// The script sees, in a pre-request run: `zevu` (getRequest, setRequest,
// globals, variables, textToBinary, binaryToText, textToBase64,
// base64ToText), `request` (the request as a plain object), `console` (log,
// error), `btoa`, `atob`; in a post-response run `zevu` has getResponse,
// setResponse, responseText, responseJson, responseStatus, responseTime,
// responseHeader, test, expect and the four common functions, and
// `response` stands in for `request`. After the run the setter
// (zevu.setRequest / zevu.setResponse, as the script left it) is called
// with the global `request` / `response`: that is how changes to it last.
//
// Results: `enabled` true and a `result` with the error (absent when the
// run ended normally), every log line ("Jan  2 15:04:05.000 [INFO] text")
// and, after a response, the tests. Errors of a run: the engine's text of
// an exception or syntax error; "execution timed out" / "context closed" /
// "out of memory: …" when the run was stopped; "js panic: <failure>" when a
// host function failed (an assertion outside a test, btoa of a wide
// character …), "js timeout: execution timed out" for a failure of exactly
// that text.
//
// Bounds besides time and heap: a run keeps at most kMaxLogLines log lines
// and kMaxLogBytes of them, and kMaxTests tests; beyond, one line says so
// and the rest is dropped. `globals.set` stores only texts and parameter
// values the parameter service can read back; anything else ends the run.
// Changes to `globals` are serialised across runs of this service.
//
// Safe from any thread: runs share only the parameter service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/HttpBody.h"
#include "libs/common/model/gen/NetworkMetadataDto.h"
#include "libs/common/model/gen/Param.h"
#include "libs/common/model/gen/ScriptExecutionDto.h"
#include "libs/common/model/gen/ScriptTestResultDto.h"
#include "libs/core/params/service.h"
#include "libs/requests/script/engine.h"

namespace zevu::api {
struct HttpRequestDto;
struct HttpResponseDto;
}  // namespace zevu::api

namespace zevu::script {

inline constexpr size_t kMaxLogLines = 10000;
inline constexpr size_t kMaxLogBytes = size_t{1} << 20;
inline constexpr size_t kMaxTests = 10000;

// The log lines of one run, in the order written. Safe from any thread.
class ScriptLogger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit ScriptLogger(Clock clock = nullptr);
  // A line "%s [%s] %s": the local time, the level in capitals, the text.
  // Lines of the script's console count against the bounds; the program's
  // own lines (`program` true) are always kept.
  void add(std::string_view level, std::string_view message, bool program = true);
  std::vector<std::string> GetLogs() const;

 private:
  Clock clock_;
  mutable std::mutex mu_;
  std::vector<std::string> logs_;
  size_t console_bytes_ = 0;
  size_t console_lines_ = 0;
  bool cut_ = false;
};

// The tests of one post-response run, in the order their calls ended.
class TestRegistry {
 public:
  void add(std::string name, bool passed, std::optional<std::string> error);
  std::vector<api::ScriptTestResultDto> results() const;
  bool cut() const;

 private:
  mutable std::mutex mu_;
  std::vector<api::ScriptTestResultDto> results_;
  bool cut_ = false;
};

// A record a script reads and changes through its JSON form: ToJson is
// what the script gets (getRequest, the `request` global), MergeJson lays
// a JSON object over the record as JSON reading does (absent members keep
// their field, null empties a map, list or reference, a member of the wrong
// kind leaves its field as it was).
class Target {
 public:
  virtual ~Target() = default;
  virtual Result<std::string> ToJson() const = 0;
  virtual void MergeJson(std::string_view json) = 0;
  // The same as MergeJson of the value's JSON form, without the text
  // between, where the record knows how (false, and nothing changed,
  // where it does not: the caller goes through JSON then).
  virtual bool MergeValue(const Value&) { return false; }
};

// What a pre-request script sees of an HTTP request; its JSON form is
// {"body", "headers", "httpParams", "url", "method"}, the body null when
// there is none.
struct PreScriptRequestDto {
  std::optional<api::HttpBody> body;
  std::map<std::string, std::string> headers;     // enabled rows, name -> value
  std::map<std::string, std::string> httpParams;  // enabled query rows
  std::string url;
  std::string method;

  // The request's header and query lists become one enabled row per entry
  // (descriptions, generated marks and disabled rows are gone), its url
  // and body those of the record. The method is the caller's to take.
  void UpdateHttpRequestDto(api::HttpRequestDto& request) const;
};

// What a post-response script sees of an answer: {"body" (Base64),
// "headers", "status", "size", "duration", "network"}.
struct PostScriptResponseDto {
  json::Bytes body;
  std::map<std::string, std::string> headers;
  int64_t status = 0;
  int64_t size = 0;
  int64_t duration = 0;
  std::optional<api::NetworkMetadataDto> network;
};

struct PreScriptExecutionResultDto {
  std::optional<PreScriptRequestDto> modifiedRequest;  // none when no script ran
  api::ScriptExecutionDto executionResult;
  bool executionAttempted = false;
};

struct PostScriptExecutionResultDto {
  std::optional<PostScriptResponseDto> modifiedResponse;
  api::ScriptExecutionDto executionResult;
  bool executionAttempted = false;
};

// The result of one run, whatever the flavour.
struct RunResult {
  api::ScriptExecutionDto result;
  bool executionAttempted = true;
};

class ScriptService {
 public:
  struct Options {
    Limits limits;
    ScriptLogger::Clock clock;  // the log lines' time; none: the system clock
  };
  explicit ScriptService(std::shared_ptr<const core::params::UserParameterService> params);
  ScriptService(std::shared_ptr<const core::params::UserParameterService> params, Options options);

  // The HTTP flavour. A script runs only when scripts.pre (post) is
  // present with `enabled` true and non-empty content; otherwise the
  // result is `enabled` false without a result and nothing is attempted.
  PreScriptExecutionResultDto ExecutePreScript(const Context& ctx, const api::HttpRequestDto& request) const;
  PostScriptExecutionResultDto ExecutePostScript(const Context& ctx, const api::HttpRequestDto& request,
                                                 const api::HttpResponseDto& response) const;

  // The run of every flavour. `setup` binds `zevu` and the target's
  // global (an error it returns becomes the run's error without running
  // the script); `after` is given the runtime after the write-back.
  using Setup = std::function<Status(Runtime&, ScriptLogger&)>;
  using After = std::function<void(Runtime&)>;
  RunResult RunPreScript(const Context& ctx, std::string_view text, const Setup& setup,
                         const After& after = nullptr) const;
  RunResult RunPostScript(const Context& ctx, std::string_view text, TestRegistry& tests, const Setup& setup,
                          const After& after = nullptr) const;

  // The pre-request API on `target`: zevu (getRequest, setRequest, globals
  // with `ctx`, variables on `variables`, the common functions), the
  // global `request` and each extra global as the member of that name of
  // `request`.
  Status SetupRequestScriptAPI(const Context& ctx, Runtime& rt, Target& target, std::vector<api::Param>& variables,
                               const std::vector<std::string>& extra_globals) const;
  // The post-response API on `target`: getResponse, setResponse, the
  // `accessors` by name, the common functions, test and expect; the
  // global `response` and the extra globals from it.
  Status SetupResponseScriptAPI(Runtime& rt, TestRegistry& tests, Target& target,
                                const std::map<std::string, HostFunction>& accessors,
                                const std::vector<std::string>& extra_globals) const;

 private:
  RunResult Run(const Context& ctx, std::string_view text, std::string_view setter, std::string_view global,
                TestRegistry* tests, const Setup& setup, const After& after) const;
  HostObject Globals(const Context& ctx) const;

  std::shared_ptr<const core::params::UserParameterService> params_;
  Options options_;
  // Serialises the read-and-store of `globals` changes.
  std::shared_ptr<std::mutex> globals_mu_ = std::make_shared<std::mutex>();
};

// A Target over a record with the JSON layer's WriteValue/ReadValue.
template <class T>
class RecordTarget final : public Target {
 public:
  explicit RecordTarget(T& record) : record_(record) {}
  Result<std::string> ToJson() const override;
  void MergeJson(std::string_view json) override;
  bool MergeValue(const Value& v) override;

 private:
  T& record_;
};

// MergeJson of the JSON form of `v` over the pre-request record, for what
// a script mostly leaves there: texts for the address, the method and the
// header and query maps, and no body or a null one. False, with the record
// unchanged, for anything else (which goes through JSON).
bool MergePlainValue(PreScriptRequestDto& record, const Value& v);

// The JSON forms of the two HTTP records (members in the order above).
void WriteValue(json::Writer& w, const PreScriptRequestDto& v);
Status ReadValue(json::Reader& r, PreScriptRequestDto& v);
void WriteValue(json::Writer& w, const PostScriptResponseDto& v);
Status ReadValue(json::Reader& r, PostScriptResponseDto& v);

}  // namespace zevu::script
