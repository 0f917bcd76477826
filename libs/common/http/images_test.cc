/*
 * Tests the image helpers: suffix extraction, disk paths, content types, release times and the
 * cache write. The cache test works in a temporary folder named after the process id, so parallel
 * runs do not collide, and removes it at the end. The other tests touch no files of their own.
 */
#include "libs/common/http/images.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zevu::http {
namespace {

TEST(Images, SuffixFromRequestPath) {
  struct Case {
    std::string_view path;
    std::string want;  // "!" + error text for failures
  } cases[] = {
      {"/core/resources/images/small/1.png", "small/1.png"},
      {"  core/resources/images/a.gif ", "a.gif"},
      {"/core/resources/images", "!invalid image path"},
      {"/core/resources/images/", "!invalid image path"},
      {"/core/resources/images/a/../b.png", "!invalid image path"},
      {"/core/other/x.png", "!path does not contain /core/resources/images"},
  };
  // Success and failure share one comparison: an error is turned into "!" plus its message.
  for (const Case& c : cases) {
    auto r = ImageSuffixFromRequestPath(c.path);
    EXPECT_EQ(r ? *r : "!" + r.error().message(), c.want) << c.path;
  }
}

TEST(Images, DiskPathAndContentType) {
  auto r = ResolveImageDiskPath("/core/resources/images/small/1.png", "");
  ASSERT_TRUE(r.has_value());
  // An empty root means the working folder, while the second case shows the spaces around " /srv/z
  // " being trimmed.
  EXPECT_EQ(*r, (std::filesystem::current_path() / "resources/images/small/1.png").string());
  r = ResolveImageDiskPath("/core/resources/images/small/1.png", " /srv/z ");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "/srv/z/resources/images/small/1.png");
  EXPECT_EQ(ContentTypeForImageExt(".JPG"), "image/jpeg");
  EXPECT_EQ(ContentTypeForImageExt(".webp"), "image/webp");
  EXPECT_EQ(ContentTypeForImageExt(""), "application/octet-stream");
}

TEST(ReleaseTime, ParsesRFC3339OrGivesNow) {
  using namespace std::chrono;
  // 10:00 at +02:00 is 08:00 UTC, and the half second adds the final 500 ms.
  auto at = ApplicationReleasedAt("2025-03-01T10:00:00.5+02:00");
  EXPECT_EQ(duration_cast<milliseconds>(at.time_since_epoch()).count(), 1740816000500);
  EXPECT_EQ(ApplicationReleasedAt("2025-03-01T08:00:00.5Z"), at);
  // Fallback to now is checked within 5 seconds, as the clock moves between the two calls.
  for (const char* bad : {"", "2025-03-01", "2025-02-30T00:00:00Z", "yesterday", "2025-03-01T10:00:00"}) {
    auto t = ApplicationReleasedAt(bad);
    EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - t).count()), 5) << bad;
  }
}

TEST(Images, CacheWritesFileAndFolders) {
  auto dir = std::filesystem::temp_directory_path() / ("zevu-img-" + std::to_string(::getpid()));
  std::string file = (dir / "a/b/c.png").string();
  // Empty content must return before even the folders are made.
  TryCacheImageFile(file, "");
  EXPECT_FALSE(std::filesystem::exists(file));
  TryCacheImageFile(file, "png");
  EXPECT_EQ(std::filesystem::file_size(file), 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zevu::http
