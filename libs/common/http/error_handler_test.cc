/*
 * Calls the central error handler directly on an Exchange that has no router, pipeline or
 * connection, then reads status, headers and body back from its response. A table fixes the answer
 * for each kind of error value. Further tests show that an answer already given survives a later
 * error, and that error text and details pass through JSON escaping. Bodies are compared byte for
 * byte, including the final newline and the key order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/kafka.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/http/middleware.h"

namespace zevu::http {
namespace {

namespace ae = apierror;

TEST(CentralErrorHandler, EveryKindOfError) {
  struct Case {
    std::string name;
    std::optional<Error> err;  // nullopt: no error value at all
    int status;
    std::string body;
  };
  // A zero status counts as unset: in the row that wraps this value in HTTPError 409, the answer
  // must be 409, while code and text still come from the API error.
  ae::APIError zero_status = ae::New(ae::kBrokerAlreadyExist);
  zero_status.status = 0;
  // Each row pairs an error with its exact answer. In the wrapped row the HTTP error inside
  // decides both status and text, so "outer" appears nowhere in the body.
  std::vector<Case> cases = {
      {"api error via ToHTTPError", ae::ToHTTPError(ae::New(ae::kTopicNotFound)), 404,
       "{\"code\":\"TOPIC_NOT_FOUND\",\"error\":\"Topic not found\"}\n"},
      {"not-found code answers 404 with its body", ae::ToHTTPError(ae::New(ae::kBrokerNotFound)), 404,
       "{\"code\":\"BROKER_NOT_FOUND\",\"error\":\"Broker not found\"}\n"},
      {"a 204 status still carries no body", ae::ToHTTPError(ae::APIError{204, "X", "gone", {}}), 204, ""},
      {"details and code", ae::ToHTTPError(ae::New(ae::kValidationError, {"name is required"}, {}, 0,
                                                   ae::Details{{"field", std::string("name")}, {"n", int64_t{3}}})),
       400,
       "{\"code\":\"VALIDATION_ERROR\",\"details\":{\"field\":\"name\",\"n\":3},"
       "\"error\":\"Exception thrown due to validation. name is required\"}\n"},
      {"empty code, no details: only error", ae::ToHTTPError(ae::APIError{409, "", "plain", {}}), 409,
       "{\"error\":\"plain\"}\n"},
      {"bare APIError", ae::AsError(ae::New(ae::kNotAllowed)), 403,
       "{\"code\":\"NOT_ALLOWED\",\"error\":\"Forbidden\"}\n"},
      {"zero status takes the HTTP error's", NewHTTPError(HTTPError{409, zero_status}), 409,
       "{\"code\":\"BROKER_ALREADY_EXIST\",\"error\":\"Broker already exist\"}\n"},
      {"HTTP error with text", NewHTTPError(400, "Invalid format for parameter id: bad"), 400,
       "{\"error\":\"Invalid format for parameter id: bad\"}\n"},
      {"HTTP error with an error", NewHTTPError(415, Error("Unsupported Media Type")), 415,
       "{\"error\":\"Unsupported Media Type\"}\n"},
      {"HTTP error without message", NewHTTPError(HTTPError{502, std::monostate{}}), 502, "{\"error\":\"\\u003cnil\\u003e\"}\n"},
      {"router 404", NewHTTPError(404), 404, "{\"error\":\"Not Found\"}\n"},
      {"wrapped HTTP error still decides", Wrap("outer", NewHTTPError(409, "inner")), 409,
       "{\"error\":\"inner\"}\n"},
      {"any other error", Error("failed to create broker: <bad> & \"x\""), 500,
       "{\"error\":\"failed to create broker: \\u003cbad\\u003e \\u0026 \\\"x\\\"\"}\n"},
      {"no error value", std::nullopt, 500, "{\"error\":\"Internal Server Error\"}\n"},
  };
  for (const Case& c : cases) {
    // A fresh exchange for each row, since the first answer commits the response and a second
    // error would then write nothing.
    Exchange x;
    // A row without an error passes null, which must still give a 500 with a body.
    CentralErrorHandler(c.err ? &*c.err : nullptr, x);
    EXPECT_EQ(x.response().status(), c.status) << c.name;
    EXPECT_EQ(x.response().body(), c.body) << c.name;
    // This holds for the 204 row too, although its body is empty.
    EXPECT_EQ(x.response().headers().Get("Content-Type"), "application/json") << c.name;
  }
}

// Send sets a status, and a status other than 0 means committed, so the late error must change
// neither 201 nor "done".
TEST(CentralErrorHandler, WritesNothingOnceCommitted) {
  Exchange x;
  x.response().Send(201, "done");
  Error e("late");
  CentralErrorHandler(&e, x);
  EXPECT_EQ(x.response().status(), 201);
  EXPECT_EQ(x.response().body(), "done");
}

// WriteHeader alone commits, before a byte of body exists. Both writes append, so bytes_out is 2 +
// 1 = 3, and the late error adds nothing to the count.
TEST(Response, StatusThenBytesWriter) {
  Exchange x;
  x.response().WriteHeader(201);
  x.response().WriteHeader(500);  // ignored
  ASSERT_TRUE(x.response().Write("ab").has_value());
  ASSERT_TRUE(x.response().Write("c").has_value());
  Error e("late");
  CentralErrorHandler(&e, x);
  EXPECT_EQ(x.response().status(), 201);
  EXPECT_EQ(x.response().body(), "abc");
  EXPECT_EQ(x.response().bytes_out(), 3u);
}

// Error bodies come from the one JSON writer: its escaping, its number
// texts ("\b" and "\f" in their short forms).
TEST(ErrorBody, WrittenByTheJSONWriter) {
  EXPECT_EQ(ErrorBody("a\u2028b\u2029"), "{\"error\":\"a\\u2028b\\u2029\"}\n");
  EXPECT_EQ(ErrorBody(std::string("\xff" "ok\x01", 4)), "{\"error\":\"\\ufffdok\\u0001\"}\n");
  // Valid UTF-8 outside ASCII passes through unescaped.
  EXPECT_EQ(ErrorBody("caf\xc3\xa9"), "{\"error\":\"caf\xc3\xa9\"}\n");
  EXPECT_EQ(ErrorBody("tab\tbell\bfeed\f"), "{\"error\":\"tab\\tbell\\bfeed\\f\"}\n");
  // The third argument is finished JSON and goes in as it is, while the code is escaped as text.
  EXPECT_EQ(ErrorBody("m", "C<1>", R"({"k":1})"), "{\"code\":\"C\\u003c1\\u003e\",\"details\":{\"k\":1},\"error\":\"m\"}\n");

  Exchange x;
  // Covers the value kinds details can hold: NaN has no JSON form and becomes null, and raw JSON
  // keeps its "<" where ordinary text would have it escaped.
  Error err = apierror::ToHTTPError(apierror::New(
      apierror::kValidationError, {"bad"}, {}, 0,
      apierror::Details{{"big", 1e21}, {"nan", std::nan("")}, {"raw", apierror::RawJSON{R"([1,"<"])"}},
                        {"none", nullptr}, {"small", 1e-7}, {"text", std::string("\b")}, {"yes", true}}));
  CentralErrorHandler(&err, x);
  EXPECT_EQ(x.response().body(),
            "{\"code\":\"VALIDATION_ERROR\",\"details\":{\"big\":1e+21,\"nan\":null,\"none\":null,"
            "\"raw\":[1,\"<\"],\"small\":1e-7,\"text\":\"\\b\",\"yes\":true},"
            "\"error\":\"Exception thrown due to validation. bad\"}\n");
}

}  // namespace
}  // namespace zevu::http
