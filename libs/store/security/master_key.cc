#include "libs/store/security/master_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libs/common/base/quote.h"
#include "libs/store/sqlite.h"

namespace zevu::store::security {
namespace {

Error Errno(std::string_view what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

// The flags every open of a key file uses: a link is not followed, and a
// FIFO or device answers at once instead of waiting for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

Error OpenError() {
  if (errno == ELOOP) return Error("is a symbolic link; the key must be a regular file");
  return Errno("open");
}

std::string Octal(unsigned mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

// The key must be a regular file of this user that nobody else may read or
// write: anyone who can read it can unseal every stored secret. A wider
// permission is refused rather than narrowed, since the key may have been
// read already; the user decides (a new key loses the sealed secrets).
Status CheckKeyFile(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Fail("not a regular file");
  if (st.st_uid != ::geteuid()) {
    return Fail("owned by user " + std::to_string(st.st_uid) + ", not by this user (" + std::to_string(::geteuid()) +
                ")");
  }
  if ((st.st_mode & 077) != 0) {
    return Fail("has permission " + Octal(st.st_mode) +
                ": other users may read or change it; it must be readable by its owner only (chmod 600 " + path + ")");
  }
  return {};
}

Result<MasterKey> ReadKey(const std::string& path, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(Errno("stat"));
  ZEVU_RETURN_IF_ERROR(CheckKeyFile(path, st));
  if (st.st_size != 32) return Fail("holds " + std::to_string(st.st_size) + " bytes, not 32");
  MasterKey key{};
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? Errno("read") : Error("short read"));
    got += static_cast<size_t>(n);
  }
  return key;
}

Result<MasterKey> Load(const std::string& path) {
  int fd = ::open(path.c_str(), kOpenFlags);
  if (fd < 0) return Fail(OpenError());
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

Status SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open folder"));
  int synced = ::fsync(fd);
  int sync_errno = errno;
  ::close(fd);
  // Some file systems cannot sync a folder (EINVAL): their names are
  // written as the file system does it.
  if (synced != 0 && sync_errno != EINVAL) {
    errno = sync_errno;
    return Fail(Errno("sync folder"));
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
  // The new name is on disk only once its folder is: without this a power
  // cut could leave stores sealed with a key whose file is gone.
  ZEVU_RETURN_IF_ERROR(SyncFolderOf(path));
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
    int fd = ::open(path.c_str(), kOpenFlags);
    if (fd < 0) {
      if (errno == ENOENT) return Create(path);
      return Fail(OpenError());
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
