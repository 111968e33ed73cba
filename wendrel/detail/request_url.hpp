#pragma once

// The address of one Papago request from a base address that the client
// settled when it was made; translate_endpoint() is the same over the base
// address in force now.

#include <string>
#include <string_view>

namespace wendrel::detail {

//   papago_request_url("https://h/api/nvoice", "a b", "kyuri", 0) ==
//     "https://h/api/nvoice?service=dictionary&speech_fmt=mp3&text=a%20b&speaker=kyuri&speed=0"
[[nodiscard]] std::string papago_request_url(std::string base, std::string_view text,
                                             std::string_view speaker, int speed);

}  // namespace wendrel::detail
