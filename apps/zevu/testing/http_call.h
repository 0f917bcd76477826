// One plain HTTP/1.1 exchange with the backend on 127.0.0.1, for the
// interface tests that run it with RunningApp.
//
//   test::Answer a = test::Call(app.port(), "POST", "/core/parameters", R"([{"key":"k"}])");
//   EXPECT_EQ(a.status, 200);
//   EXPECT_EQ(a.Json()[0]["key"], "k");
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zevu::test {

struct Answer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  // The body as JSON: null when it is empty, discarded when it is no JSON.
  nlohmann::json Json() const {
    return body.empty() ? nlohmann::json() : nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  }
};

// The request with an optional body of `content_type` and "Connection:
// close"; the whole answer as it came, "" when the backend cannot be
// reached. Waits at most 30 s for each read.
std::string RawCall(uint16_t port, std::string_view method, std::string_view target, std::string_view body = "",
                    std::string_view content_type = "application/json");

// RawCall's answer split into status, headers and body; status 0 when the
// backend cannot be reached.
Answer Call(uint16_t port, std::string_view method, std::string_view target, std::string_view body = "",
            std::string_view content_type = "application/json");

// A body-less request whose header lines ("Name: value\r\n" each) are
// `header_lines` in place of "Host: 127.0.0.1" (then "Connection: close"):
// for requests with headers of their own, a foreign Host or Origin.
Answer CallWithHeaders(uint16_t port, std::string_view method, std::string_view target, std::string_view header_lines);

}  // namespace zevu::test
