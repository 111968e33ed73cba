#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The frames the program and its helper processes (the kana workers, the
// local voice) say to each other over their connection: a kind byte, the
// payload's length as 4 bytes little-endian, the payload. What a frame's
// payload holds is each connection's own affair; the lengths within it are
// written the same way.
namespace tavimo::frames {

inline constexpr std::size_t HEADER_SIZE = 5;

// A frame announces a payload longer than its side takes.
struct FrameTooLong : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The frame's header: its kind and its payload's length. Throws
// std::length_error for a payload of more than 4 GB.
[[nodiscard]] std::string header(char kind, std::size_t payload_size);

// The header and the payload.
[[nodiscard]] std::string frame(char kind, std::string_view payload);

// The payload length a whole header (HEADER_SIZE bytes) gives.
[[nodiscard]] std::size_t payload_size(std::string_view header);

struct Frame {
  char kind = 0;
  std::string_view payload;
};

// The frame at the start of `bytes`, when all of it is there; `used` is then
// set to its whole size. Throws FrameTooLong as soon as the header announces
// more than `most` bytes, before the payload is there.
[[nodiscard]] std::optional<Frame> take_frame(std::string_view bytes, std::size_t& used,
                                              std::size_t most);

// A length or a count as a payload holds it: 4 bytes little-endian. Throws
// std::length_error for more than 4 GB.
void append_u32(std::string& out, std::size_t value);

// Reads a payload from its start, field by field; every read past its end
// throws std::runtime_error `cut_short`.
class PayloadReader {
 public:
  PayloadReader(std::string_view payload, std::string cut_short)
      : payload_(payload), cut_short_(std::move(cut_short)) {}

  [[nodiscard]] std::uint32_t u32();
  // A length (u32) and that many bytes.
  [[nodiscard]] std::string_view string();
  [[nodiscard]] unsigned char byte();
  // What is left, all of it.
  [[nodiscard]] std::string_view rest();
  [[nodiscard]] bool done() const { return at_ == payload_.size(); }

 private:
  void need(std::size_t bytes) const;

  std::string_view payload_;
  std::string cut_short_;
  std::size_t at_ = 0;
};

// A helper's own end of its connection, where waiting is what it does:
// blocking reads and writes of whole frames on a descriptor.
enum class Received {
  frame,   // a whole frame came
  end,     // the input ended between frames
  broken,  // it ended inside one, or one announced more than it may hold
};
// Waits for the next frame on `fd`; sets `kind` and `payload` when one
// came. A length beyond `most` is refused before anything is set aside.
[[nodiscard]] Received read_frame(int fd, std::size_t most, char& kind, std::string& payload);

// Writes all of `bytes` to `fd`, waiting as long as it takes; false when
// they cannot be written (nobody reads any more).
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

}  // namespace tavimo::frames
