#include "app/core/mecab/mecab_reader.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavimo {
namespace {

// Threads that read the stretches of one text side by side, a converter
// each; the segments come back in the order of the stretches. At most
// `window` stretches are out at once, read or not, so what they hold stays
// bounded whatever the text.
class SideBySide {
 public:
  SideBySide(std::shared_ptr<const MecabDictionary> dictionary, std::string_view text,
             const std::vector<MecabStretch>& stretches, unsigned threads)
      : dictionary_(std::move(dictionary)),
        text_(text),
        stretches_(stretches),
        window_(2 * static_cast<std::size_t>(threads)) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }

  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // A stretch that is being read is read to its end; the rest are dropped.
  ~SideBySide() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    room_.notify_all();
    threads_.clear();
  }

  // The segments of the next stretch, once they are read. Throws what
  // reading it threw.
  std::vector<KanaSegment> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !out_.empty() && out_.front().done; });
    Read read = std::move(out_.front());
    out_.pop_front();
    lock.unlock();
    room_.notify_one();
    if (read.failure) std::rethrow_exception(read.failure);
    return std::move(read.segments);
  }

 private:
  struct Read {
    bool done = false;
    std::vector<KanaSegment> segments;
    std::exception_ptr failure;
  };

  void work() {
    // A tagger is made for each thread, on the thread that uses it.
    std::unique_ptr<MecabConverter> converter;
    std::unique_lock lock(mutex_);
    for (;;) {
      room_.wait(
          lock, [&] { return closing_ || (handed_ < stretches_.size() && out_.size() < window_); });
      if (closing_) return;
      const std::size_t index = handed_++;
      out_.emplace_back();
      lock.unlock();
      Read read;
      try {
        if (!converter) converter = make_mecab_converter(dictionary_);
        const MecabStretch& stretch = stretches_[index];
        read.segments = converter->segments(
            text_.substr(stretch.begin, stretch.end - stretch.begin), stretch.fixed);
      } catch (...) {
        read.failure = std::current_exception();
      }
      read.done = true;
      lock.lock();
      // out_ holds the stretches from handed_ - out_.size() on; next() takes
      // only what is done, so this one is still among them.
      out_[index - (handed_ - out_.size())] = std::move(read);
      ready_.notify_one();
    }
  }

  const std::shared_ptr<const MecabDictionary> dictionary_;
  const std::string_view text_;
  const std::vector<MecabStretch>& stretches_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable room_;   // for the threads: a stretch to read, or the end
  std::condition_variable ready_;  // for next(): a stretch read
  std::size_t handed_ = 0;         // the stretches given to a thread so far
  std::deque<Read> out_;           // the stretches given out and not yet taken, in order
  bool closing_ = false;
  std::vector<std::jthread> threads_;  // last, so that they end first
};

class MecabReader final : public KanaReader {
 public:
  MecabReader(std::shared_ptr<const MecabDictionary> dictionary, unsigned cores,
              std::size_t stretch)
      : dictionary_(std::move(dictionary)), cores_(cores), stretch_(stretch) {}

  bool read(std::string_view text, std::span<const FixedReading> fixed, const std::stop_token& stop,
            const Take& take) override {
    const std::vector<MecabStretch> stretches = mecab_stretches(text, fixed, stretch_);
    if (cores_ < 2 || stretches.size() < 2) {
      for (const MecabStretch& stretch : stretches) {
        if (!converter_) converter_ = make_mecab_converter(dictionary_);
        take(converter_->segments(text.substr(stretch.begin, stretch.end - stretch.begin),
                                  stretch.fixed));
        if (stop.stop_requested()) return false;
      }
      return true;
    }
    SideBySide threads(dictionary_, text, stretches, cores_);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      take(threads.next());
      if (stop.stop_requested()) return false;
    }
    return true;
  }

 private:
  const std::shared_ptr<const MecabDictionary> dictionary_;
  const unsigned cores_;
  const std::size_t stretch_;
  std::unique_ptr<MecabConverter> converter_;  // on the calling thread, with one core
};

}  // namespace

std::shared_ptr<const MecabDictionary> shared_mecab_dictionary(
    const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<const MecabDictionary>> loaded;
  // Held while a dictionary loads, so that jobs that start together load it
  // once.
  const std::lock_guard lock(mutex);
  const auto found = loaded.find(folder);
  if (found != loaded.end()) return found->second;
  std::shared_ptr<const MecabDictionary> dictionary = MecabDictionary::load(folder);
  loaded.emplace(folder, dictionary);
  return dictionary;
}

std::unique_ptr<KanaReader> make_mecab_reader(std::shared_ptr<const MecabDictionary> dictionary,
                                              unsigned cores, std::size_t stretch) {
  if (!dictionary) throw std::invalid_argument("a MeCab reader needs a dictionary");
  return std::make_unique<MecabReader>(std::move(dictionary), cores, stretch);
}

}  // namespace tavimo
