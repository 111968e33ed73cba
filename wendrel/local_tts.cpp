#include "wendrel/local_tts.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <ios>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "wendrel/detail/espeak.hpp"
#include "wendrel/detail/mp3_encoder.hpp"
#include "wendrel/detail/parts.hpp"
#include "wendrel/detail/replacing_file.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"

namespace wendrel {
namespace {

namespace espeak = detail::espeak;

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

// Samples handed from synthesis to the encoder at a time: few hand-overs,
// and still well under a second of audio.
constexpr std::size_t BLOCK_SAMPLES = 8192;

// How many whole parts synthesis may run ahead of the encoder: enough that
// neither thread waits for the other, while the samples held stay those of a
// few parts, however long the text.
constexpr std::size_t PARTS_AHEAD = 2;

// What espeak-ng reads for one part. It pauses at the marks but reads an
// ideographic space as a mere word space. "; " is read with the rising tone
// of a comma and a pause twice as long, clearly heard; next to a mark the
// two make one pause, the first one's. A NUL would end the text early.
std::string spoken_form(std::string_view part) {
  std::string spoken;
  spoken.reserve(part.size() + 8);
  while (!part.empty()) {
    if (part.starts_with(IDEOGRAPHIC_SPACE)) {
      while (part.starts_with(IDEOGRAPHIC_SPACE)) part.remove_prefix(IDEOGRAPHIC_SPACE.size());
      spoken += "; ";
      continue;
    }
    spoken += part.front() == '\0' ? ' ' : part.front();
    part.remove_prefix(1);
  }
  return spoken;
}

espeak::Voice espeak_voice(const std::string& lang, const LocalVoice& voice) {
  return {voice.data_folder, lang,
          std::string(voice.gender == VoiceGender::MALE ? LOCAL_TTS_MALE_VARIANT
                                                        : LOCAL_TTS_FEMALE_VARIANT)};
}

// Samples on their way from the synthesis thread to the encoding one. A
// block that ends a part says so; the synthesis thread waits before a new
// part while PARTS_AHEAD whole parts are still to be encoded.
class SampleChannel {
 public:
  struct Block {
    std::vector<short> samples;
    bool ends_part = false;
  };

  // Synthesis side.
  void push(std::vector<short> samples, bool ends_part) {
    {
      const std::lock_guard lock(mutex_);
      blocks_.push_back({std::move(samples), ends_part});
      if (ends_part) ++parts_waiting_;
    }
    changed_.notify_all();
  }
  // False when stopped.
  bool wait_for_room(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return parts_waiting_ < PARTS_AHEAD; });
  }
  // No more blocks; `error` is what ended synthesis early, if anything.
  void close(std::exception_ptr error) {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
      error_ = std::move(error);
    }
    changed_.notify_all();
  }

  // Encoding side: the next block, or none once the channel is closed and
  // empty or `stop` is requested.
  std::optional<Block> pop(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return !blocks_.empty() || closed_; })) return {};
    if (blocks_.empty()) return {};
    Block block = std::move(blocks_.front());
    blocks_.pop_front();
    return block;
  }
  // A part's last block has been encoded.
  void part_done() {
    {
      const std::lock_guard lock(mutex_);
      --parts_waiting_;
    }
    changed_.notify_all();
  }
  void rethrow_error() {
    const std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Block> blocks_;
  std::size_t parts_waiting_ = 0;
  bool closed_ = false;
  std::exception_ptr error_;
};

// Speaks every part into `channel`, one block at a time, until done or
// stopped; whatever ends it early goes to the encoding side.
void synthesize(const espeak::Voice& voice, const std::vector<std::string>& parts,
                SampleChannel& channel, const std::stop_token& stop) {
  std::exception_ptr error;
  try {
    std::vector<short> pending;
    const espeak::SampleSink sink = [&](std::span<const short> samples) {
      if (stop.stop_requested()) return false;
      pending.insert(pending.end(), samples.begin(), samples.end());
      if (pending.size() >= BLOCK_SAMPLES) channel.push(std::exchange(pending, {}), false);
      return true;
    };
    for (const std::string& part : parts) {
      if (!channel.wait_for_room(stop)) break;
      if (!espeak::speak(voice, part, sink, stop)) break;
      channel.push(std::exchange(pending, {}), true);
    }
  } catch (...) {
    // Carried to the thread that waits for the audio, and thrown there.
    error = std::current_exception();
  }
  channel.close(std::move(error));
}

void write_bytes(std::ostream& out, std::string_view bytes) {
  if (bytes.empty()) return;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::ios_base::failure("Cannot write the MP3 audio");
}

}  // namespace

LocalTts::LocalTts(std::string text, std::string lang, LocalVoice voice, TransferSettings transfer)
    : text_(std::move(text)),
      lang_(std::move(lang)),
      voice_(std::move(voice)),
      transfer_(std::move(transfer)) {
  if (text_.empty()) throw std::invalid_argument("No text to speak");
  check_utf8(text_);
  std::string lowered = lang_;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The voice checks and speaks Korean only: its dictionary, its voice file.
  if (lowered != "ko") throw std::invalid_argument("Language not supported: " + lang_);
  lang_ = std::move(lowered);
}

std::vector<std::string> LocalTts::parts() const {
  std::vector<std::string> parts = detail::text_parts(
      text_, *default_pre_processor_funcs(), *default_tokenizer_func(), LOCAL_TTS_MAX_CHARS);
  // An empty part is one the online voices do not send either.
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
  for (std::string& part : parts) part = spoken_form(part);
  return parts;
}

void LocalTts::write_to_fp(std::ostream& fp) const { write_to_fp(fp, std::stop_token()); }

void LocalTts::write_to_fp(std::ostream& fp, std::stop_token stop) const {
  const std::vector<std::string> texts = parts();
  if (texts.empty()) throw std::runtime_error("No text left to read");
  const int sample_rate = espeak::prepare(espeak_voice(lang_, voice_), stop);
  speak(fp, texts, sample_rate, stop);
}

void LocalTts::save(const std::filesystem::path& file) const { save(file, std::stop_token()); }

void LocalTts::save(const std::filesystem::path& file, std::stop_token stop) const {
  const std::vector<std::string> texts = parts();
  if (texts.empty()) throw std::runtime_error("No text left to read");
  const int sample_rate = espeak::prepare(espeak_voice(lang_, voice_), stop);
  if (stop.stop_requested()) throw Cancelled();
  detail::ReplacingFile partial(file, detail::ReplacingFile::OnFailure::KEEP_OLD);
  speak(partial.stream(), texts, sample_rate, stop);
  partial.commit();
}

void LocalTts::speak(std::ostream& out, const std::vector<std::string>& parts, int sample_rate,
                     const std::stop_token& stop) const {
  detail::Mp3Encoder encoder(sample_rate, LOCAL_TTS_BITRATE_KBPS);
  SampleChannel channel;
  const espeak::Voice voice = espeak_voice(lang_, voice_);
  // Leaving this scope in any way stops synthesis and waits for its thread.
  std::jthread synthesis(
      [&](const std::stop_token& own) { synthesize(voice, parts, channel, own); });
  const std::stop_callback forward(stop, [&] { synthesis.request_stop(); });

  std::size_t done = 0;
  for (;;) {
    const std::optional<SampleChannel::Block> block = channel.pop(stop);
    if (stop.stop_requested()) throw Cancelled();
    if (!block) break;
    write_bytes(out, encoder.encode(block->samples));
    if (!block->ends_part) continue;
    channel.part_done();
    ++done;
    if (transfer_.progress) transfer_.progress(done, parts.size());
  }
  channel.rethrow_error();
  write_bytes(out, encoder.finish());
}

}  // namespace wendrel
