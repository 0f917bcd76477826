/*
 * Exercises the request, response, template, gRPC definition and review repositories on the store
 * of the StoreTest fixture, checking what calls return and what the tables hold afterwards. Rows
 * mostly go in through the repositories' own Save; raw SQL seeds the earlier HTTP tables, plants
 * triggers and counts rows. Some checks use literal ids, so they depend on which rows the same
 * test put in before them.
 */
#include "libs/store/repository/requests.h"

#include <gtest/gtest.h>

#include "libs/store/errors.h"
#include "libs/store/model/flex_time.h"
#include "libs/store/repository/test_store.h"

namespace zevu::store::repository {
namespace {

using testing::StoreTest;

class RequestsTest : public StoreTest {
 protected:
  // Leaves ID at 0, so the first Save inserts, and leaves Params and Request empty, so Save has to
  // fill in their defaults.
  RequestEntity Request(int64_t collection, std::string name, std::string path = "/") {
    RequestEntity r;
    r.CollectionID = collection;
    r.AuthorID = 1;
    r.Path = std::move(path);
    r.Name = std::move(name);
    r.Type = "HTTP";
    return r;
  }
  // Takes a copy, so the id that Save sets is lost to the caller unless it is returned. The check
  // is an EXPECT because a gtest ASSERT works only in functions returning void.
  int64_t SaveRequest(RequestEntity r) {
    auto st = requests_.Save(ctx_, r);
    EXPECT_TRUE(st) << st.error().message();
    return r.ID;
  }
  // The request id need not belong to a saved request; one test uses 7 without ever creating such
  // a request.
  int64_t SaveResponse(int64_t request_id, std::string name) {
    ResponseEntity r{.RequestID = request_id, .Path = "/", .Name = std::move(name), .Type = "HTTP"};
    auto st = responses_.Save(ctx_, r);
    EXPECT_TRUE(st) << st.error().message();
    return r.ID;
  }

  // These first values only let the members be constructed, as the repositories have no default
  // constructor; SetUp replaces them.
  RequestRepository requests_{db_};
  ResponseRepository responses_{db_};
  void SetUp() override {
    StoreTest::SetUp();
    // Each repository keeps the handle it was given, so it is built again after the base SetUp.
    // Otherwise it would go on using db_ as it was at construction.
    requests_ = RequestRepository(db_);
    responses_ = ResponseRepository(db_);
  }
};

TEST_F(RequestsTest, SaveInsertsWithDefaultsAndUpdatesWithoutTouchingCreated) {
  RequestEntity r = Request(1, "get users");
  ASSERT_TRUE(requests_.Save(ctx_, r));
  EXPECT_GT(r.ID, 0);
  EXPECT_EQ(r.Params.bytes, "[]");
  EXPECT_EQ(r.Request.bytes, "{}");
  EXPECT_FALSE(r.Created.IsZero());
  // Both stamps were zero, so one reading of the clock has to serve for both.
  EXPECT_EQ(r.Created, r.Updated);

  auto found = requests_.FindByID(ctx_, r.ID);
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->Name, "get users");
  // Save must leave in the entity exactly the time that a later read gives back; a precision finer
  // than the stored one would fail here.
  EXPECT_EQ((*found)->Created, r.Created);
  EXPECT_EQ((*found)->Params.bytes, "[]");

  // A Created given by the caller is kept.
  RequestEntity old = Request(1, "old");
  old.Created = json::Time{.seconds = 1'600'000'000};
  ASSERT_TRUE(requests_.Save(ctx_, old));
  EXPECT_EQ((*requests_.FindByID(ctx_, old.ID))->Created, old.Created);
  // Only Created was given, so Updated is filled in on its own and not copied from it.
  EXPECT_NE(old.Updated, old.Created);

  // Set aside because r.Created is overwritten below, while the row must still show this value.
  const json::Time created = r.Created;
  r.Name = "renamed";
  r.Created = json::Time{.seconds = 1};  // never written by an update
  ASSERT_TRUE(requests_.Save(ctx_, r));
  auto again = *requests_.FindByID(ctx_, r.ID);
  EXPECT_EQ(again->Name, "renamed");
  EXPECT_EQ(again->Created, created);
  EXPECT_EQ(again->Updated, r.Updated);

  // The star opens the Result, so the check is on the optional inside: a missing row is a
  // successful call with an empty answer.
  EXPECT_FALSE(*requests_.FindByID(ctx_, 4242));
  EXPECT_FALSE(*requests_.FindByIDAndType(ctx_, r.ID, "GRPC"));
  EXPECT_TRUE(*requests_.FindByIDAndType(ctx_, r.ID, "HTTP"));
  // Updating a missing id changes nothing and is no error.
  RequestEntity ghost = Request(1, "ghost");
  ghost.ID = 999;
  EXPECT_TRUE(requests_.Save(ctx_, ghost));
  EXPECT_FALSE(*requests_.FindByID(ctx_, 999));
}

TEST_F(RequestsTest, ListsAreOrderedAndAnswerEveryLengthOfIdList) {
  // Neither collection ids nor names rise in the order of saving, so rows returned in insertion
  // order would not pass.
  SaveRequest(Request(3, "b"));
  SaveRequest(Request(1, "z"));
  SaveRequest(Request(3, "a"));
  SaveRequest(Request(1, "y", "/folder"));
  SaveRequest(Request(2, "c"));

  auto none = requests_.FindAllByCollectionIDsAndPath(ctx_, {}, "/");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Writes each row as collection id, name and a space, so one string shows both content and
  // order: request "z" of collection 1 becomes "1z ".
  auto names = [](const std::vector<RequestEntity>& rs) {
    std::string out;
    for (const auto& r : rs) out += std::to_string(r.CollectionID) + r.Name + " ";
    return out;
  };
  // By insertion this would read "3b 1z 3a "; the sort puts collection 1 first although the list
  // names 3 first. Request "y" is left out because its path is "/folder".
  EXPECT_EQ(names(*requests_.FindAllByCollectionIDsAndPath(ctx_, {3, 1}, "/")), "1z 3a 3b ");
  EXPECT_EQ(names(*requests_.FindAllByCollectionIDAndPath(ctx_, 1, "/folder")), "1y ");
  EXPECT_EQ(names(*requests_.FindAllByCollectionID(ctx_, 3)), "3a 3b ");
  EXPECT_EQ(names(*requests_.FindAllByCollectionIDAndType(ctx_, 2, "HTTP")), "2c ");
  EXPECT_TRUE(requests_.FindAllByCollectionIDAndType(ctx_, 2, "GRPC")->empty());
  EXPECT_TRUE(*requests_.ExistsByCollectionID(ctx_, 2));
  EXPECT_FALSE(*requests_.ExistsByCollectionID(ctx_, 9));

  // Far more ids than one statement may bind: the answer is the same as for
  // the short list, in the same order.
  std::vector<int64_t> many;
  // Adds 40,000 ids, 100000 down to 60001, none of them a collection in use. With 1 put in front
  // and 3 at the back, the two that match sit at positions 0 and 40001, so a lookup that dropped
  // either end would lose rows.
  for (int64_t i = 100000; i > 60000; --i) many.push_back(i);
  many.push_back(3);
  many.insert(many.begin(), 1);
  auto all = requests_.FindAllByCollectionIDsAndPath(ctx_, many, "/");
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(names(*all), "1z 3a 3b ");

  const int64_t r3 = SaveRequest(Request(3, "d"));
  SaveResponse(r3, "one");
  SaveResponse(r3, "two");
  SaveResponse(1, "three");
  std::vector<int64_t> ids(5000);
  // Covers ids 1 to 5000, which must include r3. Ids without responses must be absent from the
  // map, not present with a count of 0.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int64_t>(i) + 1;
  auto counts = responses_.CountByRequestIDs(ctx_, ids);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(*counts, (std::map<int64_t, int64_t>{{1, 1}, {r3, 2}}));
  EXPECT_EQ(*responses_.CountByRequestIDs(ctx_, {1, r3, 2}), (std::map<int64_t, int64_t>{{1, 1}, {r3, 2}}));
  EXPECT_TRUE(responses_.CountByRequestIDs(ctx_, {})->empty());
  EXPECT_EQ(*responses_.CountByRequestID(ctx_, r3), 2);
}

TEST_F(RequestsTest, ResponsesNewestFirstAndSaveDefaults) {
  const int64_t a = SaveResponse(7, "first");
  const int64_t b = SaveResponse(7, "second");
  auto list = responses_.FindAllByRequestID(ctx_, 7);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].ID, b);
  EXPECT_EQ((*list)[1].ID, a);
  EXPECT_EQ((*list)[0].Request.bytes, "{}");
  EXPECT_EQ((*list)[0].Response.bytes, "{}");

  // Copies the entity out of the Result and the optional. Its ID is set, so the Save below updates
  // the row instead of adding a third.
  ResponseEntity r = *(*responses_.FindByID(ctx_, a));
  r.Response.bytes = R"({"status":200})";
  ASSERT_TRUE(responses_.Save(ctx_, r));
  EXPECT_EQ((*responses_.FindByID(ctx_, a))->Response.bytes, R"({"status":200})");
  ASSERT_TRUE(responses_.DeleteByID(ctx_, a));
  EXPECT_FALSE(*responses_.FindByID(ctx_, a));
}

// The collection's responses and requests go together or not at all.
TEST_F(RequestsTest, CollectionDeletesRunInOneTransaction) {
  // Describes one pair of tables, so that the current and the earlier deletes go through the same
  // steps and differ only in names, call and error text.
  struct Case {
    const char* name;
    const char* current;   // table of requests
    const char* children;  // table of responses
    std::function<Status(RequestRepository&, int64_t)> remove;
    const char* error;
  };
  // Raw SQL, because the repository can only delete from these tables. The id 50 is fixed so that
  // the response below can refer to it.
  Exec(
      "INSERT INTO http_requests (id, name, author_id, user_id, url, method, collection_id) "
      "VALUES (50, 'legacy', 1, 1, 'http://x', 'GET', 5)");
  Exec("INSERT INTO http_responses_request (request_id, name) VALUES (50, 'legacy response')");
  const int64_t req = SaveRequest(Request(5, "current"));
  SaveResponse(req, "current response");

  const Case cases[] = {
      {"current", "requests", "responses",
       [](RequestRepository& r, int64_t c) { return r.DeleteByCollectionID(Context::Background(), c); },
       "delete requests by collection: "},
      {"legacy", "http_requests", "http_responses_request",
       [](RequestRepository& r, int64_t c) {
         return r.DeleteLegacyHTTPRequestsByCollectionID(Context::Background(), c);
       },
       "delete legacy http_requests by collection: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trigger = std::string("keep_") + c.current;
    // The trigger fires once per row deleted, so it needs the request saved in collection 5.
    // Responses are deleted first, so by the time it aborts their delete has already run and only
    // a rollback can bring them back.
    Exec("CREATE TRIGGER " + trigger + " BEFORE DELETE ON " + c.current + " BEGIN SELECT RAISE(ABORT, 'held'); END");
    auto st = c.remove(requests_, 5);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), std::string(c.error) + "held");
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + c.children), 1) << "the first delete was rolled back";
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + c.current + " WHERE collection_id = 5"), 1);

    Exec("DROP TRIGGER " + trigger);
    // The same call now succeeds, which also shows that the failed attempt left nothing behind
    // that blocks a later one.
    ASSERT_TRUE(c.remove(requests_, 5));
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + c.children), 0);
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + c.current + " WHERE collection_id = 5"), 0);
  }
}

TEST_F(RequestsTest, TemplatesHeadersAndLinks) {
  TemplateHeaderRepository headers(db_);
  TemplateRepository bodies(db_);
  UserTemplateRepository links(db_);

  // Holds the header ids in the order of the names below, so ids[0] is "KAFKA-orders" and ids[3]
  // is "100%_done".
  std::vector<int64_t> ids;
  for (const char* name : {"KAFKA-orders", "my-kafka", "rabbit", "100%_done", "100 done"}) {
    TemplateHeaderEntity h{.AuthorID = 1, .Name = name, .Queue = "{}"};
    ASSERT_TRUE(headers.Save(ctx_, h));
    ids.push_back(h.ID);
    UserTemplateEntity link{.UserID = 1, .HeaderID = h.ID};
    ASSERT_TRUE(links.Save(ctx_, link));
    EXPECT_GT(link.ID, 0);
  }
  // A link that exists already: no error, one row.
  UserTemplateEntity again{.UserID = 1, .HeaderID = ids[0]};
  ASSERT_TRUE(links.Save(ctx_, again));
  // The ignored insert leaves ID at 0, so a caller cannot learn the existing link's id from Save.
  EXPECT_EQ(again.ID, 0);
  EXPECT_EQ(links.FindByHeaderID(ctx_, ids[0])->size(), 1u);
  EXPECT_TRUE(*links.Exists(ctx_, 1, ids[0]));
  EXPECT_FALSE(*links.Exists(ctx_, 2, ids[0]));

  // Unescaped, "100%" and "0_d" would both find "100 done" as well, and "%_" would find every
  // name. "Kaf" finds two names that differ in letter case.
  struct Search {
    const char* text;
    std::vector<int64_t> want;
  } searches[] = {
      {"Kaf", {ids[0], ids[1]}},
      {"100%", {ids[3]}},  // "%" matches itself only
      {"0_d", {}},         // "_" matches itself only: "0%_done" has no "0_d"
      {"%_", {ids[3]}},
      {"", {ids[0], ids[1], ids[2], ids[3], ids[4]}},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(s.text);
    auto found = links.FindByUserIDAndHeaderNameLike(ctx_, 1, s.text);
    ASSERT_TRUE(found) << found.error().message();
    std::vector<int64_t> got;
    for (const auto& l : *found) got.push_back(l.HeaderID);
    // The search promises no order, so the ids are sorted before they are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, s.want);
  }

  TemplateEntity body{.TemplateHeaderID = ids[0], .Template = R"({"a":1})"};
  ASSERT_TRUE(bodies.Save(ctx_, body));
  // Its ID is 0, so Save tries to insert, and the store refuses a second body for one header.
  TemplateEntity second{.TemplateHeaderID = ids[0], .Template = "{}"};
  auto refused = bodies.Save(ctx_, second);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("failed to insert template: ")) << refused.error().message();
  body.Template = R"({"a":2})";
  // Succeeds only because the first Save put the row's id into body; with ID still 0 this would be
  // refused like the insert above.
  ASSERT_TRUE(bodies.Save(ctx_, body));
  EXPECT_EQ((*bodies.FindByHeaderID(ctx_, ids[0]))->Template, R"({"a":2})");
  EXPECT_FALSE(*bodies.FindByHeaderID(ctx_, 999));

  TemplateHeaderEntity h = **headers.FindByID(ctx_, ids[2]);
  EXPECT_EQ(h.Name, "rabbit");
  h.Internal = true;
  ASSERT_TRUE(headers.Save(ctx_, h));
  EXPECT_TRUE((*headers.FindByID(ctx_, ids[2]))->Internal);
  ASSERT_TRUE(links.DeleteByUserAndHeader(ctx_, 1, ids[2]));
  ASSERT_TRUE(bodies.DeleteByHeaderID(ctx_, ids[0]));
  ASSERT_TRUE(links.DeleteByHeaderID(ctx_, ids[0]));
  ASSERT_TRUE(headers.Delete(ctx_, ids[2]));
  EXPECT_FALSE(*headers.FindByID(ctx_, ids[2]));
  // Five links were made and the repeated one added none. Those of ids[2] and ids[0] are gone,
  // which leaves three.
  EXPECT_EQ(links.FindByUserID(ctx_, 1)->size(), 3u);
}

TEST_F(RequestsTest, GrpcDefinitionsAndReviews) {
  GrpcProtoRepository protos(db_);
  GrpcProtoEntity p{.Name = "svc.proto", .File = Bytes{'s', 'y', 'n'}};
  p.Created = json::Time{.seconds = 5};  // replaced on insert
  ASSERT_TRUE(protos.Save(ctx_, p));
  EXPECT_GT(p.ID, 0);
  EXPECT_EQ(p.Created, p.Updated);
  auto found = protos.FindByID(ctx_, p.ID);
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->File, p.File);
  EXPECT_EQ((*found)->Created, p.Created);

  // A set ID without a row is an error here, whereas RequestRepository::Save accepts it silently.
  GrpcProtoEntity missing{.ID = 999, .Name = "x"};
  auto st = protos.Save(ctx_, missing);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kErrNotFound));
  // The whole text is compared: no operation text stands in front of it.
  EXPECT_EQ(st.error().message(), "grpc proto not found");
  EXPECT_TRUE(protos.Delete(ctx_, 999).error().Is(kErrNotFound));
  EXPECT_FALSE(*protos.FindByID(ctx_, 999));
  ASSERT_TRUE(protos.Delete(ctx_, p.ID));

  ReviewsRepository reviews(db_);
  EXPECT_EQ(reviews.Create(ctx_, nullptr).error().message(), "review is nil");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reviews"), 0);
  ReviewEntity r{.Company = "acme", .Author = "ann", .Rate = "5", .Comment = "fine"};
  ASSERT_TRUE(reviews.Create(ctx_, &r));
  EXPECT_GT(r.ID, 0);
  EXPECT_FALSE(r.CreationDate.IsZero());
  // Read with plain SQL because ReviewsRepository has no finder. The parse can fail or find no
  // time, hence the two checks before the value is used.
  auto stored = model::ParseStoreTime(Text("SELECT creation_date FROM reviews WHERE id = ?", {r.ID}));
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ(json::Time::FromSys(**stored), r.CreationDate);
}

}  // namespace
}  // namespace zevu::store::repository
