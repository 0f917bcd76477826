#include "tests/fakes/graphql_ws.h"

#include <curl/curl.h>

#include "tests/peers/internal.h"

namespace zevu::fakes {
namespace {

size_t CollectGraphQLWsBody(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

std::string GraphQLWsScriptPath() {
  if (const char* p = std::getenv("ZEVU_GRAPHQL_WS_FAKE_SCRIPT")) return p;
  return ZEVU_FAKES_SOURCE_DIR "/graphql_ws_fake.js";
}

std::string GraphQLWsCall(const GraphQLWsFake& f, const char* method, const std::string& path) {
  CURL* h = curl_easy_init();
  std::string out;
  const std::string url = "http://" + f.host + ":" + std::to_string(f.port) + path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectGraphQLWsBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw peers::StartError("graphql-ws fake " + url + ": " + curl_easy_strerror(rc));
  if (code != 200) throw peers::StartError("graphql-ws fake " + url + " answered " + std::to_string(code));
  return out;
}

}  // namespace

std::string GraphQLWsFake::Url() const { return "ws://" + host + ":" + std::to_string(port) + "/graphql"; }
std::string GraphQLWsFake::State() const { return GraphQLWsCall(*this, "GET", "/_fake/state"); }
void GraphQLWsFake::Drop() const { (void)GraphQLWsCall(*this, "POST", "/_fake/drop"); }

GraphQLWsFake StartGraphQLWsFake(peers::Duration timeout) {
  GraphQLWsFake f;
  auto state = peers::internal::StartPeer("graphql-ws", timeout, [&](peers::internal::Launch& l) {
    l.Start({.name = "graphql-ws",
             .argv = {"node", GraphQLWsScriptPath(), "--host", f.host, "--port", "0", "--ready", l.dir() + "/ready"},
             .env = {"NODE_PATH=" ZEVU_FAKES_SOURCE_DIR "/node_modules"},
             .cwd = l.dir()});
    l.WaitForFile("its address (npm packages missing? run scripts/install-fake-deps)", l.dir() + "/ready");
    std::string ready = peers::internal::ReadFile(l.dir() + "/ready");
    f.port = std::stoi(ready.substr(ready.find(' ') + 1));
    l.WaitUntil("the state answer", [&]() -> peers::internal::ProbeResult {
      try {
        f.State();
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
