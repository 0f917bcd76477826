#include "libs/store/security/master_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libs/common/base/quote.h"
#include "libs/store/sqlite.h"

namespace zevu::store::security {
namespace {

Error Errno(std::string_view what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

Result<MasterKey> ReadKey(const std::string& path, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(Errno("stat"));
  if (!S_ISREG(st.st_mode)) return Fail("not a regular file");
  if (st.st_size != 32) return Fail("holds " + std::to_string(st.st_size) + " bytes, not 32");
  MasterKey key{};
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? Errno("read") : Error("short read"));
    got += static_cast<size_t>(n);
  }
  (void)path;
  return key;
}

Result<MasterKey> Load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open"));
  auto key = ReadKey(path, fd);
  ::close(fd);
  return key;
}

Status WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno("write"));
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<MasterKey> Create(const std::string& path) {
  ZEVU_ASSIGN_OR_RETURN(std::string random, RandomBytes(32 + 8));
  MasterKey key{};
  std::memcpy(key.data(), random.data(), key.size());
  std::string suffix;
  for (size_t i = 32; i < random.size(); ++i) suffix += "0123456789abcdef"[static_cast<uint8_t>(random[i]) & 15];
  const std::string tmp = path + ".tmp-" + suffix;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(Errno("create"));
  Status written = WriteAll(fd, key.data(), key.size());
  if (written && ::fsync(fd) != 0) written = Fail(Errno("sync"));
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return Fail(written.error());
  }
  // link() fails when the name exists: another process made the key first,
  // and its key is the one to use.
  int linked = ::link(tmp.c_str(), path.c_str());
  int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked != 0) {
    if (link_errno == EEXIST) return Load(path);
    errno = link_errno;
    return Fail(Errno("link"));
  }
  return key;
}

}  // namespace

std::string MasterKeyPathForStore(std::string_view dsn) {
  std::optional<std::string> file = SqliteDSNFilePath(dsn);
  if (!file) return "";
  size_t slash = file->rfind('/');
  if (slash == std::string::npos) return std::string(kMasterKeyFileName);
  return file->substr(0, slash + 1) + std::string(kMasterKeyFileName);
}

Result<MasterKey> LoadOrCreateMasterKey(const std::string& path) {
  Result<MasterKey> key = [&]() -> Result<MasterKey> {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return Create(path);
      return Fail(Errno("open"));
    }
    auto read = ReadKey(path, fd);
    ::close(fd);
    return read;
  }();
  if (!key) return Fail(Wrap("master key " + Quote(path), key.error()));
  return key;
}

Result<MasterKey> MasterKeyForStore(std::string_view dsn) {
  std::string path = MasterKeyPathForStore(dsn);
  if (path.empty()) {
    ZEVU_ASSIGN_OR_RETURN(std::string random, RandomBytes(32));
    MasterKey key{};
    std::memcpy(key.data(), random.data(), key.size());
    return key;
  }
  return LoadOrCreateMasterKey(path);
}

}  // namespace zevu::store::security
