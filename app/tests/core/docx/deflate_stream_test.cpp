#include "app/core/docx/deflate_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/tests/support/raw_inflate.hpp"

namespace tavimo::docx {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// A whole raw deflate stream of some data.
using Deflate = std::function<std::string(const std::string&)>;

Deflate zlib(int level, int strategy) {
  return [=](const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
}

Deflate libdeflate(int level) {
  return [=](const std::string& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
  };
}

// The stream as zlib reads it; fails the test when it is not one whole stream.
std::string inflated(const std::string& stream) {
  const std::optional<std::string> content = test::raw_inflated(stream);
  EXPECT_TRUE(content) << "the joined stream does not end where its data does";
  return content.value_or("");
}

// `stream` left open, in a buffer with the room it needs.
std::string opened(std::string stream) {
  const std::size_t size = stream.size();
  stream.resize(size + LEAVE_OPEN_ROOM);
  stream.resize(
      leave_open(std::span(reinterpret_cast<unsigned char*>(stream.data()), stream.size()), size));
  return stream;
}

// Data of several kinds, each made the same way on every run: markup that
// compresses to little, bytes that hardly compress, text of many characters.
std::vector<std::string> contents() {
  std::string markup;
  for (int i = 0; markup.size() < 300'000; ++i)
    markup += "<w:r><w:ruby><w:rt><w:t>" + std::to_string(i % 97) + "</w:t></w:rt></w:ruby></w:r>";
  std::string noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 100'000; ++i) {
    state = state * 1103515245U + 12345U;
    noise += static_cast<char>(state >> 24);
  }
  std::string kana;
  for (int i = 0; i < 20'000; ++i) kana += "ひらがなとカタカナと漢字の" + std::to_string(i);
  return {"", "a", "abcabcabc", markup, noise, kana};
}

struct Compressor {
  const char* name;
  Deflate deflate;
};

std::vector<Compressor> compressors() {
  return {
      {"zlib stored", zlib(0, Z_DEFAULT_STRATEGY)},
      {"zlib fixed codes", zlib(6, Z_FIXED)},
      {"zlib Huffman only", zlib(6, Z_HUFFMAN_ONLY)},
      {"zlib run lengths", zlib(6, Z_RLE)},
      {"zlib best", zlib(9, Z_DEFAULT_STRATEGY)},
      {"libdeflate stored", libdeflate(0)},
      {"libdeflate fastest", libdeflate(1)},
      {"libdeflate default", libdeflate(6)},
      {"libdeflate best", libdeflate(12)},
  };
}

// Every kind of block, ending at every bit of a byte: the joined stream
// holds the data of each part in turn, and nothing after.
TEST(LeaveOpen, StreamsJoinedAfterItAreOneStreamOfAllTheirData) {
  const std::vector<std::string> data = contents();
  const Deflate last = libdeflate(1);
  for (const Compressor& compressor : compressors()) {
    SCOPED_TRACE(compressor.name);
    std::string joined;
    std::string whole;
    for (const std::string& part : data) {
      joined += opened(compressor.deflate(part));
      whole += part;
      ASSERT_EQ(inflated(joined + last("")), whole);
    }
    EXPECT_EQ(inflated(joined + last("end")), whole + "end");
  }
}

TEST(LeaveOpen, RefusesWhatIsNotOneWholeStream) {
  const std::string stream = libdeflate(1)(contents()[3]);
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  std::string stored_lengths_differ = zlib(0, Z_DEFAULT_STRATEGY)("stored");
  stored_lengths_differ[3] = '\x55';
  const std::vector<Case> cases{
      {"nothing", "", "it ends early"},
      {"cut short", stream.substr(0, stream.size() / 2), "it ends early"},
      {"last byte missing", stream.substr(0, stream.size() - 1), "it ends early"},
      {"a byte after it", stream + "x", "bytes follow its end"},
      {"a stream after it", stream + stream, "bytes follow its end"},
      {"block type 3", "\x07", "a block of a type that does not exist"},
      {"stored lengths differ", stored_lengths_differ, "a stored block of two lengths"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { (void)opened(c.bytes); }, ThrowsMessage<DocxError>(HasSubstr(c.why)));
  }
  std::string no_room = stream;
  EXPECT_THROW(
      (void)leave_open(std::span(reinterpret_cast<unsigned char*>(no_room.data()), no_room.size()),
                       no_room.size()),
      std::invalid_argument);
}

// Noise where a stream is expected never reads outside the buffer or runs
// on for ever: each is refused or read to an end within its bytes.
TEST(LeaveOpen, GarbageEndsInAnErrorOrAStream) {
  std::uint32_t state = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int i = 0; i < 64; ++i) {
      state = state * 1103515245U + 12345U;
      bytes += static_cast<char>(state >> 24);
    }
    try {
      const std::string open = opened(bytes);
      EXPECT_LE(open.size(), bytes.size() + 5);
    } catch (const DocxError&) {
    }
  }
}

}  // namespace
}  // namespace tavimo::docx
