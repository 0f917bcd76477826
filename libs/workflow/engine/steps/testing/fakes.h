// Fakes the step tests share: stored scenarios by owner, and a request
// service that answers what the test set.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/json/types.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/HttpResponseDto.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/engine/records.h"

namespace zevu::workflow::steps::testing {

// The stored scenarios a test names: id to owner.
class Owners final : public engine::ScenarioRecords {
 public:
  explicit Owners(std::map<std::int64_t, std::int64_t> owners) : owners_(std::move(owners)) {}
  Result<std::optional<engine::ScenarioRecord>> Get(const Context&, std::int64_t id) const override {
    if (id == 666) return Fail("store down");
    auto it = owners_.find(id);
    if (it == owners_.end()) return std::optional<engine::ScenarioRecord>();
    engine::ScenarioRecord r;
    r.id = id;
    r.user_id = it->second;
    return std::optional<engine::ScenarioRecord>(std::move(r));
  }
  Status SetStatus(const Context&, std::int64_t, std::string_view) const override { return {}; }

 private:
  std::map<std::int64_t, std::int64_t> owners_;
};

// A request service that answers what the test set and records what it
// was sent.
class Answering final : public params::RestParamRunner {
 public:
  Result<api::HttpRequestDto> GetRequestDTO(const Context&, int64_t id) override {
    if (id == 3) return Fail("request not found");
    return stored;
  }
  Result<api::HttpResponseDto> SendRequest(const Context&, const api::HttpRequestDto& r) override {
    sent.push_back(r);
    if (!answer) return Fail(answer.error());
    return *answer;
  }
  api::HttpRequestDto stored;
  Result<api::HttpResponseDto> answer = api::HttpResponseDto{};
  std::vector<api::HttpRequestDto> sent;
};

inline api::HttpResponseDto Answer(int64_t status, std::string body, std::map<std::string, std::string> headers = {}) {
  api::HttpResponseDto a;
  a.status = status;
  a.body = json::Bytes(std::move(body));
  a.headers = std::move(headers);
  return a;
}

}  // namespace zevu::workflow::steps::testing
