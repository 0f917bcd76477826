#include "libs/core/reviews/attachments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace zevu::core::reviews {
namespace {

using sv = std::string_view;

constexpr std::array<sv, 7> kImageExts = {"jpg", "jpeg", "gif", "png", "bmp", "tiff", "webp"};
constexpr std::array<sv, 36> kVideoExts = {"webm", "mkv", "flv", "vob", "ogv",  "ogg", "rrc", "gifv", "mng",
                                           "mov",  "avi", "qt",  "wmv", "yuv",  "rm",  "asf", "amv",  "mp4",
                                           "m4p",  "m4v", "mpg", "mp2", "mpeg", "mpe", "mpv", "svi",  "3gp",
                                           "3g2",  "mxf", "roq", "nsv", "f4v",  "f4p", "f4a", "f4b",  "mod"};

std::string Lower(sv s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

sv Trim(sv s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string TooLarge(sv name, uint64_t limit) {
  return "file " + std::string(name) + " must be less than " + std::to_string(limit) + " bytes";
}
std::string TotalTooLarge() { return "files summary size must be less than " + std::to_string(kTotalLimit) + " bytes"; }

// One parameter of a Content-Disposition value ("name", "filename"), with
// quotes and backslash escapes removed; nothing when absent.
std::optional<std::string> DispositionParam(sv value, sv param) {
  size_t i = value.find(';');
  while (i != sv::npos) {
    sv rest = value.substr(i + 1);
    size_t eq = rest.find('=');
    if (eq == sv::npos) return std::nullopt;
    sv key = Trim(rest.substr(0, eq));
    sv after = rest.substr(eq + 1);
    size_t lead = 0;
    while (lead < after.size() && after[lead] == ' ') ++lead;
    after.remove_prefix(lead);
    std::string val;
    size_t used = 0;
    if (!after.empty() && after.front() == '"') {
      size_t k = 1;
      for (; k < after.size() && after[k] != '"'; ++k) {
        if (after[k] == '\\' && k + 1 < after.size()) ++k;
        val.push_back(after[k]);
      }
      used = std::min(after.size(), k + 1);
    } else {
      used = std::min(after.find(';'), after.size());
      val = std::string(Trim(after.substr(0, used)));
    }
    if (Lower(key) == param) return val;
    size_t next = after.substr(used).find(';');
    i = next == sv::npos ? sv::npos : (value.size() - after.size()) + used + next;
  }
  return std::nullopt;
}

}  // namespace

FileKind KindOf(sv file_name) {
  size_t slash = file_name.find_last_of('/');
  sv base = slash == sv::npos ? file_name : file_name.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot == sv::npos) return FileKind::kDocument;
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
  if (total > kTotalLimit) return Fail(TotalTooLarge());
  return {};
}

Result<ReviewForm> ReadReviewForm(sv body, sv boundary) {
  const Error invalid("invalid multipart payload");
  const std::string dash = "--" + std::string(boundary);
  const std::string delim = "\r\n" + dash;
  ReviewForm form;
  uint64_t total = 0;

  // The first boundary line (a preamble before it is allowed).
  size_t pos;
  if (body.starts_with(dash)) {
    pos = dash.size();
  } else {
    size_t at = body.find(delim);
    if (at == sv::npos) return Fail(invalid);
    pos = at + delim.size();
  }
  for (;;) {
    // After a boundary: "--" ends the form, otherwise the line ends.
    if (body.substr(pos).starts_with("--")) return form;
    size_t eol = body.find("\r\n", pos);
    if (eol == sv::npos) return Fail(invalid);
    pos = eol + 2;

    sv head;
    if (body.substr(pos).starts_with("\r\n")) {
      pos += 2;  // a part without header lines
    } else {
      // Header lines are short: look for their end within 64 KiB.
      size_t head_end = body.substr(0, std::min(body.size(), pos + (64u << 10))).find("\r\n\r\n", pos);
      if (head_end == sv::npos) return Fail(invalid);
      head = body.substr(pos, head_end - pos);
      pos = head_end + 4;
    }

    std::optional<std::string> disposition;
    for (size_t h = 0; h < head.size();) {
      size_t e = head.find("\r\n", h);
      sv line = head.substr(h, e == sv::npos ? sv::npos : e - h);
      h = e == sv::npos ? head.size() : e + 2;
      size_t colon = line.find(':');
      if (colon == sv::npos) return Fail(invalid);
      if (Lower(Trim(line.substr(0, colon))) == "content-disposition")
        disposition = std::string(Trim(line.substr(colon + 1)));
    }
    std::string type = disposition ? Lower(Trim(sv(*disposition).substr(0, disposition->find(';')))) : "";
    std::string name = disposition ? DispositionParam(*disposition, "name").value_or("") : "";
    std::string file_name = disposition ? DispositionParam(*disposition, "filename").value_or("") : "";
    bool is_file = type == "form-data" && name == "attachments" && !file_name.empty();

    // How much of this part may be read: a file its kind's limit and what
    // is left of the review's allowance, anything else a text field's.
    uint64_t allowance = kFieldLimit;
    Error over("failed to read multipart field");
    if (is_file) {
      uint64_t own = InfoOf(KindOf(file_name)).limit;
      uint64_t left = kTotalLimit - total;
      allowance = own != 0 ? std::min(own, left) : left;
      over = own != 0 && own <= left ? Error(TooLarge(file_name, own)) : Error(TotalTooLarge());
    }
    // Look for the part's end no further than its allowance.
    sv window = body.substr(pos, std::min<uint64_t>(body.size() - pos, allowance + delim.size()));
    size_t end = window.find(delim);
    if (end == sv::npos) {
      if (window.size() == allowance + delim.size()) return Fail(over);
      return Fail(invalid);
    }
    sv data = body.substr(pos, end);
    pos += end + delim.size();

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
