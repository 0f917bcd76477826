#include "libs/store/sqlite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"

namespace zevu::store {
namespace {

// The folder part of a path, lexically ("." for a bare name).
std::string DirOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return CleanPath(path.substr(0, slash + 1));
}

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Makes `dir` and its missing parents, each with `mode`.
Status MakeDirs(const std::string& dir, unsigned mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail("mkdir " + dir + ": " + ErrnoText(ENOTDIR));
  }
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    ZEVU_RETURN_IF_ERROR(MakeDirs(dir.substr(0, slash), mode));
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail("mkdir " + dir + ": " + ErrnoText(err));
  }
  return {};
}

}  // namespace

bool IsSQLiteDriver(std::string_view driver) {
  std::string d = ToLower(TrimSpace(driver));
  return d == "sqlite" || d == "sqlite3";
}

Status ConfigureSQLite(const DB& db) {
  db.SetMaxOpenConns(1);
  db.SetMaxIdleConns(1);
  db.SetConnMaxLifetime(std::chrono::nanoseconds(0));
  auto ctx = Context::Background();
  if (auto r = db.Exec(ctx, "PRAGMA busy_timeout = " + std::to_string(kSqliteBusyTimeoutMs)); !r) {
    return Fail(Wrap("sqlite pragma busy_timeout", r.error()));
  }
  // Switching a new, empty store to the write-ahead log writes its first
  // page as a transaction of the rollback journal: a journal made, synced
  // twice, its folder synced, then the page synced. Without the journal the
  // page is written and synced once. An empty store has nothing to roll
  // back to: a switch cut short by the end of the process leaves the file
  // empty, which the next start switches again, and only a power cut in
  // the middle of that one page's write could spoil a store that holds
  // nothing yet.
  auto before = db.QueryRow(ctx, "PRAGMA journal_mode");
  if (!before) return Fail(Wrap("sqlite pragma journal_mode", before.error()));
  const std::string was = *before ? ToLower((*before)->Text(0)) : std::string();
  bool direct = false;
  if (was == "delete") {
    auto pages = db.QueryRow(ctx, "PRAGMA page_count");
    if (!pages) return Fail(Wrap("sqlite pragma journal_mode", pages.error()));
    direct = *pages && (*pages)->Int(0) == 0;
  }
  if (direct) {
    if (auto r = db.Exec(ctx, "PRAGMA journal_mode = OFF"); !r) {
      return Fail(Wrap("sqlite pragma journal_mode", r.error()));
    }
  }
  auto mode = db.QueryRow(ctx, "PRAGMA journal_mode = WAL");
  if (direct && (!mode || !*mode || ToLower((*mode)->Text(0)) != "wal")) {
    // Never left without a journal.
    (void)db.Exec(ctx, "PRAGMA journal_mode = " + was);
  }
  if (!mode) return Fail(Wrap("sqlite pragma journal_mode", mode.error()));
  return {};
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::optional<std::string> pathFromFileURI(std::string_view uri) {
  for (unsigned char c : uri) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;  // not a valid URL
  }
  std::string_view rest = uri;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  // Scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  std::string scheme;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      scheme = std::string(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
    break;
  }
  if (!scheme.empty() && ToLower(scheme) != "file") return std::nullopt;
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  std::string path;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (rest.starts_with("/") || scheme.empty()) {
    auto decoded = PercentDecode(rest);
    if (!decoded) return std::nullopt;
    path = *decoded;
  } else {
    path = std::string(rest);  // the opaque part, taken as written
  }
  path = TrimSpace(path);
  if (path.empty()) return std::nullopt;
  if (ToLower(path).starts_with(":memory:")) return std::nullopt;
  if (path.size() >= 4 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  return CleanPath(path);
}

std::optional<std::string> SqliteDSNFilePath(std::string_view dsn) {
  std::string trimmed = TrimSpace(dsn);
  if (trimmed.empty()) return std::nullopt;
  std::string lower = ToLower(trimmed);
  if (lower == ":memory:" || lower.starts_with("file::memory:") ||
      lower.find("mode=memory") != std::string::npos) {
    return std::nullopt;
  }
  if (lower.starts_with("file:")) return pathFromFileURI(trimmed);
  std::string_view path = trimmed;
  if (size_t q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  return CleanPath(path);
}

Status EnsureSQLiteParentDir(std::string_view dsn) {
  auto path = SqliteDSNFilePath(dsn);
  if (!path) return {};
  std::string dir = DirOf(*path);
  if (dir == "." || dir.empty()) return {};
  if (auto made = MakeDirs(dir, kSqliteDirMode); !made) {
    return Fail(Error("create directory " + Quote(dir) + ": " + made.error().message(), made.error()));
  }
  return {};
}

StoreFolderLock& StoreFolderLock::operator=(StoreFolderLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

StoreFolderLock::~StoreFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<StoreFolderLock> LockStoreFolder(std::string_view dsn) {
  auto path = SqliteDSNFilePath(dsn);
  if (!path) return StoreFolderLock();
  std::string dir = DirOf(*path);
  // The folder itself carries the lock: no lock file to leave behind. The
  // lock ends with the process, however it ends.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail("open store folder " + Quote(dir) + ": " + ErrnoText(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Fail("another zevu backend is using the store folder " + Quote(dir));
    return Fail("lock store folder " + Quote(dir) + ": " + ErrnoText(err));
  }
  return StoreFolderLock(fd);
}

Status CreatePrivateStoreFile(std::string_view dsn) {
  auto path = SqliteDSNFilePath(dsn);
  if (!path) return {};
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return Fail("create store file " + Quote(*path) + ": " + ErrnoText(errno));
}

std::string RedactDSN(std::string_view dsn) {
  size_t scheme_end = dsn.find("://");
  if (scheme_end == std::string_view::npos) return std::string(dsn);
  size_t auth_begin = scheme_end + 3;
  size_t auth_end = dsn.find_first_of("/?#", auth_begin);
  if (auth_end == std::string_view::npos) auth_end = dsn.size();
  std::string_view authority = dsn.substr(auth_begin, auth_end - auth_begin);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(dsn);
  std::string_view userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return std::string(dsn);
  std::string out(dsn.substr(0, auth_begin));
  out += userinfo.substr(0, colon);
  out += ":xxxxx";
  out += dsn.substr(auth_begin + at);
  return out;
}

}  // namespace zevu::store
