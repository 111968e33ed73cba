#pragma once

// The one way the online clients fetch a text's parts and write their audio:
// each client says how its answers read, this does the rest the same for all.
//
//   detail::PartHandling handling;
//   handling.is_audio = [](int status) { return status >= 200 && status < 300; };
//   handling.fail = [](const http::Result& result) { throw MyError(...); };
//   detail::write_parts(out, urls, headers, transfer, handling, stop);

#include <cstddef>
#include <functional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "wendrel/detail/http.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel::detail {

// What a client decides about each part; only is_audio and fail are needed.
struct PartHandling {
  // Whether a response of this status carries audio. The body of one that
  // does not is never kept, nor handed to the output.
  std::function<bool(int status)> is_audio;
  // Throws the client's error for a part that brought no audio: its
  // response's status is not audio, or it failed (with or without a
  // response); never returns.
  std::function<void(const http::Result& result)> fail;
  // Told of each part when its turn comes, before anything is decided about it.
  std::function<void(std::size_t index, const http::Result& result)> arrived;
  // Told of each part once its audio is written, before the progress hook.
  std::function<void(std::size_t index)> written;
};

// Asks for `urls` with `headers` over one session of `transfer`'s settings,
// transfer.max_parallel (which must hold a value) at once, and hands each
// part to `handling` in text order: a part that brought no audio is given to
// handling.fail, which ends the call; otherwise its audio goes to `out` in
// writes of at most WRITE_SIZE bytes, then handling.written and
// transfer.progress (index + 1, urls.size()) are told. The parts before a
// failure stay written. A stop request abandons the requests in flight and
// throws Cancelled; a failed write throws std::ios_base::failure; what a hook
// throws passes through unchanged.
void write_parts(std::ostream& out, const std::vector<std::string>& urls,
                 const http::Headers& headers, const TransferSettings& transfer,
                 const PartHandling& handling, std::stop_token stop);

}  // namespace wendrel::detail
