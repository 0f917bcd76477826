#include "apps/zevu-desktop/src/lib/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "apps/zevu-desktop/src/lib/config.h"

namespace zevu::desktop {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> HomeDir() {
  if (auto h = Env("HOME")) return fs::path(*h);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir &&
      *out->pw_dir) {
    return fs::path(out->pw_dir);
  }
  return std::nullopt;
}

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string ValidUtf8(std::string_view in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = in[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 2;
    if (ok && len == 2 && c < 0xc2) ok = false;
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> UserDataDir() {
  if (auto x = Env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x);
  if (auto home = HomeDir()) return *home / ".local/share";
  return std::nullopt;
}

fs::path ShellLogDir() {
  if (auto d = UserDataDir()) return *d / Config().identifier / "logs";
  fs::path tmp = Env("TMPDIR").value_or("/tmp");
  return tmp / Config().identifier / "logs";
}

std::optional<fs::path> AppDataDir() {
  if (auto d = UserDataDir()) return *d / Config().identifier;
  return std::nullopt;
}

std::optional<fs::path> ResourcesDir() {
  if (auto r = Env("ZEVU_RESOURCES_DIR")) return fs::path(*r);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

fs::path ServiceDir(const fs::path& resources) {
  if (auto s = Env("ZEVU_SERVICE_DIR")) return fs::path(*s);
  std::error_code ec;
  if (fs::is_directory(resources / "service", ec)) return resources / "service";
  return resources;
}

std::string PathText(const fs::path& p) {
  std::string s = ValidUtf8(p.native());
  if (s.rfind("\\\\?\\", 0) == 0) s.erase(0, 4);
  return s;
}

}  // namespace zevu::desktop
