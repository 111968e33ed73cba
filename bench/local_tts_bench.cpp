// The local voice (espeak-ng and LAME on this machine): how many seconds of
// audio it makes in a second, on a paragraph of Hangul and on the Hangul that
// the conversion job hands to speech for the corpus's ja-100k.txt; and what
// speaking that text adds to the job's peak memory. The goals: at least 100
// times real time (audio_x), and at most 50 MB over the job without speech
// (peak_rss_MB of the two jobs; speech_peak_MB is the speech stage's own
// peak over what was in use when it began).
//
// audio_x is the audio's length over the time on the clock; audio_x_cpu over
// the CPU seconds of every thread (synthesis and encoding run side by side,
// so on a machine with a core to spare audio_x is the higher one). On a
// shared machine compare only figures of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <random>
#include <stop_token>
#include <streambuf>
#include <string>

#include "app/core/job/job.hpp"
#include "app/core/speech/local_voice.hpp"
#include "bench/corpus.hpp"
#include "bench/memory.hpp"
#include "wendrel/local_tts.hpp"

namespace {

namespace fs = std::filesystem;

using tavimo::bench::cpu_seconds;
using tavimo::bench::reset_peak_rss;
using tavimo::bench::rss;
using tavimo::bench::seconds_since;

// Japanese sentences of daily life, in Hangul as the job writes them: an
// ideographic space after the particles は, を and へ and after every 。.
const std::string PARAGRAPH =
    "와타시와\u3000마이아사\u3000로쿠지니\u3000오키마스。\u3000아사고항오\u3000타베테카라、"
    "에키마데\u3000아루이테\u3000이키마스。\u3000덴샤와\u3000이츠모\u3000콘데이마스가、"
    "혼오\u3000요무\u3000지칸가\u3000아리마스。\u3000카이샤니\u3000츠쿠토、마즈\u3000메에루오\u3000"
    "미마스。\u3000히루야스미니와\u3000토모다치토\u3000코우엔에\u3000잇테、벤토우오\u3000"
    "타베마스。\u3000유우가타니\u3000나루토、소라가\u3000아카쿠\u3000나리마스。\u3000"
    "이에니\u3000카엣테카라、카조쿠토\u3000잇쇼니\u3000유우쇼쿠오\u3000츠쿠리마스。\u3000"
    "요루와\u3000스코시\u3000니혼고노\u3000벤쿄우오\u3000시테、쥬우이치지고로\u3000네마스。";

// The audio's length: the MP3 has a constant bit rate and no tags.
double audio_seconds(std::uintmax_t mp3_bytes) {
  return static_cast<double>(mp3_bytes) * 8 / (wendrel::LOCAL_TTS_BITRATE_KBPS * 1000.0);
}

// Counts the bytes written to it and keeps none.
class CountingBuffer : public std::streambuf {
 public:
  [[nodiscard]] std::uintmax_t bytes() const { return bytes_; }

 protected:
  int_type overflow(int_type c) override {
    ++bytes_;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* /*s*/, std::streamsize n) override {
    bytes_ += static_cast<std::uintmax_t>(n);
    return n;
  }

 private:
  std::uintmax_t bytes_ = 0;
};

void report(benchmark::State& state, double audio, double wall, double cpu) {
  state.counters["audio_s"] = benchmark::Counter(audio, benchmark::Counter::kAvgIterations);
  state.counters["audio_x"] = audio / wall;
  state.counters["audio_x_cpu"] = audio / cpu;
}

void BM_Paragraph(benchmark::State& state) {
  const wendrel::LocalTts tts(PARAGRAPH);
  double audio = 0;
  double wall = 0;
  double cpu = 0;
  for (auto _ : state) {
    CountingBuffer counting;
    std::ostream out(&counting);
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    tts.write_to_fp(out);
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    wall += took;
    cpu += cpu_seconds() - cpu_start;
    audio += audio_seconds(counting.bytes());
  }
  report(state, audio, wall, cpu);
}

// How the job's speech stage speaks.
enum class Speech {
  none,
  in_process,  // the library's LocalTts, in the job's process
  helper,      // the program's voice on this machine, in its helper process
};

// The conversion job on the corpus's text, its speech stage the local voice
// (in this process or in the program's helper) or none; the job's own peak
// memory either way.
void BM_Job(benchmark::State& state, const char* name, Speech speech) {
  const bool speak = speech != Speech::none;
  const fs::path input = tavimo::bench::corpus_file(state, name);
  if (input.empty()) return;
  const fs::path base = fs::temp_directory_path() /
                        ("tavimo-local-tts-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(base / "save");
  const fs::path sound = base / "save" / "sound.mp3";
  tavimo::JobRequest request;
  request.input = input.string();
  request.working_dir = base;
  request.results_dir = base / "save";
  request.cores = 2;
  tavimo::JobChannels channels;
  channels.kana.kana_program = TAVIMO_KANA_PROGRAM;
  double audio = 0;
  double speech_wall = 0;
  double speech_cpu = 0;
  // The peak before speech, and speech's own peak over what was in use when
  // it began.
  std::size_t peak_before_speech = 0;
  std::size_t speech_peak = 0;
  if (speak) {
    channels.speech = [&](const std::string& hangul, const tavimo::VoiceChoice&,
                          std::stop_token stop) {
      peak_before_speech = rss("VmHWM:");
      const std::size_t in_use = rss("VmRSS:");
      reset_peak_rss();
      const double cpu_start = cpu_seconds();
      const auto start = std::chrono::steady_clock::now();
      if (speech == Speech::helper) {
        tavimo::LocalVoiceClient(hangul, wendrel::VoiceGender::FEMALE, {TAVIMO_VOICE_PROGRAM})
            .save(sound, std::move(stop));
      } else {
        wendrel::LocalTts(hangul).save(sound, std::move(stop));
      }
      speech_wall += seconds_since(start);
      speech_cpu += cpu_seconds() - cpu_start;
      speech_peak = std::max(speech_peak, rss("VmHWM:") - in_use);
      audio += audio_seconds(fs::file_size(sound));
    };
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    fs::remove(sound);
    const std::size_t before = rss("VmRSS:");
    reset_peak_rss();
    peak_before_speech = 0;
    const auto start = std::chrono::steady_clock::now();
    tavimo::thred_replace2hangul(request, channels);
    state.SetIterationTime(seconds_since(start));
    peak = std::max(peak, std::max(peak_before_speech, rss("VmHWM:")) - before);
    if (speak && !fs::exists(sound)) state.SkipWithError("the job did not speak");
  }
  fs::remove_all(base);
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
  if (speak) {
    report(state, audio, speech_wall, speech_cpu);
    state.counters["speech_peak_MB"] = static_cast<double>(speech_peak) / 1e6;
  }
}

BENCHMARK(BM_Paragraph)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK_CAPTURE(BM_Job, ja_100k_without_speech, "ja-100k.txt", Speech::none)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Job, ja_100k_local_voice, "ja-100k.txt", Speech::in_process)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Job, ja_100k_local_voice_helper, "ja-100k.txt", Speech::helper)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
