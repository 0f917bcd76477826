/*
 * Runs the favourite service and its handler against a test database. Some checks go through the
 * service's results, others read or plant the stored JSON directly with SQL, which pins both the
 * behaviour and the exact stored form. The handler test then covers query validation and the codes
 * given for failures.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/gen/favorites/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/core/favorite/handler.h"
#include "libs/core/favorite/service.h"
#include "libs/store/repository/test_store.h"

namespace zevu::core::favorite {
namespace {

class FavoriteTest : public store::repository::testing::StoreTest {
 protected:
  // The base set-up has to run first, because the service is built from the database it prepares.
  void SetUp() override {
    StoreTest::SetUp();
    svc_ = std::make_shared<Service>(store::repository::FavoritesRepository(db_), log::Logger());
  }
  std::shared_ptr<Service> svc_;
};

// Builds a Kafka topic on "local". Leaving out the path gives an absent one, which differs from
// passing "".
api::Favorite Topic(std::string name, std::optional<std::string> path = std::nullopt) {
  return {.brokerName = "local",
          .brokerType = api::BrokerType("KAFKA"),
          .resourceName = std::move(name),
          .resourcePath = std::move(path),
          .type = api::FavoriteType("TOPIC")};
}

// A family takes the wiring's service as it is, or reads the same stored
// list through one of its own.
TEST_F(FavoriteTest, AFamilyTakesTheGivenServiceOrReadsTheStoreItself) {
  // Compares pointers: the very same service must come back, not an equal one.
  EXPECT_EQ(ServiceOrReader(svc_, db_, log::Logger()), svc_);
  ASSERT_TRUE(svc_->AddFavorite(ctx_, Topic("orders")));
  // With no service given, a new one is made over the same database, and it must see the favourite
  // added through the first.
  auto own = ServiceOrReader(nullptr, db_, log::Logger());
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, svc_);
  auto read = own->GetFavorites(ctx_, "KAFKA", "TOPIC");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].resourceName, "orders");
}

TEST_F(FavoriteTest, OneSharedListKeptInOrder) {
  auto empty = svc_->GetAllFavorites(ctx_);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The read above created the row, so an empty list is already stored as "[]".
  EXPECT_EQ(Text("SELECT favorites FROM favorites WHERE user_id = 1"), "[]");

  ASSERT_TRUE(svc_->AddFavorite(ctx_, Topic("orders")));
  auto dup = svc_->AddFavorite(ctx_, Topic("orders"));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().Is(kErrFavoriteAlreadyExists));
  // An empty path is not an absent one; names differ by case.
  ASSERT_TRUE(svc_->AddFavorite(ctx_, Topic("orders", "")));
  ASSERT_TRUE(svc_->AddFavorite(ctx_, Topic("Orders")));
  ASSERT_TRUE(svc_->AddFavorite(ctx_, {.resourceName = "c1", .type = api::FavoriteType("COLLECTION")}));
  // Entries keep the order of adding, and the refused duplicate left no trace. Absent fields are
  // omitted from the JSON, whereas the empty path is written as "".
  EXPECT_EQ(Text("SELECT favorites FROM favorites"),
            R"([{"brokerName":"local","brokerType":"KAFKA","resourceName":"orders","type":"TOPIC"},)"
            R"({"brokerName":"local","brokerType":"KAFKA","resourceName":"orders","resourcePath":"","type":"TOPIC"},)"
            R"({"brokerName":"local","brokerType":"KAFKA","resourceName":"Orders","type":"TOPIC"},)"
            R"({"resourceName":"c1","type":"COLLECTION"}])");

  // The three are "orders", "orders" with an empty path, and "Orders".
  EXPECT_EQ(svc_->GetFavorites(ctx_, "KAFKA", "TOPIC")->size(), 3u);
  EXPECT_EQ(svc_->GetFavorites(ctx_, std::nullopt, "COLLECTION")->size(), 1u);
  // "c1" has no broker type, so a filter on "KAFKA" leaves it out, while the filter on type alone
  // above finds it.
  EXPECT_EQ(svc_->GetFavorites(ctx_, "KAFKA", std::nullopt)->size(), 3u);
  EXPECT_TRUE(*svc_->IsFavorite(ctx_, Topic("Orders")));

  // Deleting something absent is an error, not a silent success.
  EXPECT_TRUE(svc_->DeleteFavorite(ctx_, Topic("nope")).error().Is(kErrFavoriteNotFound));
  ASSERT_TRUE(svc_->DeleteFavorite(ctx_, Topic("Orders")));
  EXPECT_FALSE(*svc_->IsFavorite(ctx_, Topic("Orders")));
}

TEST_F(FavoriteTest, DeletedResourceLeavesOnlyEntriesWithAPath) {
  api::Favorite stream{.brokerName = "local",
                       .brokerType = api::BrokerType("REDIS"),
                       .resourceName = "orders",
                       .type = api::FavoriteType("STREAM")};
  api::Favorite with_path = stream;
  with_path.resourcePath = "x";
  ASSERT_TRUE(svc_->AddFavorite(ctx_, stream));
  ASSERT_TRUE(svc_->AddFavorite(ctx_, with_path));
  // The deletion visits every user's row, so this unreadable one checks that it is passed over and
  // does not fail the call.
  Exec("INSERT INTO favorites (user_id, favorites) VALUES (2, 'not json')");
  ASSERT_TRUE(svc_->DeleteResource(ctx_, "orders", "local", "REDIS", "STREAM"));
  auto left = svc_->GetAllFavorites(ctx_);
  ASSERT_EQ(left->size(), 1u);
  // The two entries differ only in the path, and the deletion looks for one without a path, so "x"
  // survives.
  EXPECT_EQ((*left)[0], with_path);
  // The row that could not be parsed must stay byte for byte as it was, not be reset to an empty
  // list.
  EXPECT_EQ(Text("SELECT favorites FROM favorites WHERE user_id = 2"), "not json");

  // A list that is not JSON fails every other operation.
  Exec("UPDATE favorites SET favorites = 'oops' WHERE user_id = 1");
  auto bad = svc_->GetAllFavorites(ctx_);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("failed to parse favorites JSON: ")) << bad.error().message();
}

TEST_F(FavoriteTest, HandlerValidatesTheQuery) {
  Handler h(svc_, log::Logger());
  struct Case {
    // The second case fails on letter case alone: "topic" is not "TOPIC".
    std::string resource, type, field;
  } cases[] = {{"", "TOPIC", "resourceName"}, {"orders", "topic", "type"}};
  for (const auto& tc : cases) {
    api::AddFavoriteRequestObject req;
    req.Params.ResourceName = tc.resource;
    req.Params.Type = api::FavoriteType(tc.type);
    auto r = h.AddFavorite(ctx_, req);
    ASSERT_FALSE(r);
    const apierror::APIError* e = apierror::FromError(r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, "VALIDATION_ERROR");
    EXPECT_EQ(std::get<std::string>(e->details.at("field")), tc.field);
  }
  api::AddFavoriteRequestObject req;
  req.Params.ResourceName = "orders";
  req.Params.BrokerName = "local";
  req.Params.Type = api::FavoriteType("TOPIC");
  ASSERT_TRUE(h.AddFavorite(ctx_, req));
  // The same request again reaches the service's duplicate check, and the sentinel comes back as a
  // catalogue code.
  auto again = h.AddFavorite(ctx_, req);
  const apierror::APIError* e = apierror::FromError(again.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "FAVORITE_ALREADY_EXIST");
  // The path and the broker type were not set in the request, so they add no details.
  EXPECT_EQ(e->details.size(), 3u);  // resourceName, type, brokerName
}

}  // namespace
}  // namespace zevu::core::favorite
