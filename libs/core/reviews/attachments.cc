/*
 * Sorts review files into kinds by extension, applies the size rules, and reads the multipart form
 * that carries them. The reader goes through the body once, part by part: boundary, header lines,
 * then data, with the end of the data searched only as far as the part may reach. Both ways in
 * take their limits from KindOf and InfoOf, so a new extension or limit affects them alike. The
 * reader checks sizes only; an empty file passes it and is refused by ValidateAttachments.
 */
#include "libs/core/reviews/attachments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace zevu::core::reviews {
namespace {

// Entries are lower case and have no dot, because KindOf compares them with the lowered text after
// the last dot.
constexpr std::array<std::string_view, 7> kImageExts = {"jpg", "jpeg", "gif", "png", "bmp", "tiff", "webp"};
constexpr std::array<std::string_view, 36> kVideoExts = {
    "webm", "mkv", "flv", "vob", "ogv", "ogg", "rrc", "gifv", "mng", "mov", "avi",  "qt",
    "wmv",  "yuv", "rm",  "asf", "amv", "mp4", "m4p", "m4v",  "mpg", "mp2", "mpeg", "mpe",
    "mpv",  "svi", "3gp", "3g2", "mxf", "roq", "nsv", "f4v",  "f4p", "f4a", "f4b",  "mod"};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 can be as plain char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string TooLarge(std::string_view name, uint64_t limit) {
  return "file " + std::string(name) + " must be less than " + std::to_string(limit) + " bytes";
}
std::string TotalTooLarge() { return "files summary size must be less than " + std::to_string(kTotalLimit) + " bytes"; }

// One parameter of a Content-Disposition value ("name", "filename"), with
// quotes and backslash escapes removed; nothing when absent.
std::optional<std::string> DispositionParam(std::string_view value, std::string_view param) {
  // `i` is the position of the ';' before the next parameter. For `form-data; name="rate"` it is
  // 9, the key is "name", the closing quote is at 5 in `after`, and `used` becomes 6.
  size_t i = value.find(';');
  while (i != std::string_view::npos) {
    std::string_view rest = value.substr(i + 1);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = Trim(rest.substr(0, eq));
    std::string_view after = rest.substr(eq + 1);
    size_t lead = 0;
    while (lead < after.size() && after[lead] == ' ') ++lead;
    after.remove_prefix(lead);
    std::string val;
    size_t used = 0;
    if (!after.empty() && after.front() == '"') {
      size_t k = 1;
      for (; k < after.size() && after[k] != '"'; ++k) {
        // A backslash is dropped and the byte after it is taken literally, so an escaped quote
        // doesn't end the value.
        if (after[k] == '\\' && k + 1 < after.size()) ++k;
        val.push_back(after[k]);
      }
      // Without a closing quote `k` stops at the end, and k + 1 would pass it.
      used = std::min(after.size(), k + 1);
    } else {
      used = std::min(after.find(';'), after.size());
      val = std::string(Trim(after.substr(0, used)));
    }
    if (Lower(key) == param) return val;
    size_t next = after.substr(used).find(';');
    // `after` is a suffix of `value`, so the size difference is its offset. In `form-data;
    // name="a"; filename="b"` that is 33 - 17 = 16; with 3 used and the ';' right behind, `i`
    // becomes 19.
    i = next == std::string_view::npos ? std::string_view::npos : (value.size() - after.size()) + used + next;
  }
  return std::nullopt;
}

}  // namespace

FileKind KindOf(std::string_view file_name) {
  // The directory part goes first, so a dot in it doesn't count: "v1.png/readme" is a document.
  size_t slash = file_name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return FileKind::kDocument;
  std::string ext = Lower(base.substr(dot + 1));
  if (std::find(kImageExts.begin(), kImageExts.end(), ext) != kImageExts.end()) return FileKind::kImage;
  if (std::find(kVideoExts.begin(), kVideoExts.end(), ext) != kVideoExts.end()) return FileKind::kVideo;
  return FileKind::kDocument;
}

KindInfo InfoOf(FileKind kind) {
  switch (kind) {
    case FileKind::kImage:
      return {"sendPhoto", "photo", kImageLimit};
    case FileKind::kVideo:
      return {"sendVideo", "video", kVideoLimit};
    case FileKind::kDocument:
      break;
  }
  // A limit of 0 means no limit of its own, so callers must test for 0 before comparing sizes.
  return {"sendDocument", "document", 0};
}

Status ValidateAttachments(const std::vector<Attachment>& files) {
  uint64_t total = 0;
  for (const auto& f : files) {
    if (f.FileName.empty()) return Fail("file must be named");
    if (f.Data.empty()) return Fail("file " + f.FileName + " is empty");
    uint64_t limit = InfoOf(KindOf(f.FileName)).limit;
    if (limit != 0 && f.Data.size() > limit) return Fail(TooLarge(f.FileName, limit));
    total += f.Data.size();
  }
  // Checked after the loop, so a fault in a single file is reported before the total.
  if (total > kTotalLimit) return Fail(TotalTooLarge());
  return {};
}

Result<ReviewForm> ReadReviewForm(std::string_view body, std::string_view boundary) {
  const Error invalid("invalid multipart payload");
  const std::string dash = "--" + std::string(boundary);
  // The line break before a boundary belongs to the delimiter and so stays out of the part's data.
  const std::string delim = "\r\n" + dash;
  ReviewForm form;
  uint64_t total = 0;

  // The first boundary line (a preamble before it is allowed).
  size_t pos;
  if (body.starts_with(dash)) {
    pos = dash.size();
  } else {
    size_t at = body.find(delim);
    if (at == std::string_view::npos) return Fail(invalid);
    pos = at + delim.size();
  }
  // At the top of each round `pos` is just past a boundary, and `total` holds the bytes of the
  // files kept so far.
  for (;;) {
    // After a boundary: "--" ends the form, otherwise the line ends.
    if (body.substr(pos).starts_with("--")) return form;
    size_t eol = body.find("\r\n", pos);
    if (eol == std::string_view::npos) return Fail(invalid);
    pos = eol + 2;

    std::string_view head;
    if (body.substr(pos).starts_with("\r\n")) {
      pos += 2;  // a part without header lines
    } else {
      // Header lines are short: look for their end within 64 KiB.
      size_t head_end = body.substr(0, std::min(body.size(), pos + (64u << 10))).find("\r\n\r\n", pos);
      // Headers longer than the 64 KiB window end here too, not just unterminated ones.
      if (head_end == std::string_view::npos) return Fail(invalid);
      head = body.substr(pos, head_end - pos);
      pos = head_end + 4;
    }

    std::optional<std::string> disposition;
    for (size_t h = 0; h < head.size();) {
      size_t e = head.find("\r\n", h);
      std::string_view line = head.substr(h, e == std::string_view::npos ? std::string_view::npos : e - h);
      h = e == std::string_view::npos ? head.size() : e + 2;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return Fail(invalid);
      if (Lower(Trim(line.substr(0, colon))) == "content-disposition")
        disposition = std::string(Trim(line.substr(colon + 1)));
    }
    std::string type = disposition ? Lower(Trim(std::string_view(*disposition).substr(0, disposition->find(';')))) : "";
    std::string name = disposition ? DispositionParam(*disposition, "name").value_or("") : "";
    std::string file_name = disposition ? DispositionParam(*disposition, "filename").value_or("") : "";
    // An "attachments" part without a file name is no file: it is read under the text field limit
    // and dropped.
    bool is_file = type == "form-data" && name == "attachments" && !file_name.empty();

    // How much of this part may be read: a file its kind's limit and what
    // is left of the review's allowance, anything else a text field's.
    uint64_t allowance = kFieldLimit;
    Error over("failed to read multipart field");
    if (is_file) {
      uint64_t own = InfoOf(KindOf(file_name)).limit;
      // Cannot wrap below zero, as a kept file is no larger than what was left before it. After
      // 200000000 bytes, 7360000 are left; that is under an image's 8294400, so it becomes the
      // allowance and the total's message is used.
      uint64_t left = kTotalLimit - total;
      allowance = own != 0 ? std::min(own, left) : left;
      over = own != 0 && own <= left ? Error(TooLarge(file_name, own)) : Error(TotalTooLarge());
    }
    // Look for the part's end no further than its allowance.
    std::string_view window = body.substr(pos, std::min<uint64_t>(body.size() - pos, allowance + delim.size()));
    size_t end = window.find(delim);
    if (end == std::string_view::npos) {
      // The window has room for the delimiter after a part of exactly the allowance. A full window
      // without it means the part is too large; a shorter one means the body ended first.
      if (window.size() == allowance + delim.size()) return Fail(over);
      return Fail(invalid);
    }
    std::string_view data = body.substr(pos, end);
    pos += end + delim.size();

    // Parts to be dropped get this far on purpose: their end had to be found to reach the next
    // boundary.
    if (type != "form-data" || name.empty()) continue;
    if (name == "rate") {
      form.rate = std::string(Trim(data));
    } else if (name == "comment") {
      form.comment = std::string(data);
    } else if (is_file) {
      total += data.size();
      form.attachments.push_back({file_name, std::string(data)});
    }
  }
}

}  // namespace zevu::core::reviews
