#include "libs/common/http/images.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zevu::http {
namespace fs = std::filesystem;
namespace {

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
  fs::path abs = fs::absolute(fs::path(std::string(root)), ec);
  if (ec) return Fail(Error("failed to make resource root absolute: " + ec.message()));
  return abs.lexically_normal().string();
}

Result<std::string> ImageSuffixFromRequestPath(std::string_view path) {
  std::string p(Trim(path));
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  p.insert(0, "/");
  size_t at = p.find(kImagesPrefix);
  if (at == std::string::npos) return Fail("path does not contain /core/resources/images");
  std::string rest = p.substr(at + kImagesPrefix.size());
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  if (rest.empty() || rest.find("..") != std::string::npos) return Fail("invalid image path");
  return rest;
}

Result<std::string> ResolveImageDiskPath(std::string_view request_path, std::string_view configured_root) {
  ZEVU_ASSIGN_OR_RETURN(std::string suffix, ImageSuffixFromRequestPath(request_path));
  ZEVU_ASSIGN_OR_RETURN(std::string root, ResourceRootDir(configured_root));
  fs::path images = (fs::path(root) / "resources" / "images").lexically_normal();
  fs::path candidate = (images / fs::path(suffix)).lexically_normal();
  fs::path rel = candidate.lexically_relative(images);
  std::string r = rel.string();
  if (rel.empty() || r == ".." || r.starts_with("../")) return Fail("path escapes images directory");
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
  {
    std::ofstream f(file_path, std::ios::binary | std::ios::trunc);
    if (!f) return;
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ::chmod(file_path.c_str(), 0644);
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

}  // namespace zevu::http
