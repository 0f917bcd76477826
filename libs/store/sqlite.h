// Preparing, tuning and naming SQLite stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::store {

// The busy time-out every store connection gets: how long a statement waits
// for a lock held by another process before it fails.
inline constexpr int kSqliteBusyTimeoutMs = 10000;
// Permission of folders made for store files.
inline constexpr unsigned kSqliteDirMode = 0750;

// True when the trimmed, lower-cased name is "sqlite" or "sqlite3".
bool IsSQLiteDriver(std::string_view driver);

// Fixes the pool at one connection that is never retired, then sets
// "PRAGMA busy_timeout = 10000" and "PRAGMA journal_mode = WAL" on it (a
// new, empty store makes that switch without a rollback journal).
// Fails with "sqlite pragma busy_timeout: ..." or "sqlite pragma
// journal_mode: ...".
Status ConfigureSQLite(const DB& db);

// Makes the folder that will hold the store file named by `dsn`, with every
// missing parent (permission 0750). Nothing for in-memory forms or a file in
// the working folder. Fails with "create directory %q: ...".
Status EnsureSQLiteParentDir(std::string_view dsn);

// Holds the exclusive lock on a store's folder while it lives (see
// LockStoreFolder). Move-only.
class StoreFolderLock {
 public:
  StoreFolderLock() = default;
  explicit StoreFolderLock(int fd) : fd_(fd) {}
  StoreFolderLock(StoreFolderLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  StoreFolderLock& operator=(StoreFolderLock&& o) noexcept;
  StoreFolderLock(const StoreFolderLock&) = delete;
  StoreFolderLock& operator=(const StoreFolderLock&) = delete;
  ~StoreFolderLock();

 private:
  int fd_ = -1;
};

// Takes an exclusive lock on the folder that holds the store file named by
// `dsn` (the folder must exist), so that one backend at a time works on a
// store: its files, master key and migrations. Nothing to lock for the
// in-memory forms. Fails at once, without waiting, with "another zevu
// backend is using the store folder %q" while another process holds it.
Result<StoreFolderLock> LockStoreFolder(std::string_view dsn);

// Makes the store file named by `dsn` empty with permission 0600 when it
// does not exist yet, so that the store and the files SQLite makes beside
// it (which take its permission) are the owner's alone. Nothing for the
// in-memory forms or an existing file.
Status CreatePrivateStoreFile(std::string_view dsn);

// The file a data source text names: nothing for an empty text and for the
// in-memory forms (":memory:", "file::memory:...", "...mode=memory...");
// a "file:" URI through pathFromFileURI; otherwise the text before its first
// "?", cleaned lexically.
std::optional<std::string> SqliteDSNFilePath(std::string_view dsn);

// The file path a "file:" URI names (percent-escapes of the path decoded,
// query, fragment and host left out, "/D:/x" read as "D:/x"), or nothing.
std::optional<std::string> pathFromFileURI(std::string_view uri);

// Lexical clean-up of a slash-separated path: repeated separators collapsed,
// "." dropped, ".." resolved against the element before it, no trailing
// separator; "" becomes ".".
std::string CleanPath(std::string_view path);

// A data source text fit for a log: the password of a URL's user-info
// ("postgres://user:secret@host/db") is replaced by "xxxxx".
std::string RedactDSN(std::string_view dsn);

}  // namespace zevu::store
