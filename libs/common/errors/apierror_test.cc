/*
 * Checks the assembled catalogue as a whole and by sample, then the path from a code to an error
 * value and back. The totals catch a lost, added or duplicated code, and the samples fix exact
 * statuses and texts. The later tests follow New through its fallbacks and confirm that
 * ToHTTPError keeps the APIError where FromError can reach it.
 */
#include "libs/common/errors/apierror.h"

#include <gtest/gtest.h>

#include <set>

#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/databases.h"
#include "libs/common/errors/codes/kafka.h"
#include "libs/common/errors/codes/rabbitmq.h"
#include "libs/common/errors/codes/requests.h"
#include "libs/common/errors/codes/scenarios.h"
#include "libs/common/errors/codes/users.h"
#include "libs/common/errors/http_error.h"

namespace zevu::apierror {
namespace {

TEST(Catalogue, HoldsEveryCodeOnceWithItsStatus) {
  auto codes = AllCodes();
  // A new code changes both 184s and the status tally, whose counts add up to 184. If its template
  // contains "{0}", it changes the 104 as well.
  ASSERT_EQ(codes.size(), 184u);
  // The lookup map keeps the first of two equal codes while the list keeps both, so a duplicate
  // shows up as a set smaller than the list.
  std::set<std::string_view> seen(codes.begin(), codes.end());
  EXPECT_EQ(seen.size(), 184u);
  std::map<int, int> by_status;
  int with_placeholders = 0;
  for (auto c : codes) {
    const Definition* d = Lookup(c);
    ASSERT_NE(d, nullptr) << c;
    EXPECT_FALSE(d->Template.empty()) << c;
    ++by_status[d->Status];
    // Counts templates, not placeholders: one with both "{0}" and "{1}" adds 1.
    if (d->Template.find("{0}") != std::string_view::npos) ++with_placeholders;
  }
  // The 23 not-found codes answer 404 like the other ten, never 204.
  EXPECT_EQ(by_status, (std::map<int, int>{{400, 64}, {401, 1}, {403, 2}, {404, 34},
                                           {409, 28}, {500, 51}, {502, 2}, {503, 1}, {504, 1}}));
  EXPECT_EQ(with_placeholders, 104);
}

TEST(Catalogue, SpotChecks) {
  // The templates are compared word for word, so rewording one in its table fails here too.
  struct Case {
    std::string_view code;
    int status;
    std::string_view tmpl;
  };
  const Case cases[] = {
      {kSomethingWentWrong, 500, "Something went wrong"},
      {kNotAllowed, 403, "Forbidden"},
      {kAccessDenied, 403, "Not enough rights for access"},
      {kBrokerNotFound, 404, "Broker not found"},
      {kUserNotFound, 404, "User doesn't found"},
      {kRequestNotFound, 404, "Request with id {0} was not found"},
      {kFileNotFound, 404, "File not found"},
      {kTopicNotFound, 404, "Topic not found"},
      {kGroupAlreadyExists, 409, "User group with name \"{0}\" already exists"},
      {kFolderHasBindings, 409, "Folder has bindings: {0} requests and {1} folders was found"},
      {kGrpcGatewayTimeout, 504, "gRPC upstream timeout: {0}"},
      {kDatabaseDriverConnectionFailed, 503, "Database driver connection failed"},
      {kAuthorizationFailed, 401, "Failed due to get user with those log-pass"},
      {kScenarioNotFound, 400, "Scenario not found"},
      {kRabbitChannelNotFound, 500, "Rabbit channel: {0} not found"},
      {kKsqldbTablesError, 500, "KSQL DB queries error: {0}"},
  };
  for (const Case& c : cases) {
    const Definition* d = Lookup(c.code);
    ASSERT_NE(d, nullptr) << c.code;
    EXPECT_EQ(d->Status, c.status) << c.code;
    EXPECT_EQ(d->Template, c.tmpl) << c.code;
  }
  EXPECT_EQ(Lookup("broker_not_found"), nullptr);  // codes compare exactly
}

TEST(FormatMessage, FillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatMessage("{0} and {1}, again {0}{1}", {"a", 2}), "a and 2, again a2");
  // An argument holding "{1}" is itself filled in the step for index 1.
  EXPECT_EQ(FormatMessage("x {0} y {1}", {"{1}", "B"}), "x B y B");
  EXPECT_EQ(FormatMessage("no args {0}", std::initializer_list<Arg>{}), "no args {0}");
  // Arguments are matched by index, so the missing ones leave "{1}" and "{2}" in the text.
  EXPECT_EQ(FormatMessage("{0} {1} {2}", {"only"}), "only {1} {2}");
  EXPECT_EQ(FormatMessage("none", {"ignored"}), "none");
  EXPECT_EQ(FormatMessage("{0}|{1}|{2}|{3}", {nullptr, Error("boom"), -7, true}), "<nil>|boom|-7|true");
  // The values sit at the edges of the number format: 1e6 is the first power of ten in exponent
  // form, and 0.0001 is the last small one written out.
  EXPECT_EQ(FormatMessage("{0} {1} {2}", {1.5, 1e6, 0.0001}), "1.5 1e+06 0.0001");
}

TEST(New, FollowsTheCatalogue) {
  APIError e = New(kTopicNotFound);
  EXPECT_EQ(e.status, 404);
  EXPECT_EQ(e.code, "TOPIC_NOT_FOUND");
  EXPECT_EQ(e.message, "Topic not found");
  EXPECT_TRUE(e.details.empty());

  // The integers fill "{0}" and "{1}" in the order given: 5 is the requested factor, 3 the broker
  // count.
  e = New(kNewReplicationFactorIsHigherThanBrokersAmount, {5, 3});
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.message, "Requested replication factor 5 more than brokers count 3.");

  e = New("");
  EXPECT_EQ(e.code, "SOMETHING_WENT_WRONG");
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.message, "Something went wrong");

  e = New("NO_SUCH_CODE");
  EXPECT_EQ(e.code, "NO_SUCH_CODE");
  EXPECT_EQ(e.status, 500);
  EXPECT_EQ(e.message, "Something went wrong");
  // A given status wins over the 500 that an unknown code would otherwise get.
  EXPECT_EQ(New("NO_SUCH_CODE", {}, {}, 418).status, 418);

  // A given message replaces the template and leaves the arguments unused, but the status still
  // comes from the entry.
  e = New(kValidationError, {"ignored"}, "own message");
  EXPECT_EQ(e.message, "own message");
  EXPECT_EQ(e.status, 400);

  // Without arguments the placeholder stays visible in the finished message.
  e = New(kValidationError);
  EXPECT_EQ(e.message, "Exception thrown due to validation. {0}");

  e = New(kDatabaseDriverConnectionFailed, {}, "driver down", 503, Details{{"driver", std::string("pg")}});
  EXPECT_EQ(e.status, 503);
  // Stops the test unless the details map passed to New has arrived in the error.
  ASSERT_EQ(e.details.count("driver"), 1u);
  EXPECT_EQ(e.Error(), "driver down");
}

TEST(ToHTTPError, CarriesTheAPIError) {
  Error err = ToHTTPError(New(kBrokerNotFound));
  const http::HTTPError* h = http::AsHTTPError(err);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->status, 404);
  const APIError* a = FromError(err);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->code, "BROKER_NOT_FOUND");
  // The outer error's text is taken from the APIError inside it, not from the status's reason
  // text.
  EXPECT_EQ(err.message(), "Broker not found");

  // A null pointer still yields a complete error, so the checks below find both the HTTP status
  // and a catalogue code.
  Error none = ToHTTPError(nullptr);
  h = http::AsHTTPError(none);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->status, 500);
  a = FromError(none);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->code, "SOMETHING_WENT_WRONG");
  EXPECT_EQ(a->message, "Something went wrong");
}

}  // namespace
}  // namespace zevu::apierror
