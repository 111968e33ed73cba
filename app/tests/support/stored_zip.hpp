#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavimo::test {

// One entry of a zip: its name and its bytes.
using ZipEntry = std::pair<std::string, std::string>;

// The bytes of a zip whose entries are stored, not compressed, written by
// hand for packages that our own writer or libzip would never make. When
// `declared` is set, every entry claims that many bytes uncompressed in its
// headers (a zip bomb's lie); the data and its checksum stay the real ones.
//
//   write_file(path, stored_zip({{"word/document.xml", "<w:document/>"}}));
[[nodiscard]] std::string stored_zip(const std::vector<ZipEntry>& entries,
                                     std::uint32_t declared = 0);

}  // namespace tavimo::test
