#include "libs/common/hub/frame.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zevu::hub {

std::string_view Frame::Get(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return {};
}

bool FrameReader::Line(std::string_view& data, std::string& line) {
  const void* nl = std::memchr(data.data(), '\n', data.size());
  size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data.data()) : data.size();
  line_.append(data.data(), take);
  cur_size_ += take + (nl ? 1 : 0);
  data.remove_prefix(take + (nl ? 1 : 0));
  if (!nl) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  line = std::move(line_);
  line_.clear();
  return true;
}

void FrameReader::Emit(std::vector<ReadEvent>& out) {
  ReadEvent ev;
  ev.frame = std::move(frame_);
  out.push_back(std::move(ev));
  frame_ = Frame{};
  cur_size_ = 0;
  state_ = State::kStart;
}

void FrameReader::TooBig(std::vector<ReadEvent>& out, std::string reason) {
  ReadEvent ev;
  ev.kind = ReadEvent::Kind::kTooBig;
  ev.reason = reason.empty() ? "a frame may hold at most " + std::to_string(max_) + " bytes" : std::move(reason);
  ev.frame.command = std::move(frame_.command);
  ev.frame.headers = std::move(frame_.headers);
  out.push_back(std::move(ev));
  frame_ = Frame{};
  line_.clear();
  line_.shrink_to_fit();
  cur_size_ = 0;
}

void FrameReader::Cut(std::string reason, std::vector<ReadEvent>& out) {
  if (state_ == State::kBroken) return;
  // A frame already refused as too big is not reported twice.
  if (state_ != State::kSkipToNul && state_ != State::kSkipLength) TooBig(out, std::move(reason));
  remaining_ = 0;
  has_length_ = false;
  state_ = State::kStart;
}

void FrameReader::Malformed(std::vector<ReadEvent>& out, std::string reason) {
  ReadEvent ev;
  ev.kind = ReadEvent::Kind::kMalformed;
  ev.reason = std::move(reason);
  out.push_back(std::move(ev));
  frame_ = Frame{};
  line_.clear();
  state_ = State::kBroken;
}

void FrameReader::Feed(std::string_view data, std::vector<ReadEvent>& out) {
  while (!data.empty()) {
    switch (state_) {
      case State::kBroken:
        return;
      case State::kStart: {
        size_t i = 0;
        while (i < data.size() && (data[i] == '\n' || data[i] == '\r')) ++i;
        data.remove_prefix(i);
        if (!data.empty()) state_ = State::kCommand;
        break;
      }
      case State::kCommand:
      case State::kHeaders: {
        std::string line;
        bool whole = Line(data, line);
        // The NUL that ends the frame is part of it: it must fit too.
        if (cur_size_ >= max_) {
          TooBig(out);
          state_ = State::kSkipToNul;
          break;
        }
        if (!whole) break;
        if (state_ == State::kCommand) {
          frame_.command = std::move(line);
          state_ = State::kHeaders;
          break;
        }
        if (!line.empty()) {
          size_t colon = line.find(':');
          if (colon == std::string::npos) return Malformed(out, "header line without a colon");
          frame_.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
          break;
        }
        // The end of the headers: the body is sized or runs to a NUL.
        has_length_ = false;
        for (const auto& [k, v] : frame_.headers) {
          if (k != "content-length") continue;
          std::string_view text = v;
          while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
          while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
          uint64_t n = 0;
          auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
          if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            return Malformed(out, "invalid content-length \"" + std::string(v) + "\"");
          }
          has_length_ = true;
          remaining_ = n;
          break;
        }
        if (has_length_ && remaining_ >= max_ - cur_size_) {
          TooBig(out);
          state_ = State::kSkipLength;
          break;
        }
        state_ = has_length_ ? State::kBodyLength : State::kBodyNul;
        break;
      }
      case State::kBodyNul: {
        const void* nul = std::memchr(data.data(), '\0', data.size());
        size_t take = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data.data()) : data.size();
        cur_size_ += take;
        if (cur_size_ >= max_) {
          TooBig(out);
          state_ = State::kSkipToNul;
          break;
        }
        frame_.body.append(data.data(), take);
        data.remove_prefix(take);
        if (nul) {
          data.remove_prefix(1);
          Emit(out);
        }
        break;
      }
      case State::kBodyLength: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size()));
        frame_.body.append(data.data(), take);
        data.remove_prefix(take);
        remaining_ -= take;
        cur_size_ += take;
        if (remaining_ == 0) state_ = State::kAfterBody;
        break;
      }
      case State::kAfterBody:
        if (data.front() != '\0') return Malformed(out, "frame body not ended by a NUL byte");
        data.remove_prefix(1);
        Emit(out);
        break;
      case State::kSkipToNul: {
        const void* nul = std::memchr(data.data(), '\0', data.size());
        if (!nul) return;
        data.remove_prefix(static_cast<size_t>(static_cast<const char*>(nul) - data.data()) + 1);
        cur_size_ = 0;
        state_ = State::kStart;
        break;
      }
      case State::kSkipLength: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size()));
        data.remove_prefix(take);
        remaining_ -= take;
        if (remaining_ == 0) state_ = State::kSkipToNul;
        break;
      }
    }
  }
}

std::optional<std::string> DecodeHeader(std::string_view raw, std::string_view version) {
  if (version == "1.0" || raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 'n':
        out.push_back('\n');
        break;
      case 'c':
        out.push_back(':');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'r':
        if (version != "1.2") return std::nullopt;
        out.push_back('\r');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

namespace {

void AppendEncoded(std::string& out, std::string_view text, std::string_view version) {
  if (text.find_first_of("\\\n:\r") == std::string_view::npos) {
    out += text;
    return;
  }
  if (version == "1.0") {
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return;
  }
  const bool v12 = version != "1.1";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case ':':
        out += "\\c";
        break;
      case '\r':
        if (v12) {
          out += "\\r";
        } else {
          out.push_back(c);
        }
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

std::string EncodeHeader(std::string_view text, std::string_view version) {
  std::string out;
  AppendEncoded(out, text, version);
  return out;
}

void AppendHeader(std::string& out, std::string_view name, std::string_view value, std::string_view version) {
  AppendEncoded(out, name, version);
  out.push_back(':');
  AppendEncoded(out, value, version);
  out.push_back('\n');
}

void AppendFrame(std::string& out, std::string_view command, const HeaderList& headers, std::string_view body,
                 std::string_view version, bool escape) {
  size_t size = command.size() + body.size() + 3;
  for (const auto& [k, v] : headers) size += k.size() + v.size() + 2;
  out.reserve(out.size() + size + 16);
  out += command;
  out.push_back('\n');
  for (const auto& [k, v] : headers) {
    if (escape) {
      AppendEncoded(out, k, version);
      out.push_back(':');
      AppendEncoded(out, v, version);
    } else {
      out += k;
      out.push_back(':');
      out += v;
    }
    out.push_back('\n');
  }
  out.push_back('\n');
  out += body;
  out.push_back('\0');
}

bool IsStompCommand(std::string_view c) {
  static constexpr std::string_view kCommands[] = {"CONNECT",     "STOMP",      "CONNECTED", "SEND",    "SUBSCRIBE",
                                                   "UNSUBSCRIBE", "BEGIN",      "COMMIT",    "ABORT",   "ACK",
                                                   "NACK",        "DISCONNECT", "MESSAGE",   "RECEIPT", "ERROR"};
  return std::find(std::begin(kCommands), std::end(kCommands), c) != std::end(kCommands);
}

}  // namespace zevu::hub
