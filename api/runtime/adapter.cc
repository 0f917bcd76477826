#include "api/runtime/adapter.h"

#include <algorithm>
#include <cctype>

namespace zevu::api {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<std::string> ReadBody(Exchange& ex, size_t limit) {
  std::string out;
  char buf[16384];
  for (;;) {
    ZEVU_ASSIGN_OR_RETURN(size_t n, ex.Body().Read(buf, sizeof buf));
    if (n == 0) break;
    if (out.size() + n > limit) return std::unexpected(HttpError(413, "Request Entity Too Large"));
    out.append(buf, n);
  }
  return out;
}

Status CheckJsonMediaType(Exchange& ex) {
  auto ct = ex.Header("Content-Type");
  std::string_view media = ct ? *ct : std::string_view();
  media = Trim(media.substr(0, media.find(';')));
  if (media != "application/json") return std::unexpected(HttpError(415, "Unsupported Media Type"));
  return {};
}

Result<BodyOutcome> ReadJsonBody(Exchange& ex, json::Node& node, std::string& text) {
  if (ex.ContentLength() == 0) return BodyOutcome::kEmptyLength;
  ZEVU_RETURN_IF_ERROR(CheckJsonMediaType(ex));
  ZEVU_ASSIGN_OR_RETURN(text, ReadBody(ex, kMaxJsonBody));
  auto parsed = json::ParseFirst(text);
  if (!parsed) {
    if (parsed.error().kind == json::ParseFailure::kEof) return BodyOutcome::kNoValue;
    return std::unexpected(json::ParseError(parsed.error()));
  }
  node = std::move(*parsed);
  return BodyOutcome::kValue;
}

Result<MultipartBody> OpenMultipart(Exchange& ex) {
  auto ct = ex.Header("Content-Type");
  std::string_view value = ct ? *ct : std::string_view();
  std::string media = Lower(Trim(value.substr(0, value.find(';'))));
  if (media != "multipart/form-data" && media != "multipart/mixed") {
    return std::unexpected(Error("request Content-Type isn't multipart/form-data"));
  }
  std::string boundary;
  size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = value.substr(pos + 1);
    size_t next = rest.find(';');
    std::string_view param = Trim(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && Lower(Trim(param.substr(0, eq))) == "boundary") {
      std::string_view b = Trim(param.substr(eq + 1));
      if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
      boundary.assign(b);
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  if (boundary.empty()) return std::unexpected(Error("no multipart boundary param in Content-Type"));
  return MultipartBody{&ex, media, boundary};
}

Status WriteEmpty(Exchange& ex, int status) {
  ex.WriteStatus(status);
  return {};
}

Status WriteDownload(Exchange& ex, const std::shared_ptr<ByteSource>& body, int64_t content_length,
                     std::string_view content_type) {
  struct Closer {
    ByteSource* s;
    ~Closer() {
      if (s != nullptr) s->Close();
    }
  } closer{body.get()};
  ex.SetHeader("Content-Type", content_type);
  if (content_length != 0) ex.SetHeader("Content-Length", std::to_string(content_length));
  ex.WriteStatus(200);
  if (body == nullptr) return {};
  char buf[32768];
  for (;;) {
    ZEVU_ASSIGN_OR_RETURN(size_t n, body->Read(buf, sizeof buf));
    if (n == 0) return {};
    ZEVU_RETURN_IF_ERROR(ex.Write(std::string_view(buf, n)));
  }
}

namespace {
class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};
}  // namespace

std::shared_ptr<ByteSource> StringSource(std::string data) {
  return std::make_shared<StringByteSource>(std::move(data));
}

Error NoResponse(std::string_view operation) {
  return HttpError(500, "operation " + std::string(operation) + " returned no response");
}

}  // namespace zevu::api
