/*
 * Fetches the manifest and package over libcurl, compares versions, verifies the package and swaps
 * it in for the program file. Check yields an offer, Download turns it into verified bytes, and
 * Install verifies those again before writing. Fetch serves both downloads and blocks until the
 * transfer ends. RememberProgramPath has to run before an install, because UpdateTargetPath may
 * fall back on the path it saved.
 */
#include "apps/zevu-desktop/src/services/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/services/minisign.h"
#include "apps/zevu-desktop/src/services/version.h"

namespace zevu::desktop {

namespace fs = std::filesystem;

namespace {

// Lives on Fetch's stack and is handed to OnWrite by pointer; curl_easy_perform calls back on the
// same thread, so it needs no lock. `progress` is null for manifests.
struct FetchState {
  size_t max = 0;
  std::string body;
  bool started = false;
  bool too_big = false;
  CURL* easy = nullptr;
  const std::function<void(const DownloadEvent&)>* progress = nullptr;
};

// Reports the start at most once. The length is known only after the response headers, and libcurl
// gives -1 when the server sent none, which becomes an empty optional.
void Start(FetchState& s) {
  if (s.started) return;
  s.started = true;
  if (!s.progress) return;
  curl_off_t len = -1;
  curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  DownloadEvent e{DownloadEvent::kStarted, len >= 0 ? std::optional<uint64_t>(len) : std::nullopt, 0};
  (*s.progress)(e);
}

size_t OnWrite(char* p, size_t size, size_t n, void* ud) {
  auto& s = *static_cast<FetchState*>(ud);
  size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status / 100 != 2) return len;  // an error page: kept out of the body, judged by the status
  Start(s);
  // Checked before appending, so the body never exceeds the limit, whatever length the server
  // announced. With a limit of 10 and 8 bytes held, a piece of 2 fits and one of 3 is refused.
  if (s.body.size() + len > s.max) {
    s.too_big = true;
    // Returning fewer bytes than were given makes libcurl abort the transfer with a write error.
    return 0;
  }
  s.body.append(p, len);
  if (s.progress) (*s.progress)(DownloadEvent{DownloadEvent::kProgress, std::nullopt, len});
  return len;
}

// One GET with the updater's limits; the body, or why it failed.
std::expected<std::string, std::string> Fetch(const std::string& url, const UpdaterSettings& settings, size_t max,
                                              const std::function<void(const DownloadEvent&)>* progress) {
  CURL* e = curl_easy_init();
  if (!e) return std::unexpected(std::string("cannot create a transfer"));
  FetchState s;
  s.max = max;
  s.easy = e;
  s.progress = progress;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Both lists are needed: the first covers the given address, the second the redirect targets, so
  // no redirect can lead to a scheme such as file.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect.count()));
  // Together these abort a transfer that stays below one byte per second for the stall time; there
  // is no limit on the total duration.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall.count()));
  // Keeps libcurl from using signals for timeouts, which is unsuitable on a worker thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "ZeVu-updater");
  CURLcode rc = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // An empty body never reaches OnWrite, so the start is reported here. This must precede the
  // cleanup, since Start still queries the handle.
  if (rc == CURLE_OK && status / 100 == 2) Start(s);
  curl_easy_cleanup(e);
  // Tested before `rc`, which in this case holds only the write error that OnWrite provoked.
  if (s.too_big) return std::unexpected(fmt::format("the answer is larger than {} bytes", max));
  if (rc != CURLE_OK) return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  if (status == 204) return std::string();
  if (status / 100 != 2) return std::unexpected(fmt::format("the update server answered {}", status));
  return std::move(s.body);
}

std::string Text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> ReadManifest(const std::string& text,
                                                                    const std::string& current_version,
                                                                    const std::string& target) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the next test.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  std::string version = Text(j, "version");
  auto offered = ParseReleaseVersion(version);
  if (!offered) return std::unexpected(fmt::format("the update manifest: {}", offered.error()));
  auto current = ParseReleaseVersion(current_version);
  if (!current) return std::unexpected(current.error());
  // An equal version counts as nothing new, as does an older one.
  if (CompareVersions(*offered, *current) <= 0) return std::optional<UpdateOffer>();

  UpdateOffer o;
  o.version = version;
  if (!o.version.empty() && (o.version[0] == 'v' || o.version[0] == 'V')) o.version.erase(0, 1);
  o.current_version = current_version;
  o.date = Text(j, "pub_date");
  o.body = Text(j, "notes");
  o.raw_json = text;
  const nlohmann::json* entry = &j;
  // A "platforms" object takes precedence: when it lacks the target, nothing is offered even if
  // the top level has an address. Without such an object the top level itself is the entry.
  if (auto p = j.find("platforms"); p != j.end() && p->is_object()) {
    auto t = p->find(target);
    if (t == p->end() || !t->is_object()) return std::optional<UpdateOffer>();
    entry = &*t;
  }
  o.url = Text(*entry, "url");
  o.signature = Text(*entry, "signature");
  if (o.url.empty() || o.signature.empty()) {
    return std::unexpected(fmt::format("the update manifest gives no package address or signature for {}", target));
  }
  return std::optional<UpdateOffer>(std::move(o));
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::Check() const {
  if (settings_.pubkey.empty() || settings_.endpoints.empty()) {
    // Without a key no package could be checked: nothing is offered.
    return std::optional<UpdateOffer>();
  }
  if (auto key = ParseMinisignKey(settings_.pubkey); !key) {
    return std::unexpected(fmt::format("the updater's public key: {}", key.error()));
  }
  std::string last;
  for (const auto& endpoint : settings_.endpoints) {
    // A manifest may be at most 1 MiB (1,048,576 bytes).
    auto body = Fetch(endpoint, settings_, size_t{1} << 20, nullptr);
    if (!body) {
      last = body.error();
      LogWarn(kTargetLib, fmt::format("Проверка обновлений: {}", last));
      continue;
    }
    if (body->empty()) return std::optional<UpdateOffer>();  // 204: nothing new
    // The first endpoint that answers decides; an unreadable manifest is returned as an error and
    // the later endpoints are not asked.
    return ReadManifest(*body, settings_.current_version, settings_.target);
  }
  return std::unexpected(last.empty() ? std::string("no update endpoint answered") : last);
}

std::expected<void, std::string> Updater::VerifyPackage(const UpdateOffer& offer, const std::string& package) const {
  auto key = ParseMinisignKey(settings_.pubkey);
  if (!key) return std::unexpected(fmt::format("the updater's public key: {}", key.error()));
  auto sig = ParseMinisignSignature(offer.signature);
  if (!sig) return std::unexpected(fmt::format("the package signature: {}", sig.error()));
  if (auto ok = VerifyMinisign(*key, *sig, package); !ok) {
    return std::unexpected(fmt::format("the package signature does not verify: {}", ok.error()));
  }
  return {};
}

// `progress` must hold a callable, as it is invoked without a check. The finished event comes only
// after the signature has verified, so a failed download can report a start and progress but no
// finish.
std::expected<std::string, std::string> Updater::Download(
    const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& progress) const {
  auto offered = ParseReleaseVersion(offer.version);
  auto current = ParseReleaseVersion(settings_.current_version);
  // Checked again here because the offer comes from the caller and need not be fresh from
  // ReadManifest.
  if (!offered || !current || CompareVersions(*offered, *current) <= 0) {
    return std::unexpected(fmt::format("the version {} is not newer than {}", offer.version, settings_.current_version));
  }
  auto body = Fetch(offer.url, settings_, settings_.max_package, &progress);
  if (!body) return std::unexpected(body.error());
  if (auto ok = VerifyPackage(offer, *body); !ok) return std::unexpected(ok.error());
  progress(DownloadEvent{DownloadEvent::kFinished, std::nullopt, 0});
  return body;
}

std::expected<void, std::string> Updater::Install(const UpdateOffer& offer, const std::string& package,
                                                  const fs::path& target) const {
  if (auto ok = VerifyPackage(offer, package); !ok) return std::unexpected(ok.error());
  struct stat st{};
  mode_t mode = 0755;
  // Keeps the permission bits of the file being replaced; 0755 applies when there is none to read.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems.
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(fmt::format("cannot write beside {}: {}", target.string(), std::strerror(errno)));
  auto fail = [&](const char* what) {
    // The message is built first, since close and unlink may overwrite errno.
    std::string why = fmt::format("{} {}: {}", what, tmpl, std::strerror(errno));
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(why);
  };
  // mkstemp creates the file with mode 0600, which would leave the program not executable.
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of");
  size_t done = 0;
  while (done < package.size()) {
    // write may take only part of the data, so the loop goes on from `done`.
    ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write");
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail("cannot flush");
  ::close(fd);
  // The rename replaces the target in one step: other processes see either the old file or the
  // whole new one, and a running program keeps its old file open.
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    std::string why = fmt::format("cannot put the update in place of {}: {}", target.string(), std::strerror(errno));
    ::unlink(tmpl.c_str());
    return std::unexpected(why);
  }
  return {};
}

namespace {
std::optional<fs::path>& SavedProgram() {
  static std::optional<fs::path> p;
  return p;
}
}  // namespace

// Call this at start: once the file has been replaced, Linux adds " (deleted)" to the link's text
// and the path is no longer usable. On failure the saved path stays as it was.
void RememberProgramPath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) SavedProgram() = exe;
}

std::optional<fs::path> ProgramPath() { return SavedProgram(); }

std::optional<fs::path> UpdateTargetPath() {
  // Only an absolute path is accepted; an unset, empty or relative value falls back to the
  // remembered program path, which may itself be empty.
  if (const char* image = std::getenv("APPIMAGE"); image && *image == '/') return fs::path(image);
  return ProgramPath();
}

}  // namespace zevu::desktop
