#include "libs/common/base/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace zevu {

namespace {

struct Loaded {
  std::mutex mu;
  std::map<std::string, void*, std::less<>> handles;  // guarded by mu
};

Loaded& Modules() {
  static Loaded* loaded = new Loaded();
  return *loaded;
}

}  // namespace

std::string ModulesDir() {
  if (const char* dir = std::getenv("ZEVU_MODULES_DIR"); dir != nullptr && *dir != '\0') return dir;
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "modules";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/modules";
}

Result<void*> ModuleEntry(std::string_view name, const char* entry) {
  Loaded& m = Modules();
  std::lock_guard<std::mutex> g(m.mu);
  auto it = m.handles.find(name);
  if (it == m.handles.end()) {
    std::string path = ModulesDir() + "/" + std::string(name) + ".so";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return Fail(Error("module " + std::string(name) + ": " + (why != nullptr ? why : "cannot be loaded")));
    }
    it = m.handles.emplace(std::string(name), handle).first;
  }
  ::dlerror();
  void* sym = ::dlsym(it->second, entry);
  if (sym == nullptr) {
    const char* why = ::dlerror();
    return Fail(Error("module " + std::string(name) + ": " + (why != nullptr ? why : std::string("no ") + entry)));
  }
  return sym;
}

bool ModuleLoaded(std::string_view name) {
  Loaded& m = Modules();
  std::lock_guard<std::mutex> g(m.mu);
  return m.handles.find(name) != m.handles.end();
}

}  // namespace zevu
