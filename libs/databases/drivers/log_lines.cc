#include "libs/databases/drivers/log_lines.h"

#include <cctype>

#include "libs/common/base/text.h"

namespace zevu::drivers {
namespace {

constexpr std::string_view kMask = "****";
constexpr size_t kMaxLine = 64 * 1024;

bool IsKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

bool SecretKey(std::string_view key) {
  std::string k = ToLower(key);
  for (std::string_view word : {"password", "passwd", "pwd", "secret", "token", "credential", "apikey", "api_key",
                                "api-key", "private_key", "privatekey"}) {
    if (k.find(word) != std::string::npos) return true;
  }
  return false;
}

// scheme://user:secret@host -> scheme://user:****@host
std::string MaskUserInfo(std::string_view s) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t sep = s.find("://", pos);
    if (sep == std::string_view::npos) break;
    size_t start = sep + 3;
    size_t end = start;
    while (end < s.size() && s[end] != '/' && s[end] != ' ' && s[end] != '\t' && s[end] != '"' && s[end] != '\'') ++end;
    std::string_view authority = s.substr(start, end - start);
    size_t at = authority.rfind('@');
    size_t colon = authority.find(':');
    out.append(s.substr(pos, start - pos));
    if (at != std::string_view::npos && colon != std::string_view::npos && colon < at) {
      out.append(authority.substr(0, colon + 1));
      out.append(kMask);
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

std::string MaskCredentials(std::string_view line) {
  std::string s = MaskUserInfo(line);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (!IsKeyChar(s[i]) || (i > 0 && IsKeyChar(s[i - 1]))) {
      out += s[i++];
      continue;
    }
    size_t key_end = i;
    while (key_end < s.size() && IsKeyChar(s[key_end])) ++key_end;
    std::string_view key(s.data() + i, key_end - i);
    size_t j = key_end;
    if (j < s.size() && (s[j] == '"' || s[j] == '\'')) ++j;  // "key": value
    while (j < s.size() && s[j] == ' ') ++j;
    if (j >= s.size() || (s[j] != '=' && s[j] != ':') || !SecretKey(key)) {
      out.append(s, i, key_end - i);
      i = key_end;
      continue;
    }
    ++j;
    while (j < s.size() && s[j] == ' ') ++j;
    out.append(s, i, j - i);
    if (j < s.size() && (s[j] == '\'' || s[j] == '"')) {
      char q = s[j];
      size_t k = j + 1;
      while (k < s.size() && s[k] != q) k += (s[k] == '\\' && k + 1 < s.size()) ? 2 : 1;
      out += q;
      out.append(kMask);
      if (k < s.size()) out += q;
      i = k < s.size() ? k + 1 : k;
    } else {
      size_t k = j;
      while (k < s.size() && s[k] != ' ' && s[k] != '\t' && s[k] != ',' && s[k] != ';' && s[k] != '&' && s[k] != '}')
        ++k;
      if (k > j) out.append(kMask);
      i = k;
    }
  }
  return out;
}

LogLineWriter::LogLineWriter(log::Logger logger, std::string label, std::vector<log::Field> fields)
    : logger_(std::move(logger)), label_(std::move(label)), fields_(std::move(fields)) {}

void LogLineWriter::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  buffer_.append(bytes);
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) {
      // A plug-in that never ends its line cannot make the buffer grow
      // without bound: what it holds is logged as a line of its own.
      if (buffer_.size() < kMaxLine) break;
      nl = kMaxLine;
      buffer_.insert(nl, 1, '\n');
    }
    std::string line = TrimSpace(std::string_view(buffer_).substr(0, nl));
    buffer_.erase(0, nl + 1);
    if (line.empty()) continue;
    log::Logger l = logger_.With({log::F("stream", label_)});
    for (const log::Field& f : fields_) l = l.With({f});
    l.Write(label_ == "stderr" ? log::Level::kWarn : log::Level::kInfo, MaskCredentials(line), {},
            std::source_location::current());
  }
}

}  // namespace zevu::drivers
