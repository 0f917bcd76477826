// The Java servers' artifacts: fetched once by tests/peers/java/fetch into a
// cache folder shared by every build of the machine.
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "tests/peers/internal.h"

namespace zevu::peers::internal {

std::string JavaPeersRoot() {
  if (const char* d = std::getenv("ZEVU_JAVA_PEERS_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/zevu/java-peers";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.cache/zevu/java-peers";
}

std::string FetchScriptPath() {
  if (const char* s = std::getenv("ZEVU_JAVA_PEERS_FETCH"); s && *s) return s;
#ifdef ZEVU_PEERS_SOURCE_DIR
  return ZEVU_PEERS_SOURCE_DIR "/java/fetch";
#else
  return "tests/peers/java/fetch";
#endif
}

std::string JavaPeerHome(const std::string& name) {
  static std::mutex mu;  // one fetch at a time in this program; the script locks across programs
  std::lock_guard lock(mu);
  const std::string dir = JavaPeersRoot() + "/" + name;
  if (access((dir + "/ready").c_str(), F_OK) == 0) return dir;
  if (Which("java").empty()) throw StartError(name + ": java is not installed (OpenJDK 17 is needed)");
  RunResult r = RunCommand({"bash", FetchScriptPath(), name},
                           {.env = {"ZEVU_JAVA_PEERS_DIR=" + JavaPeersRoot()}, .timeout = Duration(30 * 60 * 1000)});
  if (r.exit_code != 0 || access((dir + "/ready").c_str(), F_OK) != 0) {
    throw StartError(name + " could not be fetched from Maven Central into " + dir + ": " + r.Describe());
  }
  return dir;
}

}  // namespace zevu::peers::internal
