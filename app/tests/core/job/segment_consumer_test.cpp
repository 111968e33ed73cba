#include "app/core/job/segment_consumer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavimo {
namespace {

// What a document made from the segments saw, read once its thread has ended.
struct Seen {
  std::vector<std::string> originals;
  std::vector<std::thread::id> threads;
  std::size_t closed_after = 0;  // segments taken when it was closed, plus one
  std::thread::id closed_on;
  std::string closed_for;
  std::string written;  // the path finish() was given
  bool dropped = false;
};

class Recording final : public SegmentConsumer {
 public:
  explicit Recording(Seen& seen, bool fails = false) : seen_(seen), fails_(fails) {}
  ~Recording() override { seen_.dropped = true; }

  void add(const SegmentBatch& segments) noexcept override {
    seen_.threads.push_back(std::this_thread::get_id());
    for (const KanaSegment& segment : *segments) seen_.originals.push_back(segment.original);
  }
  void close(const std::filesystem::path& path) noexcept override {
    seen_.closed_after = seen_.originals.size() + 1;
    seen_.closed_on = std::this_thread::get_id();
    seen_.closed_for = path.string();
  }
  std::string finish(const std::filesystem::path& path) override {
    if (fails_) throw std::runtime_error("the disk is full");
    seen_.written = path.string();
    return "written " + std::to_string(seen_.originals.size());
  }

 private:
  Seen& seen_;
  bool fails_;
};

// Stretches of three segments each, their originals numbered in order.
std::vector<SegmentBatch> stretches(std::size_t count) {
  std::vector<SegmentBatch> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<KanaSegment> segments;
    for (std::size_t j = 0; j < 3; ++j) segments.push_back({std::to_string(i * 3 + j), "よ", true});
    out.push_back(std::make_shared<const std::vector<KanaSegment>>(std::move(segments)));
  }
  return out;
}

std::vector<std::string> numbers(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(std::to_string(i));
  return out;
}

// More stretches than may wait at once, so the hand-over waits for the
// thread now and then; the document gets every segment in order, on the
// thread, before it is written.
TEST(SegmentThread, HandsEveryStretchOverInOrderOnItsOwnThreadBeforeTheDocumentIsWritten) {
  Seen seen;
  {
    SegmentThread thread(std::make_unique<Recording>(seen));
    for (const SegmentBatch& stretch : stretches(40)) thread.add(stretch);
    EXPECT_EQ(thread.finish("out/doc"), "written 120");
  }
  EXPECT_EQ(seen.originals, numbers(120));
  EXPECT_EQ(seen.written, "out/doc");
  EXPECT_THAT(seen.threads, testing::Each(testing::Ne(std::this_thread::get_id())));
  EXPECT_TRUE(seen.dropped);
}

// Closed once the reading is done, the document is closed on its thread
// after it has taken every stretch, for the path it is then written to;
// finished without that, it is never closed and gets ready in finish().
TEST(SegmentThread, ClosesTheDocumentOnItsThreadAfterTheLastStretch) {
  Seen seen;
  {
    SegmentThread thread(std::make_unique<Recording>(seen));
    for (const SegmentBatch& stretch : stretches(10)) thread.add(stretch);
    thread.close("out/doc");
    EXPECT_EQ(thread.finish("out/doc"), "written 30");
  }
  EXPECT_EQ(seen.closed_after, 31U);
  EXPECT_NE(seen.closed_on, std::this_thread::get_id());
  EXPECT_EQ(seen.closed_for, "out/doc");
  EXPECT_EQ(seen.written, "out/doc");

  Seen unclosed;
  {
    SegmentThread thread(std::make_unique<Recording>(unclosed));
    for (const SegmentBatch& stretch : stretches(2)) thread.add(stretch);
    EXPECT_EQ(thread.finish("out/doc"), "written 6");
  }
  EXPECT_EQ(unclosed.closed_after, 0U);
}

// A document the job leaves (it stopped, or failed) is dropped unwritten,
// and its thread ends with it whatever is still waiting.
TEST(SegmentThread, ADocumentDroppedUnfinishedIsNeverWritten) {
  Seen seen;
  {
    SegmentThread thread(std::make_unique<Recording>(seen));
    for (const SegmentBatch& stretch : stretches(3)) thread.add(stretch);
  }
  EXPECT_TRUE(seen.dropped);
  EXPECT_EQ(seen.written, "");
  const std::vector<std::string> all = numbers(9);
  ASSERT_LE(seen.originals.size(), all.size());
  EXPECT_EQ(seen.originals,
            std::vector<std::string>(
                all.begin(), all.begin() + static_cast<std::ptrdiff_t>(seen.originals.size())));
}

TEST(SegmentThread, ADocumentThatCannotBeWrittenSaysWhy) {
  Seen seen;
  SegmentThread thread(std::make_unique<Recording>(seen, true));
  for (const SegmentBatch& stretch : stretches(2)) thread.add(stretch);
  EXPECT_THAT([&] { (void)thread.finish("out/doc"); },
              testing::ThrowsMessage<std::runtime_error>(testing::StrEq("the disk is full")));
  EXPECT_EQ(seen.originals, numbers(6));
}

}  // namespace
}  // namespace tavimo
