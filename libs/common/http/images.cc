/*
 * Maps the URL path of an image to a file under the resource root, writes picture bytes to disk,
 * names their content type and reads a release time. ResolveImageDiskPath drives the path work: it
 * takes the suffix from the request path, joins it to the absolute root and checks the result
 * twice, first as text and then with links followed. TryCacheImageFile writes to whatever path it
 * is handed, so containment has to be settled before it is called. The functions share no state.
 * Path errors come back in a Result, whereas a failed cache write is silent and an unreadable time
 * becomes now.
 */
#include "libs/common/http/images.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace zevu::http {
namespace fs = std::filesystem;
namespace {

// The result is a view into the caller's text. The casts matter because std::isspace is undefined
// for a negative char, which a UTF-8 byte can be.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kImagesPrefix = "/core/resources/images";

}  // namespace

Result<std::string> ResourceRootDir(std::string_view configured) {
  std::string_view root = Trim(configured);
  if (root.empty()) root = ".";
  std::error_code ec;
  // Works on the text alone, so the folder need not exist: with /work as the working folder, "."
  // becomes "/work/." and then "/work/".
  fs::path abs = fs::absolute(fs::path(std::string(root)), ec);
  if (ec) return Fail(Error("failed to make resource root absolute: " + ec.message()));
  return abs.lexically_normal().string();
}

Result<std::string> ImageSuffixFromRequestPath(std::string_view path) {
  std::string p(Trim(path));
  // Ensures a leading slash, so that "core/resources/images/a.gif" also matches the prefix, which
  // begins with one.
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  p.insert(0, "/");
  size_t at = p.find(kImagesPrefix);
  if (at == std::string::npos) return Fail("path does not contain /core/resources/images");
  std::string rest = p.substr(at + kImagesPrefix.size());
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  // Two dots are refused anywhere, even inside a name such as "a..b.png".
  if (rest.empty() || rest.find("..") != std::string::npos) return Fail("invalid image path");
  return rest;
}

namespace {

// Whether `p` is `base` or lies below it (both lexically normal).
bool Inside(const fs::path& p, const fs::path& base) {
  // The relative path is "." when both are equal and empty when none can be formed. Testing for
  // "../" rather than a bare ".." keeps a name like "..a" inside.
  fs::path rel = p.lexically_relative(base);
  std::string r = rel.string();
  return !rel.empty() && r != ".." && !r.starts_with("../");
}

}  // namespace

Result<std::string> ResolveImageDiskPath(std::string_view request_path, std::string_view configured_root) {
  ZEVU_ASSIGN_OR_RETURN(std::string suffix, ImageSuffixFromRequestPath(request_path));
  ZEVU_ASSIGN_OR_RETURN(std::string root, ResourceRootDir(configured_root));
  fs::path images = (fs::path(root) / "resources" / "images").lexically_normal();
  // A suffix that still begins with a slash replaces the folder when joined:
  // "/core/resources/images//etc/x" gives "/etc/x", which the next check refuses.
  fs::path candidate = (images / fs::path(suffix)).lexically_normal();
  if (!Inside(candidate, images)) return Fail("path escapes images directory");
  // Symbolic links below the folder may point anywhere: the path is
  // followed through every link that exists and must still end inside the
  // folder (itself followed the same way).
  std::error_code ec;
  fs::path real_images = fs::weakly_canonical(images, ec);
  if (ec) real_images = images;
  // weakly_canonical accepts a tail that does not exist, so a picture not yet on disk still
  // resolves.
  fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec || !Inside(real.lexically_normal(), real_images.lexically_normal())) {
    return Fail("path escapes images directory");
  }
  // The caller gets the path as joined, not the one with links followed, and without a trailing
  // slash.
  std::string out = candidate.string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void TryCacheImageFile(const std::string& file_path, std::string_view content) {
  if (content.empty()) return;
  std::error_code ec;
  fs::path p(file_path);
  if (p.has_parent_path()) {
    fs::create_directories(p.parent_path(), ec);
    if (ec) return;
  }
  // A reader never sees a half-written picture: the bytes go to a fresh
  // file beside the target, which then replaces it in one step.
  std::string tmp = file_path + ".XXXXXX";
  // mkstemp replaces the X's inside tmp, which then holds the real name for rename and unlink. It
  // creates the file readable by its owner alone, hence the fchmod.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return;
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    // write may take fewer bytes than offered, so the loop goes on from what is done.
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // close can report a late write error, so its result is checked before the rename.
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), file_path.c_str()) != 0) ::unlink(tmp.c_str());
}

std::string_view ContentTypeForImageExt(std::string_view ext) {
  std::string e(ext);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == ".gif") return "image/gif";
  if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
  if (e == ".png") return "image/png";
  if (e == ".webp") return "image/webp";
  return "application/octet-stream";
}

std::chrono::system_clock::time_point ApplicationReleasedAt(std::string_view t) {
  auto now = std::chrono::system_clock::now();
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > t.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  // Nineteen characters of date and time plus at least one of zone make 20; testing the length
  // first keeps the fixed indexes in range.
  if (t.size() < 20 || !num(0, 4, y) || t[4] != '-' || !num(5, 2, mo) || t[7] != '-' || !num(8, 2, d) ||
      (t[10] != 'T' && t[10] != 't') || !num(11, 2, h) || t[13] != ':' || !num(14, 2, mi) || t[16] != ':' ||
      !num(17, 2, sec)) {
    return now;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return now;
  size_t pos = 19;
  // Digits past the ninth are read but dropped, and shorter fractions are padded: ".5" gives 5,
  // then eight more zeros, 500000000 ns.
  int64_t nanos = 0;
  if (pos < t.size() && t[pos] == '.') {
    size_t start = ++pos;
    int digits = 0;
    while (pos < t.size() && std::isdigit(static_cast<unsigned char>(t[pos]))) {
      if (digits < 9) {
        nanos = nanos * 10 + (t[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return now;
    while (digits++ < 9) nanos *= 10;
  }
  int offset = 0;
  if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    int oh, om;
    if (!num(pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !num(pos + 4, 2, om) || oh > 23 ||
        om > 59) {
      return now;
    }
    // Seconds east of UTC, subtracted below: "+02:00" gives 7200, so 10:00 becomes 08:00 UTC.
    offset = (oh * 60 + om) * 60 * (t[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return now;
  }
  if (pos != t.size()) return now;
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC and normalizes them in place: 30 February turns into 2 March,
  // so the changed day reveals it.
  time_t secs = timegm(&tm);
  if (tm.tm_mday != d) return now;  // a day the month does not have
  return std::chrono::system_clock::time_point(std::chrono::seconds(secs - offset)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos));
}

}  // namespace zevu::http
