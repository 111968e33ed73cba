// Writes the Word documents of our own writer that seed fuzz_docx: the
// shapes the job produces (one long paragraph of hiragana, Hangul with marks)
// and the characters the writer turns into elements or leaves out.
//
//   fuzz_docx_seeds FOLDER

#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/core/docx/document.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    tavimo::docx::Document empty = tavimo::docx::Document::create();
    empty.save(folder / "ours-empty.docx");

    tavimo::docx::Document job = tavimo::docx::Document::create();
    job.add_paragraph("わたしは\u3000がくせいです。\u3000きょうは\u3000いい\u3000てんき、です。");
    job.add_paragraph("와타시와\u3000가쿠세이데스。");
    job.save(folder / "ours-job.docx");

    tavimo::docx::Document marks = tavimo::docx::Document::create();
    marks.add_paragraph("tab\there\nbreak\r\nand\rcr\x01gone\uFFFE");
    marks.add_paragraph("");
    marks.add_paragraph("  spaces kept  ");
    marks.set_paragraph_text(1, "ｶﾀｶﾅ 漢字 😀");
    marks.save(folder / "ours-marks.docx");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
