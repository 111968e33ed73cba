// Writes the Word documents of our own writers that seed fuzz_docx: the
// shapes the job produces (one long paragraph of hiragana, Hangul with marks,
// a study sheet) and the characters the writers turn into elements or leave
// out.
//
//   fuzz_docx_seeds FOLDER

#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/core/docx/plain_document.hpp"
#include "app/core/docx/ruby_document.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    tavimo::docx::PlainDocument().save(folder / "ours-empty.docx");

    tavimo::docx::PlainDocument job;
    job.add_paragraph("わたしは\u3000がくせいです。\u3000きょうは\u3000いい\u3000てんき、です。");
    job.add_paragraph("와타시와\u3000가쿠세이데스。");
    job.save(folder / "ours-job.docx");

    tavimo::docx::PlainDocument marks;
    marks.add_paragraph("tab\there\nbreak\r\nand\rcr\x01gone\uFFFE");
    marks.add_paragraph("ｶﾀｶﾅ 漢字 😀");
    marks.add_paragraph("  spaces kept  ");
    marks.save(folder / "ours-marks.docx");

    tavimo::docx::RubyDocument sheet;
    sheet.add_ruby("漢字", "칸지");
    sheet.add_text("と\t<&> ");
    sheet.begin_paragraph();
    sheet.add_ruby("かな", "카나");
    sheet.save(folder / "ours-sheet.docx");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
