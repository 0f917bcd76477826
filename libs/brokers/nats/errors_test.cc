// The family's error mapping: service and server texts to catalogue codes,
// the name each message shows, and the validation answers.
#include "libs/brokers/nats/errors.h"

#include <gtest/gtest.h>

#include "libs/brokers/repeat/repeat.h"
#include "libs/common/errors/apierror.h"

namespace zevu::nats {
namespace {

// Runs each text through MapError with a null logger and compares code, status, shown message and
// details. The rows cover names taken from the text, names taken from the details, and texts where
// two phrases compete.
TEST(NatsErrors, MapsTextsToCatalogueCodes) {
  struct Case {
    std::string text;
    apierror::Details details;
    std::string code;
    int status;
    std::string message;
  };
  // "orders" stands in these details but not in "nats: stream not found", so that row passes only
  // if the name is read from the details.
  const apierror::Details named{{"brokerName", std::string("b")}, {"streamName", std::string("orders")}};
  const Case cases[] = {
      {"nats broker not found: b", {}, "BROKER_NOT_FOUND", 404, "Broker not found"},
      {"stream already exists: s1", {}, "NATS_STREAM_DUPLICATE", 409, "Stream s1 already exists"},
      {"nats: stream not found", named, "NATS_STREAM_NOT_FOUND", 404, "Stream orders not found"},
      {"stream not found: s2: nats: stream not found", {}, "NATS_STREAM_NOT_FOUND", 404, "Stream s2 not found"},
      // The earlier row wins.
      {"stream not found: s3 consumer in work: c",
       {},
       "NATS_STREAM_NOT_FOUND",
       404,
       "Stream s3 consumer in work not found"},
      {"stream has consumers: orders", named, "NATS_STREAM_HAS_CHILDREN", 409, "Stream orders has children"},
      {"subject not found in stream: a.b", {}, "NATS_SUBJECT_NOT_FOUND", 404, "Subject a.b not found"},
      {"consumer in work: c1", {}, "NATS_CONSUMER_IN_WORK", 409, "Consumer c1 have messages in work"},
      {"allowRollup requires denyPurge=false",
       {},
       "VALIDATION_ERROR",
       400,
       "Exception thrown due to validation. allowRollup requires denyPurge=false"},
      {"ackPolicy: unknown value \"EXPLICIT\"",
       {},
       "VALIDATION_ERROR",
       400,
       "Exception thrown due to validation. ackPolicy: unknown value \"EXPLICIT\""},
      {"failed to connect to nats broker: nats: no server",
       {},
       "NATS_INTERNAL_ERROR",
       500,
       "Nats internal error: failed to connect to nats broker: nats: no server"},
      {"nats: consumer not found", {}, "NATS_INTERNAL_ERROR", 500, "Nats internal error: nats: consumer not found"},
  };
  for (const auto& c : cases) {
    Error mapped = MapError(nullptr, Error(c.text), c.details);
    const apierror::APIError* e = apierror::FromError(mapped);
    // Stops the test here on null, because the next lines read through the pointer; the text tells
    // which row failed.
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->code, c.code) << c.text;
    EXPECT_EQ(e->status, c.status) << c.text;
    EXPECT_EQ(e->message, c.message) << c.text;
    // Equal sizes plus a lookup of each expected key show that the details come through with
    // nothing added or lost. `at` throws when a key is missing.
    EXPECT_EQ(e->details.size(), c.details.size()) << c.text;
    for (const auto& [k, v] : c.details) EXPECT_EQ(std::get<std::string>(e->details.at(k)), std::get<std::string>(v));
  }
}

// The outer text matches no phrase MapError looks for, so only the wrapped sentinel can lead to
// 400. Without that check the error would fall through to the 500 at the end.
TEST(NatsErrors, TooManyIterationsIsTheCallersMistake) {
  Error mapped = MapError(nullptr, Error("iteration must be at most 10000", Error(repeat::kErrTooManyIterations)), {});
  const apierror::APIError* e = apierror::FromError(mapped);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->status, 400);
  EXPECT_EQ(e->message, "Exception thrown due to validation. iteration must be at most 10000");
}

// Checks that the fixed answers name the input at fault under "field", and that a message about
// two inputs, given without a field, has empty details.
TEST(NatsErrors, ValidationAnswersNameTheirField) {
  // The errors are kept in named variables so that they outlive the pointers FromError returns for
  // them.
  const Error invalid = InvalidBodyError(), required = BrokerNameRequiredError(),
              plain_err = ValidationError("brokerName and streamName are required");
  const apierror::APIError* body = apierror::FromError(invalid);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->message, "Exception thrown due to validation. invalid request body");
  EXPECT_EQ(std::get<std::string>(body->details.at("field")), "body");
  const apierror::APIError* name = apierror::FromError(required);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::get<std::string>(name->details.at("field")), "brokerName");
  const apierror::APIError* plain = apierror::FromError(plain_err);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->status, 400);
  EXPECT_TRUE(plain->details.empty());
}

}  // namespace
}  // namespace zevu::nats
