/*
 * Splits a body held in memory at its boundary and hands out one part per call, its content a view
 * into that body. Each call to Next starts just after a boundary and leaves pos_ just past the
 * following one, so the calls share one moving position and cannot go back. The helpers take the
 * disposition, name and file name out of the header lines. A failure or the closing boundary ends
 * the sequence for good.
 */
#include "api/runtime/multipart.h"

#include <algorithm>
#include <cctype>

namespace zevu::api {
namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimParam(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The type and the "name" and "filename" parameters of a Content-Disposition
// value; a quoted value may hold ';' and backslash escapes.
void ParseDisposition(std::string_view value, MultipartPart& part) {
  size_t i = 0;
  // Reads up to a stop character or the end and leaves i there. The loop below relies on this:
  // when its body starts, i stands on a ';'.
  auto next_token = [&](std::string_view stop) {
    size_t b = i;
    while (i < value.size() && stop.find(value[i]) == std::string_view::npos) ++i;
    return TrimParam(value.substr(b, i - b));
  };
  part.disposition = LowerAscii(next_token(";"));
  while (i < value.size()) {
    ++i;  // ';'
    std::string key = LowerAscii(next_token("=;"));
    std::string val;
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      if (i < value.size() && value[i] == '"') {
        for (++i; i < value.size() && value[i] != '"'; ++i) {
          // A backslash is dropped and the next character taken as it is, so an escaped quote
          // joins the value instead of ending it.
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          val.push_back(value[i]);
        }
        if (i < value.size()) ++i;  // closing quote
        next_token(";");            // anything up to the next parameter
      } else {
        val = std::string(next_token(";"));
      }
    }
    if (key == "name") part.name = std::move(val);
    if (key == "filename") part.file_name = std::move(val);
  }
}

}  // namespace

// A body without an exchange is read as no data, so the first Next fails as malformed.
MultipartReader::MultipartReader(const MultipartBody& body, size_t max_parts)
    : MultipartReader(body.exchange != nullptr ? std::string_view(body.Data()) : std::string_view(), body.boundary,
                      max_parts) {}

MultipartReader::MultipartReader(std::string_view data, std::string_view boundary, size_t max_parts)
    : data_(data), delimiter_("\r\n--" + std::string(boundary)), max_parts_(max_parts) {}

Result<std::optional<MultipartPart>> MultipartReader::Next(size_t limit) {
  if (failed_) return Fail(*failed_);
  if (done_) return std::optional<MultipartPart>();
  auto fail = [this](const Sentinel& s) -> Result<std::optional<MultipartPart>> {
    failed_ = Error(s);
    return Fail(*failed_);
  };
  last_name_.clear();
  const std::string_view dash = std::string_view(delimiter_).substr(2);  // "--" + boundary
  if (!started_) {
    // The first boundary line, at the start or after a preamble.
    started_ = true;
    // The body may open with the boundary itself, without the line break that delimiter_ begins
    // with.
    if (data_.starts_with(dash)) {
      pos_ = dash.size();
    } else {
      size_t at = data_.find(delimiter_);
      if (at == std::string_view::npos) return fail(kErrMultipartMalformed);
      pos_ = at + delimiter_.size();
    }
  }
  // After a boundary: "--" closes the body; else padding and the line end.
  if (data_.substr(pos_).starts_with("--")) {
    done_ = true;
    return std::optional<MultipartPart>();
  }
  while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
  if (!data_.substr(pos_).starts_with("\r\n")) return fail(kErrMultipartMalformed);
  pos_ += 2;
  // The closing boundary has already returned and is not counted. With a bound of 2, the third
  // part fails before its headers are read.
  if (++parts_ > max_parts_) return fail(kErrMultipartTooManyParts);

  MultipartPart part;
  if (data_.substr(pos_).starts_with("\r\n")) {
    pos_ += 2;  // no header lines
  } else {
    const std::string_view window = data_.substr(pos_, kHeaderLimit);
    const size_t end = window.find("\r\n\r\n");
    if (end == std::string_view::npos) return fail(kErrMultipartMalformed);
    const std::string_view head = window.substr(0, end);
    pos_ += end + 4;
    for (size_t h = 0; h <= head.size();) {
      // The last line has no line break within head, so min turns npos into the length, and h = e
      // + 2 then ends the loop.
      size_t e = std::min(head.find("\r\n", h), head.size());
      std::string_view line = head.substr(h, e - h);
      h = e + 2;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) return fail(kErrMultipartMalformed);
      if (LowerAscii(TrimParam(line.substr(0, colon))) == "content-disposition") ParseDisposition(line.substr(colon + 1), part);
    }
  }
  // Set before the size check, so that a part over the limit can still be named.
  last_name_ = part.name;

  // The part's end, looked for within its allowance only.
  const size_t room = limit > data_.size() ? data_.size() : limit;
  // Room for the content and one delimiter: with limit 10 and a 5-byte delimiter, 15 bytes are
  // searched, so content of 10 bytes is found and content of 11 is not. Clamping the limit to the
  // body's size first keeps this sum from overflowing.
  const std::string_view window = data_.substr(pos_, room + delimiter_.size());
  const size_t end = window.find(delimiter_);
  if (end == std::string_view::npos) {
    return fail(window.size() > limit ? kErrMultipartPartTooLarge : kErrMultipartMalformed);
  }
  part.data = data_.substr(pos_, end);
  pos_ += end + delimiter_.size();
  return std::optional<MultipartPart>(std::move(part));
}

}  // namespace zevu::api
