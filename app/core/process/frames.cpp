/*
 * Packs and unpacks length-prefixed frames, for two styles of use. take_frame works on a buffer
 * that fills bit by bit and reports nothing until a frame is whole, while read_frame and write_all
 * block on a descriptor. Both readers compare the announced length with the caller's limit before
 * they wait for the payload or make room for it. PayloadReader then walks through one payload,
 * checking each field against what is left.
 */
#include "app/core/process/frames.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace tavimo::frames {
namespace {

// The caller makes sure that 4 bytes are there. The bytes 2C 01 00 00 give 0x2C + (1 << 8) = 300;
// without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
// higher bits.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// How many of `size` bytes came before the end of the input (or an error).
std::size_t read_exact(int fd, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // A single read may bring less than was asked for, so only 0 or a real error ends the loop
    // early.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

void append_u32(std::string& out, std::size_t value) {
  // Checked before anything is appended, so `out` is unchanged when this throws.
  if (value > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a message between the program's processes cannot hold 4 GB");
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF),
                         static_cast<char>((value >> 24) & 0xFF)};
  out.append(bytes, sizeof bytes);
}

std::string header(char kind, std::size_t payload_size) {
  std::string out(1, kind);
  append_u32(out, payload_size);
  return out;
}

std::string frame(char kind, std::string_view payload) {
  std::string out = header(kind, payload.size());
  out += payload;
  return out;
}

std::size_t payload_size(std::string_view header) { return read_u32(header, 1); }

std::optional<Frame> take_frame(std::string_view bytes, std::size_t& used, std::size_t most) {
  if (bytes.size() < HEADER_SIZE) return std::nullopt;
  const std::uint32_t length = read_u32(bytes, 1);
  if (length > most)
    throw FrameTooLong("a frame of " + std::to_string(length) + " bytes, more than " +
                       std::to_string(most));
  // The size check above keeps this subtraction from wrapping. An incomplete frame leaves `used`
  // untouched.
  if (bytes.size() - HEADER_SIZE < length) return std::nullopt;
  used = HEADER_SIZE + length;
  // The payload is a view into `bytes`: the caller must be done with it before dropping or
  // changing that buffer.
  return Frame{bytes[0], bytes.substr(HEADER_SIZE, length)};
}

void PayloadReader::need(std::size_t bytes) const {
  // at_ never passes the payload's size, so the subtraction cannot wrap, whereas at_ + bytes could
  // overflow where size_t has 32 bits.
  if (payload_.size() - at_ < bytes) throw std::runtime_error(cut_short_);
}

std::uint32_t PayloadReader::u32() {
  need(4);
  const std::uint32_t value = read_u32(payload_, at_);
  at_ += 4;
  return value;
}

std::string_view PayloadReader::string() {
  // u32() has already moved past the length when need() throws, so a failed read does not put the
  // position back.
  const std::uint32_t length = u32();
  need(length);
  const std::string_view text = payload_.substr(at_, length);
  at_ += length;
  return text;
}

unsigned char PayloadReader::byte() {
  need(1);
  return static_cast<unsigned char>(payload_[at_++]);
}

std::string_view PayloadReader::rest() {
  const std::string_view text = payload_.substr(at_);
  at_ = payload_.size();
  return text;
}

Received read_frame(int fd, std::size_t most, char& kind, std::string& payload) {
  char header_bytes[HEADER_SIZE];
  const std::size_t got = read_exact(fd, header_bytes, HEADER_SIZE);
  // No byte at all means the other side finished between frames; 1 to 4 bytes mean it broke off
  // inside a header.
  if (got == 0) return Received::end;
  if (got < HEADER_SIZE) return Received::broken;
  const std::size_t size = payload_size(std::string_view(header_bytes, HEADER_SIZE));
  if (size > most) return Received::broken;
  payload.resize(size);
  if (read_exact(fd, payload.data(), size) < size) return Received::broken;
  // Set last, so `kind` changes only for a whole frame; `payload` may already be resized or partly
  // filled when the result is broken.
  kind = header_bytes[0];
  return Received::frame;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A write may take only part of the bytes; the view shrinks by that part and the loop goes on
    // with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace tavimo::frames
