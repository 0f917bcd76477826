#include "libs/requests/grpc/scripts.h"

#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/requests/script/service.h"

namespace zevu::grpc_run {

namespace {
constexpr json::FieldDesc kPreFields[] = {
    json::Required<&GrpcPreScriptRequest::url>("url"),
    json::Required<&GrpcPreScriptRequest::metadata>("metadata"),
    json::Required<&GrpcPreScriptRequest::messages>("messages"),
};
constexpr json::FieldDesc kPostFields[] = {
    json::Required<&GrpcPostScriptResponse::status>("status"),
    json::Required<&GrpcPostScriptResponse::events>("events"),
    json::Required<&GrpcPostScriptResponse::metadata>("metadata"),
    json::Required<&GrpcPostScriptResponse::trailers>("trailers"),
    json::Required<&GrpcPostScriptResponse::duration>("duration"),
    json::Required<&GrpcPostScriptResponse::size>("size"),
};
}  // namespace

void WriteValue(json::Writer& w, const GrpcPreScriptRequest& v) { json::WriteRecord(w, &v, kPreFields); }
Status ReadValue(json::Reader& r, GrpcPreScriptRequest& v) {
  return json::ReadRecord(r, &v, kPreFields, "PreScriptRequestDto");
}
void WriteValue(json::Writer& w, const GrpcPostScriptResponse& v) { json::WriteRecord(w, &v, kPostFields); }
Status ReadValue(json::Reader& r, GrpcPostScriptResponse& v) {
  return json::ReadRecord(r, &v, kPostFields, "PostScriptResponseDto");
}

namespace {

template <class T>
class JsonTarget final : public script::Target {
 public:
  explicit JsonTarget(T& record) : record_(record) {}
  Result<std::string> ToJson() const override { return json::Encode(record_); }
  void MergeJson(std::string_view text) override { (void)json::Decode(text, record_); }

 private:
  T& record_;
};

const api::RestScriptDto* Runnable(const std::optional<api::RestScriptsDto>& scripts, bool pre) {
  if (!scripts) return nullptr;
  const std::optional<api::RestScriptDto>& s = pre ? scripts->pre : scripts->post;
  if (!s || s->enabled != true || s->scriptContent.empty()) return nullptr;
  return &*s;
}

// The global `name` carried into `list` when it converts to a list of the
// record's rows; anything else leaves the list as it was.
template <class Row>
void SyncSlice(const Context& ctx, script::Runtime& rt, std::string_view name, std::vector<Row>& list) {
  std::optional<std::string> text;
  script::HostObject sync;
  sync.Function("take", [&text](script::Args& a) -> Result<script::Reply> {
    if (a.kind(0) == script::Value::Kind::kUndefined) return script::Reply::Undefined();
    auto data = a.Data(0);
    if (!data) return script::Reply::Undefined();
    auto j = script::ToJson(*data);
    if (j) text = std::move(*j);
    return script::Reply::Undefined();
  });
  rt.BindObject("__zevuSync", sync);
  bool called = false;
  (void)rt.CallSetter(ctx, "__zevuSync", "take", name, &called);
  if (!text) return;
  std::vector<Row> rows;
  if (!json::Decode(*text, rows)) return;
  list = std::move(rows);
}

// `request` / `response` laid over the record once more, when it is a
// plain object.
void SyncStruct(const Context& ctx, script::Runtime& rt, std::string_view name, script::Target& target) {
  std::optional<std::string> text;
  script::HostObject sync;
  sync.Function("take", [&text](script::Args& a) -> Result<script::Reply> {
    if (!a.IsPlainObject(0)) return script::Reply::Undefined();
    auto data = a.Data(0);
    if (!data) return script::Reply::Undefined();
    auto j = script::ToJson(*data);
    if (j) text = std::move(*j);
    return script::Reply::Undefined();
  });
  rt.BindObject("__zevuSync", sync);
  bool called = false;
  (void)rt.CallSetter(ctx, "__zevuSync", "take", name, &called);
  if (text) target.MergeJson(*text);
}

api::ScriptExecutionDto NotRun() {
  api::ScriptExecutionDto r;
  r.enabled = false;
  return r;
}

}  // namespace

void GrpcPreScriptResult::ApplyToRequest(api::GrpcRequestDto& request) const {
  if (!executionAttempted || !modifiedRequest) return;
  request.url = modifiedRequest->url;
  request.metadata = modifiedRequest->metadata;
  request.messages = modifiedRequest->messages;
}

void GrpcPostScriptResult::ApplyToResponse(api::GrpcResponseDto& response) const {
  if (!executionAttempted || !modifiedResponse) return;
  response.status = modifiedResponse->status;
  response.events = modifiedResponse->events;
  response.metadata = modifiedResponse->metadata;
  response.trailers = modifiedResponse->trailers;
}

GrpcPreScriptResult GrpcScriptService::ExecutePreScript(const Context& ctx, const api::GrpcRequestDto& request) const {
  GrpcPreScriptResult out;
  const api::RestScriptDto* script = Runnable(request.scripts, true);
  if (script == nullptr || !base_) {
    out.executionResult = NotRun();
    return out;
  }
  GrpcPreScriptRequest pre;
  pre.url = request.url.value_or("");
  pre.metadata = request.metadata.value_or(std::vector<api::GrpcMetadataDto>{});
  pre.messages = request.messages.value_or(std::vector<api::GrpcMessageDto>{});
  std::vector<api::Param> variables = request.params.value_or(std::vector<api::Param>{});
  JsonTarget<GrpcPreScriptRequest> target(pre);
  script::RunResult run = base_->RunPreScript(
      ctx, script->scriptContent,
      [&](script::Runtime& rt, script::ScriptLogger&) {
        return base_->SetupRequestScriptAPI(ctx, rt, target, variables, {"messages"});
      },
      [&](script::Runtime& rt) {
        SyncSlice(ctx, rt, "messages", pre.messages);
        SyncStruct(ctx, rt, "request", target);
      });
  out.modifiedRequest = std::move(pre);
  out.executionResult = std::move(run.result);
  out.executionAttempted = true;
  return out;
}

GrpcPostScriptResult GrpcScriptService::ExecutePostScript(const Context& ctx, const api::GrpcRequestDto& request,
                                                          const api::GrpcResponseDto& response) const {
  GrpcPostScriptResult out;
  const api::RestScriptDto* script = Runnable(request.scripts, false);
  if (script == nullptr || !base_) {
    out.executionResult = NotRun();
    return out;
  }
  GrpcPostScriptResponse post;
  if (response.status) post.status = *response.status;
  if (response.events) post.events = *response.events;
  if (response.metadata) post.metadata = *response.metadata;
  if (response.trailers) post.trailers = *response.trailers;
  post.duration = response.duration.value_or(0);
  post.size = response.size.value_or(0);
  JsonTarget<GrpcPostScriptResponse> target(post);
  std::map<std::string, script::HostFunction> accessors;
  accessors["responseStatus"] = [&post](script::Args&) -> Result<script::Reply> {
    return script::Reply::Data(script::Value::Number(static_cast<double>(post.status.code.value_or(0))));
  };
  accessors["responseTime"] = [&post](script::Args&) -> Result<script::Reply> {
    return script::Reply::Data(script::Value::Number(static_cast<double>(post.duration)));
  };
  script::TestRegistry tests;
  script::RunResult run = base_->RunPostScript(
      ctx, script->scriptContent, tests,
      [&](script::Runtime& rt, script::ScriptLogger&) {
        return base_->SetupResponseScriptAPI(rt, tests, target, accessors, {"events"});
      },
      [&](script::Runtime& rt) {
        SyncSlice(ctx, rt, "events", post.events);
        SyncStruct(ctx, rt, "response", target);
      });
  out.modifiedResponse = std::move(post);
  out.executionResult = std::move(run.result);
  out.executionAttempted = true;
  return out;
}

}  // namespace zevu::grpc_run
