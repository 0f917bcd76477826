/*
 * Checks and opens request bodies, words decode failures as HTTP errors, and writes the answers.
 * HasJsonBody decides whether there is a JSON body to decode, and BodyError turns what the decoder
 * reports into an answer. OpenMultipart and OpenRaw refuse text that nests too deeply, then return
 * small handles that point back to the exchange, so the exchange must outlive them. On the way out
 * headers are set before the status and the body, and a download is copied piece by piece from its
 * ByteSource.
 */
#include "api/runtime/adapter.h"

#include <algorithm>
#include <cctype>

#include "api/runtime/multipart.h"
#include "api/runtime/unimplemented.h"
#include "libs/common/json/nesting.h"

namespace zevu::api {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, so a char above 0x7F has to pass through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// True when the request carries no body at all: a Content-Length of 0, or
// neither a length nor a chunked transfer.
bool NoBody(const http::Request& r) {
  const std::string* len = r.headers().Find("Content-Length");
  // A Content-Length header settles the question alone; Transfer-Encoding is looked at only
  // without one.
  if (len != nullptr) return Trim(*len) == "0";
  const std::string* te = r.headers().Find("Transfer-Encoding");
  return te == nullptr || Lower(*te).find("chunked") == std::string::npos;
}

// True when the bytes cannot be a text of any format a reader nests: a NUL
// byte or a sequence that is no UTF-8 (pictures, spreadsheets, archives).
bool Binary(std::string_view data) {
  for (size_t i = 0; i < data.size();) {
    const auto b = static_cast<unsigned char>(data[i]);
    if (b == 0) return true;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Sequence length from the lead byte: 0xC3 gives 2, 0xE2 gives 3. Continuation bytes (0x80 to
    // 0xBF) and 0xC0 or 0xC1, which could start only overlong forms, give 0.
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    // A sequence cut off by the end of the data counts as binary; this test also keeps the loop
    // below inside the data.
    if (n == 0 || b > 0xF4 || i + n > data.size()) return true;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) return true;
    }
    i += n;
  }
  return false;
}

Error TooDeep() { return HttpError(400, "request body is " + json::NestingError()); }

}  // namespace

const std::string& MultipartBody::Data() const { return exchange->request().body(); }
const std::string& RawBody::Data() const { return exchange->request().body(); }

Status CheckJsonMediaType(http::Exchange& ex) {
  std::string_view media = ex.request().headers().Get("Content-Type");
  // Without a ";" find gives npos and substr keeps the whole value. Trim drops the blank left by
  // "application/json ; charset=utf-8".
  media = Trim(media.substr(0, media.find(';')));
  if (media != "application/json") return std::unexpected(HttpError(415, "Unsupported Media Type"));
  return {};
}

Result<bool> HasJsonBody(http::Exchange& ex) {
  if (NoBody(ex.request())) return false;
  ZEVU_RETURN_IF_ERROR(CheckJsonMediaType(ex));
  return true;
}

// Only the outermost error is looked at: an error a union record gives for
// one of its own members ("error reading 'id': …") is answered as it stands,
// even though it wraps the member's type error.
template <class T>
const T* OwnPayload(const Error& err) {
  const T* p = err.Find<T>();
  // When the cause finds the very same payload, it belongs to an inner error and not to err
  // itself.
  if (p == nullptr || (err.cause() != nullptr && err.cause()->Find<T>() == p)) return nullptr;
  return p;
}

Error BodyError(const Error& err) {
  if (err.Is(json::kErrTooLarge)) return HttpError(413, "request body too large to decode");
  if (const auto* t = OwnPayload<json::TypeErrorInfo>(err)) {
    return HttpError(400, "Unmarshal type error: expected=" + t->type + ", got=" + t->value +
                              ", field=" + t->field + ", offset=" + std::to_string(t->offset));
  }
  if (const auto* s = OwnPayload<json::SyntaxErrorInfo>(err)) {
    return HttpError(400, "Syntax error: offset=" + std::to_string(s->offset) +
                              ", error=" + s->description);
  }
  // An error that already carries an HTTP status keeps it; the line below would turn it into a
  // 400.
  if (http::AsHTTPError(err) != nullptr) return err;
  return HttpError(400, err.message());
}

Status WriteJsonText(http::Exchange& ex, int status, const std::string& text,
                     std::string_view content_type) {
  ex.response().headers().Set("Content-Type", std::string(content_type));
  ex.response().WriteHeader(status);
  return ex.response().Write(text);
}

Result<MultipartBody> OpenMultipart(http::Exchange& ex) {
  std::string_view value = ex.request().headers().Get("Content-Type");
  std::string media = Lower(Trim(value.substr(0, value.find(';'))));
  if (media != "multipart/form-data" && media != "multipart/mixed") {
    return std::unexpected(HttpError(415, "request Content-Type isn't multipart/form-data"));
  }
  std::string boundary;
  // pos is the index of a ";" in value and next is counted from the character after it, hence pos
  // + 1 + next. For "multipart/form-data; boundary=abc" pos is 19, param becomes "boundary=abc",
  // and pos turns npos, which ends the loop.
  size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = value.substr(pos + 1);
    size_t next = rest.find(';');
    std::string_view param = Trim(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && Lower(Trim(param.substr(0, eq))) == "boundary") {
      std::string_view b = Trim(param.substr(eq + 1));
      // The size test keeps a lone quote from matching as both ends, where size() - 2 would wrap.
      if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
      boundary.assign(b);
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  if (boundary.empty()) return std::unexpected(HttpError(400, "no multipart boundary param in Content-Type"));
  MultipartBody body{&ex, media, boundary};
  // Every part that is text is bounded here, once, whatever reads it
  // later; a malformed body is left for the operation to refuse.
  MultipartReader parts(body);
  for (;;) {
    auto part = parts.Next(body.Data().size());
    if (!part || !*part) break;
    if (!Binary((*part)->data) && json::NestsDeeperThan((*part)->data)) return std::unexpected(TooDeep());
  }
  return body;
}

Result<RawBody> OpenRaw(http::Exchange& ex) {
  const std::string& data = ex.request().body();
  if (!Binary(data) && json::NestsDeeperThan(data)) return std::unexpected(TooDeep());
  return RawBody{&ex};
}

Status WriteEmpty(http::Exchange& ex, int status) {
  ex.response().WriteHeader(status);
  return {};
}

Status WriteDownload(http::Exchange& ex, const std::shared_ptr<ByteSource>& body, int64_t content_length,
                     std::string_view content_type,
                     std::vector<std::pair<std::string, std::string>> headers) {
  // The destructor closes the source on each way out, including the early returns inside the ZEVU_
  // macros.
  struct Closer {
    ByteSource* s;
    ~Closer() {
      if (s != nullptr) s->Close();
    }
  } closer{body.get()};
  http::Response& r = ex.response();
  r.headers().Set("Content-Type", std::string(content_type));
  std::optional<uint64_t> length;
  if (content_length != 0) {
    r.headers().Set("Content-Length", std::to_string(content_length));
    length = static_cast<uint64_t>(content_length);
  }
  for (auto& [name, value] : headers) r.headers().Set(name, std::move(value));
  ZEVU_RETURN_IF_ERROR(r.BeginStream(200, length));
  if (body != nullptr) {
    char buf[32768];
    for (;;) {
      // Status 200 is given before the first Read, so a source that fails midway returns its error
      // after the answer has begun. A source of 70000 bytes that fills the buffer gives pieces of
      // 32768, 32768 and 4464, then 0.
      ZEVU_ASSIGN_OR_RETURN(size_t n, body->Read(buf, sizeof buf));
      if (n == 0) break;
      ZEVU_RETURN_IF_ERROR(r.WriteChunk(std::string_view(buf, n)));
    }
  }
  return r.EndStream();
}

namespace {
class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // pos_ stays at or below the size, so the subtraction cannot wrap. Five bytes read with n = 3
    // give 3, 2, then 0 for the end.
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

Error Unimplemented() { return HttpError(500, "unimplemented"); }

}  // namespace zevu::api
