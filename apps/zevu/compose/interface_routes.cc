/*
 * Supplies the handlers for application information and pictures and puts them into the areas of a
 * ZevuStrictHandler facade. The setters copy their text arguments and install a handler object;
 * the register functions then bind the facade's areas to a router, so the setters belong before
 * them. A picture request tries the disk first and the main store second, and a picture found in
 * the store is offered to the disk for later requests.
 */
#include "apps/zevu/compose/interface_routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "api/context/gen/operations.h"
#include "api/gen/info/operations.h"
#include "api/gen/info/types.h"
#include "api/gen/operations.h"
#include "api/gen/own/GetImageBytesResponse.h"
#include "api/gen/resources/operations.h"
#include "api/gen/resources/types.h"
#include "apps/zevu/compose/facade.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/http/images.h"
#include "libs/common/http/middleware.h"
#include "libs/common/json/types.h"
#include "libs/store/errors.h"
#include "libs/store/repository/users.h"

namespace zevu::compose {
namespace {

// GET "/core/info": the build's version ("0.0.0-dev" when it has none) and
// its release time (the current time when that is blank or not RFC 3339).
class ApplicationInfo final : public api::InfoOperations {
 public:
  ApplicationInfo(std::string version, std::string release_time)
      : version_(std::move(version)), release_time_(std::move(release_time)) {}

  Result<api::GetApplicationInfoResponseObject> GetApplicationInfo(Context&,
                                                                   api::GetApplicationInfoRequestObject) override {
    api::GetApplicationInfo200JSONResponse r;
    r.version = version_.empty() ? std::string("0.0.0-dev") : version_;
    // Parsed at each request, not once, so with a blank or unreadable time the answer moves with
    // the clock from one request to the next.
    auto released = json::Time::Parse(release_time_);
    r.released = released ? *released : json::Time::Now();
    return api::GetApplicationInfoResponseObject(std::move(r));
  }

 private:
  const std::string version_;
  const std::string release_time_;
};

// The bytes of one picture, handed to the response writer.
class BytesSource final : public api::ByteSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // Copies at most `n` of the bytes still left and moves on; 0 means the end and is returned again
  // by further calls. Ten bytes read with n = 4 come as 4, 4, 2, 0.
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, bytes_.size() - at_);
    std::memcpy(buf, bytes_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Reads the whole file; errno of the failure otherwise (EISDIR for a
// folder).
Result<std::string> ReadWholeFile(const std::string& path, int& err) {
  err = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return Fail("open");
  }
  // Zeroed so that a failed fstat is reported as EIO: S_ISDIR is false for a mode of 0.
  struct stat st {};
  // A folder can be opened read-only without an error, so the kind of file is checked on the open
  // descriptor.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EIO;
    ::close(fd);
    return Fail("not a file");
  }
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      err = errno;
      ::close(fd);
      return Fail("read");
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<api::GetImageResponseObject> Picture(std::string bytes, std::string content_type) {
  api::GetImageBytesResponse r;
  // Taken before `bytes` is moved into the body below; after the move the size would no longer be
  // the picture's.
  r.ContentLength = static_cast<int64_t>(bytes.size());
  r.ContentType = std::move(content_type);
  r.Body = std::make_shared<BytesSource>(std::move(bytes));
  return api::GetImageResponseObject(std::move(r));
}

// GET "/core/resources/images/**": a picture file below
// <resources.root>/resources/images, or else a stored avatar picture
// ("small/<title>", "large/<title>"), which is then kept as that file.
class Images final : public api::ResourcesOperations {
 public:
  // `db` is copied first and moved second. Members are initialized in the order of their
  // declaration, so db_ must stay declared before avatars_, or it would copy a handle already
  // moved from.
  Images(std::string root, store::DB db) : root_(std::move(root)), db_(db), avatars_(std::move(db)) {}

  Result<api::GetImageResponseObject> GetImage(Context& ctx, api::GetImageRequestObject) override {
    // The path as decoded from the request: "%2e%2e" is ".." by now.
    const std::string* path = http::RequestPathFromContext(ctx);
    if (path == nullptr || path->find_first_not_of(" \t\r\n") == std::string::npos) {
      return Fail(http::NewHTTPError(400, "missing request path"));
    }
    auto file = http::ResolveImageDiskPath(*path, root_);
    if (!file) return Fail(http::NewHTTPError(400, file.error().message()));
    // Worked out before the disk is tried, so a path whose suffix is refused gets 400 even if a
    // file lies there.
    auto suffix = http::ImageSuffixFromRequestPath(*path);
    if (!suffix) return Fail(http::NewHTTPError(400, suffix.error().message()));
    int err = 0;
    if (auto bytes = ReadWholeFile(*file, err); bytes) {
      std::string ext = std::filesystem::path(*file).extension().string();
      return Picture(std::move(*bytes), std::string(http::ContentTypeForImageExt(ext)));
    }
    // ENOENT and ENOTDIR (a parent in the path is a plain file) both count as missing and lead on
    // to the store. Other failures, such as EISDIR for a folder, end here with 500 and the store
    // is not asked.
    if (err != ENOENT && err != ENOTDIR) return Fail(http::NewHTTPError(500, "failed to read file"));
    if (!db_) return Fail(http::NewHTTPError(404, "file not found"));
    auto img = avatars_.LoadAvatarImage(ctx, *suffix);
    if (!img) {
      // A missing picture is told from a failed load by the error's text, so the repository must
      // keep using this constant for it; otherwise the answer turns from 404 into 500.
      if (img.error().message() == store::repository::kAvatarImageNotFound) {
        return Fail(http::NewHTTPError(404, "file not found"));
      }
      return Fail(http::NewHTTPError(500, "failed to load image"));
    }
    // Checked before the caching step, so an empty stored picture is not written out as a file.
    if (img->data.empty()) return Fail(http::NewHTTPError(404, "file not found"));
    std::string bytes(img->data.begin(), img->data.end());
    // The answer does not depend on whether the file could be written. This must come before the
    // next line, which moves `bytes` away.
    http::TryCacheImageFile(*file, bytes);
    return Picture(std::move(bytes), std::move(img->content_type));
  }

 private:
  const std::string root_;
  const store::DB db_;  // none: no stored pictures
  const store::repository::AvatarImageRepository avatars_;
};

}  // namespace

void ZevuStrictHandler::SetImageSource(std::string_view resources_root, const store::DB& main_store) {
  operations_.set_resources(std::make_shared<Images>(std::string(resources_root), main_store));
}

// Lets callers that see only the forward declaration of ZevuStrictHandler reach the member
// function, which needs the complete type.
void SetImageSource(ZevuStrictHandler& facade, std::string_view resources_root, const store::DB& main_store) {
  facade.SetImageSource(resources_root, main_store);
}

// The facade keeps its own copies of both texts, and the handler gets copies of those, so the
// caller's views may end after the call.
void ZevuStrictHandler::SetApplicationInfo(std::string_view version, std::string_view build_time) {
  application_version_ = std::string(version);
  application_build_time_ = std::string(build_time);
  operations_.set_info(std::make_shared<ApplicationInfo>(application_version_, application_build_time_));
}

std::shared_ptr<ZevuStrictHandler> NewZevuStrictHandler() { return std::make_shared<ZevuStrictHandler>(); }

void SetApplicationInfo(ZevuStrictHandler& facade, std::string_view version, std::string_view release_time) {
  facade.SetApplicationInfo(version, release_time);
}

api::Operations& AreaOperations(ZevuStrictHandler& facade) { return facade.operations(); }

void RegisterInterface(http::EchoRouter& router, ZevuStrictHandler& facade) {
  api::RegisterRoutes(router, facade.operations());
}

api::context::Operations& ContextAreaOperations(ZevuStrictHandler& facade) { return facade.context_operations(); }

void RegisterContextInterface(http::EchoRouter& router, ZevuStrictHandler& facade) {
  api::context::RegisterRoutes(router, facade.context_operations());
}

}  // namespace zevu::compose
