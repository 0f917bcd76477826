// A review's files: their kinds and size rules, and the reading of the
// review form (multipart/form-data) with those rules applied while each
// part is read.
//
//   kind      extensions                        per file      Bot API method
//   image     jpg jpeg gif png bmp tiff webp    8294400 B     sendPhoto / photo
//   video     webm mkv … mp4 … mod (36 in all)  53913600 B    sendVideo / video
//   document  anything else, also none          —             sendDocument / document
//
// All files of one review together: at most 207360000 bytes.
//
// The form reader never copies a part before it knows the part fits: it
// looks for the end of a part only within the part's allowance, so a file
// over its limit is refused once that many bytes are seen, and no more of
// the body is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::core::reviews {

inline constexpr uint64_t kImageLimit = 8294400;
inline constexpr uint64_t kVideoLimit = 53913600;
inline constexpr uint64_t kTotalLimit = 207360000;
// Text fields (rate, comment, others) are small; anything larger is refused.
inline constexpr uint64_t kFieldLimit = 1 << 20;

enum class FileKind { kImage, kVideo, kDocument };

struct KindInfo {
  std::string_view method;  // "sendPhoto" …
  std::string_view field;   // "photo" …
  uint64_t limit;           // 0: none of its own
};

// By the extension of the name's last path element, any case.
FileKind KindOf(std::string_view file_name);
KindInfo InfoOf(FileKind kind);

struct Attachment {
  std::string FileName;
  std::string Data;
};

// The checks of the files of one review, in order: "file must be named",
// "file %s is empty", "file %s must be less than %d bytes", then "files
// summary size must be less than 207360000 bytes".
Status ValidateAttachments(const std::vector<Attachment>& files);

struct ReviewForm {
  std::string rate;     // trimmed
  std::string comment;  // as sent
  std::vector<Attachment> attachments;
};

// Reads the parts of `body` (boundary `boundary`) in order: "rate",
// "comment" (a later one replaces an earlier), "attachments" with a file
// name (a file each); other fields are dropped. Fails with "invalid
// multipart payload" (a part that cannot be read), "failed to read
// multipart field" (a text field over its limit), or a file rule's text
// (above) as soon as a file breaks it.
Result<ReviewForm> ReadReviewForm(std::string_view body, std::string_view boundary);

}  // namespace zevu::core::reviews
