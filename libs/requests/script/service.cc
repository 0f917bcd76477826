/*
 * Runs a request's pre and post scripts: it copies the HTTP data into a small record, lets the
 * script read and change it through a `zevu` object, and hands back the record with logs, error
 * and test results. ExecutePreScript and ExecutePostScript build the record and go through Run,
 * which makes a runtime, binds the functions with a setup callback, runs the text and then calls
 * the setter to write the script's global back. The bound functions hold references to the record,
 * variables, logger and tests, so these must outlive the runtime. Stored globals are changed under
 * a mutex.
 */
#include "libs/requests/script/service.h"

#include <cmath>
#include <ctime>
#include <type_traits>
#include <variant>

#include "libs/common/base/quote.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/record.h"
#include "libs/common/json/types.h"
#include "libs/common/json/utf8.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/common/model/gen/ParamType.h"
#include "libs/common/model/gen/ParamValueDto.h"

namespace zevu::script {

// ---- the two HTTP records' JSON forms -------------------------------------

namespace {
// One table drives both writing and reading, so a field added to the struct reaches the script
// only once it has a row here. MergePlainValue knows these same five names and must be kept in
// step with them.
constexpr json::FieldDesc kPreFields[] = {
    json::Required<&PreScriptRequestDto::body>("body"),
    json::Required<&PreScriptRequestDto::headers>("headers"),
    json::Required<&PreScriptRequestDto::httpParams>("httpParams"),
    json::Required<&PreScriptRequestDto::url>("url"),
    json::Required<&PreScriptRequestDto::method>("method"),
};
constexpr json::FieldDesc kPostFields[] = {
    json::Required<&PostScriptResponseDto::body>("body"),
    json::Required<&PostScriptResponseDto::headers>("headers"),
    json::Required<&PostScriptResponseDto::status>("status"),
    json::Required<&PostScriptResponseDto::size>("size"),
    json::Required<&PostScriptResponseDto::duration>("duration"),
    json::Required<&PostScriptResponseDto::network>("network"),
};
}  // namespace

void WriteValue(json::Writer& w, const PreScriptRequestDto& v) { json::WriteRecord(w, &v, kPreFields); }
Status ReadValue(json::Reader& r, PreScriptRequestDto& v) {
  return json::ReadRecord(r, &v, kPreFields, "PreScriptRequestDto");
}
void WriteValue(json::Writer& w, const PostScriptResponseDto& v) { json::WriteRecord(w, &v, kPostFields); }
Status ReadValue(json::Reader& r, PostScriptResponseDto& v) {
  return json::ReadRecord(r, &v, kPostFields, "PostScriptResponseDto");
}

template <class T>
Result<std::string> RecordTarget<T>::ToJson() const {
  return json::Encode(record_);
}
template <class T>
void RecordTarget<T>::MergeJson(std::string_view text) {
  // Members of the wrong kind are left as they were and not reported, as
  // JSON reading does over an existing record.
  (void)json::Decode(text, record_);
}
// False means that nothing was merged and the caller has to go through MergeJson. Only the request
// record has the direct way; for the response record the answer is false for every value.
template <class T>
bool RecordTarget<T>::MergeValue(const Value& v) {
  if constexpr (std::is_same_v<T, PreScriptRequestDto>) {
    return MergePlainValue(record_, v);
  } else {
    return false;
  }
}
// The member templates are defined in this source file, so these instantiations are what other
// files link against. A further record type needs its own line.
template class RecordTarget<PreScriptRequestDto>;
template class RecordTarget<PostScriptResponseDto>;

namespace {
// Texts beyond this many bytes in all go through JSON, whose reading
// bounds what it takes.
constexpr size_t kPlainMergeBytes = size_t{64} << 10;

// Valid UTF-8: the JSON writer would put U+FFFD for the rest.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    // A bad byte decodes as U+FFFD with length 1. A U+FFFD really present in the text takes 3
    // bytes, so the length tells the two apart and the real one passes.
    if (json::internal::DecodeRune(s, i, &n) == json::internal::kReplacement && n == 1) return false;
    i += n;
  }
  return true;
}
}  // namespace

// Merges without the detour through JSON text. It works in two passes: the first only checks and
// remembers pointers into `v`, the second writes. A false return therefore leaves the record
// untouched, and the setter can start over with MergeJson without a half-applied change.
bool MergePlainValue(PreScriptRequestDto& record, const Value& v) {
  if (v.kind() != Value::Kind::kObject) return false;
  size_t bytes = 0;
  // The byte count runs over all keys and texts of the value together, not per field: 40 KiB of
  // headers and a 30 KiB url make 70 KiB, over the 64 KiB limit, and the whole value goes through
  // JSON. The size is tested first, so a text over the limit is not scanned.
  auto text = [&](std::string_view t) {
    bytes += t.size();
    return bytes <= kPlainMergeBytes && IsUtf8(t);
  };
  auto texts = [&](const Value& map) {
    if (map.kind() != Value::Kind::kObject) return false;
    for (const auto& [key, value] : map.members()) {
      if (value.kind() != Value::Kind::kString || !text(key) || !text(value.text())) return false;
    }
    return true;
  };
  const Value* body = nullptr;
  const Value* headers = nullptr;
  const Value* params = nullptr;
  const Value* url = nullptr;
  const Value* method = nullptr;
  for (const auto& [name, member] : v.members()) {
    // Only a nullish body is handled here; one with content sends the whole value through JSON.
    if (name == "body" && member.is_nullish()) {
      body = &member;
    } else if (name == "headers" && texts(member)) {
      headers = &member;
    } else if (name == "httpParams" && texts(member)) {
      params = &member;
    } else if (name == "url" && member.kind() == Value::Kind::kString && text(member.text())) {
      url = &member;
    } else if (name == "method" && member.kind() == Value::Kind::kString && text(member.text())) {
      method = &member;
    } else {
      // An unknown name, a wrong kind, an oversized text or bad UTF-8 all end here. This is not an
      // error, only a refusal of the short way.
      return false;
    }
  }
  // As JSON reading over the record: null empties the body, an object adds
  // to a map (a key present is replaced), a text replaces a text.
  if (body != nullptr) record.body.reset();
  if (headers != nullptr) {
    for (const auto& [key, value] : headers->members()) record.headers.insert_or_assign(key, value.text());
  }
  if (params != nullptr) {
    for (const auto& [key, value] : params->members()) record.httpParams.insert_or_assign(key, value.text());
  }
  if (url != nullptr) record.url = url->text();
  if (method != nullptr) record.method = method->text();
  return true;
}

// Headers and parameters are replaced as a whole, not merged: a row missing from the maps is gone
// from the request afterwards. Each row comes out enabled, and the rows follow the order of the
// maps instead of that of the former list.
void PreScriptRequestDto::UpdateHttpRequestDto(api::HttpRequestDto& request) const {
  std::vector<api::HttpHeader> rows;
  rows.reserve(headers.size());
  for (const auto& [k, v] : headers) rows.push_back(api::HttpHeader{.enabled = true, .key = k, .value = v});
  request.headers = std::move(rows);
  std::vector<api::HttpParam> query;
  query.reserve(httpParams.size());
  for (const auto& [k, v] : httpParams) query.push_back(api::HttpParam{.enabled = true, .key = k, .value = v});
  request.httpParams = std::move(query);
  request.url = url;
  request.body = body;
}

// ---- log lines and tests ------------------------------------------------------

namespace {

std::string LineTime(std::chrono::system_clock::time_point tp) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  // localtime_r fills the caller's own struct, so runs on several threads do not share a buffer as
  // they would with localtime.
  localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
  char buf[32];
  // Gives for example `Jan  5 09:03:07.042`, the day padded with a space and the time in the local
  // zone. The remainder is negative for times before 1970, so 1000 is added to keep three digits:
  // -250 becomes 750.
  std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d.%03d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return buf;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

ScriptLogger::ScriptLogger(Clock clock) : clock_(std::move(clock)) {}

// Lines from the script's console count against the line and byte limits; lines the program adds
// itself (`program` true) do not, so errors and notices still get in after the console output has
// been cut.
void ScriptLogger::add(std::string_view level, std::string_view message, bool program) {
  // Without a clock in the options the system clock is used. The time is taken before the lock, so
  // the lock does not cover the call to the clock.
  const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
  std::string line = LineTime(now) + " [" + Upper(level) + "] ";
  std::lock_guard<std::mutex> g(mu_);
  if (!program) {
    // Once cut, the log stays cut: even a short console line that would still fit the byte limit
    // is dropped, so no gaps appear in the middle of the output.
    if (cut_) return;
    // The test comes before counting, so a line that exactly reaches a limit is kept and the first
    // one beyond it triggers the cut. Only the message's bytes count, not the time and level in
    // front.
    if (console_lines_ + 1 > kMaxLogLines || console_bytes_ + message.size() > kMaxLogBytes) {
      cut_ = true;
      // The notice takes the place of the line that did not fit. Its time is kept and everything
      // from the `[` on is exchanged, so `[INFO] ` becomes `[ERROR] `. It is written once, because
      // `cut_` is now set.
      logs_.push_back(line.replace(line.find('['), std::string::npos, "[ERROR] ") + "log output cut: a run keeps " +
                      std::to_string(kMaxLogLines) + " lines and " + std::to_string(kMaxLogBytes >> 20) +
                      " MiB of them");
      return;
    }
    ++console_lines_;
    console_bytes_ += message.size();
  }
  line.append(message);
  logs_.push_back(std::move(line));
}

std::vector<std::string> ScriptLogger::GetLogs() const {
  std::lock_guard<std::mutex> g(mu_);
  return logs_;
}

// Keeps the first kMaxTests results and drops the later ones. The flag lets Run say in the log
// that tests are missing, as the list itself does not show it.
void TestRegistry::add(std::string name, bool passed, std::optional<std::string> error) {
  std::lock_guard<std::mutex> g(mu_);
  if (results_.size() >= kMaxTests) {
    cut_ = true;
    return;
  }
  results_.push_back(api::ScriptTestResultDto{.error = std::move(error), .name = std::move(name), .passed = passed});
}

std::vector<api::ScriptTestResultDto> TestRegistry::results() const {
  std::lock_guard<std::mutex> g(mu_);
  return results_;
}

bool TestRegistry::cut() const {
  std::lock_guard<std::mutex> g(mu_);
  return cut_;
}

// ---- the functions every run has ----------------------------------------------

namespace {

// The name of a value's kind in failure texts ("expected byte array, got
// string").
std::string KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::kUndefined:
      return "undefined";
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "boolean";
    case Value::Kind::kNumber:
      return "number";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kArray:
      return "array";
    case Value::Kind::kObject:
      return "object";
    case Value::Kind::kBytes:
      return "byte array";
    case Value::Kind::kFunction:
      return "function";
    case Value::Kind::kCycle:
      return "object";
  }
  return "value";
}

// Bytes read as UTF-8, each byte that is not part of a character as U+FFFD.
std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 1;
    const char32_t r = json::internal::DecodeRune(bytes, i, &n);
    // Characters that decode are copied as they are; only a bad byte is rewritten. Such a byte
    // grows to the 3 bytes of U+FFFD, so the result may be longer than the size reserved: `a`,
    // 0xFF, `b` turns 3 bytes into 5.
    if (r == json::internal::kReplacement && n == 1) {
      json::internal::AppendRune(out, r);
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

// What console.log prints for one argument: an object or a list as its
// JSON text (its plain form when it has none), anything else by its text.
std::string ConsoleText(Args& a, size_t i) {
  const Value::Kind k = a.kind(i);
  if (k == Value::Kind::kObject || k == Value::Kind::kArray || k == Value::Kind::kBytes) {
    auto data = a.Data(i);
    // When the argument cannot be taken as data, the code falls through to its text, so logging
    // does not fail the script for it.
    if (data) {
      if (auto text = ToJson(*data)) return *text;
      return PlainForm(*data);
    }
  }
  return a.Text(i);
}

// The returned function holds the logger by reference. Run declares the logger outside the block
// that owns the runtime, which keeps it alive for as long as a script can call this.
HostFunction Console(ScriptLogger& logger, std::string level) {
  return [&logger, level = std::move(level)](Args& a) -> Result<Reply> {
    std::string line;
    for (size_t i = 0; i < a.size(); ++i) {
      if (i > 0) line += ' ';
      line += ConsoleText(a, i);
    }
    logger.add(level, line, /*program=*/false);
    return Reply::Undefined();
  };
}

// Each character becomes one byte, so only U+0000 to U+00FF can be encoded. `é` is U+00E9, gives
// the byte 0xE9 and then `6Q==`; `€` is U+20AC and is refused. A malformed byte decodes as U+FFFD
// and is refused by the same test.
Result<Reply> Btoa(Args& a) {
  const std::string text = a.Text(0);
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const char32_t r = json::internal::DecodeRune(text, i, &n);
    if (r > 0xFF) return Fail("InvalidCharacterError: character out of Latin-1 range");
    bytes.push_back(static_cast<char>(r));
    i += n;
  }
  return Reply::Data(Value::String(json::Base64Encode(bytes)));
}

Result<Reply> Atob(Args& a) {
  auto bytes = json::Base64Decode(a.Text(0));
  if (!bytes) return Fail("atob: " + bytes.error().message());
  return Reply::Data(Value::String(ValidUtf8(*bytes)));
}

void AddCommon(HostObject& zevu) {
  zevu.Function("textToBinary", [](Args& a) -> Result<Reply> { return Reply::Data(Value::Bytes(a.Text(0))); });
  zevu.Function("binaryToText", [](Args& a) -> Result<Reply> {
    const Value::Kind k = a.kind(0);
    // The kind is checked before the data is taken, so that the failure can name what was given.
    if (k != Value::Kind::kBytes && k != Value::Kind::kArray) {
      return Fail("binaryToText: expected byte array, got " + KindName(k));
    }
    ZEVU_ASSIGN_OR_RETURN(Value v, a.Data(0));
    // A byte array already holds its raw bytes in text(), so the conversion of single numbers
    // below is needed for ordinary lists only.
    if (k == Value::Kind::kBytes) return Reply::Data(Value::String(ValidUtf8(v.text())));
    std::string bytes;
    bytes.reserve(v.items().size());
    for (size_t i = 0; i < v.items().size(); ++i) {
      const Value& e = v.items()[i];
      if (e.kind() != Value::Kind::kNumber) {
        return Fail("binaryToText: expected number at index " + std::to_string(i));
      }
      const double d = std::trunc(e.number());
      // The range is checked before the cast because converting a double outside int32 is
      // undefined behaviour in C++. NaN fails both comparisons and becomes 0 as well.
      const int32_t n = (d >= -2147483648.0 && d <= 2147483647.0) ? static_cast<int32_t>(d) : 0;
      // The low 8 bits are kept: 321.7 is cut to 321 and gives 65, `A`; -1 gives 255.
      bytes.push_back(static_cast<char>(static_cast<uint8_t>(n & 0xFF)));
    }
    return Reply::Data(Value::String(ValidUtf8(bytes)));
  });
  zevu.Function("textToBase64", [](Args& a) -> Result<Reply> {
    return Reply::Data(Value::String(json::Base64Encode(a.Text(0))));
  });
  zevu.Function("base64ToText", [](Args& a) -> Result<Reply> {
    auto bytes = json::Base64Decode(a.Text(0));
    if (!bytes) return Fail("base64ToText: " + bytes.error().message());
    return Reply::Data(Value::String(ValidUtf8(*bytes)));
  });
}

// ---- parameter values (globals, variables) ---------------------------------

// The JSON text of the parameter value a script gives: a text becomes a
// fixed text ("STRING"); a plain object is read as a parameter value and
// must name a known kind whose variant reads. Anything else is refused, so
// nothing is stored that cannot be read back.
Result<std::string> ParamValueOf(Args& a, size_t i, std::string_view who) {
  const Value::Kind k = a.kind(i);
  api::ParamValueDto p;
  if (k == Value::Kind::kString) {
    api::StringParamValueDto s;
    s.type = api::ParamType(std::string(api::ParamType::kString));
    s.value = a.Text(i);
    ZEVU_RETURN_IF_ERROR(p.FromStringParamValueDto(s));
    return p.MarshalJSON();
  }
  // An object that is not plain is refused here too, even though its kind is kObject.
  if (k != Value::Kind::kObject || !a.IsPlainObject(i)) {
    return Fail(std::string(who) + ": a value is a text or a parameter value object, not " + KindName(k));
  }
  ZEVU_ASSIGN_OR_RETURN(Value v, a.Data(i));
  // The object takes the way through JSON text so that the model's own decoder decides what is a
  // parameter value.
  auto text = ToJson(v);
  if (!text) return Fail(std::string(who) + ": " + text.error().message());
  if (auto st = json::Decode(*text, p); !st) return Fail(std::string(who) + ": " + st.error().message());
  // Tested before the variant is picked, so that a misspelt kind is reported by its name and not
  // by a general variant error.
  if (!api::ParamType::Valid(p.type.str())) {
    return Fail(std::string(who) + ": unknown parameter type " + Quote(p.type.str()));
  }
  // The picked variant is not used; picking it proves that the stored text can later be opened by
  // VariantJson.
  if (auto picked = p.ValueByDiscriminator(); !picked.ok()) {
    return Fail(std::string(who) + ": " + picked.status.error().message());
  }
  return p.MarshalJSON();
}

// The JSON form of a stored value's variant, for get.
Result<std::string> VariantJson(std::string_view stored) {
  api::ParamValueDto p;
  ZEVU_RETURN_IF_ERROR(json::Decode(stored, p));
  auto picked = p.ValueByDiscriminator();
  if (!picked.ok()) return Fail(picked.status.error());
  // The script gets the variant itself, written by its own type. A value with no variant is given
  // as JSON null.
  return std::visit(
      [](const auto& v) -> Result<std::string> {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return std::string("null");
        } else {
          return json::Encode(v);
        }
      },
      picked.value);
}

// The functions work directly on the caller's list, so a change is visible at once to the next get
// and to the caller after the run. The list must outlive the runtime.
HostObject Variables(std::vector<api::Param>& list) {
  HostObject vars;
  vars.Function("get", [&list](Args& a) -> Result<Reply> {
    const std::string name = a.Text(0);
    for (const api::Param& p : list) {
      if (p.key != name) continue;
      // A key without a value gives null, while an absent key gives undefined at the end, so a
      // script can tell the two apart.
      if (!p.value) return Reply::Data(Value::Null());
      ZEVU_ASSIGN_OR_RETURN(std::string stored, p.value->MarshalJSON());
      ZEVU_ASSIGN_OR_RETURN(std::string json, VariantJson(stored));
      return Reply::Json(std::move(json));
    }
    return Reply::Undefined();
  });
  vars.Function("set", [&list](Args& a) -> Result<Reply> {
    const std::string name = a.Text(0);
    // The value is checked and decoded before the list is touched, so a refused value leaves the
    // former one in place.
    ZEVU_ASSIGN_OR_RETURN(std::string json, ParamValueOf(a, 1, "variables.set"));
    api::ParamValueDto value;
    ZEVU_RETURN_IF_ERROR(json::Decode(json, value));
    // The first row with the key is overwritten, the same one that get finds; a new row is added
    // only when none matches.
    for (api::Param& p : list) {
      if (p.key == name) {
        p.value = std::move(value);
        return Reply::Undefined();
      }
    }
    list.push_back(api::Param{.key = name, .value = std::move(value)});
    return Reply::Undefined();
  });
  vars.Function("unset", [&list](Args& a) -> Result<Reply> {
    const std::string name = a.Text(0);
    // Removes every row with the key, so that a duplicate further down does not come to light on
    // the next get.
    std::erase_if(list, [&](const api::Param& p) { return p.key == name; });
    return Reply::Undefined();
  });
  return vars;
}

// ---- assertions ----------------------------------------------------------------

std::shared_ptr<const HostObject> Assertion(Value actual, double actual_number) {
  // The functions capture the value by copy, as the returned object may live longer than the
  // expect call that made it. A passing check gives undefined, a failing one an AssertionError
  // text.
  auto obj = std::make_shared<HostObject>();
  obj->Function("eql", [actual](Args& a) -> Result<Reply> {
    ZEVU_ASSIGN_OR_RETURN(Value expected, a.Data(0));
    if (DeepEqual(actual, expected)) return Reply::Undefined();
    return Fail("AssertionError: expected " + PlainForm(actual) + " to eql " + PlainForm(expected));
  });
  obj->Function("include", [actual](Args& a) -> Result<Reply> {
    if (actual.kind() != Value::Kind::kString) return Fail("AssertionError: include() requires actual to be a string");
    const std::string part = a.Text(0);
    if (actual.text().find(part) != std::string::npos) return Reply::Undefined();
    return Fail("AssertionError: expected " + Quote(actual.text()) + " to include " + Quote(part));
  });
  obj->Function("below", [actual_number](Args& a) -> Result<Reply> {
    const double limit = a.Number(0);
    // A comparison with NaN is false, so an actual value or a limit that is not a number fails the
    // assertion.
    if (actual_number < limit) return Reply::Undefined();
    return Fail("AssertionError: expected " + FloatForm(actual_number) + " to be below " + FloatForm(limit));
  });
  obj->Function("oneOf", [actual](Args& a) -> Result<Reply> {
    // Checked before the data is read, as items() is meaningful only for a list.
    if (a.kind(0) != Value::Kind::kArray) return Fail("AssertionError: oneOf() requires an array");
    ZEVU_ASSIGN_OR_RETURN(Value list, a.Data(0));
    for (const Value& e : list.items()) {
      if (DeepEqual(actual, e)) return Reply::Undefined();
    }
    return Fail("AssertionError: expected " + PlainForm(actual) + " to be one of " + PlainForm(list));
  });
  return obj;
}

// getX and setX on a target.
void AddTargetAccess(HostObject& zevu, std::string getter, std::string setter, Target& target) {
  zevu.Function(std::move(getter), [&target](Args&) -> Result<Reply> {
    // The JSON is made anew on each call, so the getter shows what earlier setter calls have
    // changed.
    auto json = target.ToJson();
    if (!json) return Fail("structToMap: " + json.error().message());
    return Reply::Json(std::move(*json));
  });
  zevu.Function(std::move(setter), [&target](Args& a) -> Result<Reply> {
    // Anything but a plain object is ignored without an error, and the record stays as it is.
    if (!a.IsPlainObject(0)) return Reply::Undefined();
    auto v = a.Data(0);
    if (!v) return Fail("mapToStruct: " + v.error().message());
    // The direct merge is tried first. When it refuses, the same value goes through JSON text,
    // which is correct only because a refusal has changed nothing.
    if (target.MergeValue(*v)) return Reply::Undefined();
    auto json = ToJson(*v);
    if (!json) return Fail("mapToStruct: " + json.error().message());
    target.MergeJson(*json);
    return Reply::Undefined();
  });
}

}  // namespace

// ---- the service ----------------------------------------------------------------

ScriptService::ScriptService(std::shared_ptr<const core::params::UserParameterService> params)
    : ScriptService(std::move(params), Options{}) {}

ScriptService::ScriptService(std::shared_ptr<const core::params::UserParameterService> params, Options options)
    : params_(std::move(params)), options_(std::move(options)) {}

// The functions own copies of the context and of the pointers to the parameter service and the
// mutex, so they do not need this service object itself to stay alive.
HostObject ScriptService::Globals(const Context& ctx) const {
  HostObject g;
  auto params = params_;
  auto mu = globals_mu_;
  // The null test sits here. The set and unset functions call this before they use `params`, so
  // that order must be kept or a missing parameter service would be dereferenced.
  auto list = [params, ctx]() -> Result<std::vector<core::params::UserParam>> {
    if (!params) return Fail("globals are not available");
    return params->GetUserParameters(ctx);
  };
  g.Function("get", [list](Args& a) -> Result<Reply> {
    const std::string name = a.Text(0);
    ZEVU_ASSIGN_OR_RETURN(auto all, list());
    for (const auto& p : all) {
      if (p.Key != name) continue;
      // An empty stored text is not JSON and would fail to decode, so it is answered with null
      // before that.
      if (p.Value.empty()) return Reply::Data(Value::Null());
      ZEVU_ASSIGN_OR_RETURN(std::string json, VariantJson(p.Value));
      return Reply::Json(std::move(json));
    }
    return Reply::Undefined();
  });
  g.Function("set", [list, params, mu, ctx](Args& a) -> Result<Reply> {
    const std::string name = a.Text(0);
    ZEVU_ASSIGN_OR_RETURN(std::string json, ParamValueOf(a, 1, "globals.set"));
    // The whole list is read, changed and written back, so the lock has to span all three steps.
    // Otherwise two scripts setting different keys at once could each write a list without the
    // other's key. The value was checked before, outside the lock.
    std::lock_guard<std::mutex> lock(*mu);
    ZEVU_ASSIGN_OR_RETURN(auto all, list());
    bool found = false;
    for (auto& p : all) {
      if (p.Key == name) {
        p.Value = json;
        found = true;
        break;
      }
    }
    if (!found) all.push_back({name, json});
    ZEVU_RETURN_IF_ERROR(params->SetUserParameters(ctx, std::move(all)));
    return Reply::Undefined();
  });
  g.Function("unset", [list, params, mu, ctx](Args& a) -> Result<Reply> {
    const std::string name = a.Text(0);
    std::lock_guard<std::mutex> lock(*mu);
    ZEVU_ASSIGN_OR_RETURN(auto all, list());
    // Every entry with the key goes. The list is written back even when nothing matched.
    std::erase_if(all, [&](const auto& p) { return p.Key == name; });
    ZEVU_RETURN_IF_ERROR(params->SetUserParameters(ctx, std::move(all)));
    return Reply::Undefined();
  });
  return g;
}

// Binds what a pre script sees. `target` and `variables` are captured by reference and must stay
// in place until the runtime is gone.
Status ScriptService::SetupRequestScriptAPI(const Context& ctx, Runtime& rt, Target& target,
                                            std::vector<api::Param>& variables,
                                            const std::vector<std::string>& extra_globals) const {
  HostObject zevu;
  AddTargetAccess(zevu, "getRequest", "setRequest", target);
  zevu.Object("globals", Globals(ctx));
  zevu.Object("variables", Variables(variables));
  AddCommon(zevu);
  rt.BindObject("zevu", zevu);
  auto json = target.ToJson();
  if (!json) return Fail("structToMap: " + json.error().message());
  // The `request` global is made from the record's present state. Changing it in the script does
  // not touch the record by itself; Run hands it to the setter after the script.
  ZEVU_RETURN_IF_ERROR(rt.BindJson("request", *json));
  // These names are bound relative to `request`, so they come after it.
  for (const std::string& name : extra_globals) rt.BindMemberOf(name, "request");
  return {};
}

Status ScriptService::SetupResponseScriptAPI(Runtime& rt, TestRegistry& tests, Target& target,
                                             const std::map<std::string, HostFunction>& accessors,
                                             const std::vector<std::string>& extra_globals) const {
  HostObject zevu;
  AddTargetAccess(zevu, "getResponse", "setResponse", target);
  // Added after the getter and setter and before the common functions, under the names the caller
  // chose.
  for (const auto& [name, fn] : accessors) zevu.Function(name, fn);
  AddCommon(zevu);
  zevu.Function("test", [&tests](Args& a) -> Result<Reply> {
    std::string name = a.Text(0);
    // A missing function is recorded as a failed test and not raised, so the rest of the script
    // goes on.
    if (!a.IsCallable(1)) {
      tests.add(std::move(name), false, "expected a function as second argument");
      return Reply::Undefined();
    }
    Outcome out = a.Call(1);
    if (out.ok()) {
      tests.add(std::move(name), true, std::nullopt);
    } else {
      // A failing callback becomes a recorded result with its text as the error. Since undefined
      // is returned in both cases, one failed test does not stop those after it.
      tests.add(std::move(name), false, out.text);
    }
    return Reply::Undefined();
  });
  zevu.Function("expect", [](Args& a) -> Result<Reply> {
    ZEVU_ASSIGN_OR_RETURN(Value actual, a.Data(0));
    // The argument is read twice, as data and as a number, because below compares the numeric
    // reading while the other checks use the data.
    return Reply::Object(Assertion(std::move(actual), a.Number(0)));
  });
  rt.BindObject("zevu", zevu);
  auto json = target.ToJson();
  if (!json) return Fail("structToMap: " + json.error().message());
  ZEVU_RETURN_IF_ERROR(rt.BindJson("response", *json));
  for (const std::string& name : extra_globals) rt.BindMemberOf(name, "response");
  return {};
}

// Shared course of both script kinds. `setter` and `global` name the pair used for the write-back,
// `tests` is null for pre scripts, and `setup` and `after` may be empty. Failures do not leave as
// a status but are put into the result.
RunResult ScriptService::Run(const Context& ctx, std::string_view text, std::string_view setter,
                             std::string_view global, TestRegistry* tests, const Setup& setup,
                             const After& after) const {
  // Declared before the block below, so the runtime, whose console functions refer to the logger,
  // is destroyed first.
  ScriptLogger logger(options_.clock);
  std::optional<std::string> error;
  {
    auto made = Runtime::New(ctx, options_.limits);
    if (!made) {
      error = made.error().message();
    } else {
      Runtime& rt = **made;
      rt.BindObject("console", HostObject()
                                   .Function("log", Console(logger, "info"))
                                   .Function("error", Console(logger, "error")));
      rt.BindFunction("btoa", Btoa);
      rt.BindFunction("atob", Atob);
      // A failed setup skips both the script and the write-back; only `after` still runs.
      if (auto st = setup ? setup(rt, logger) : Status{}; !st) {
        error = st.error().message();
      } else {
        Outcome out = rt.Run(ctx, text);
        switch (out.kind) {
          case Outcome::Kind::kOk:
            break;
          case Outcome::Kind::kThrew:
          case Outcome::Kind::kInterrupted:
            // The failure text is logged here on its own and once more below behind `Execution
            // halted: `, so a thrown error gives two lines.
            logger.add("error", out.text);
            error = out.text;
            break;
          case Outcome::Kind::kHostFailure:
            // A host failure is not logged here. Its prefix tells a timeout from the rest:
            // `execution timed out` becomes `js timeout: execution timed out`, and any other text
            // starts with `js panic: `.
            error = (out.text == "execution timed out" ? "js timeout: " : "js panic: ") + out.text;
            break;
        }
        // The write-back, with the setter the script left.
        bool called = false;
        // Runs after a failed script as well, so changes made before the throw can still reach the
        // record. The setter is looked up on `zevu` at this point, after the script.
        Outcome back = rt.CallSetter(ctx, "zevu", setter, global, &called);
        // A failed write-back shows up only in the log; `result.error` is kept for the script's
        // own failure. Nothing is logged when the setter was not called.
        if (called && !back.ok()) logger.add("error", std::string(setter) + " failed: " + back.text);
      }
      // Runs while the runtime is still alive, after success and failure alike, but not when the
      // runtime could not be made.
      if (after) after(rt);
    }
  }
  RunResult r;
  r.result.enabled = true;
  // The inner result is present even when the runtime or the setup failed, so callers find the
  // error and logs in the same place.
  api::ScriptResultDto& result = r.result.result.emplace();
  if (error) {
    logger.add("error", "Execution halted: " + *error);
    result.error = *error;
  }
  if (tests != nullptr && tests->cut()) {
    logger.add("error", "tests cut: a run keeps " + std::to_string(kMaxTests) + " tests");
  }
  // Copied last, so that the halted and tests-cut lines above are included.
  result.logs = logger.GetLogs();
  if (tests != nullptr) {
    auto recorded = tests->results();
    // With no test recorded the field stays unset and is not an empty list.
    if (!recorded.empty()) result.tests = std::move(recorded);
  }
  return r;
}

RunResult ScriptService::RunPreScript(const Context& ctx, std::string_view text, const Setup& setup,
                                      const After& after) const {
  return Run(ctx, text, "setRequest", "request", nullptr, setup, after);
}

RunResult ScriptService::RunPostScript(const Context& ctx, std::string_view text, TestRegistry& tests,
                                       const Setup& setup, const After& after) const {
  return Run(ctx, text, "setResponse", "response", &tests, setup, after);
}

// ---- the HTTP flavour -------------------------------------------------------------

namespace {

// Null when there is nothing to run: no scripts, no script for this phase, not enabled, or an
// empty text. Otherwise the pointer leads into `scripts` and is good only as long as that lives.
const api::RestScriptDto* Runnable(const std::optional<api::RestScriptsDto>& scripts, bool pre) {
  if (!scripts) return nullptr;
  const std::optional<api::RestScriptDto>& s = pre ? scripts->pre : scripts->post;
  if (!s || s->enabled != true || s->scriptContent.empty()) return nullptr;
  return &*s;
}

api::ScriptExecutionDto NotRun() {
  api::ScriptExecutionDto r;
  r.enabled = false;
  return r;
}

}  // namespace

// Copies the request into the record, runs the script on it and returns the changed record. The
// given request is not modified; UpdateHttpRequestDto carries the record over to a request.
PreScriptExecutionResultDto ScriptService::ExecutePreScript(const Context& ctx,
                                                            const api::HttpRequestDto& request) const {
  PreScriptExecutionResultDto out;
  const api::RestScriptDto* script = Runnable(request.scripts, true);
  if (script == nullptr) {
    out.executionResult = NotRun();
    return out;
  }
  PreScriptRequestDto pre;
  for (const api::HttpHeader& h : request.headers.value_or(std::vector<api::HttpHeader>{})) {
    // A row without the flag is sent, so the script sees it too (and it
    // lasts through the write-back).
    if (h.enabled.value_or(true) && h.key && h.value) pre.headers.insert_or_assign(*h.key, *h.value);
  }
  for (const api::HttpParam& p : request.httpParams.value_or(std::vector<api::HttpParam>{})) {
    // Unlike a header, a parameter without a value is kept, with an empty text.
    if (p.enabled.value_or(true) && p.key) pre.httpParams.insert_or_assign(*p.key, p.value.value_or(""));
  }
  pre.url = request.url.value_or("");
  pre.method = request.method ? request.method->str() : std::string();
  pre.body = request.body;
  RecordTarget<PreScriptRequestDto> target(pre);
  // Starts empty for each run and is not returned, so variables set by this script last only until
  // it ends.
  std::vector<api::Param> variables;
  RunResult run = RunPreScript(ctx, script->scriptContent, [&](Runtime& rt, ScriptLogger&) {
    return SetupRequestScriptAPI(ctx, rt, target, variables, {});
  });
  // Moved only now: during the run `target` and the bound functions refer to `pre`. Run has
  // destroyed its runtime by the time it returns.
  out.modifiedRequest = std::move(pre);
  out.executionResult = std::move(run.result);
  out.executionAttempted = true;
  return out;
}

PostScriptExecutionResultDto ScriptService::ExecutePostScript(const Context& ctx, const api::HttpRequestDto& request,
                                                              const api::HttpResponseDto& response) const {
  PostScriptExecutionResultDto out;
  const api::RestScriptDto* script = Runnable(request.scripts, false);
  if (script == nullptr) {
    out.executionResult = NotRun();
    return out;
  }
  PostScriptResponseDto post;
  // Absent response fields get an empty or zero value, so the accessors need no test for them;
  // `network` is passed on as it is.
  post.body = response.body.value_or(json::Bytes(""));
  post.headers = response.headers.value_or(std::map<std::string, std::string>{});
  post.status = response.status.value_or(0);
  post.size = response.size.value_or(0);
  post.duration = response.duration.value_or(0);
  post.network = response.network;
  RecordTarget<PostScriptResponseDto> target(post);
  // The accessors read the record, not the `response` global.
  std::map<std::string, HostFunction> accessors;
  // Reads the record at the time of the call, so after a setResponse the accessors answer with the
  // changed values.
  accessors["responseText"] = [&post](Args&) -> Result<Reply> {
    return Reply::Data(Value::String(ValidUtf8(post.body.data)));
  };
  accessors["responseJson"] = [&post](Args&) -> Result<Reply> {
    // An empty body gives an empty text and not a parse error.
    if (post.body.data.empty()) return Reply::Data(Value::String(""));
    json::Reader r(post.body.data);
    // The body is checked as a whole document first, so malformed JSON is reported as this
    // function's failure before the raw text is handed on.
    if (auto st = r.Start(json::Reader::Mode::kDocument); !st) return Fail(st.error());
    return Reply::Json(post.body.data);
  };
  accessors["responseStatus"] = [&post](Args&) -> Result<Reply> {
    return Reply::Data(Value::Number(static_cast<double>(post.status)));
  };
  accessors["responseTime"] = [&post](Args&) -> Result<Reply> {
    return Reply::Data(Value::Number(static_cast<double>(post.duration)));
  };
  accessors["responseHeader"] = [&post](Args& a) -> Result<Reply> {
    auto it = post.headers.find(a.Text(0));
    // A header that is not there gives an empty text, not undefined.
    return Reply::Data(Value::String(it == post.headers.end() ? std::string() : it->second));
  };
  // Like `post` and `accessors`, declared before the run because the bound functions keep a
  // reference to it.
  TestRegistry tests;
  RunResult run = RunPostScript(ctx, script->scriptContent, tests, [&](Runtime& rt, ScriptLogger&) {
    return SetupResponseScriptAPI(rt, tests, target, accessors, {});
  });
  // As with the pre script, the record may be moved only after the run, when no bound function can
  // reach it any more.
  out.modifiedResponse = std::move(post);
  out.executionResult = std::move(run.result);
  out.executionAttempted = true;
  return out;
}

}  // namespace zevu::script
