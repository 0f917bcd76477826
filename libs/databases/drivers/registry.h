// Installed drivers: discovery of the driver programs in the drivers folder,
// the registry built from the manifest that discovery makes, and the checks
// a program passes before it runs.
//
// A driver program is a file named "<key>-v<version>" (postgres-v1.0.0) in
// the drivers folder or its "linux-amd64" subfolder, whose key the driver
// catalogue knows and whose version reads as a semantic version; per key
// the highest version wins (on a tie: the root folder, then the name that
// sorts first). Discovery records each program's SHA-256 digest and size in
// the manifest; the program runs later only while it still has that digest,
// is a regular file with an execute bit, and is writable by neither its
// group nor others. Nothing here changes a file's permissions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/driver/manifest.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::drivers {

using driver::manifest::DriverEntry;
using driver::manifest::Manifest;

class Registry {
 public:
  const Manifest& GetManifest() const { return manifest_; }
  // The entry whose normalised key equals the normalised `key` (keys only).
  const DriverEntry* Driver(std::string_view key) const;
  // The entry that `name` designates: its key, database type or an alias.
  const DriverEntry* Resolve(std::string_view name) const;

 private:
  friend Result<std::shared_ptr<const Registry>> NewRegistry(Manifest manifest);
  Manifest manifest_;
  std::map<std::string, DriverEntry, std::less<>> by_key_;
  std::map<std::string, std::string, std::less<>> by_alias_;  // name -> key
};

// Checks the manifest (schema 1, contract "zevu.driver.v1" or empty, keys
// present and distinct, no name of two drivers) and indexes it.
Result<std::shared_ptr<const Registry>> NewRegistry(Manifest manifest);

// Where the program of a manifest entry is, checked and ready to run.
class BinaryResolver {
 public:
  virtual ~BinaryResolver() = default;
  virtual Result<std::string> BinaryPath(const Context& ctx, const DriverEntry& entry) = 0;
  // Whether the open program file `fd` (at `path`) may run as the
  // entry's program: by default its content against the entry's digest
  // (CheckProgramDigest).
  virtual Status VerifyProgram(const DriverEntry& entry, int fd, std::string_view path);
};

// What discovery saw of a program file, without reading it: a file
// written, replaced or touched since shows another identity (its change
// time moves with every write and with every change of its times).
struct ProgramIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const ProgramIdentity&) const = default;
};
Result<ProgramIdentity> IdentityOf(int fd);

// The resolver over what discovery found. Discovery reads no program (a
// start stays quick however large they are): it keeps each one's identity,
// and the first launch of a program whose identity is unchanged pins its
// digest; every launch checks identity and digest against the pin.
class InstalledResolver : public BinaryResolver {
 public:
  explicit InstalledResolver(std::map<std::string, std::string> paths,
                             std::map<std::string, ProgramIdentity> seen = {});
  // "driver %q is not installed" for an unknown key; else the path once the
  // file passes CheckProgramFile.
  Result<std::string> BinaryPath(const Context& ctx, const DriverEntry& entry) override;
  // For a program discovery saw: "driver binary %q checksum mismatch:
  // changed since it was found" when its identity differs, or when its
  // content differs from what the first launch pinned. Others: as
  // BinaryResolver.
  Status VerifyProgram(const DriverEntry& entry, int fd, std::string_view path) override;
  const std::map<std::string, std::string>& paths() const { return paths_; }

 private:
  struct Pin {
    ProgramIdentity seen;
    std::string digest;  // pinned by the first launch; guarded by mu_
  };
  std::map<std::string, std::string> paths_;  // normalised key -> path
  std::mutex mu_;
  std::map<std::string, Pin> pins_;  // normalised key -> pin
};

struct Installed {
  std::shared_ptr<const Registry> registry;
  std::shared_ptr<InstalledResolver> resolver;
};

// Scans `root` and root/linux-amd64 ("drivers root is required", "no
// installed drivers found in %q", or a folder's read error).
Result<Installed> NewInstalledRegistry(std::string_view root);

// The file's permissions and kind, on the open file: a regular file, with
// an execute bit, writable by neither group nor others.
Status CheckProgramFile(int fd, std::string_view path);
Status CheckProgramFile(std::string_view path);
// The open file's content against the digest (lower-case hexadecimal); the
// file offset is left at the start.
Status CheckProgramDigest(int fd, std::string_view path, std::string_view sha256);
// Lower-case hexadecimal SHA-256 of the open file's content and its size.
Result<std::pair<std::string, int64_t>> FileDigest(int fd);

// Semantic version precedence, lenient (a leading "v", missing minor and
// patch count as 0); nothing when `text` is no version.
struct SemVer {
  long major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release, without the "-"
};
std::optional<SemVer> ParseSemVer(std::string_view text);
int CompareSemVer(const SemVer& a, const SemVer& b);

}  // namespace zevu::drivers
