// Helpers of the exchange formats' unit tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/requests/exchange/legacy.h"

namespace zevu::requests::exchange::testing {

using nlohmann::json;
using store::repository::RequestEntity;

// Collection 7 and author 3 are fixed, so tests that compare whole rows can count on them. The
// document is stored as raw bytes and is not checked here.
inline RequestEntity Row(int64_t id, std::string type, std::string name, std::string path, std::string document) {
  RequestEntity r;
  r.ID = id;
  r.CollectionID = 7;
  r.AuthorID = 3;
  r.Type = std::move(type);
  r.Name = std::move(name);
  r.Path = std::move(path);
  r.Request.bytes = std::move(document);
  return r;
}

// EXPECT_TRUE does not end the test, so after a failed decode the caller still gets v back, and
// the failure shows both the decoder's message and the text.
template <class T>
inline T Decoded(const std::string& text) {
  T v{};
  auto st = zevu::json::Decode(text, v);
  EXPECT_TRUE(st) << (st ? "" : st.error().message()) << " in " << text;
  return v;
}

inline json Content(const api::RequestDto& dto) {
  auto text = zevu::json::Encode(dto);
  EXPECT_TRUE(text);
  return json::parse(*text);
}

inline api::HttpRequestDto HttpOf(const LegacyRequestEntity& e) {
  api::HttpRequestDto h;
  h.protocol = "HTTP";
  h.type = "REQUEST";
  h.name = e.Name;
  h.path = e.Path;
  h.url = e.Url;
  h.method = e.Method;
  // Legacy headers may be empty or the literal text "null"; both leave h.headers unset.
  // Authorization and body are skipped only when empty.
  if (!e.Headers.empty() && e.Headers != "null") h.headers = Decoded<std::vector<api::HttpHeader>>(e.Headers);
  if (!e.Authorization.empty()) h.authorization = Decoded<api::HttpAuthorization>(e.Authorization);
  if (!e.Body.empty()) h.body = Decoded<api::HttpBody>(e.Body);
  return h;
}

// Built on the first call and shared by later ones, so tests can keep the reference for the whole
// run.
inline const collections::Registry& TestRegistry() {
  static const collections::Registry kRegistry;
  return kRegistry;
}

inline json Record(const api::HttpRequestDto& r) {
  auto text = zevu::json::Encode(r);
  EXPECT_TRUE(text);
  return json::parse(*text);
}

// Headers, authorization and body stay empty, which HttpOf treats as absent.
inline LegacyRequestEntity Legacy(int64_t id, std::string name, std::string path, std::string method, std::string url) {
  LegacyRequestEntity e;
  e.ID = id;
  e.Name = std::move(name);
  e.Path = std::move(path);
  e.Method = std::move(method);
  e.Url = std::move(url);
  return e;
}

}  // namespace zevu::requests::exchange::testing
