/*
 * Unsets the proxy variables, starts the servers while gathering their certificates into one PEM
 * file, and sets WENDREL_CA_BUNDLE last, once that file is complete.
 */
#include "wendrel/tests/support/loopback.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace wendrel::testing {

namespace {

constexpr const char* PROXY_VARIABLES[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

}  // namespace

Loopback::Loopback(std::size_t servers) {
  for (const char* name : PROXY_VARIABLES) {
    no_proxy_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  bundle_ = dir_.path() / "ca.pem";
  std::ofstream bundle(bundle_, std::ios::binary);
  for (std::size_t i = 0; i < servers; ++i) {
    servers_.push_back(std::make_unique<HttpsServer>());
    bundle << std::ifstream(servers_.back()->ca_file(), std::ios::binary).rdbuf();
  }
  // Closing flushes what is still buffered, so the check below also sees a late write error. A
  // certificate that yielded no bytes has set the stream's fail bit too.
  bundle.close();
  if (!bundle) throw std::runtime_error("loopback: cannot write " + bundle_.string());
  trust_.emplace("WENDREL_CA_BUNDLE", bundle_.string());
}

HttpsServer& Loopback::server(std::size_t index) const { return *servers_.at(index); }

}  // namespace wendrel::testing
