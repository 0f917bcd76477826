// The generated route table registers on a sink of its own, with a slice of
// an exchange of its own; this file carries each request of the HTTP server
// across to it.
#include "apps/zevu/compose/interface_routes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/gen/routes.h"
#include "api/runtime/exchange.h"
#include "apps/zevu/compose/facade.h"
#include "libs/common/http/exchange.h"
#include "libs/common/http/http_error.h"
#include "libs/common/http/router.h"

namespace zevu::compose {
namespace {

class BodySource final : public api::ByteSource {
 public:
  explicit BodySource(const std::string& body) : body_(body) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, body_.size() - pos_);
    std::memcpy(buf, body_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  const std::string& body_;
  size_t pos_ = 0;
};

class ExchangeView final : public api::Exchange {
 public:
  explicit ExchangeView(http::Exchange& x)
      : x_(x), query_(api::QueryValues::Parse(x.request().raw_query())), body_(x.request().body()) {}

  std::string_view Method() const override { return x_.request().method(); }
  std::string_view Path() const override { return x_.request().raw_path(); }
  std::string_view PathValue(std::string_view name) const override { return x_.request().RawParam(name); }
  const api::QueryValues& Query() const override { return query_; }
  std::optional<std::string_view> Header(std::string_view name) const override {
    const std::string* v = x_.request().headers().Find(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(*v);
  }
  int64_t ContentLength() const override { return static_cast<int64_t>(x_.request().body().size()); }
  api::ByteSource& Body() override { return body_; }
  void SetHeader(std::string_view name, std::string_view value) override {
    x_.response().headers().Set(name, std::string(value));
  }
  void WriteStatus(int status) override { x_.response().WriteHeader(status); }
  Status Write(std::string_view bytes) override { return x_.response().Write(bytes); }
  bool Committed() const override { return x_.response().committed(); }

 private:
  http::Exchange& x_;
  api::QueryValues query_;
  BodySource body_;
};

class Sink final : public api::RouteSink {
 public:
  explicit Sink(http::EchoRouter& router) : router_(router) {}
  void Add(std::string_view method, std::string path, std::string_view, api::RouteHandler handler) override {
    router_.Add(method, path, [handler = std::move(handler)](http::Exchange& x) -> Status {
      ExchangeView view(x);
      Context ctx = x.context();
      Status r = handler(ctx, view);
      if (r) return r;
      // The interface layer's statuses become the frame's HTTP errors.
      return Fail(http::NewHTTPError(api::StatusOf(r.error()), r.error().message()));
    });
  }

 private:
  http::EchoRouter& router_;
};

}  // namespace

std::shared_ptr<ZevuStrictHandler> NewZevuStrictHandler() { return std::make_shared<ZevuStrictHandler>(); }

void SetApplicationInfo(ZevuStrictHandler& facade, std::string_view version, std::string_view release_time) {
  facade.SetApplicationInfo(version, release_time);
}

void RegisterInterface(http::EchoRouter& router, ZevuStrictHandler& facade) {
  Sink sink(router);
  api::RegisterHandlers(sink, facade);
}

}  // namespace zevu::compose
