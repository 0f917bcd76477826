// The copy of legacy HTTP request and response rows at start, on a store
// that holds a row with broken JSON, an id that is taken, a copy made before
// the copy kept its bookkeeping, and later a copy the user deleted.
#include <gtest/gtest.h>

#include "libs/store/repository/requests.h"
#include "libs/store/repository/test_store.h"

namespace zevu::store::migrate {
namespace {

class LegacyCopy : public repository::testing::StoreTest {
 protected:
  std::vector<std::string> Rows(const std::string& sql) {
    auto rows = db_.Query(ctx_, sql);
    EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message());
    std::vector<std::string> out;
    if (!rows) return out;
    for (const Row& r : *rows) {
      std::string line;
      for (size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + (r.IsNull(i) ? "NULL" : r.Text(i));
      out.push_back(line);
    }
    return out;
  }
  Status Start() { return migrate::Run(&db_, logger_); }

  void Fixture() {
    // Current rows: a gRPC request holding id 2, an HTTP request that an
    // earlier start copied from legacy request 4, and a response holding
    // id 11.
    Exec(
        "INSERT INTO requests (id, collection_id, author_id, path, name, type) VALUES "
        "(2, 3, 1, '/', 'grpc two', 'GRPC'), (7, 3, 1, '/', 'same', 'HTTP')");
    Exec("INSERT INTO responses (id, request_id, name, type) VALUES (11, 2, 'grpc resp', 'GRPC')");
    Exec(
        "INSERT INTO http_requests (id, name, author_id, user_id, url, method, collection_id, headers, settings, "
        "created_at) VALUES "
        "(1, 'a', 1, 5, 'http://a', 'GET', 3, '[]', NULL, NULL), "
        "(2, 'b', 1, 5, 'http://b', 'POST', 3, '[{\"k\":\"v\"}]', '{\"x\":1}', '2024-01-02 03:04:05'), "
        "(3, 'bad', 1, 5, 'http://c', 'GET', 3, 'not json', NULL, NULL), "
        "(4, 'same', 1, 5, 'http://d', 'GET', 3, '[]', NULL, NULL)");
    Exec(
        "INSERT INTO http_responses_request (id, request_id, name, headers, network, body, status, "
        "request_headers, path) VALUES "
        "(10, 1, 'r1', '{\"A\":\"1\"}', '', X'6869', 200, '[]', NULL), "
        "(11, 2, 'r2', ' ', ' ', NULL, 201, '[]', ' /p '), "
        "(12, 3, 'r3', '{}', '{}', NULL, 0, '[]', NULL), "
        "(13, 1, 'broken', '{}', '{}', NULL, 0, 'nope{', NULL), "
        "(14, 4, 'r4', '{}', '{}', NULL, 0, '[]', '  ')");
  }
};

TEST_F(LegacyCopy, BadRowsAreSkippedIdsClashResponsesFollowTheirRequest) {
  Fixture();
  auto st = Start();
  ASSERT_TRUE(st) << st.error().message();

  // Legacy 1 keeps its id, legacy 2 finds its id taken and gets a new one,
  // legacy 3 (not JSON) is left out, legacy 4 was copied before as 7.
  EXPECT_EQ(Rows("SELECT id, name, type, created <> '', json_extract(request, '$.settings'), "
                 "json_extract(request, '$.userId') FROM requests ORDER BY id"),
            (std::vector<std::string>{"1|a|HTTP|1|{}|5", "2|grpc two|GRPC|1|NULL|NULL", "7|same|HTTP|1|NULL|NULL",
                                      "8|b|HTTP|1|{\"x\":1}|5"}));
  EXPECT_EQ(Rows("SELECT created FROM requests WHERE id = 8"), (std::vector<std::string>{"2024-01-02 03:04:05"}));

  // Each response is with its own request's copy: r2 with 8 (not with the
  // gRPC request 2), under a new id since 11 is taken; r4 with 7, keeping
  // its free id. r3's request was not copied and "broken" is not JSON:
  // neither is copied.
  EXPECT_EQ(Rows("SELECT id, request_id, name, path FROM responses ORDER BY name"),
            (std::vector<std::string>{"11|2|grpc resp|/", "10|1|r1|/", "15|8|r2| /p ", "14|7|r4|/"}));
  EXPECT_EQ(Rows("SELECT request, response FROM responses WHERE name = 'r2'"),
            (std::vector<std::string>{
                "{\"body\":{},\"headers\":[],\"httpParams\":[],\"id\":8,\"method\":\"\",\"name\":\"b\","
                "\"params\":[],\"protocol\":\"HTTP\",\"url\":\"\"}|{\"body\":null,\"duration\":0,\"headers\":{},"
                "\"network\":{},\"protocol\":\"HTTP\",\"size\":0,\"status\":201}"}));
  EXPECT_EQ(Rows("SELECT json_extract(response, '$.body'), json_extract(response, '$.headers.A') FROM responses "
                 "WHERE name = 'r1'"),
            (std::vector<std::string>{"aGk=|1"}));

  // A second start copies nothing more.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM requests"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM responses"), 4);
}

TEST_F(LegacyCopy, ACopyTheUserDeletedStaysDeleted) {
  Fixture();
  ASSERT_TRUE(Start());
  repository::RequestRepository requests(db_);
  repository::ResponseRepository responses(db_);
  ASSERT_TRUE(requests.DeleteByID(ctx_, 1));
  ASSERT_TRUE(responses.DeleteByID(ctx_, 14));
  // Renaming a copy (a key the copy used to recognise copies by) does not
  // bring its legacy row back either.
  Exec("UPDATE requests SET name = 'b renamed' WHERE id = 8");
  ASSERT_TRUE(Start());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM requests WHERE name IN ('a', 'b')"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM responses WHERE name = 'r4'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM requests"), 3);

  // Removing the collection removes its legacy rows as well.
  ASSERT_TRUE(requests.DeleteByCollectionID(ctx_, 3));
  ASSERT_TRUE(requests.DeleteLegacyHTTPRequestsByCollectionID(ctx_, 3));
  ASSERT_TRUE(Start());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM requests"), 0);
  // Only r1 is left: deleting its request alone left it to the caller.
  EXPECT_EQ(Rows("SELECT id FROM responses"), (std::vector<std::string>{"10"}));
}

TEST_F(LegacyCopy, AFixedRowIsCopiedAtTheNextStart) {
  Fixture();
  ASSERT_TRUE(Start());
  Exec("UPDATE http_requests SET headers = '[]' WHERE id = 3");
  ASSERT_TRUE(Start());
  EXPECT_EQ(Rows("SELECT id, name FROM requests WHERE name = 'bad'"), (std::vector<std::string>{"3|bad"}));
  EXPECT_EQ(Rows("SELECT request_id FROM responses WHERE name = 'r3'"), (std::vector<std::string>{"3"}));
}

}  // namespace
}  // namespace zevu::store::migrate
