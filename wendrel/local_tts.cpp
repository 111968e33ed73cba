#include "wendrel/local_tts.hpp"

#include <algorithm>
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
#include "wendrel/detail/utf8.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"

namespace wendrel {
namespace {

namespace espeak = detail::espeak;

// Samples handed from synthesis to the encoder at a time: few hand-overs,
// and still well under a second of audio.
constexpr std::size_t BLOCK_SAMPLES = 8192;

// How many whole parts synthesis may run ahead of the encoder: enough that
// neither thread waits for the other, while the samples held stay those of a
// few parts, however long the text.
constexpr std::size_t PARTS_AHEAD = 2;

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

bool is_hangul(char32_t c) {
  return in(c, 0x1100, 0x11FF)      // Jamo
         || in(c, 0x3130, 0x318F)   // compatibility Jamo
         || in(c, 0xA960, 0xA97F)   // Jamo extended A
         || in(c, 0xAC00, 0xD7AF)   // syllables
         || in(c, 0xD7B0, 0xD7FF);  // Jamo extended B
}

bool is_ascii_alnum(char32_t c) {
  return in(c, U'0', U'9') || in(c, U'A', U'Z') || in(c, U'a', U'z');
}

// The marks espeak-ng reads as a pause: those that end a clause, and the
// ASCII brackets, quotes and hyphen, which it reads as a short one.
bool is_pause_mark(char32_t c) {
  static constexpr std::u32string_view PAUSES =
      U".,!?:;()[]{}\"'-"
      U"\u3001\u3002"                          // 、。
      U"\uFF01\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F"  // ！，．：；？
      U"\uFF61\uFF64"                          // ｡､
      U"\u2026\u2013\u2014\u2015";             // … – — ―
  return PAUSES.find(c) != std::u32string_view::npos;
}

// What espeak-ng reads for one part. It reads Hangul, ASCII letters and
// digits, and pauses at the marks; anything else it reads by name, mostly
// in English ("Japanese letter" for any kana, "Chinese letter" for a kanji,
// "asterisk", "tilde", "letter ff21" for a full-width A), which no online
// voice would say. Those characters are left out: a run of them parts two
// words as a space does, and says nothing. Full-width letters and digits
// are read as their ASCII forms.
//
// It reads an ideographic space as a mere word space. "; " is read with the
// rising tone of a comma and a pause twice as long, clearly heard; next to
// a mark the two make one pause, the first one's. A run of white space
// (ideographic spaces aside) is one word space; a NUL, which would end the
// text early, is one too. Nothing is added at the start or the end: every
// part ends in a pause of its own; a part with nothing but marks left is
// empty.
std::string spoken_form(std::string_view part) {
  enum class Between { NOTHING, SPACE, PAUSE };
  std::string spoken;
  spoken.reserve(part.size() + 8);
  Between pending = Between::NOTHING;
  bool says_something = false;
  for (std::size_t at = 0; at < part.size();) {
    char32_t c = 0;
    const std::size_t length = detail::utf8::decode(part, at, c);
    // The text was checked when the client was made; a flaw reads as a gap.
    at += length == 0 ? 1 : length;
    if (length == 0) c = 0xFFFD;
    if (c == 0x3000) {
      pending = Between::PAUSE;
      continue;
    }
    if (in(c, 0xFF10, 0xFF19) || in(c, 0xFF21, 0xFF3A) || in(c, 0xFF41, 0xFF5A)) c -= 0xFEE0;
    if (!is_hangul(c) && !is_ascii_alnum(c) && !is_pause_mark(c)) {
      pending = std::max(pending, Between::SPACE);
      continue;
    }
    if (!spoken.empty()) {
      if (pending == Between::SPACE) spoken += ' ';
      if (pending == Between::PAUSE) spoken += "; ";
    }
    pending = Between::NOTHING;
    says_something = says_something || !is_pause_mark(c);
    detail::utf8::append(spoken, c);
  }
  if (!says_something) spoken.clear();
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
  std::string lowered = detail::utf8::ascii_lower(lang_);
  // The voice checks and speaks Korean only: its dictionary, its voice file.
  if (lowered != "ko") throw std::invalid_argument("Language not supported: " + lang_);
  lang_ = std::move(lowered);
}

std::vector<std::string> LocalTts::parts() const {
  std::vector<std::string> parts = detail::text_parts(
      text_, *default_pre_processor_funcs(), *default_tokenizer_func(), LOCAL_TTS_MAX_CHARS);
  for (std::string& part : parts) part = spoken_form(part);
  // An empty part is one the online voices do not send either; one of
  // characters that are all left out has nothing to say.
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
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
