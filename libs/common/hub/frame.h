// STOMP frames: the incremental reader that turns the bytes of a session's
// WebSocket messages into frames, and the writer of the server's frames.
// Used by the session (session.cc) and its tests; no I/O here.
//
// Reading. The client's messages form one byte stream: a frame may span
// several messages and a message may carry several frames. End-of-line
// bytes where a frame should begin (heart-beats, the EOL after a NUL) are
// skipped. A frame is a command line, header lines up to an empty line, and
// a body ended by a NUL byte or sized by the first "content-length" header
// (then a NUL must follow). Lines end in LF or CR LF. Header lines keep their
// escaped form: the session decodes them by the negotiated version
// (DecodeHeader) once it handles the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevu::hub {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Frame {
  std::string command;
  HeaderList headers;  // in arrival order
  std::string body;

  // The first value of `name`, or "" (a missing header reads as empty).
  std::string_view Get(std::string_view name) const;
};

// What the reader found.
struct ReadEvent {
  enum class Kind {
    kFrame,      // `frame` is whole
    kTooBig,     // a frame over the size limit (`reason` says which); `frame`
                 // holds its command and the headers read before the limit;
                 // its bytes are skipped
    kMalformed,  // the stream cannot be read on (`reason`)
  };
  Kind kind = Kind::kFrame;
  Frame frame;
  std::string reason;
};

// A frame's size is every byte from its command to its closing NUL (the
// end-of-line bytes before it are not counted): a frame of exactly
// `max_frame_bytes` is read, one byte more is kTooBig.
class FrameReader {
 public:
  explicit FrameReader(size_t max_frame_bytes) : max_(max_frame_bytes) {}

  // Reads `data`, appending what it completes to `out`. After a kMalformed
  // event it reads nothing more.
  void Feed(std::string_view data, std::vector<ReadEvent>& out);
  // The stream breaks off here (the rest of an oversized WebSocket message
  // is dropped): appends a kTooBig event with `reason` (and the command and
  // headers of the frame under way, if any) unless the frame under way was
  // refused as too big already, and starts afresh with the next bytes fed.
  // Nothing after a kMalformed event.
  void Cut(std::string reason, std::vector<ReadEvent>& out);
  // Bytes of the frame being read (0 between frames).
  size_t buffered() const { return cur_size_; }

 private:
  enum class State { kStart, kCommand, kHeaders, kBodyNul, kBodyLength, kAfterBody, kSkipToNul, kSkipLength, kBroken };
  // Takes one line (without its end) from `line_`; false when incomplete.
  bool Line(std::string_view& data, std::string& line);
  void TooBig(std::vector<ReadEvent>& out, std::string reason = {});
  void Malformed(std::vector<ReadEvent>& out, std::string reason);
  void Emit(std::vector<ReadEvent>& out);

  size_t max_;
  State state_ = State::kStart;
  Frame frame_;
  std::string line_;        // the line being read
  size_t cur_size_ = 0;     // bytes of the current frame so far
  uint64_t remaining_ = 0;  // body bytes still to come (content-length)
  bool has_length_ = false;
};

// Decodes an escaped header name or value: STOMP 1.1 knows \n \c \\, 1.2
// also \r; 1.0 takes the text as it stands. nullopt for an undefined escape.
std::optional<std::string> DecodeHeader(std::string_view raw, std::string_view version);
// The escaped form for `version` (1.0: CR and LF become blanks so the frame
// stays whole).
std::string EncodeHeader(std::string_view text, std::string_view version);

// Appends one header line "name:value\n", both escaped for `version`.
void AppendHeader(std::string& out, std::string_view name, std::string_view value, std::string_view version);

// Appends one frame: the command, the headers (escaped for `version` unless
// `escape` is false, as in CONNECTED), an empty line, the body and a NUL.
void AppendFrame(std::string& out, std::string_view command, const HeaderList& headers, std::string_view body,
                 std::string_view version, bool escape = true);

// The STOMP commands; a frame with another command ends the session.
bool IsStompCommand(std::string_view command);

}  // namespace zevu::hub
