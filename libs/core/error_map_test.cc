/*
 * Checks which rule of ErrorMap answers each kind of failure, using a small table of its own.
 * Answer flattens a mapped error into one line of text, and Capture does the same for log records,
 * so both the reply and the logging can be compared as plain strings.
 */
#include "libs/core/error_map.h"

#include <gtest/gtest.h>

#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/templates.h"
#include "libs/common/errors/http_error.h"

namespace zevu::core {
namespace {

inline constexpr Sentinel kErrGone{"thing is gone"};
inline constexpr Sentinel kErrTaken{"thing is taken"};
inline constexpr Sentinel kErrOther{"unrelated"};
inline constexpr Sentinel kErrNamed{"named thing failed"};

// One entry for each way of filling the template: no argument with the catalogue's status, the
// error's own text with a fixed 409, and an argument looked up in the details under "name" and
// then "id".
inline constexpr ErrorMap::Entry kEntries[] = {
    {&kErrGone, apierror::kBrokerNotFound},
    {&kErrTaken, apierror::kTemplateUpdateFailure, 409, true},
    {&kErrNamed, apierror::kTemplateUpdateFailure, 0, false, {"name", "id"}},
};

// Accepts every level, so an unexpected debug or warning line would also show up in the
// comparison.
struct Capture : log::Sink {
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::string line = std::string(log::LevelName(level)) + " " + std::string(msg);
    // The value is appended as JSON, which is why the expected text field carries quotes, as in
    // error="dial: unrelated".
    for (const auto& f : fields) line += " " + f.key + "=" + f.json;
    lines.push_back(line);
  }
  void Flush() override {}
  std::vector<std::string> lines;
};

// What the central error handler will answer: status, code, message, details.
std::string Answer(const Error& e) {
  const http::HTTPError* h = http::AsHTTPError(e);
  if (h == nullptr) return "not an HTTP error: " + e.message();
  std::string out = std::to_string(h->status);
  if (const auto* a = std::get_if<apierror::APIError>(&h->message)) {
    out += " " + a->code + " " + a->message;
    // A detail that is not a string prints as "?", so the int64_t 3 under "other" becomes
    // "other=?".
    for (const auto& [k, v] : a->details) out += " " + k + "=" + (std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "?");
  } else {
    out += " " + http::HTTPErrorMessage(*h);
  }
  return out;
}

TEST(ErrorMapTest, EachKindOfFailureIsAnsweredByItsRule) {
  // The test keeps its own reference to the sink, to read the lines after the logger has been
  // handed over.
  auto sink = std::make_shared<Capture>();
  ErrorMap map("things handler error", kEntries, log::Logger(sink));
  struct Case {
    const char* what;
    Error err;
    std::string answer;
  } cases[] = {
      {"a sentinel", Error(kErrGone), "404 BROKER_NOT_FOUND Broker not found id=7"},
      {"a wrapped sentinel", Wrap("failed to load thing", Error(kErrGone)), "404 BROKER_NOT_FOUND Broker not found id=7"},
      {"own status and the error's text", Wrap("save", Error(kErrTaken)),
       "409 TEMPLATE_UPDATE_FAILURE Something went wrong during template updating: save: thing is taken id=7"},
      {"an HTTP error passes", http::NewHTTPError(400, "Invalid format for parameter id"),
       "400 Invalid format for parameter id"},
      {"an APIError passes", apierror::AsError(apierror::New(apierror::kValidationError, {"name is required"})),
       "400 VALIDATION_ERROR Exception thrown due to validation. name is required"},
      {"anything else", Wrap("dial", Error(kErrOther)), "500 SOMETHING_WENT_WRONG Something went wrong"},
  };
  for (const Case& c : cases) {
    // Every case passes id=7, so its absence from the last three answers shows that those rules
    // ignore the given details.
    EXPECT_EQ(Answer(map.Map(c.err, {{"id", std::string("7")}})), c.answer) << c.what;
  }
  EXPECT_EQ(sink->lines, std::vector<std::string>{"error things handler error error=\"dial: unrelated\""})
      << "only the unknown failure is logged, with the handler's message";
  // The argument taken from the details: the first non-empty text of the
  // entry's keys, or the empty text.
  EXPECT_EQ(Answer(map.Map(Error(kErrNamed), {{"name", std::string("")}, {"id", std::string("7")}})),
            "400 TEMPLATE_UPDATE_FAILURE Something went wrong during template updating: 7 id=7 name=");
  // Both keys hold text here, so "name" wins by its place in the entry, while the details still
  // print in key order, with id first.
  EXPECT_EQ(Answer(map.Map(Error(kErrNamed), {{"name", std::string("orders")}, {"id", std::string("7")}})),
            "400 TEMPLATE_UPDATE_FAILURE Something went wrong during template updating: orders id=7 name=orders");
  // Neither key is present, so the argument is empty. The two spaces come from the template's own
  // space after the colon and the one Answer puts before each detail.
  EXPECT_EQ(Answer(map.Map(Error(kErrNamed), {{"other", int64_t{3}}})),
            "400 TEMPLATE_UPDATE_FAILURE Something went wrong during template updating:  other=?");
  EXPECT_TRUE(map.Map(Status{}));
  // No details are passed, so nothing follows the message.
  EXPECT_EQ(Answer(map.Map(Status(Fail(kErrGone))).error()), "404 BROKER_NOT_FOUND Broker not found");
}

}  // namespace
}  // namespace zevu::core
