/*
 * Runs the onboarding service and handler against the test store and checks both the returned
 * tours and the JSON text left in user_onboarding_state. Raw SQL reads that text and also plants
 * rows the service would not write itself, such as one with an unknown key or an array. Steps
 * within a test build on the rows left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "api/gen/onboarding/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/core/onboarding/handler.h"
#include "libs/core/onboarding/service.h"
#include "libs/store/repository/test_store.h"

namespace zevu::core::onboarding {
namespace {

class OnboardingTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    svc_ = std::make_shared<Service>(store::repository::UserOnboardingStateRepository(db_));
  }
  Context& As(const std::string& login) { return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})); }
  // A deque, because As() hands out references into it and emplace_back leaves a deque's earlier
  // elements in place; a vector could move them.
  std::deque<Context> kept_;
  // Takes the trimmed key, not the login: the row of " ann " is found under "ann".
  std::string Tours(const std::string& key) {
    return Text("SELECT tours FROM user_onboarding_state WHERE user_id = ?", {key});
  }
  std::shared_ptr<Service> svc_;
};

TEST_F(OnboardingTest, SectionsCompleteAndReset) {
  Context c = As(" ann ");
  ASSERT_TRUE(svc_->Reset(c));  // nothing stored yet: nothing to reset
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_onboarding_state"), 0);

  // The first read both answers all false and stores the default document, where the count above
  // was still 0.
  auto first = svc_->GetState(c);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tours, api::Tours{});
  EXPECT_EQ(Tours("ann"), DefaultToursJSON());
  EXPECT_EQ(DefaultToursJSON(),
            R"({"brokers":false,"dashboard":false,"management":false,"rest":false,"scenarios":false})");

  ASSERT_TRUE(svc_->CompleteSection(c, "brokers"));
  // Completing a section twice is no error; the flag is just set to true again.
  ASSERT_TRUE(svc_->CompleteSection(c, "brokers"));
  EXPECT_EQ(svc_->GetState(c)->tours, api::Tours{.brokers = true});
  for (const char* bad : {"Brokers", "tours", ""}) {
    EXPECT_TRUE(svc_->CompleteSection(c, bad).error().Is(kErrInvalidSection)) << bad;
  }
  // Reset keeps the row but empties its document, which still reads as all false because absent
  // keys count as false.
  ASSERT_TRUE(svc_->Reset(c));
  EXPECT_EQ(Tours("ann"), "{}");
  EXPECT_EQ(svc_->GetState(c)->tours, api::Tours{});
}

TEST_F(OnboardingTest, UserKeyAndForeignKeys) {
  ASSERT_TRUE(svc_->CompleteSection(ctx_, "rest"));  // no call context: the desktop's user
  EXPECT_EQ(Tours("zevu-user"),
            R"({"brokers":false,"dashboard":false,"management":false,"rest":true,"scenarios":false})");
  EXPECT_TRUE(svc_->GetState(As("   ")).error().Is(kErrUnauthorized));

  Exec(R"(INSERT INTO user_onboarding_state (user_id, tours) VALUES ('bo', '{"rest":true,"legacy":true}'))");
  EXPECT_EQ(svc_->GetState(As("bo"))->tours, api::Tours{.rest = true});
  ASSERT_TRUE(svc_->CompleteSection(As("bo"), "brokers"));
  // The unknown key survives the rewrite, no missing sections are filled in, and the keys come out
  // sorted.
  EXPECT_EQ(Tours("bo"), R"({"brokers":true,"legacy":true,"rest":true})");

  // Valid JSON that is not an object is an error, not an empty set of tours.
  Exec(R"(UPDATE user_onboarding_state SET tours = '[1]' WHERE user_id = 'bo')");
  EXPECT_TRUE(svc_->GetState(As("bo")).error().message().starts_with("parse tours json: "));
}

TEST_F(OnboardingTest, HandlerAnswers) {
  Handler h(svc_, log::Logger());
  auto no_body = h.CompleteOnboarding(ctx_, {});
  EXPECT_EQ(std::get<std::string>(apierror::FromError(no_body.error())->details.at("field")), "body");
  api::CompleteOnboardingRequestObject req;
  req.Body = api::OnboardingCompleteRequest{.section = api::OnboardingSection("Brokers")};
  auto bad = h.CompleteOnboarding(ctx_, req);
  const apierror::APIError* e = apierror::FromError(bad.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "VALIDATION_ERROR");
  EXPECT_EQ(std::get<std::string>(e->details.at("field")), "section");
  EXPECT_EQ(apierror::FromError(h.GetOnboardingState(As(""), {}).error())->code, "AUTHORIZATION_FAILED");
}

}  // namespace
}  // namespace zevu::core::onboarding
