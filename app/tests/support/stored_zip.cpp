#include "app/tests/support/stored_zip.hpp"

#include <string_view>

namespace tavimo::test {
namespace {

// The zip's CRC-32 (the reflected polynomial 0xEDB88320), bit by bit: a few
// test entries need no table.
std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends the low `bytes` bytes of `value`, least significant first.
void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::string stored_zip(const std::vector<ZipEntry>& entries, std::uint32_t declared) {
  std::string local;
  std::string central;
  for (const auto& [name, data] : entries) {
    const auto offset = static_cast<std::uint32_t>(local.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());
    const std::uint32_t crc = crc32(data);
    const std::uint32_t full_size = declared != 0 ? declared : size;
    // The local header: version 2.0, no flags, stored, no time.
    put(local, 0x04034b50, 4);
    put(local, 20, 2), put(local, 0, 2), put(local, 0, 2), put(local, 0, 4);
    put(local, crc, 4), put(local, size, 4), put(local, full_size, 4);
    put(local, name_size, 2), put(local, 0, 2);
    local += name + data;
    // Its entry in the central directory, which points back at it.
    put(central, 0x02014b50, 4);
    put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 4), put(central, crc, 4), put(central, size, 4), put(central, full_size, 4);
    put(central, name_size, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
    central += name;
  }
  std::string zip = local + central;
  // The end of the central directory: one disk, every entry on it.
  put(zip, 0x06054b50, 4);
  put(zip, 0, 2), put(zip, 0, 2);
  put(zip, static_cast<std::uint32_t>(entries.size()), 2);
  put(zip, static_cast<std::uint32_t>(entries.size()), 2);
  put(zip, static_cast<std::uint32_t>(central.size()), 4);
  put(zip, static_cast<std::uint32_t>(local.size()), 4);
  put(zip, 0, 2);
  return zip;
}

}  // namespace tavimo::test
