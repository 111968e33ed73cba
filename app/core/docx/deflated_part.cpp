// DeflatedPart, over libdeflate for text (the only file that includes its
// header) and MarkupDeflater for the study sheets' markup. libdeflate
// compresses whole buffers, at the fast level in about a third of zlib's
// time and to a smaller size; each block of a part is compressed on its own
// and the streams joined into one (deflate_stream.hpp). MarkupDeflater keeps
// one stream across the blocks.

#include <libdeflate.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/docx/deflate_stream.hpp"
#include "app/core/docx/document.hpp"
#include "app/core/docx/markup_deflate.hpp"
#include "app/core/docx/package.hpp"

namespace tavimo::docx {
namespace {

// A block's content. Larger blocks compress a little better and take more
// memory for each one held.
constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;
// The level that compresses fastest: a document of plain text still shrinks
// by some seventy per cent.
constexpr int LEVEL = 1;
// How many blocks may wait for the part's own thread.
constexpr std::size_t MAX_WAITING = 2;

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

// Compresses the blocks of one part in order, here or beside.
class DeflatedPart::Compressor {
 public:
  Compressor(const std::string& name, Compression where, Content content) : name_(name) {
    if (content == Content::markup) {
      markup_.emplace();
    } else {
      text_.reset(libdeflate_alloc_compressor(LEVEL));
      if (!text_) throw DocxError("cannot compress part " + name_ + ": out of memory");
    }
    if (where == Compression::beside)
      thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }
  ~Compressor() = default;  // the thread, declared last, is stopped and joined first
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compresses `block` after those before it and leaves it empty, with room
  // for the next. Beside, waits while too many blocks are waiting.
  void add(std::string& block, bool last) {
    if (!thread_.joinable()) {
      // A block lost would leave a gap in the content: none is taken after.
      if (!failure_.empty()) throw DocxError(failure_);
      try {
        compress(block, last);
      } catch (const std::exception& error) {
        failure_ = error.what();
        throw;
      }
      block.clear();
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < MAX_WAITING || !failure_.empty(); });
    if (!failure_.empty()) throw DocxError(failure_);
    std::string spare;
    if (!spare_.empty()) {
      spare = std::move(spare_.back());
      spare_.pop_back();
    }
    waiting_.push_back({std::exchange(block, std::move(spare)), last});
    changed_.notify_all();
  }

  // Waits until every block is compressed. Throws what failed.
  void finish() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        closed_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    if (!failure_.empty()) throw DocxError(failure_);
  }

  std::string compressed;
  std::uint32_t crc = 0;

 private:
  struct Block {
    std::string data;
    bool last = false;
  };

  void compress(const std::string& block, bool last) {
    const auto* in = reinterpret_cast<const unsigned char*>(block.data());
    crc = libdeflate_crc32(crc, in, block.size());
    if (markup_) {
      markup_->add(block, compressed);
      if (last) markup_->finish(compressed);
      return;
    }
    const std::size_t bound =
        libdeflate_deflate_compress_bound(text_.get(), block.size()) + LEAVE_OPEN_ROOM;
    if (out_.size() < bound) out_.resize(bound);
    std::size_t size =
        libdeflate_deflate_compress(text_.get(), in, block.size(), out_.data(), out_.size());
    if (size == 0) throw DocxError("cannot compress part " + name_);
    if (!last) size = leave_open(std::span(out_), size);
    compressed.append(reinterpret_cast<const char*>(out_.data()), size);
  }

  void run(const std::stop_token& stop) {
    for (;;) {
      Block block;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return !waiting_.empty() || closed_; });
        if (stop.stop_requested() || waiting_.empty()) return;
        block = std::move(waiting_.front());
        waiting_.pop_front();
      }
      std::string failure;
      try {
        compress(block.data, block.last);
      } catch (const std::exception& error) {
        failure = error.what();
      }
      block.data.clear();
      const std::lock_guard lock(mutex_);
      if (!failure.empty()) {
        failure_ = std::move(failure);
        waiting_.clear();
      }
      if (spare_.size() < MAX_WAITING) spare_.push_back(std::move(block.data));
      changed_.notify_all();
      if (!failure_.empty()) return;
    }
  }

  const std::string& name_;
  // One of the two, by the part's content.
  std::unique_ptr<libdeflate_compressor, FreeCompressor> text_;
  std::vector<unsigned char> out_;  // one block's stream, for text_
  std::optional<MarkupDeflater> markup_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Block> waiting_;
  std::vector<std::string> spare_;  // emptied blocks, for the writer to fill again
  bool closed_ = false;             // nothing more comes
  std::string failure_;             // why a block could not be compressed
  std::jthread thread_;
};

DeflatedPart::DeflatedPart(std::string name, Compression where, Content content)
    : name_(std::move(name)), compressor_(std::make_unique<Compressor>(name_, where, content)) {}

DeflatedPart::~DeflatedPart() = default;

void DeflatedPart::append(std::string_view data) {
  if (finished_) throw DocxError("part " + name_ + " is finished");
  while (!data.empty()) {
    const std::size_t taken = std::min(data.size(), BLOCK_SIZE - block_.size());
    block_.append(data.substr(0, taken));
    size_ += taken;
    data.remove_prefix(taken);
    if (block_.size() >= BLOCK_SIZE) send(false);
  }
}

void DeflatedPart::append_block(std::string& block) {
  if (finished_) throw DocxError("part " + name_ + " is finished");
  if (!block_.empty() || block.size() < BLOCK_SIZE / 2) {
    append(block);
    block.clear();
    return;
  }
  size_ += block.size();
  compressor_->add(block, false);
}

void DeflatedPart::finish() {
  if (finished_) return;
  send(true);
  compressor_->finish();
  finished_ = true;
}

void DeflatedPart::send(bool last) { compressor_->add(block_, last); }

std::string_view DeflatedPart::compressed() const { return compressor_->compressed; }

std::uint32_t DeflatedPart::crc() const { return compressor_->crc; }

}  // namespace tavimo::docx
