#include "app/core/job/job.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/job/kana_pool.hpp"
#include "app/core/job/study_sheet.hpp"
#include "app/core/kana2hangul.hpp"
#include "app/core/log_frames.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/cleanup_rules.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
constexpr std::string_view HIRAGANA_TITLE = "\u3000ひらがなへの変換結果";
constexpr std::string_view HANGUL_TITLE = "\u3000ハングルへの変換結果";
constexpr std::string_view NO_FILE_LINE_1 = "\u3000ファイルを右上のボタンから選択";
constexpr std::string_view NO_FILE_LINE_2 = "\u3000した後、変換を実行してください。";
constexpr std::string_view NOT_UTF8_LINE = "\u3000テキストはUNF-8の形式で保存してください。";

// The converter gets the text in stretches of about this size, so that neither
// it nor the readings it returns ever hold the whole of a large text at once.
constexpr std::size_t CONVERTER_STRETCH = 64 * 1024;
constexpr std::size_t MAX_STRETCH = 4 * CONVERTER_STRETCH;

// The most text a job takes in, well above any text a reader converts at once
// and far below what would push a desktop out of memory (the job holds a few
// copies of it, and the readings take more).
constexpr std::uint64_t MAX_TEXT_BYTES = std::uint64_t{32} << 20;

// Ends a job at a step boundary once the window has gone.
struct JobStopped {};

void check(const std::stop_token& stop) {
  if (stop.stop_requested()) throw JobStopped{};
}

bool something_exists_at(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

bool is_word_character(char32_t code) {
  return (code >= U'0' && code <= U'9') || (code >= U'A' && code <= U'Z') ||
         (code >= U'a' && code <= U'z') || (code >= 0x3041 && code <= 0x3096) ||  // hiragana
         (code >= 0x30A1 && code <= 0x30FA) ||                                    // katakana
         (code >= 0x4E00 && code <= 0x9FFF);                                      // kanji
}

// Where the stretch that begins at `from` ends. KAKASI always starts a new
// segment at an ideographic space that follows a kana, a kanji or an ASCII
// letter or digit, so cutting just there gives the same segments as one call
// on the whole text. (After marks or full-width digits the space joins their
// segment, and after っ a kanji's reading takes it in, as in 行っ\u3000, so
// those places are never cut.) Where there is no such space, it starts one
// too at such a character after 。 or 、. A text with neither for MAX_STRETCH
// bytes, which no prose is, is cut there all the same, between two
// characters: the segments of a stretch, which the job holds, cost many
// times its text.
std::size_t stretch_end(std::string_view text, std::size_t from) {
  if (text.size() - from <= CONVERTER_STRETCH) return text.size();
  const std::size_t limit = std::min(text.size(), from + MAX_STRETCH);
  std::size_t start = from + CONVERTER_STRETCH;
  while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  // The first place in [start, limit) where `cut(before, code)` holds, or
  // the first character boundary from `limit` on.
  const auto first_place = [&](auto cut) {
    std::size_t at = start;
    char32_t before = code_point_before(text, at);
    while (at < limit) {
      std::size_t next = at;
      const char32_t code = next_code_point(text, next);
      if (cut(before, code)) return at;
      before = code;
      at = next;
    }
    return at;
  };
  const std::size_t space = first_place([](char32_t before, char32_t code) {
    return code == U'\u3000' && is_word_character(before) && before != U'っ';
  });
  if (space < limit) return space;
  return first_place([](char32_t before, char32_t code) {
    return (before == U'。' || before == U'、') && is_word_character(code);
  });
}

// Runs `write`, which writes the file at `path`, and records that file as the
// program's own, so that the folder watch takes no job for it.
template <typename Write>
auto own_write(OwnWrites& own_writes, const std::filesystem::path& path, Write&& write) {
  const OwnWrites::Writing writing = own_writes.writing(path);
  return std::forward<Write>(write)();
}

// Ends a job whose step has shown its own error block; the log has said it
// all, the reason is for front ends without one.
struct JobRefused {
  std::string reason;
};

void enter(const JobContext& context, std::string_view step) {
  if (context.progress) context.progress(step);
}

// The study sheet is an extra: whatever goes wrong with it is said on stderr
// and the job goes on.
void save_study_sheet(StudySheetWriter& sheet, const std::filesystem::path& path) {
  try {
    sheet.save(path);
  } catch (const std::exception& error) {
    std::cerr << "tavimo: no study sheet: " << error.what() << '\n';
    return;
  }
  if (sheet.unpaired() > 0)
    std::cerr << "tavimo: study sheet: " << sheet.unpaired()
              << " segments written without their reading\n";
}

void start_study_sheet(std::optional<StudySheetWriter>& sheet, std::string_view text,
                       bool own_thread) {
  try {
    sheet.emplace(text, IDEOGRAPHIC_SPACE, own_thread);
  } catch (const std::exception& error) {
    std::cerr << "tavimo: no study sheet: " << error.what() << '\n';
  }
}

// KAKASI's own worker processes for `text`, or none where the job reads in
// this process: with a converter of the caller's, with one worker or fewer,
// for a text of one stretch, or when the workers cannot start.
std::unique_ptr<KanaPool> start_kana_pool(const JobContext& context, std::string_view text) {
  if (context.make_converter || context.kana_workers < 2 || stretch_end(text, 0) == text.size())
    return nullptr;
  try {
    return std::make_unique<KanaPool>(
        context.kana_program.empty() ? default_kana_program() : context.kana_program,
        context.kana_workers);
  } catch (const KanaPoolFailure& failure) {
    std::cerr << "tavimo: no kana workers (" << failure.what()
              << "); reading the text in this process\n";
    return nullptr;
  }
}

// Hands `take` the segments of each stretch of `text` in order, read by the
// pool while it works and in this process from where it fails. A stop
// request ends it after any stretch.
void read_kana(const JobContext& context, std::string_view text, const std::stop_token& stop,
               const std::function<void(std::vector<KanaSegment>)>& take) {
  const auto make_converter = [&] {
    return context.make_converter ? context.make_converter() : make_kakasi_converter();
  };
  std::unique_ptr<KanaPool> pool = start_kana_pool(context, text);
  std::unique_ptr<KanaConverter> converter = pool ? nullptr : make_converter();
  // The stretches the pool holds, oldest first, and where the next begins.
  std::deque<std::pair<std::size_t, std::size_t>> out;
  std::size_t from = 0;
  while (from < text.size() || !out.empty()) {
    std::vector<KanaSegment> segments;
    if (pool) {
      try {
        while (from < text.size() && out.size() < pool->capacity()) {
          const std::size_t end = stretch_end(text, from);
          pool->submit(text.substr(from, end - from));
          out.emplace_back(from, end);
          from = end;
        }
        std::optional<std::vector<KanaSegment>> got = pool->next(stop);
        if (!got) throw JobStopped{};
        segments = std::move(*got);
        out.pop_front();
      } catch (const KanaPoolFailure& failure) {
        std::cerr << "tavimo: kana workers failed (" << failure.what()
                  << "); reading the rest of the text in this process\n";
        pool.reset();
        continue;
      }
    } else {
      std::pair<std::size_t, std::size_t> stretch;
      if (out.empty()) {
        stretch = {from, stretch_end(text, from)};
        from = stretch.second;
      } else {
        stretch = out.front();
        out.pop_front();
      }
      if (!converter) converter = make_converter();
      segments = converter->segments(text.substr(stretch.first, stretch.second - stretch.first));
    }
    take(std::move(segments));
    check(stop);
  }
}

// The job from step 1 on.
void run_job(const JobContext& context, const std::stop_token& stop) {
  if (context.state == nullptr) throw std::invalid_argument("the job has no application state");
  const std::string iniFile = context.state->iniFile();
  const std::filesystem::path input = path_from_utf8(iniFile);
  const std::filesystem::path working_copy = context.base_dir / "replace.txt";
  const std::filesystem::path listing_path = context.base_dir / "replace2.txt";
  const std::filesystem::path saves = save_dir(context.base_dir);
  const std::filesystem::path hiragana_path = saves / "hiragana.docx";
  const std::filesystem::path hangul_path = saves / "hangul.docx";
  const std::filesystem::path study_sheet_path = saves / "hangul_ruby.docx";
  OwnWrites& own_writes = context.own_writes != nullptr ? *context.own_writes : OwnWrites::shared();

  // 1. The input must exist.
  if (!something_exists_at(input)) {
    show_error_block(context.log, error_dash_line(), {NO_FILE_LINE_1, NO_FILE_LINE_2});
    throw JobRefused{"no such file"};
  }
  check(stop);
  enter(context, "reading");

  // 2, 3. The working copy, read as UTF-8. What was written is what is read
  // back: no other job runs meanwhile.
  std::string text;
  if (iniFile.ends_with(".docx")) {
    text = own_write(own_writes, working_copy, [&] { return docx2txt(input, working_copy); });
  } else {
    text = read_file(input, MAX_TEXT_BYTES);
    own_write(own_writes, working_copy, [&] { write_file(working_copy, text); });
  }
  if (!is_valid_utf8(text)) {
    show_error_block(context.log, error_dash_line(), {NOT_UTF8_LINE});
    throw JobRefused{"the text is not UTF-8"};
  }
  check(stop);

  // 4. One ideographic space for every line end. The study sheet keeps where
  // the lines ended.
  std::optional<StudySheetWriter> study_sheet;
  if (context.study_sheet) start_study_sheet(study_sheet, text, context.study_sheet_thread);
  text = replace_line_ends(text, IDEOGRAPHIC_SPACE);
  own_write(own_writes, working_copy, [&] { write_file(working_copy, text); });
  check(stop);

  // 5, 6. One reading per line in the listing. The listing is read back with
  // "\n" for its line ends, which is what `listing` holds.
  enter(context, "kana");
  own_write(own_writes, listing_path, [&] { write_file(listing_path, ""); });
  std::string listing;
  listing.reserve(text.size() + text.size() / 2);
  read_kana(context, text, stop, [&](std::vector<KanaSegment> segments) {
    for (const KanaSegment& segment : segments) {
      if (segment.reading.empty()) continue;
      listing += segment.reading;
      listing += '\n';
    }
    if (study_sheet) study_sheet->add(std::move(segments));
  });
  text = std::string();
  own_write(own_writes, listing_path, [&] { write_text_file(listing_path, listing); });
  check(stop);

  // 7, 8, 9. The hiragana text, shown and saved as hiragana.docx, one paragraph.
  enter(context, "hiragana.docx");
  // From saving hiragana.docx to saving hangul.docx no stop request is
  // heeded: the two documents always come from the same job.
  {
    // The document takes its copy first, so that the text itself can move
    // into the log: a large text is then held twice, not three times.
    std::string hiragana = apply_cleanup_rules(std::move(listing));
    docx::Document document = docx::Document::create();
    document.add_paragraph(hiragana);
    show_result_block(context.log, HIRAGANA_TITLE, std::move(hiragana), 2);
    check(stop);
    own_write(own_writes, hiragana_path, [&] { document.save(hiragana_path); });
  }

  // 10. The working files have done their work.
  std::filesystem::remove(working_copy);
  std::filesystem::remove(listing_path);

  // 11, 12. hangul.docx: hiragana.docx as saved, each paragraph in Hangul.
  // Each text is dropped as soon as the document holds it; the last one is
  // taken back from the document once saving has freed its buffers.
  enter(context, "hangul.docx");
  std::string last;
  {
    docx::Document document = docx::Document::open(hiragana_path);
    std::vector<std::string> paragraphs = document.paragraphs();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      std::string hangul = kana2hangul(paragraphs[i]);
      paragraphs[i] = std::string();
      document.set_paragraph_text(i, hangul);
      show_result_block(context.log, HANGUL_TITLE, std::move(hangul), 1);
    }
    const bool any = !paragraphs.empty();
    paragraphs = {};
    own_write(own_writes, hangul_path, [&] { document.save(hangul_path); });
    if (any) {
      paragraphs = document.paragraphs();
      last = std::move(paragraphs.back());
    }
  }
  if (study_sheet) {
    own_write(own_writes, study_sheet_path,
              [&] { save_study_sheet(*study_sheet, study_sheet_path); });
  }
  check(stop);

  // 13. The speech stage ends the job; a stop request cancels its request.
  if (context.speech) {
    enter(context, "speech");
    context.speech(last, stop);
  }
}

}  // namespace

std::string docx2txt(const std::filesystem::path& docxfile, const std::filesystem::path& txtfile) {
  const docx::Document document = docx::Document::read(docxfile);
  // The text as it is written, CR LF between paragraphs, measured before it
  // is taken out.
  const std::size_t count = document.paragraph_count();
  const std::uint64_t size = document.text_size() + (count > 0 ? 2 * (count - 1) : 0);
  if (size > MAX_TEXT_BYTES) {
    throw std::runtime_error("cannot read Word document \"" + utf8_from_path(docxfile) +
                             "\": its text holds " + shown_size(size) +
                             ", more than the limit of " + shown_size(MAX_TEXT_BYTES));
  }
  const std::vector<std::string> paragraphs = document.paragraphs();
  std::string text;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) text += '\n';
    text += paragraphs[i];
  }
  std::string bytes = replace_all(text, "\n", "\r\n");
  write_file(txtfile, bytes);
  return bytes;
}

JobOutcome run_conversion_job(const JobContext& context, std::stop_token stop) {
  try {
    run_job(context, stop);
    return {true, {}};
  } catch (const JobRefused& refused) {
    return {false, refused.reason};
  } catch (const JobStopped&) {
    return {false, "stopped"};
  } catch (const std::exception& error) {
    return {false, error.what()};
  } catch (...) {
    return {false, "unknown failure"};
  }
}

void thred_replace2hangul(const JobContext& context, std::stop_token stop) {
  // A failure without an error block of its own ends the job quietly in the
  // log; the reason still goes to stderr so that it is not lost.
  try {
    run_job(context, stop);
  } catch (const JobRefused&) {
    // Its error block has told the user.
  } catch (const JobStopped&) {
    std::cerr << "tavimo: conversion job stopped as the program closes\n";
  } catch (const std::exception& error) {
    std::cerr << "tavimo: conversion job ended: " << error.what() << '\n';
  }
}

std::jthread start_thread(std::function<void(std::stop_token)> body) {
  return std::jthread(std::move(body));
}

struct JobRunner::Impl {
  Impl(JobContext job_context, ThreadStart start_thread)
      : context(std::move(job_context)), start(std::move(start_thread)) {}

  // Jobs run in the order they were started: each takes a ticket and waits
  // until it is served.
  void run(std::uint64_t ticket, const std::stop_token& stop) {
    {
      std::unique_lock lock(mutex);
      turn.wait(lock, stop, [&] { return serving == ticket; });
    }
    if (!stop.stop_requested()) {
      try {
        thred_replace2hangul(context, stop);
      } catch (...) {
        // Nothing may leave a job's thread; the job has already said why.
      }
    }
    done(ticket);
  }

  // Serves the next ticket once `ticket` is done, passing over tickets whose
  // thread never started.
  void done(std::uint64_t ticket) {
    {
      std::lock_guard lock(mutex);
      if (serving == ticket) {
        ++serving;
        while (abandoned.erase(serving) > 0) ++serving;
      } else {
        abandoned.insert(ticket);
      }
    }
    turn.notify_all();
  }

  const JobContext context;
  const ThreadStart start;
  std::mutex mutex;
  std::condition_variable_any turn;
  std::uint64_t next_ticket = 0;  // guarded by mutex
  std::uint64_t serving = 0;      // guarded by mutex
  // Tickets after `serving` that have no job to wait for.
  std::set<std::uint64_t> abandoned;  // guarded by mutex

  struct Job {
    std::jthread thread;
    std::uint64_t ticket;
  };
  // replace2hangul is called from the window's thread and from the folder
  // watch's thread.
  std::mutex jobs_mutex;
  std::list<Job> jobs;  // guarded by jobs_mutex
};

JobRunner::JobRunner(JobContext context, ThreadStart start)
    : impl_(std::make_unique<Impl>(std::move(context), std::move(start))) {}

JobRunner::~JobRunner() {
  std::list<Impl::Job> jobs;
  {
    std::lock_guard lock(impl_->jobs_mutex);
    jobs.swap(impl_->jobs);
  }
  for (Impl::Job& job : jobs) job.thread.request_stop();
  jobs.clear();  // joins
}

void JobRunner::request_stop() {
  std::lock_guard lock(impl_->jobs_mutex);
  for (Impl::Job& job : impl_->jobs) job.thread.request_stop();
}

void JobRunner::replace2hangul() {
  std::uint64_t ticket = 0;
  std::uint64_t serving = 0;
  {
    std::lock_guard lock(impl_->mutex);
    ticket = impl_->next_ticket++;
    serving = impl_->serving;
  }
  Impl* impl = impl_.get();
  // This is a Qt slot's body: nothing may leave it, and a ticket taken must
  // always be given back, or every later job would wait for it for good.
  try {
    std::lock_guard lock(impl_->jobs_mutex);
    // Threads of jobs that have ended are joined here, so they do not pile up.
    std::erase_if(impl_->jobs, [&](const Impl::Job& job) { return job.ticket < serving; });
    // The entry first: once the thread runs, nothing here may fail any more.
    Impl::Job& job = impl_->jobs.emplace_back(Impl::Job{std::jthread(), ticket});
    try {
      job.thread = impl_->start([impl, ticket](std::stop_token stop) { impl->run(ticket, stop); });
    } catch (...) {
      impl_->jobs.pop_back();
      throw;
    }
    return;
  } catch (const std::exception& error) {
    std::cerr << "tavimo: a conversion job could not be started: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "tavimo: a conversion job could not be started\n";
  }
  impl_->done(ticket);
}

void JobRunner::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->turn.wait(lock, [&] { return impl_->serving == impl_->next_ticket; });
}

}  // namespace tavimo
