// The collection services and the "api" area's routes over a real store,
// with three users: ann (who makes the collections), bob (whom they are
// shared with) and cid (a stranger). Requests go through the generated
// routes and the central error handler, as the web interface's would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/gen/collections/routes.h"
#include "api/gen/folders/routes.h"
#include "api/gen/requests/routes.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/core/favorite/service.h"
#include "libs/core/user/service.h"
#include "libs/requests/collections/execution.h"
#include "libs/requests/collections/handlers.h"
#include "libs/requests/collections/providers.h"
#include "libs/requests/collections/requests.h"
#include "libs/requests/http/handler.h"
#include "libs/requests/http/pipeline.h"
#include "libs/requests/params/service.h"
#include "libs/store/security/sealing.h"
#include "libs/store/repository/settings.h"
#include "libs/store/repository/test_store.h"

namespace zevu::requests::collections::testing {

using nlohmann::json;

struct Answer {
  int status = 0;
  std::string body;
  json Json() const { return body.empty() ? json() : json::parse(body, nullptr, false); }
};

// `text` as one path segment.
inline std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class WorkbenchTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    users_ = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), logger_);
    for (const char* login : {"ann", "bob", "cid"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
    favorites_ = std::make_shared<core::favorite::Service>(store::repository::FavoritesRepository(db_), logger_);
    auto registry = std::make_shared<const Registry>();
    auto users = UsersOf(users_);
    collections_ = std::make_shared<CollectionsService>(db_, registry, users, FavoritesOf(favorites_), logger_);
    folders_ = std::make_shared<FoldersService>(*collections_, db_, registry, users, logger_);
    store::security::MasterKey key;
    key.fill(0x5a);
    codec_ = std::make_shared<const store::security::EncryptedJSONCodec>(
        std::make_shared<const store::security::AESGCMEncryptionService>(key));
    secrets_ = std::make_shared<const RequestSecrets>(codec_);
    store_ = std::make_shared<const RequestStore>(collections_, folders_, db_, registry, secrets_,
                                                  std::make_shared<const ResponseRegistry>(secrets_), logger_);
    params_ = std::make_shared<params::Service>(store::repository::UserParametersRepository(db_),
                                                std::make_shared<const Caller>(users_), logger_);
    pipeline_ = std::make_shared<http_run::RequestService>(params_, nullptr, store_, logger_);
    runner_ = std::make_shared<const RequestRunner>(pipeline_, store_);
    auto sends = std::make_shared<http_run::SendOperations>(pipeline_, logger_);
    api::RegisterCollectionsRoutes(router_, std::make_shared<RestCollectionsHandler>(collections_, folders_, logger_));
    api::RegisterFoldersRoutes(router_, std::make_shared<RestFoldersHandler>(folders_, logger_));
    api::RegisterRequestsRoutes(router_, std::make_shared<RestRequestsHandler>(store_, runner_, sends, logger_));
  }

  // The caller's id for the parameter service.
  struct Caller final : core::params::CurrentUser {
    explicit Caller(std::shared_ptr<core::user::Service> u) : users(std::move(u)) {}
    Result<int64_t> CurrentUserID(const Context& ctx) const override {
      ZEVU_ASSIGN_OR_RETURN(auto user, users->GetUser(ctx));
      return user.ID;
    }
    std::shared_ptr<core::user::Service> users;
  };

  const Context& As(const std::string& login) {
    return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login}));
  }
  int64_t UserID(const std::string& login) { return users_->GetUser(As(login))->ID; }

  Answer Call(const std::string& login, const std::string& method, const std::string& target,
              const std::string& body = "") {
    http::Pipeline pipeline(router_, {}, http::CentralErrorHandler);
    http::ExchangeBuilder b(As(login));
    b.request().set_method(method);
    b.request().set_target(target);
    if (!body.empty()) {
      b.request().mutable_headers().Set("Content-Type", "application/json");
      b.request().mutable_headers().Set("Content-Length", std::to_string(body.size()));
      b.request().set_body(body);
    }
    http::Dispatch(pipeline, b);
    auto x = b.Release();
    return {x->response().status(), x->response().body()};
  }

  // A collection of `login`, shared with `readers`.
  int64_t NewCollection(const std::string& login, const std::string& name,
                        const std::vector<std::string>& readers = {}) {
    Answer a = Call(login, "POST", "/core/api/collections", json({{"name", name}}).dump());
    EXPECT_EQ(a.status, 200) << a.body;
    int64_t id = a.Json().value("id", int64_t{0});
    if (!readers.empty()) {
      json users = json::array();
      for (const auto& r : readers) users.push_back({{"id", UserID(r)}, {"login", r}});
      Answer s =
          Call(login, "POST", "/core/api/collections/share/" + std::to_string(id), json({{"userDtos", users}}).dump());
      EXPECT_EQ(s.status, 200) << s.body;
    }
    return id;
  }

  // A folder `name` in the folder `parent` (0: the root).
  int64_t NewFolder(int64_t collection, int64_t parent, const std::string& name, const std::string& login = "ann") {
    Answer a =
        Call(login, "POST", "/core/api/folders/" + std::to_string(collection) + "?parentId=" + std::to_string(parent));
    EXPECT_EQ(a.status, 200) << a.body;
    int64_t id = a.Json().value("id", int64_t{0});
    Answer r =
        Call(login, "PUT",
             "/core/api/folders/" + std::to_string(collection) + "/" + std::to_string(id) + "/rename/" + Escaped(name));
    EXPECT_EQ(r.status, 200) << r.body;
    return id;
  }

  // A stored HTTP request at `path`, as the request service stores one.
  int64_t NewRequest(int64_t collection, const std::string& path, const std::string& name, bool internal = false,
                     const std::string& author = "ann") {
    api::HttpRequestDto dto;
    dto.name = name;
    dto.path = path;
    dto.internal = internal;
    dto.url = "http://example.test/" + name;
    auto row = Registry().http.ToEntity(dto);
    EXPECT_TRUE(row) << row.error().message();
    row->CollectionID = collection;
    row->AuthorID = UserID(author);
    EXPECT_TRUE(store::repository::RequestRepository(db_).Save(ctx_, *row));
    return row->ID;
  }
  void NewResponse(int64_t request) {
    Exec(
        "INSERT INTO responses (request_id, path, name, type, request, response) "
        "SELECT id, path, name, type, '{}', '{}' FROM requests WHERE id = ?",
        {request});
  }

  // Every row of the collection tables, for "nothing changed" checks.
  std::string Snapshot() {
    std::string out;
    for (const char* sql :
         {"SELECT id, name, author_id, description, created_at, updated_at FROM http_collections ORDER BY id",
          "SELECT id, user_id, http_collection_id FROM user_http_collections ORDER BY id",
          "SELECT id, collection_id, path, name, description, created_at, updated_at FROM http_folders ORDER BY id",
          "SELECT id, collection_id, path, name, updated, request FROM requests ORDER BY id",
          "SELECT id, request_id FROM responses ORDER BY id"}) {
      auto rows = db_.Query(ctx_, sql);
      EXPECT_TRUE(rows) << sql;
      for (const auto& r : *rows) {
        for (size_t i = 0; i < r.size(); ++i) out += r.Text(i) + "|";
        out += "\n";
      }
      out += "--\n";
    }
    return out;
  }
  // path|name of the collection's folders, or of its requests, in byte order.
  std::vector<std::string> Folders(int64_t collection) {
    std::vector<std::string> out;
    auto rows = db_.Query(ctx_, "SELECT path, name FROM http_folders WHERE collection_id = ? ORDER BY path, name",
                          {collection});
    for (const auto& r : *rows) out.push_back(r.Text(0) + "|" + r.Text(1));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Requests(int64_t collection) {
    std::vector<std::string> out;
    auto rows =
        db_.Query(ctx_, "SELECT path, name FROM requests WHERE collection_id = ? ORDER BY path, name", {collection});
    for (const auto& r : *rows) out.push_back(r.Text(0) + "|" + r.Text(1));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<core::user::Service> users_;
  std::shared_ptr<core::favorite::Service> favorites_;
  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<FoldersService> folders_;
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec_;
  std::shared_ptr<const RequestSecrets> secrets_;
  std::shared_ptr<const RequestStore> store_;
  std::shared_ptr<params::Service> params_;
  std::shared_ptr<http_run::RequestService> pipeline_;
  std::shared_ptr<const RequestRunner> runner_;
  http::Router router_;
  std::deque<Context> kept_;
};

}  // namespace zevu::requests::collections::testing
