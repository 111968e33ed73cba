/*
 * Checks the offline Korean voice from end to end: how a text is refused, cleaned and cut into
 * parts, what MP3 comes out, and how a failure leaves the output. The constructor takes the text,
 * parts() shows what will be spoken, and save or write_to_fp runs the synthesis. The MP3 is then
 * read frame by frame and decoded with mpg123 to measure length, pauses and pitch. Tests of bad
 * voice data work on a mirror folder of links with one file left out or replaced. espeak-ng keeps
 * to one data folder per process, so the tests that expect speech all use the system's.
 */
#include "wendrel/local_tts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/messages.hpp"
#include "wendrel/tests/support/mp3_audio.hpp"
#include "wendrel/tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::LocalTts;
using wendrel::LocalTtsError;
using wendrel::LocalVoice;
using wendrel::TransferSettings;
using wendrel::VoiceGender;
using wendrel::testing::decode_with_mpg123;
using wendrel::testing::Gate;
using wendrel::testing::OpenAtExit;
using wendrel::testing::read_file;
using wendrel::testing::read_frames;
using wendrel::testing::TempDir;
using wendrel::testing::write_file;

// espeak-ng's data as installed on this machine.
const fs::path SYSTEM_DATA = WENDREL_ESPEAK_DATA;

const std::string HELLO = "안녕하세요";

// `sentences` sentences of about 20 characters, each ending in 。: more than
// LOCAL_TTS_MAX_CHARS from six on, so cut into parts at the marks.
std::string sentences(int count) {
  std::string text;
  // 17 syllables and the mark make 18 characters, so six sentences come to 108.
  for (int i = 0; i < count; ++i) text += "라쇼우몬노시타데아메야미오맛테이타。";
  return text;
}

// A mirror of espeak-ng's data of links to the installed files, without
// `missing` (a path inside the data; empty leaves nothing out).
void link_data(const fs::path& source, const fs::path& target, const fs::path& missing) {
  fs::create_directories(target);
  fs::path rest;
  // An empty path has no first component, and stepping past its begin() would be undefined.
  if (!missing.empty()) {
    // Collects what lies below the first component: "!v/m3" for "voices/!v/m3", and nothing for
    // "ko_dict".
    for (auto part = std::next(missing.begin()); part != missing.end(); ++part) rest /= *part;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    const fs::path name = entry.path().filename();
    if (!missing.empty() && name == *missing.begin()) {
      // A folder on the way to the missing file cannot be linked whole, as the file would show
      // through the link. It is made as a real folder and its entries are linked one by one. With
      // "voices/!v/m3" that gives real folders voices and voices/!v, and in the last call rest is
      // empty, so m3 is skipped.
      if (!rest.empty()) link_data(entry.path(), target / name, rest);
      continue;
    }
    fs::create_symlink(entry.path(), target / name);
  }
}

// The iterator gives names in no fixed order, which does not matter to callers that expect one
// name or none.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The MP3 of `tts` as a file: its frames and what mpg123 decodes of it.
struct Audio {
  wendrel::testing::Mp3Frames frames;
  std::vector<std::int16_t> samples;
};

// mpg123 decodes from a file, so the audio is saved first. Whatever save throws passes through to
// the calling test.
Audio spoken(const LocalTts& tts) {
  const TempDir dir;
  const fs::path file = dir.path() / "sound.mp3";
  tts.save(file);
  return {read_frames(read_file(file)), decode_with_mpg123(file)};
}

// GoogleTest makes this the suffix of the test's name, so names must be unique within a suite and
// hold only letters, digits and underscores.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// Settings that only tell of progress.
TransferSettings reporting(std::function<void(std::size_t, std::size_t)> progress) {
  TransferSettings settings;
  settings.progress = std::move(progress);
  return settings;
}

// The audio is mono, so samples divided by the rate give the length: 22050 samples at 22050 Hz are
// 1.0 s. The cast keeps the fraction.
double seconds(const Audio& audio) {
  return static_cast<double>(audio.samples.size()) / audio.frames.sample_rate;
}

// ---- construction and cutting

TEST(LocalTtsConstruction, RefusesWhatItCannotSpeak) {
  // This and the next two are refused by the constructor, before anything is saved.
  EXPECT_THAT([] { LocalTts(""); },
              ThrowsMessage<std::invalid_argument>(StrEq(wendrel::testing::NO_TEXT_TO_SPEAK)));
  // 가 takes the bytes 0 to 2 in UTF-8, so the stray byte is reported at 3.
  EXPECT_THAT([] { LocalTts("가\xff"); },
              ThrowsMessage<std::invalid_argument>(StrEq(wendrel::testing::not_utf8_at(3))));
  EXPECT_THAT([] { LocalTts(HELLO, "ja"); },
              ThrowsMessage<std::invalid_argument>(StrEq("Language not supported: ja")));
  // Upper case is accepted, and the code is kept in lower case.
  EXPECT_EQ(LocalTts(HELLO, "KO").lang(), "ko");
}

struct PartsCase {
  const char* name;
  std::string text;
  std::vector<std::string> parts;
};

// GoogleTest finds this through the argument's namespace and uses it in its messages. Without it
// the struct would be printed as raw bytes, pointers included.
void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

class LocalTtsParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(LocalTtsParts, AreWhatEspeakReads) {
  EXPECT_EQ(LocalTts(GetParam().text).parts(), GetParam().parts);
}

// A text within the limit stays one part with its marks, while a longer one loses the mark at each
// cut. A run of ideographic spaces becomes "; " between words and vanishes at either end.
// Characters left out act as a space, so "가っ나" gives "가 나" and not "가나". The NUL case passes its
// length, 3 + 1 + 3 = 7 bytes, because a plain literal would end at the NUL. In the cases with
// something between sentences(5) and sentences(1), the middle piece cleans to nothing sayable, so
// six parts remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTtsParts,
    ::testing::Values(
        PartsCase{"ShortTextIsOnePartWithItsMarks", "가나。다라、마", {"가나。다라、마"}},
        PartsCase{"IdeographicSpacesBecomeOnePause",
                  "\u3000가나\u3000\u3000다라\u3000、마\u3000",
                  {"가나; 다라; 、마"}},
        PartsCase{"OnlyMarksAndSpacesLeaveNothing", "\u3000。、 …\u3000", {}},
        PartsCase{"NulIsASpace", std::string("가\0나", 7), {"가 나"}},
        PartsCase{"LongTextIsCutAtMarks", sentences(6),
                  std::vector<std::string>(6, "라쇼우몬노시타데아메야미오맛테이타")},
        // A token of ideographic spaces between two marks cleans to nothing.
        PartsCase{"EmptyPartsAreDropped", sentences(5) + "\u3000\u3000。" + sentences(1),
                  std::vector<std::string>(6, "라쇼우몬노시타데아메야미오맛테이타")},
        // What the Korean voice reads by name: "Japanese letter", "Chinese
        // letter", "asterisk", "letter 3005".
        PartsCase{
            "KanaAndKanjiAreLeftOut", "가っ나ー다・라漢마々바ア사ｱ아", {"가 나 다 라 마 바 사 아"}},
        PartsCase{"SymbolsAreLeftOut", "가 * 나#다~라 ★ 마\u2460 바", {"가 나 다 라 마 바"}},
        PartsCase{"LeftOutNextToSpacesAndMarks",
                  "가 っ \u3000ー。漢 나\u3000\u3000* 다 *",
                  {"가; 。 나; 다"}},
        PartsCase{"FullWidthLettersAndDigitsAreAscii", "ＡＢｃ１２３가 A1", {"ABc123가 A1"}},
        PartsCase{"PausingMarksStay",
                  "가(나)다-라\"마\"바'사'아…자、차。카？",
                  {"가(나)다-라\"마\"바'사'아…자、차。카？"}},
        PartsCase{"WhiteSpaceRunsAreOneSpace", "가 \t\n 나", {"가 나"}},
        PartsCase{"APartWithNothingLeftToSayIsDropped", sentences(5) + "漢字★ー。" + sentences(1),
                  std::vector<std::string>(6, "라쇼우몬노시타데아메야미오맛테이타")},
        PartsCase{"MarksWithoutWordsSayNothing", sentences(5) + "漢、★。" + sentences(1),
                  std::vector<std::string>(6, "라쇼우몬노시타데아메야미오맛테이타")}),
    case_name<PartsCase>);

TEST(LocalTtsCutting, IsTheOnlineVoicesCutting) {
  std::string text;
  // 14 pieces of 9 characters and 26 of 10 make 386, far past the limit. They hold nothing that
  // cleaning would change, so both voices' parts can be compared as they stand.
  for (int i = 0; i < 40; ++i) text += i % 3 == 0 ? "가나다 라마바사、" : "아자차카 타파하? ";
  EXPECT_EQ(LocalTts(text).parts(), wendrel::GoogleTts(text, "ko", "https://127.0.0.1/").parts());
}

// ---- the audio

TEST(LocalTtsAudio, IsMonoMp3ThatADecoderReads) {
  const TempDir dir;
  const fs::path file = dir.path() / "sound.mp3";
  LocalTts(HELLO).save(file);

  const wendrel::testing::Mp3Frames frames = read_frames(read_file(file));
  EXPECT_EQ(frames.flaw, "");
  EXPECT_TRUE(frames.constant);
  EXPECT_EQ(frames.version, 2);  // MPEG-2: espeak-ng speaks at 22 050 Hz
  EXPECT_EQ(frames.layer, 3);
  EXPECT_EQ(frames.sample_rate, 22050);
  EXPECT_EQ(frames.kbps, wendrel::LOCAL_TTS_BITRATE_KBPS);
  EXPECT_TRUE(frames.mono);
  EXPECT_GT(frames.seconds(), 0.8);
  EXPECT_LT(frames.seconds(), 3.0);

  const std::vector<std::int16_t> samples = decode_with_mpg123(file);
  // The decoder must yield as many samples as the frame headers announce, so no frame was skipped
  // as unreadable.
  EXPECT_EQ(samples.size(), frames.samples);
  // Well-formed frames could still hold nothing but silence.
  EXPECT_GT(wendrel::testing::loudness(samples), 500) << "silence";
}

// Compares length and form, not bytes, because espeak-ng varies a few samples between calls.
TEST(LocalTtsAudio, WriteToFpGivesTheSameStream) {
  std::ostringstream out;
  LocalTts(HELLO).write_to_fp(out);
  const wendrel::testing::Mp3Frames frames = read_frames(out.str());
  EXPECT_EQ(frames.flaw, "");
  EXPECT_GT(frames.seconds(), 0.8);
  EXPECT_LT(frames.seconds(), 3.0);
}

TEST(LocalTtsAudio, GrowsWithTheText) {
  const double one = seconds(spoken(LocalTts(sentences(1))));
  const double eight = seconds(spoken(LocalTts(sentences(8))));
  EXPECT_GT(one, 1.0);
  // Eight sentences are cut into eight parts and one sentence is not cut at all. A ratio near 8
  // shows that the parts are joined in the output; if only one of them were kept, it would be near
  // 1.
  EXPECT_GT(eight, 6 * one);
  EXPECT_LT(eight, 10 * one);
}

struct PauseCase {
  const char* name;
  std::string text;
  // Silence before the first sound and after the last does not count.
  std::size_t pauses;  // of at least 0.1 s, inside the audio
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class LocalTtsPauses : public ::testing::TestWithParam<PauseCase> {};

TEST_P(LocalTtsPauses, AreHeardWhereTheTextHasThem) {
  const Audio audio = spoken(LocalTts(GetParam().text));
  EXPECT_EQ(wendrel::testing::inner_pauses(audio.samples, audio.frames.sample_rate, 0.1),
            GetParam().pauses);
}

// sentences(7) is spoken as seven parts with a pause at the end of each. The last pause falls at
// the end of the audio and so is not an inner one, which leaves 6. A plain word space gives no
// pause of 0.1 s, while an ideographic one does.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTtsPauses,
    ::testing::Values(PauseCase{"WordSpace", "가나다라마 바사아자차", 0},
                      PauseCase{"IdeographicSpace", "가나다라마\u3000바사아자차", 1},
                      PauseCase{"Period", "가나다라마。바사아자차", 1},
                      // Cut into two parts at the mark: each part ends in its pause.
                      PauseCase{"BetweenParts", sentences(7), 6}),
    case_name<PauseCase>);

// None of the characters the voice would read by name is heard: the text
// takes as long as the text without them.
TEST(LocalTtsAudio, CharactersReadByNameAreNotHeard) {
  const double plain = seconds(spoken(LocalTts("가나다라마 바사아자차")));
  const double marked = seconds(spoken(LocalTts("가나다라마 っー・漢々*#~ 바사아자차ア")));
  // Once cleaned, both texts read "가나다라마 바사아자차". The tolerance is about 441 samples, far less than
  // the time it takes to say even one character's name.
  EXPECT_NEAR(marked, plain, 0.02);
}

TEST(LocalTtsAudio, MaleAndFemaleVoicesDifferInPitch) {
  const std::string text = sentences(2);
  const Audio male = spoken(LocalTts(text, "ko", LocalVoice(VoiceGender::MALE)));
  const Audio female = spoken(LocalTts(text, "ko", LocalVoice(VoiceGender::FEMALE)));
  const double male_pitch = wendrel::testing::median_pitch(male.samples, 22050);
  const double female_pitch = wendrel::testing::median_pitch(female.samples, 22050);
  // Guards the comparison below, which any female pitch above zero would pass if the male pitch
  // came out as 0.
  EXPECT_GT(male_pitch, 60);
  EXPECT_GT(female_pitch, 1.3 * male_pitch) << "male " << male_pitch << " Hz";
}

TEST(LocalTtsAudio, ReportsEachPartOnTheSavingThread) {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  std::vector<std::thread::id> threads;
  // The callback fills both vectors without a lock. That is sound only because progress is called
  // on the thread that saves, which the last check confirms.
  const LocalTts tts(sentences(7), "ko", {}, reporting([&](std::size_t done, std::size_t total) {
                       calls.emplace_back(done, total);
                       threads.push_back(std::this_thread::get_id());
                     }));
  std::ostringstream out;
  tts.write_to_fp(out);
  using Call = std::pair<std::size_t, std::size_t>;
  EXPECT_THAT(calls, ElementsAre(Call{1, 7}, Call{2, 7}, Call{3, 7}, Call{4, 7}, Call{5, 7},
                                 Call{6, 7}, Call{7, 7}));
  EXPECT_THAT(threads, ::testing::Each(std::this_thread::get_id()));
}

// ---- the data folder

class LocalTtsDataFolder : public ::testing::TestWithParam<fs::path> {};

// The three parameters are three ways to name one folder. They have to resolve to the same path,
// or the later ones would fail with the error that espeak-ng cannot switch folders.
TEST_P(LocalTtsDataFolder, NamesTheSystemsData) {
  const Audio audio = spoken(LocalTts(HELLO, "ko", LocalVoice(VoiceGender::FEMALE, GetParam())));
  EXPECT_EQ(audio.frames.flaw, "");
  EXPECT_GT(wendrel::testing::loudness(audio.samples), 500);
}

// The system's, by default, by its name, and by the folder that holds it.
INSTANTIATE_TEST_SUITE_P(Cases, LocalTtsDataFolder,
                         ::testing::Values(fs::path(), SYSTEM_DATA, SYSTEM_DATA.parent_path()));

struct MissingCase {
  const char* name;
  const char* missing;  // left out of the mirror; "*" for all of it
  VoiceGender gender;
  // The mirror's path is not known until the test runs, so the message carries a placeholder.
  std::string message;  // with <root> for the mirror's path
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class LocalTtsMissingData : public ::testing::TestWithParam<MissingCase> {};

TEST_P(LocalTtsMissingData, IsAClearErrorThatLeavesTheFileAlone) {
  const TempDir dir;
  const fs::path data = dir.path() / "data";
  if (std::string(GetParam().missing) == "*") {
    fs::create_directory(data);
  } else {
    // Every other file is present, so the error can only be about the one left out.
    link_data(SYSTEM_DATA, data, GetParam().missing);
  }
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  write_file(out / "sound.mp3", "earlier");

  std::string message = GetParam().message;
  // Replaces the 6 characters of "<root>". The library names the resolved path, which differs from
  // `data` if the temporary folder is itself reached through a link.
  message.replace(message.find("<root>"), 6, fs::weakly_canonical(data).string());
  // Making the client succeeds even with bad data; the error comes only when it has to speak.
  const LocalTts tts(HELLO, "ko", LocalVoice(GetParam().gender, data));
  // espeak-ng may already be running on the system's data in this process. The missing file must
  // still be what is reported, not the clash of folders.
  EXPECT_THAT([&] { tts.save(out / "sound.mp3"); }, ThrowsMessage<LocalTtsError>(StrEq(message)));
  std::ostringstream stream;
  EXPECT_THAT([&] { tts.write_to_fp(stream); }, ThrowsMessage<LocalTtsError>(StrEq(message)));
  // The data is checked before the first byte goes out, so a stream is not left with half an MP3.
  EXPECT_EQ(stream.str(), "");
  EXPECT_EQ(read_file(out / "sound.mp3"), "earlier");
  // A temporary file left behind would show up as a second name.
  EXPECT_THAT(folder_entries(out), ElementsAre("sound.mp3"));
}

// An empty folder lacks everything, and phontab is the file it is reported for. lang/ko and
// voices/!v/m3 lie below the top level, so for them link_data has to rebuild the folders on the
// way.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTtsMissingData,
    ::testing::Values(MissingCase{"EmptyFolder", "*", VoiceGender::FEMALE,
                                  "No espeak-ng phoneme data in <root>: phontab is missing"},
                      MissingCase{"NoPhonemeData", "phondata", VoiceGender::FEMALE,
                                  "No espeak-ng phoneme data in <root>: phondata is missing"},
                      MissingCase{"NoKoreanDictionary", "ko_dict", VoiceGender::FEMALE,
                                  "No espeak-ng voice for 'ko' in <root>: ko_dict is missing"},
                      MissingCase{"NoKoreanVoice", "lang/ko", VoiceGender::MALE,
                                  "No espeak-ng voice for 'ko' in <root>: lang/ko is missing"},
                      MissingCase{
                          "NoVariant", "voices/!v/m3", VoiceGender::MALE,
                          "No espeak-ng voice variant 'm3' in <root>: voices/!v/m3 is missing"}),
    case_name<MissingCase>);

struct DamagedCase {
  const char* name;
  const char* file;  // replaced in the mirror by `bytes`
  std::string bytes;
  std::string message;  // with <root> for the mirror's path
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

// The same bytes on every run: what a damaged disk might hold.
std::string noise(std::size_t size) {
  // The standard fixes the numbers mt19937 gives for a seed, so the bytes are the same with every
  // standard library too.
  std::mt19937 random(1);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string installed(const char* file) { return read_file(SYSTEM_DATA / file); }

class LocalTtsDamagedData : public ::testing::TestWithParam<DamagedCase> {};

// Data that is there but could not be what espeak-ng wrote, which it would
// read as it stands, far outside what it loaded, is refused before it sees
// it, and the file is left alone.
TEST_P(LocalTtsDamagedData, IsAClearErrorThatLeavesTheFileAlone) {
  const TempDir dir;
  const fs::path data = dir.path() / "data";
  link_data(SYSTEM_DATA, data, GetParam().file);
  // link_data has left this name free, and it must: writing through a link would overwrite the
  // installed file.
  write_file(data / GetParam().file, GetParam().bytes);
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  write_file(out / "sound.mp3", "earlier");

  std::string message = GetParam().message;
  message.replace(message.find("<root>"), 6, fs::weakly_canonical(data).string());
  const LocalTts tts(HELLO, "ko", LocalVoice(VoiceGender::FEMALE, data));
  EXPECT_THAT([&] { tts.save(out / "sound.mp3"); }, ThrowsMessage<LocalTtsError>(StrEq(message)));
  EXPECT_EQ(read_file(out / "sound.mp3"), "earlier");
  EXPECT_THAT(folder_entries(out), ElementsAre("sound.mp3"));
}

// The cut files begin with genuine bytes, so looking at their opening alone would not catch them.
// The dictionary cut to 4096 bytes is refused in the same words as pure noise. Empty files have a
// message of their own, apart from files cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTtsDamagedData,
    ::testing::Values(
        DamagedCase{"EmptyPhonemeTables", "phontab", "",
                    "Damaged espeak-ng phoneme data in <root>: phontab is empty"},
        DamagedCase{"CutPhonemeTables", "phontab", installed("phontab").substr(0, 1000),
                    "Damaged espeak-ng phoneme data in <root>: phontab is cut short"},
        DamagedCase{"NoPhonemeTable", "phontab", std::string(64, '\0'),
                    "Damaged espeak-ng phoneme data in <root>: phontab holds no phoneme table"},
        DamagedCase{"EmptyPhonemeData", "phondata", "",
                    "Damaged espeak-ng phoneme data in <root>: phondata is empty"},
        DamagedCase{"CutPhonemeIndex", "phonindex", installed("phonindex").substr(0, 2),
                    "Damaged espeak-ng phoneme data in <root>: phonindex is cut short"},
        DamagedCase{"EmptyDictionary", "ko_dict", "",
                    "Damaged espeak-ng voice for 'ko' in <root>: ko_dict is empty"},
        DamagedCase{"DictionaryOfNoise", "ko_dict", noise(47523),
                    "Damaged espeak-ng voice for 'ko' in <root>: ko_dict has no dictionary header"},
        DamagedCase{
            "DictionaryWithRulesPastItsEnd", "ko_dict", installed("ko_dict").substr(0, 4096),
            "Damaged espeak-ng voice for 'ko' in <root>: ko_dict has no dictionary header"}),
    case_name<DamagedCase>);

TEST(LocalTtsNoData, NoFolderAtAll) {
  const TempDir dir;
  const fs::path data = dir.path() / "nothing";
  // The folder is not looked for here; only saving finds that it is missing.
  const LocalTts tts(HELLO, "ko", LocalVoice(VoiceGender::FEMALE, data));
  // weakly_canonical accepts a path whose last component does not exist, where canonical would
  // throw.
  EXPECT_THAT(
      [&] { tts.save(dir.path() / "sound.mp3"); },
      ThrowsMessage<LocalTtsError>(StrEq(
          "No espeak-ng voice data: " + fs::weakly_canonical(data).string() + " is not a folder")));
  EXPECT_THAT(folder_entries(dir.path()), ::testing::IsEmpty());
}

TEST(LocalTtsOneDataFolder, StaysTheOneEspeakStartedWith) {
  const TempDir dir;
  spoken(LocalTts(HELLO));  // espeak-ng now speaks from the system's data
  const fs::path data = dir.path() / "data";
  // A complete mirror, so the only ground for refusal is that it is another folder. Its entries
  // are links, but the folder itself is real, so its canonical path differs from the system's.
  link_data(SYSTEM_DATA, data, {});
  EXPECT_THAT(
      [&] {
        LocalTts(HELLO, "ko", LocalVoice(VoiceGender::FEMALE, data)).save(dir.path() / "sound.mp3");
      },
      ThrowsMessage<LocalTtsError>(
          StrEq("espeak-ng already speaks from " + fs::canonical(SYSTEM_DATA).string() +
                " in this process and cannot switch to " + fs::weakly_canonical(data).string())));
  EXPECT_FALSE(fs::exists(dir.path() / "sound.mp3"));
}

// ---- failures of the output and stops

class LocalTtsFailure : public ::testing::Test {
 protected:
  // Runs after the members are initialised, so dir_ and file_ are ready to use.
  LocalTtsFailure() { write_file(file_, "earlier"); }

  // The file as it was, and nothing beside it.
  void expect_untouched() {
    EXPECT_EQ(read_file(file_), "earlier");
    EXPECT_THAT(folder_entries(dir_.path()), ElementsAre("sound.mp3"));
  }

  // Must stay declared before file_, whose initialiser uses it.
  TempDir dir_;
  fs::path file_ = dir_.path() / "sound.mp3";
};

TEST_F(LocalTtsFailure, NothingLeftToRead) {
  for (const char* text : {"\u3000。、\u3000", "っー・漢字 ★"}) {
    SCOPED_TRACE(text);
    // Neither text is empty, so the constructor accepts both. Cleaning then leaves no parts, and
    // the error comes on saving.
    EXPECT_THAT([&] { LocalTts(text).save(file_); },
                ThrowsMessage<std::runtime_error>(StrEq("No text left to read")));
    expect_untouched();
  }
}

TEST_F(LocalTtsFailure, AFolderThatIsNotThere) {
  // The missing folder is not created on the caller's behalf; expect_untouched would see it next
  // to sound.mp3.
  EXPECT_THROW(LocalTts(HELLO).save(dir_.path() / "missing" / "sound.mp3"), fs::filesystem_error);
  expect_untouched();
}

TEST_F(LocalTtsFailure, AStopBeforeTheStart) {
  std::stop_source stop;
  stop.request_stop();
  // A token stopped beforehand ends the save with Cancelled, and the earlier file is not replaced
  // by an empty or shortened one.
  EXPECT_THROW(LocalTts(HELLO).save(file_, stop.get_token()), wendrel::Cancelled);
  expect_untouched();
}

TEST_F(LocalTtsFailure, AStopFromAnotherThreadWhilePartsAreUnderWay) {
  // The saving thread waits in the first part's progress until the stop has
  // been asked for; synthesis has run ahead by then.
  const Gate first_part;
  // Declared after the gate, so it is destroyed while the gate still exists.
  const OpenAtExit release(first_part);
  std::stop_source stop;
  // Twenty parts leave plenty to do after the first, so the stop arrives well before the save
  // could finish.
  const LocalTts tts(sentences(20), "ko", {}, reporting([&](std::size_t done, std::size_t) {
                       if (done == 1) first_part.pass();
                     }));
  // Declared last, so it is joined before the stop source, the client and the gate it refers to
  // are destroyed.
  const std::jthread stopper([&] {
    first_part.wait_arrived(1);
    // The stop has to come before the gate opens. The other way round, the save could run to its
    // end before the stop was asked for.
    stop.request_stop();
    first_part.open();
  });
  EXPECT_THROW(tts.save(file_, stop.get_token()), wendrel::Cancelled);
  expect_untouched();
}

TEST_F(LocalTtsFailure, WhatProgressThrows) {
  const LocalTts tts(sentences(7), "ko", {}, reporting([](std::size_t done, std::size_t) {
                       // One part has been reported by then, so the save is abandoned with output
                       // already under way. The exception must arrive unchanged.
                       if (done == 2) throw std::runtime_error("no more");
                     }));
  EXPECT_THAT([&] { tts.save(file_); }, ThrowsMessage<std::runtime_error>(StrEq("no more")));
  expect_untouched();
}

TEST(LocalTtsOutput, AStreamThatTakesNothing) {
  struct Refusing : std::streambuf {
    // The buffer has no room of its own, so each write ends up here and fails. An ostream only
    // sets its error bits by default, so the exception has to come from write_to_fp.
    int_type overflow(int_type) override { return traits_type::eof(); }
  } refusing;
  std::ostream out(&refusing);
  EXPECT_THROW(LocalTts(HELLO).write_to_fp(out), std::ios_base::failure);
}

// ---- threads

TEST(LocalTtsThreads, TwoClientsOnTwoThreadsBothSpeak) {
  // The clients differ in voice and in number of parts, so audio that went to the wrong client
  // would show in the lengths.
  const LocalTts male(sentences(8), "ko", LocalVoice(VoiceGender::MALE));
  const LocalTts female(sentences(7), "ko", LocalVoice(VoiceGender::FEMALE));
  // Each voice speaks alone first, to give the length that its audio from the shared run is
  // measured against.
  const double male_alone = spoken(male).frames.seconds();
  const double female_alone = spoken(female).frames.seconds();

  const TempDir dir;
  {
    // An exception leaving a thread's function would end the whole process, so it is caught here
    // as a test failure. Both threads are joined at the closing brace, before the files are read.
    const std::jthread first([&] { EXPECT_NO_THROW(male.save(dir.path() / "male.mp3")); });
    const std::jthread second([&] { EXPECT_NO_THROW(female.save(dir.path() / "female.mp3")); });
  }
  const wendrel::testing::Mp3Frames male_frames = read_frames(read_file(dir.path() / "male.mp3"));
  const wendrel::testing::Mp3Frames female_frames =
      read_frames(read_file(dir.path() / "female.mp3"));
  EXPECT_EQ(male_frames.flaw, "");
  EXPECT_EQ(female_frames.flaw, "");
  // espeak-ng varies a few samples from one call to the next.
  EXPECT_NEAR(male_frames.seconds(), male_alone, 0.05 * male_alone);
  // A sentence lost or gained would change the length by about a seventh here and an eighth for
  // the male voice, well beyond the 5 % allowed.
  EXPECT_NEAR(female_frames.seconds(), female_alone, 0.05 * female_alone);
}

}  // namespace
