// What host functions give back to the scripts, and the objects of host
// functions: plain data, made by the program's code, read by the engine.
#include "libs/requests/script/engine.h"

namespace zevu::script {

Reply Reply::Data(Value v) {
  Reply r;
  r.kind_ = Kind::kData;
  r.data_ = std::move(v);
  return r;
}

Reply Reply::Json(std::string text) {
  Reply r;
  r.kind_ = Kind::kJson;
  r.json_ = std::move(text);
  return r;
}

// Shares `json_` with Json: the same field holds either JSON text or the text to throw, so it may
// be read only after looking at `kind_`.
Reply Reply::Throw(std::string text) {
  Reply r;
  r.kind_ = Kind::kThrow;
  r.json_ = std::move(text);
  return r;
}

Reply Reply::Object(std::shared_ptr<const HostObject> object) {
  Reply r;
  r.kind_ = Kind::kObject;
  r.object_ = std::move(object);
  return r;
}

// Adds the member and returns the same object, so that calls can be chained. Exactly one of a
// member's two pointers is set: the function here, the nested object in Object.
HostObject& HostObject::Function(std::string name, HostFunction fn) {
  members_.push_back({std::move(name), std::make_shared<const HostFunction>(std::move(fn)), nullptr});
  return *this;
}

// The object is moved into a shared constant copy, so a nested object must be filled before it is
// added.
HostObject& HostObject::Object(std::string name, HostObject object) {
  members_.push_back({std::move(name), nullptr, std::make_shared<const HostObject>(std::move(object))});
  return *this;
}

Result<std::unique_ptr<Runtime>> Runtime::New(const Context& ctx, const Limits& limits) {
  ZEVU_ASSIGN_OR_RETURN(const internal::EngineEntry* engine, internal::Engine());
  return engine->new_runtime(ctx, limits);
}

size_t LiveRuntimes() {
  auto engine = internal::Engine(false);
  // Zero also stands for a failed engine lookup or a null engine, so it does not prove that an
  // engine is present.
  return engine && *engine != nullptr ? (*engine)->live_runtimes() : 0;
}

size_t IsolatesMade() {
  auto engine = internal::Engine(false);
  return engine && *engine != nullptr ? (*engine)->isolates_made() : 0;
}

size_t IsolatesHeld() {
  auto engine = internal::Engine(false);
  return engine && *engine != nullptr ? (*engine)->isolates_held() : 0;
}

void SetIdleRelease(std::chrono::milliseconds after) {
  auto engine = internal::Engine(true);
  // Without an engine the setting is dropped and the caller is not told.
  if (engine && *engine != nullptr) (*engine)->set_idle_release(after);
}

}  // namespace zevu::script
