// The Java servers' artifacts: fetched once by tests/peers/java/fetch into a
// cache folder shared by every build of the machine.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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

namespace {

// The running JDK's build ("17.0.15+6-Debian-1deb12u1", from the release
// file beside its bin/), in letters a file name can hold; "" when unknown.
std::string JdkBuild() {
  static const std::string kBuild = [] {
    std::error_code ec;
    const std::string java = Which("java");
    if (java.empty()) return std::string();
    const auto home = std::filesystem::canonical(java, ec).parent_path().parent_path();
    if (ec) return std::string();
    std::ifstream release(home / "release");
    const std::string key = "JAVA_RUNTIME_VERSION=";
    for (std::string line; std::getline(release, line);) {
      if (line.rfind(key, 0) != 0) continue;
      std::string out;
      for (char c : line.substr(key.size())) {
        if (c == '"') continue;
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ? c : '_';
      }
      return out;
    }
    return std::string();
  }();
  return kBuild;
}

}  // namespace

JavaClassArchive ClassArchive(const std::string& lib_dir, bool may_write) {
  JavaClassArchive a;
  a.jvm_args = {"-Xlog:cds=off", "-Xlog:cds+dynamic=off"};
  const std::string jdk = JdkBuild();
  if (jdk.empty()) return a;
  const std::filesystem::path dir = std::filesystem::path(lib_dir).parent_path() / "cds";
  a.path = (dir / ("jdk-" + jdk + ".jsa")).string();
  std::error_code ec;
  if (std::filesystem::exists(a.path, ec)) {
    a.jvm_args.push_back("-XX:SharedArchiveFile=" + a.path);
  } else if (may_write) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return a;
    a.written = a.path + "." + std::to_string(getpid()) + "-" + RandomToken(8) + ".tmp";
    a.jvm_args.push_back("-XX:ArchiveClassesAtExit=" + a.written);
  }
  return a;
}

void JavaClassArchive::Keep(bool succeeded) const {
  if (written.empty()) return;
  std::error_code ec;
  // Whole or not at all: another program sees the archive once it is complete.
  if (succeeded && std::filesystem::exists(written, ec)) std::filesystem::rename(written, path, ec);
  std::filesystem::remove(written, ec);
}

}  // namespace zevu::peers::internal
