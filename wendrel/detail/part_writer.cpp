#include "wendrel/detail/part_writer.hpp"

#include <utility>

#include "wendrel/detail/output.hpp"

namespace wendrel::detail {

void write_parts(std::ostream& out, const std::vector<std::string>& urls,
                 const http::Headers& headers, const TransferSettings& transfer,
                 const PartHandling& handling, std::stop_token stop) {
  // One session per call: its connections are kept for all parts of this
  // text and closed when the call ends.
  http::Session session(http::options_for(transfer));
  // Parts arrive here in text order whatever order the server answers in, so
  // the records, the pieces and a failure are those of one part after another.
  session.get_in_order(
      urls, headers, static_cast<std::size_t>(*transfer.max_parallel),
      [&](const http::Response& head) { return handling.is_audio(head.status); },
      [&](std::size_t index, const http::Result& result, std::string_view body) {
        if (handling.arrived) handling.arrived(index, result);
        if ((result.response && !handling.is_audio(result.response->status)) || result.failure) {
          handling.fail(result);
        }
        write_pieces(out, body);
        if (handling.written) handling.written(index);
        if (transfer.progress) transfer.progress(index + 1, urls.size());
      },
      std::move(stop));
}

}  // namespace wendrel::detail
