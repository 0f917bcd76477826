/*
 * Indexes the known drivers and checks their program files before launch. NewRegistry files a
 * manifest under normalised keys and aliases; NewInstalledRegistry builds such a manifest from the
 * files in a folder, keeping the highest version for each key, and pairs it with an
 * InstalledResolver. The resolver gives out a path and checks an open descriptor: the file must be
 * the one seen at the scan, and its SHA-256, recorded at the first successful check, must stay the
 * same. A finished registry is handed out as const, while the resolver's pins change under its
 * mutex.
 */
#include "libs/databases/drivers/registry.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "contracts/driver/catalog.h"
#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"

namespace zevu::drivers {
namespace {

namespace fs = std::filesystem;
using driver::catalog::Normalize;

// The best candidate so far for one key during the scan. version keeps the text from the file name
// with its leading v; semver is the same text parsed for comparing.
struct InstalledDriver {
  std::string key;
  std::string version;
  SemVer semver;
  std::string binary_name;
  std::string path;
  std::string sha256;
  int64_t size = 0;
};

// Takes digits only, without sign or spaces. Nine characters at most keep the value within
// 999999999, which fits even a 32-bit long, so the sum below cannot overflow.
std::optional<long> Number(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool IsNumeric(std::string_view s) { return Number(s).has_value(); }

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part, which
// lets ParseSemVer refuse both. The parts are views, so the text behind s must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    // For the last part at is npos, and the oversized count is cut by substr to what is left.
    out.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Closes the descriptor on every way out of the scope, and leaves the negative value of a failed
// open alone. It must not be copied, as both copies would close the same descriptor.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Strips from the outside in: the v, the build metadata, the pre-release, then the numbers.
// "v1.4.0-rc.2+7" gives 1, 4 and 0 with pre "rc.2".
std::optional<SemVer> ParseSemVer(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Metadata goes before the dash is looked for, so that "1.0.0+a-b" is not taken for a
  // pre-release. It is dropped because it plays no part in the order of versions.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (plus + 1 == text.size()) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  // The first dash separates and later ones belong to the identifier: "1.0.0-a-b" has pre "a-b".
  // An empty identifier, as in "1.0.0-a..b", refuses the whole text.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    for (auto id : Split(v.pre, '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id) {
        // The cast matters for bytes above 127: as a negative char they would be undefined input
        // for isalnum.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
      }
    }
    text = text.substr(0, dash);
  }
  auto parts = Split(text, '.');
  // Fewer than three numbers are accepted: "v2" sets major and leaves the other two as SemVer
  // starts them.
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  long* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < parts.size(); ++i) {
    auto n = Number(parts[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  return v;
}

// Returns -1, 0 or 1 by SemVer precedence: the three numbers first, then the pre-release
// identifiers from left to right.
int CompareSemVer(const SemVer& a, const SemVer& b) {
  auto cmp = [](long x, long y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // With equal numbers a release ranks above its pre-releases: 1.0.0 against 1.0.0-rc.1 gives 1.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  auto xs = Split(a.pre, '.'), ys = Split(b.pre, '.');
  for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    // Numbers compare by value, so rc.2 stays below rc.10, which a comparison as text would
    // reverse. A number ranks below a word, and two words compare byte by byte.
    bool xn = IsNumeric(xs[i]), yn = IsNumeric(ys[i]);
    if (xn && yn) {
      if (int c = cmp(*Number(xs[i]), *Number(ys[i]))) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;
    } else if (int c = xs[i].compare(ys[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // The shared identifiers are all equal, so the longer list ranks higher: alpha.1 above alpha.
  return cmp(static_cast<long>(xs.size()), static_cast<long>(ys.size()));
}

// The pointer leads into the registry's own map and must not be used after the registry is gone.
// Null means the key is unknown.
const DriverEntry* Registry::Driver(std::string_view key) const {
  auto it = by_key_.find(Normalize(key));
  return it == by_key_.end() ? nullptr : &it->second;
}

// Goes by way of by_alias_, where NewRegistry files keys and database types beside the aliases.
const DriverEntry* Registry::Resolve(std::string_view name) const {
  auto it = by_alias_.find(Normalize(name));
  return it == by_alias_.end() ? nullptr : Driver(it->second);
}

Result<std::shared_ptr<const Registry>> NewRegistry(Manifest manifest) {
  if (manifest.SchemaVersion != driver::manifest::kSchemaVersion) {
    return Fail("unsupported driver manifest schema_version " + std::to_string(manifest.SchemaVersion));
  }
  // An empty contract version is let through; one that is present has to match.
  if (!manifest.ContractVersion.empty() && manifest.ContractVersion != driver::manifest::kContractVersion) {
    return Fail("unsupported driver manifest contract_version " + Quote(manifest.ContractVersion));
  }
  auto r = std::shared_ptr<Registry>(new Registry());
  for (const DriverEntry& entry : manifest.Drivers) {
    std::string key = Normalize(entry.Key);
    if (key.empty()) return Fail("driver key is required");
    if (r->by_key_.contains(key)) return Fail("duplicate driver key " + Quote(entry.Key));
    r->by_key_[key] = entry;
    std::vector<std::string> names{key, entry.DatabaseType};
    names.insert(names.end(), entry.Aliases.begin(), entry.Aliases.end());
    for (const std::string& name : names) {
      std::string n = Normalize(name);
      if (n.empty()) continue;
      // emplace leaves an existing mapping alone. A name repeated within one driver, such as an
      // alias equal to its key, does no harm; the same name under two drivers is refused, as
      // Resolve can lead to just one.
      auto [it, added] = r->by_alias_.emplace(n, key);
      if (!added && it->second != key) {
        return Fail("alias " + Quote(n) + " is used by both " + Quote(it->second) + " and " + Quote(key));
      }
    }
  }
  // Moved last, because the loop above still reads manifest.Drivers.
  r->manifest_ = std::move(manifest);
  return std::shared_ptr<const Registry>(std::move(r));
}

// Looks at the open descriptor, so the answer is about the file the caller holds even if the path
// has since come to name another.
Status CheckProgramFile(int fd, std::string_view path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail("stat " + std::string(path) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail("driver binary " + Quote(path) + " is not a regular file");
  // One execute bit of owner, group or others is enough here. The next test refuses write bits for
  // group and others: 0755 passes both, 0775 fails on the group's.
  if ((st.st_mode & 0111) == 0) return Fail("driver binary " + Quote(path) + " is not executable");
  if ((st.st_mode & 0022) != 0) {
    return Fail("driver binary " + Quote(path) + " is writable by group or others");
  }
  return {};
}

Status CheckProgramFile(std::string_view path) {
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile. Opening for reading also
  // refuses a file this process may not read.
  Fd f{::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return Fail("open " + std::string(path) + ": " + std::strerror(errno));
  return CheckProgramFile(f.fd, path);
}

// Gives the SHA-256 as lowercase hex, 64 characters, with the number of bytes read.
Result<std::pair<std::string, int64_t>> FileDigest(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return Fail("sha256: cannot start digest");
  char buf[1 << 16];
  int64_t size = 0;
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so the descriptor's position neither matters nor moves and the
    // caller can go on using fd. A read broken off by a signal is repeated at the same offset.
    ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("read driver binary: ") + std::strerror(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf, static_cast<size_t>(n));
    offset += n;
    size += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return std::pair{hex, size};
}

// The digests are compared as text, so the expected one has to be lowercase hex. An empty one is
// refused, not taken as nothing to check.
Status CheckProgramDigest(int fd, std::string_view path, std::string_view sha256) {
  if (sha256.empty()) return Fail("driver binary " + Quote(path) + " has no checksum to check against");
  ZEVU_ASSIGN_OR_RETURN(auto digest, FileDigest(fd));
  if (digest.first != sha256) {
    return Fail("driver binary " + Quote(path) + " checksum mismatch: manifest " + std::string(sha256) + ", file " +
                digest.first);
  }
  return {};
}

// An entry without this platform leaves the checksum empty, which CheckProgramDigest refuses.
Status BinaryResolver::VerifyProgram(const DriverEntry& entry, int fd, std::string_view path) {
  std::string sha256;
  if (auto a = entry.Platforms.find(driver::manifest::kPlatform); a != entry.Platforms.end()) sha256 = a->second.SHA256;
  return CheckProgramDigest(fd, path, sha256);
}

// Device and inode tell which file it is; size and times tell whether it was altered. The change
// time is there because a program can set the modification time back with utimensat, but not the
// change time. 2 s and 5 ns become 2000000005.
Result<ProgramIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(std::string("stat driver binary: ") + std::strerror(errno));
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return ProgramIdentity{.device = static_cast<uint64_t>(st.st_dev),
                         .inode = static_cast<uint64_t>(st.st_ino),
                         .size = static_cast<int64_t>(st.st_size),
                         .modified_ns = ns(st.st_mtim),
                         .changed_ns = ns(st.st_ctim)};
}

InstalledResolver::InstalledResolver(std::map<std::string, std::string> paths,
                                     std::map<std::string, ProgramIdentity> seen)
    : paths_(std::move(paths)) {
  // The empty digest stands for a program not yet read; VerifyProgram fills it in.
  for (auto& [key, identity] : seen) pins_[key] = Pin{identity, {}};
}

Status InstalledResolver::VerifyProgram(const DriverEntry& entry, int fd, std::string_view path) {
  std::string key = Normalize(entry.Key);
  {
    std::lock_guard<std::mutex> g(mu_);
    if (pins_.find(key) == pins_.end()) return BinaryResolver::VerifyProgram(entry, fd, path);
  }
  auto changed = [&] { return Fail("driver binary " + Quote(path) + " checksum mismatch: changed since it was found"); };
  // Both are taken without the mutex, since reading a whole program is slow and would hold up
  // checks of other drivers. They come from the same descriptor.
  ZEVU_ASSIGN_OR_RETURN(ProgramIdentity now, IdentityOf(fd));
  ZEVU_ASSIGN_OR_RETURN(auto digest, FileDigest(fd));
  std::lock_guard<std::mutex> g(mu_);
  Pin& pin = pins_[key];
  // The identity is compared first, so a digest is recorded only for the file seen at the scan. If
  // two first checks overlap, the later one finds the digest set and compares with it.
  if (now != pin.seen) return changed();
  if (pin.digest.empty()) {
    pin.digest = digest.first;
  } else if (pin.digest != digest.first) {
    return changed();
  }
  return {};
}

// The file's type and mode are checked anew on each request, as they may have changed since the
// scan. Its content is left to VerifyProgram.
Result<std::string> InstalledResolver::BinaryPath(const Context&, const DriverEntry& entry) {
  auto it = paths_.find(Normalize(entry.Key));
  if (it == paths_.end() || it->second.empty()) return Fail("driver " + Quote(entry.Key) + " is not installed");
  ZEVU_RETURN_IF_ERROR(CheckProgramFile(it->second));
  return it->second;
}

Result<Installed> NewInstalledRegistry(std::string_view root_text) {
  std::string root(TrimSpace(root_text));
  if (root.empty()) return Fail("drivers root is required");
  std::map<std::string, InstalledDriver> kept;
  // The root is read before its platform subfolder, and a later find must have a higher version to
  // replace an earlier one, so on equal versions the file in the root stays.
  for (const fs::path& dir : {fs::path(root), fs::path(root) / driver::manifest::kPlatform}) {
    std::error_code ec;
    // A missing folder is passed over. If exists itself fails, the listing below is tried and its
    // error decides.
    if (!fs::exists(dir, ec) && !ec) continue;
    std::vector<fs::directory_entry> entries;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      entries.push_back(*it);
    }
    if (ec) {
      if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) continue;
      return Fail("read drivers folder " + dir.string() + ": " + ec.message());
    }
    // Directory order is not defined, so sorting makes the choice between equal versions
    // repeatable: "x-v1.0.0" comes before "x-v1.0.0+b" and is kept.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      std::error_code dir_ec;
      if (e.is_directory(dir_ec)) continue;
      std::string name = TrimSpace(e.path().filename().string());
      // The last "-v" separates, so a key may contain one: "a-v-v1.2.0" gives "a-v" and "v1.2.0".
      // At position 0 there would be no key.
      size_t at = name.rfind("-v");
      if (at == std::string::npos || at == 0) continue;
      std::string key = Normalize(name.substr(0, at));
      std::string version = name.substr(at + 1);
      // Files whose key the catalog does not know are skipped silently, so other files may lie in
      // the folder.
      if (key.empty() || !driver::catalog::FindByKey(key)) continue;
      auto semver = ParseSemVer(version);
      if (!semver) continue;
      auto found = kept.find(key);
      if (found != kept.end() && CompareSemVer(*semver, found->second.semver) <= 0) continue;
      // Name and path come from the untrimmed file name, as the trimmed one may not exist on disk.
      kept[key] =
          InstalledDriver{key, version, *semver, e.path().filename().string(), (dir / e.path().filename()).string()};
    }
  }
  if (kept.empty()) return Fail("no installed drivers found in " + Quote(root));

  Manifest manifest;
  std::map<std::string, std::string> paths;
  std::map<std::string, ProgramIdentity> seen;
  for (auto& [key, d] : kept) {
    // kept holds only keys that FindByKey found during the scan, so row is used without another
    // check.
    auto row = driver::catalog::FindByKey(key);
    DriverEntry entry{.Key = row->Key,
                      .DatabaseType = row->DatabaseType,
                      .Aliases = row->Aliases,
                      .DriverName = row->DriverName,
                      .DriverVersion = d.version,
                      .BinaryName = d.binary_name};
    // The identity pins the program as it was found: a file changed later
    // does not run (see InstalledResolver). Its digest is made when it is
    // first launched, not here: reading every program would hold up the
    // start.
    driver::manifest::PlatformArtifact artifact{.Path = d.path};
    Fd f{::open(d.path.c_str(), O_RDONLY | O_CLOEXEC)};
    std::optional<ProgramIdentity> identity;
    if (f.fd >= 0) {
      if (auto id = IdentityOf(f.fd)) {
        identity = *id;
        artifact.SizeBytes = id->size;
      }
    }
    entry.Platforms[driver::manifest::kPlatform] = artifact;
    manifest.Drivers.push_back(std::move(entry));
    // Paths and pins are filed under the normalised key, the form in which InstalledResolver looks
    // them up.
    paths[Normalize(row->Key)] = d.path;
    // A program that cannot be opened now gets no pin: it is refused at
    // launch (no digest to check against).
    if (identity) seen[Normalize(row->Key)] = *identity;
  }
  ZEVU_ASSIGN_OR_RETURN(auto registry, NewRegistry(std::move(manifest)));
  return Installed{std::move(registry), std::make_shared<InstalledResolver>(std::move(paths), std::move(seen))};
}

}  // namespace zevu::drivers
