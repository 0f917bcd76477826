#include "tests/fakes/graphql.h"

#include <curl/curl.h>

#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

size_t CollectGraphQLBody(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

std::string GraphQLScriptPath() {
  if (const char* p = std::getenv("ZEVU_GRAPHQL_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/graphql_fake.js";
}

}  // namespace

std::string GraphQLFake::Url() const { return Base("/graphql"); }
std::string GraphQLFake::Base(const std::string& path) const {
  return "http://" + host + ":" + std::to_string(port) + path;
}

std::string GraphQLFake::Log() const {
  CURL* h = curl_easy_init();
  std::string out;
  const std::string url = Base("/_fake/log");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectGraphQLBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw peers::StartError("graphql fake " + url + ": " + curl_easy_strerror(rc));
  if (code != 200) throw peers::StartError("graphql fake " + url + " answered " + std::to_string(code));
  return out;
}

GraphQLFake StartGraphQLFake(peers::Duration timeout) {
  GraphQLFake f;
  auto state = peers::internal::StartPeer("graphql", timeout, [&](peers::internal::Launch& l) {
    // The Debian package of the graphql library lives outside Node's own
    // search path.
    l.Start({.name = "graphql",
             .argv = {"node", GraphQLScriptPath(), "--host", f.host, "--port", "0", "--ready", l.dir() + "/ready"},
             .env = {"NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs"},
             .cwd = l.dir()});
    l.WaitForFile("its address", l.dir() + "/ready");
    std::string ready = peers::internal::ReadFile(l.dir() + "/ready");
    f.port = std::stoi(ready.substr(ready.find(' ') + 1));
    l.WaitUntil("the log answer", [&]() -> peers::internal::ProbeResult {
      try {
        f.Log();
        return {};
      } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
      }
    });
  });
  peers::internal::Access::Attach(f, std::move(state));
  return f;
}

}  // namespace zevu::fakes
