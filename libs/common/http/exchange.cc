/*
 * Implements header lookup, query and target parsing, and the response's state machine. set_target
 * splits the request line's target into path and query text, and the query is parsed only when
 * first asked for. In the response a status of 0 means nothing has been answered; the first call
 * that sets a status wins, and later whole answers are ignored. Streaming adds two flags that
 * enforce the order begin, write, end, with bytes going to the sink or, without one, into the
 * body.
 */
#include "libs/common/http/exchange.h"

#include <strings.h>

#include "libs/common/base/text.h"

namespace zevu::http {
namespace {

// Comparing sizes first keeps strncasecmp inside both views, which need not end in a NUL, and
// stops "Host" from matching "Hostname".
bool NameEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StatusForbidsBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace

std::optional<std::string> PathUnescape(std::string_view s) { return PercentDecode(s); }
// The flag turns "+" into a blank: "a+b" gives "a b" here but stays "a+b" in PathUnescape.
std::optional<std::string> QueryUnescape(std::string_view s) { return PercentDecode(s, true); }

// ---- Headers ----------------------------------------------------------------

const std::string* Headers::Find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    // The pointer aims into fields_, so adding or erasing a field can invalidate it, and with it
    // the view Get returns.
    if (NameEquals(k, name)) return &v;
  }
  return nullptr;
}

// An absent field and one with an empty value look the same here; Has tells them apart.
std::string_view Headers::Get(std::string_view name) const {
  const std::string* v = Find(name);
  return v ? std::string_view(*v) : std::string_view();
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : fields_) {
    if (NameEquals(k, name)) out.emplace_back(v);
  }
  return out;
}

// The new field goes to the end, not to the old one's place. `name` must not view a name stored in
// this object, because Erase would destroy it before Add copies it.
void Headers::Set(std::string_view name, std::string value) {
  Erase(name);
  Add(name, std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  // Room for a few fields at once: most messages have that many.
  if (fields_.capacity() == 0) fields_.reserve(4);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::Erase(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return NameEquals(f.first, name); });
}

// ---- Query --------------------------------------------------------------------

Query Query::Parse(std::string_view raw) {
  Query q;
  if (raw.empty()) return q;
  // One more piece than there are "&" signs, empty pieces included. Counting first means an
  // oversized query is refused before anything is decoded or stored; exactly 10000 pieces still
  // pass.
  size_t pieces = 1;
  for (char c : raw) pieces += c == '&';
  if (pieces > 10000) return q;
  size_t pos = 0;
  // The bound includes raw.size() so that the piece after a trailing "&" is visited, as an empty
  // one. After the last piece pos becomes size + 1, which ends the loop.
  while (pos <= raw.size()) {
    size_t amp = raw.find('&', pos);
    std::string_view piece = raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    pos = amp == std::string_view::npos ? raw.size() + 1 : amp + 1;
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    size_t eq = piece.find('=');
    // Without "=" the whole piece is the key and the value is empty: "flag" gives "flag" and "".
    // "a=b=c" gives "a" and "b=c".
    std::string_view k = piece.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // Decoding comes after splitting, so an escaped separator stays data: "a=1%262" yields the
    // single value "1&2".
    auto key = QueryUnescape(k);
    auto value = QueryUnescape(v);
    if (!key || !value) continue;
    q.values_[std::move(*key)].push_back(std::move(*value));
  }
  return q;
}

const std::vector<std::string>* Query::Find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string_view Query::Get(std::string_view key) const {
  const auto* v = Find(key);
  return v && !v->empty() ? std::string_view(v->front()) : std::string_view();
}

// ---- Request ------------------------------------------------------------------

const Query& Request::query() const {
  // The first call fills the cache even though the method is const, so two threads must not make
  // it at once. The reference holds until set_target clears the cache.
  if (!query_) query_ = Query::Parse(raw_query_);
  return *query_;
}

// For "/a%20b?x=1" the raw path is "/a%20b", the path "/a b" and the raw query "x=1". target_
// itself keeps the full text, fragment included.
void Request::set_target(std::string target) {
  target_ = std::move(target);
  size_t q = target_.find('?');
  raw_path_ = target_.substr(0, q);
  raw_query_ = q == std::string::npos ? std::string() : target_.substr(q + 1);
  // A fragment never reaches a server, but cut it if a client sends one.
  if (size_t h = raw_query_.find('#'); h != std::string::npos) raw_query_.resize(h);
  if (size_t h = raw_path_.find('#'); h != std::string::npos) raw_path_.resize(h);
  if (raw_path_.find('%') == std::string::npos) {
    path_ = raw_path_;  // nothing to decode
  } else {
    auto decoded = PathUnescape(raw_path_);
    path_ = decoded ? std::move(*decoded) : raw_path_;
  }
  // Drops the query parsed from an earlier target; otherwise query() would go on returning it.
  query_.reset();
}

std::string_view Request::Param(std::string_view name) const {
  for (const auto& [k, v] : params_) {
    if (k == name) return v;
  }
  return {};
}

std::string_view Request::RawParam(std::string_view name) const {
  for (const auto& [k, v] : raw_params_) {
    if (k == name) return v;
  }
  return {};
}

// ---- Exchange -----------------------------------------------------------------

void Exchange::HandleError(const Error* err) {
  // With no handler set, or an empty one, the error is dropped and the response stays as it was.
  if (error_handler_ != nullptr && *error_handler_) (*error_handler_)(err, *this);
}

// ---- Response -----------------------------------------------------------------

void Response::WriteHeader(int status) {
  if (committed()) return;
  status_ = status;
}

Status Response::Write(std::string_view data) {
  if (streamed_) return WriteChunk(data);
  if (!committed()) status_ = 200;
  // Reports success although the bytes are dropped and not counted, so after a 204 a Write leaves
  // bytes_out at 0.
  if (StatusForbidsBody(status_)) return {};
  body_.append(data);
  bytes_out_ += data.size();
  return {};
}

void Response::Send(int status, std::string body) {
  if (committed()) return;
  status_ = status;
  if (StatusForbidsBody(status)) body.clear();
  // The size is taken after the body may have been cleared and before it is moved away.
  bytes_out_ = body.size();
  body_ = std::move(body);
}

void Response::SendJSON(int status, std::string json) {
  // Checked here as well as in Send, so that a late call cannot change the headers of an answer
  // already given.
  if (committed()) return;
  if (!headers_.Has("Content-Type")) headers_.Set("Content-Type", "application/json");
  Send(status, std::move(json));
}

void Response::SendBlob(int status, std::string_view content_type, std::string body) {
  if (committed()) return;
  headers_.Set("Content-Type", std::string(content_type));
  Send(status, std::move(body));
}

void Response::NoContent(int status) { Send(status, {}); }

Status Response::BeginStream(int status, std::optional<uint64_t> content_length) {
  if (committed()) return Fail("response already committed");
  // Set before the sink is called: if Begin fails, the response still counts as committed and the
  // error handler writes no second answer.
  status_ = status;
  streamed_ = true;
  if (sink_ != nullptr) return sink_->Begin(status, headers_, content_length);
  return {};
}

Status Response::WriteChunk(std::string_view data) {
  if (!streamed_) return Fail("response stream not begun");
  if (stream_ended_) return Fail("response stream already ended");
  if (StatusForbidsBody(status_)) return {};
  bytes_out_ += data.size();
  if (sink_ != nullptr) return sink_->Write(data);
  body_.append(data);
  return {};
}

Status Response::EndStream() {
  if (!streamed_) return Fail("response stream not begun");
  if (stream_ended_) return {};
  // Set before End runs, so a repeated call returns success without ending the sink twice, even
  // when the first End failed.
  stream_ended_ = true;
  if (sink_ != nullptr) return sink_->End();
  return {};
}

}  // namespace zevu::http
