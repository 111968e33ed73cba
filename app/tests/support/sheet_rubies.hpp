#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/docx/document.hpp"

namespace tavimo::test {

// The readings above a study sheet's words, without the thin spaces that keep
// each apart from the next.
inline std::vector<std::string> ruby_readings(const std::vector<docx::RubyParagraph>& paragraphs) {
  constexpr std::string_view THIN_SPACE = "\u2009";
  std::vector<std::string> out;
  for (const docx::RubyParagraph& paragraph : paragraphs) {
    for (const docx::Ruby& ruby : paragraph.rubies) {
      std::string_view reading = ruby.reading;
      if (reading.starts_with(THIN_SPACE)) reading.remove_prefix(THIN_SPACE.size());
      if (reading.ends_with(THIN_SPACE)) reading.remove_suffix(THIN_SPACE.size());
      out.emplace_back(reading);
    }
  }
  return out;
}

}  // namespace tavimo::test
