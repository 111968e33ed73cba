#include "app/core/job/job.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/docx/package.hpp"
#include "app/core/job/job_input.hpp"
#include "app/core/job/listing_documents.hpp"
#include "app/core/job/sentence_table.hpp"
#include "app/core/job/study_sheet.hpp"
#include "app/core/log/log_frames.hpp"
#include "app/core/paths.hpp"
#include "app/core/results.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/user_readings.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
constexpr std::string_view HIRAGANA_TITLE = "\u3000ひらがなへの変換結果";
constexpr std::string_view HANGUL_TITLE = "\u3000ハングルへの変換結果";

// Appends `lines` with each "\n" as CR LF, in one pass into room made
// first: a stretch's lines are a few bytes each, too short to copy one by one.
void append_crlf(std::string& out, std::string_view lines) {
  const auto line_ends = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  const std::size_t start = out.size();
  out.resize(start + lines.size() + line_ends);
  char* to = out.data() + start;
  for (const char c : lines) {
    if (c == '\n') *to++ = '\r';
    *to++ = c;
  }
}

// Ends a job at a step boundary once it has been asked to stop.
struct JobStopped {};

// The documents made from the reader's segments as they come, beside the
// listing; each is an extra that the job goes on without. A new one is one
// more line here.
std::vector<SegmentDocument> segment_documents(const JobRequest& request) {
  std::vector<SegmentDocument> documents;
  if (!request.study_sheet) return documents;
  documents.push_back(study_sheet_document());
  documents.push_back(furigana_sheet_document());
  documents.push_back(sentence_table_document());
  return documents;
}

// One job's run through its steps, on the calling thread.
class ConversionJob {
 public:
  ConversionJob(const JobRequest& request, const JobChannels& channels, std::stop_token stop)
      : request_(request),
        channels_(channels),
        stop_(std::move(stop)),
        working_copy_(request.working_dir / WORKING_COPY),
        listing_path_(request.working_dir / WORKING_LISTING),
        hiragana_path_(request.results_dir / HIRAGANA_DOCX),
        hangul_path_(request.results_dir / HANGUL_DOCX) {}

  void run() {
    // 1, 2, 3: the input step, the one place that reads the input file. The
    // reader comes first: a job whose reader cannot read writes nothing.
    // Only a reader that takes the author's readings has them looked for.
    JobInput input = read_input(
        request_.input, working_copy_, channels_.log, channels_.own_writes,
        [&] {
          check();
          enter("reading");
          reader_ = make_reader();
        },
        reader_row(request_.reader).takes_author_readings ? AuthorReadings::read
                                                          : AuthorReadings::ignore);
    check();
    read_kana(std::move(input));
    enter(HIRAGANA_DOCX);
    save_hiragana();
    // 10. The working files have done their work.
    std::filesystem::remove(working_copy_);
    std::filesystem::remove(listing_path_);
    enter(HANGUL_DOCX);
    const std::string last = save_hangul();
    finish_documents();
    check();
    // 13. The speech stage ends the job; a stop request cancels its request.
    if (channels_.speech) {
      enter("speech");
      channels_.speech(last, request_.voice, stop_);
    }
  }

 private:
  void check() const {
    if (stop_.stop_requested()) throw JobStopped{};
  }

  void enter(std::string_view step) const {
    if (channels_.progress) channels_.progress(step);
  }

  void say(const std::string& line) const {
    if (channels_.diagnostics) channels_.diagnostics(line);
  }

  template <typename Write>
  void write_own(const std::filesystem::path& path, Write&& write) const {
    tavimo::write_own(channels_.own_writes, path, std::forward<Write>(write));
  }

  // What `use` returns; when the reader turns out unable to read, while it
  // is made or as it reads (its dictionary crashed it), the error block says
  // so before the failure goes on.
  template <typename Use>
  auto unless_unavailable(Use&& use) const {
    try {
      return use();
    } catch (const KanaReaderUnavailable&) {
      show_error_block(channels_.log, error_dash_line(), reader_row(request_.reader).unavailable);
      throw;
    }
  }

  // The chosen reader, or the error block that says why there is none: the
  // user chose it, so no other reads instead.
  std::unique_ptr<KanaReader> make_reader() const {
    return unless_unavailable([&] {
      return make_kana_reader(request_.reader, channels_.kana, request_.cores,
                              channels_.diagnostics);
    });
  }

  // 4, 5, 6: the hiragana listing, one reading per line, as it is read back
  // with "\n" for its line ends, written to replace2.txt a stretch at a time
  // and put in place once whole; the author's readings and the user's, whose
  // file is read here, hold over the reader's. hiragana.docx and hangul.docx
  // are made from the listing as it grows; the documents made from the
  // segments, which keep where the lines ended, take the segments as they
  // come.
  void read_kana(JobInput input) {
    const std::vector<FixedReading> fixed = settle_fixed_readings(
        input.text, std::move(input.readings),
        read_user_readings(request_.readings_file, channels_.diagnostics), channels_.diagnostics);
    std::string text = std::move(input.text);
    start_documents(text);
    text = replace_line_ends(text, IDEOGRAPHIC_SPACE);
    // The working files are only the job's own: nothing waits for them on disk.
    write_own(working_copy_, [&] { write_file(working_copy_, text, Durability::scratch); });
    check();

    enter("kana");
    write_own(listing_path_, [&] { write_file(listing_path_, "", Durability::scratch); });
    listing_documents_.emplace(compression(),
                               ListingDocuments::Keep{static_cast<bool>(channels_.log),
                                                      static_cast<bool>(channels_.speech)});
    FileReplacement listing_file(listing_path_, Durability::scratch);
    std::string lines;       // one stretch's, as the documents take them
    std::string crlf_lines;  // and as the file holds them
    const bool whole = unless_unavailable([&] {
      return reader_->read(text, fixed, stop_, [&](std::vector<KanaSegment> segments) {
        lines.clear();
        for (const KanaSegment& segment : segments) {
          if (segment.reading.empty()) continue;
          lines += segment.reading;
          lines += '\n';
        }
        hand_over(std::move(segments));
        crlf_lines.clear();
        append_crlf(crlf_lines, lines);
        listing_file.write(crlf_lines);
        listing_documents_->add(lines);
      });
    });
    if (!whole) throw JobStopped{};
    reader_.reset();
    // The documents made from the segments get ready meanwhile.
    for (const StartedDocument& started : documents_)
      started.consumer->close(request_.results_dir / started.document.file_name);
    text = std::string();
    write_own(listing_path_, [&] { listing_file.commit(); });
    check();
    listing_documents_->finish();
  }

  // 7, 8, 9: the hiragana text, shown and saved as hiragana.docx, one
  // paragraph. From here to saving hangul.docx no stop request is heeded:
  // the two documents always come from the same job.
  void save_hiragana() {
    show_result_block(channels_.log, HIRAGANA_TITLE, listing_documents_->take_hiragana(), 2);
    check();
    // The first result of this text lands: no result of an earlier one may
    // stand beside it, whatever of this job's comes to pass after.
    clear_earlier_results(request_.results_dir, path_from_utf8(request_.input));
    write_own(hiragana_path_, [&] { listing_documents_->save_hiragana(hiragana_path_); });
  }

  // 11, 12: hangul.docx, hiragana.docx as saved with its paragraph in
  // Hangul; returns that paragraph's text. Made from the paragraph the job
  // has saved rather than read back from the file: its markup holds an
  // element for every tab, and a tree of a long text of tabs would take many
  // times the memory of the text.
  std::string save_hangul() {
    show_result_block(channels_.log, HANGUL_TITLE, listing_documents_->take_hangul(), 1);
    write_own(hangul_path_, [&] { listing_documents_->save_hangul(hangul_path_); });
    std::string last = listing_documents_->take_spoken();
    listing_documents_.reset();
    return last;
  }

  // Where the documents' markup is compressed: beside the job's thread when
  // it has a core to spare.
  [[nodiscard]] docx::Compression compression() const {
    return request_.cores >= 2 ? docx::Compression::beside : docx::Compression::here;
  }

  // The documents made from the segments are extras: whatever goes wrong
  // with one is said in the diagnostics and the job goes on without it.
  void start_documents(std::string_view text) {
    const SegmentStart start{text, IDEOGRAPHIC_SPACE, request_.cores};
    const bool beside = request_.cores >= 2;
    for (SegmentDocument& document : segment_documents(request_)) {
      try {
        std::unique_ptr<SegmentConsumer> consumer = document.make(start);
        if (beside && document.beside)
          consumer = std::make_unique<SegmentThread>(std::move(consumer));
        documents_.push_back(StartedDocument{std::move(document), std::move(consumer)});
      } catch (const std::exception& error) {
        say("no " + std::string(document.name) + ": " + error.what());
      }
    }
  }

  void hand_over(std::vector<KanaSegment> segments) {
    if (documents_.empty()) return;
    SegmentBatch batch;
    try {
      batch = std::make_shared<const std::vector<KanaSegment>>(std::move(segments));
    } catch (const std::bad_alloc&) {
      // A document with a gap would misplace every later segment.
      for (const StartedDocument& started : documents_)
        say("no " + std::string(started.document.name) + ": out of memory");
      documents_.clear();
      return;
    }
    for (const StartedDocument& started : documents_) started.consumer->add(batch);
  }

  void finish_documents() {
    for (const StartedDocument& started : documents_) {
      const std::filesystem::path path = request_.results_dir / started.document.file_name;
      std::string note;
      write_own(path, [&] {
        try {
          note = started.consumer->finish(path);
        } catch (const std::exception& error) {
          note = "no " + std::string(started.document.name) + ": " + error.what();
        }
      });
      if (!note.empty()) say(note);
    }
    documents_.clear();
  }

  struct StartedDocument {
    SegmentDocument document;
    std::unique_ptr<SegmentConsumer> consumer;
  };

  const JobRequest& request_;
  const JobChannels& channels_;
  const std::stop_token stop_;
  const std::filesystem::path working_copy_;
  const std::filesystem::path listing_path_;
  const std::filesystem::path hiragana_path_;
  const std::filesystem::path hangul_path_;
  std::unique_ptr<KanaReader> reader_;
  std::vector<StartedDocument> documents_;
  // hiragana.docx and hangul.docx, from the reading to saving them.
  std::optional<ListingDocuments> listing_documents_;
};

}  // namespace

JobOutcome run_conversion_job(const JobRequest& request, const JobChannels& channels,
                              std::stop_token stop) {
  try {
    ConversionJob(request, channels, std::move(stop)).run();
    return {true, {}};
  } catch (const InputRefused& refused) {
    return {false, refused.what()};
  } catch (const JobStopped&) {
    return {false, "stopped"};
  } catch (const std::exception& error) {
    return {false, error.what()};
  } catch (...) {
    return {false, "unknown failure"};
  }
}

void thred_replace2hangul(const JobRequest& request, const JobChannels& channels,
                          std::stop_token stop) {
  try {
    ConversionJob(request, channels, std::move(stop)).run();
  } catch (const InputRefused&) {
    // Its error block has told the user.
  } catch (const JobStopped&) {
    if (channels.diagnostics) channels.diagnostics("conversion job stopped as the program closes");
  } catch (const std::exception& error) {
    // A failure without an error block of its own ends the job quietly in
    // the log; the reason still goes to the diagnostics so that it is not
    // lost.
    if (channels.diagnostics)
      channels.diagnostics(std::string("conversion job ended: ") + error.what());
  }
}

}  // namespace tavimo
