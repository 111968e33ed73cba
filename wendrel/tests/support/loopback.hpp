#pragma once

// The one set-up for every test (and benchmark) that talks HTTPS to servers
// of its own on 127.0.0.1, and to nothing else. While it lives:
//   - the proxy variables (http_proxy, https_proxy, all_proxy, no_proxy, in
//     lower and upper case) are unset, so that a proxy of the machine running
//     the tests cannot stand in between;
//   - `servers` HttpsServers run;
//   - WENDREL_CA_BUNDLE names a PEM file that trusts every one of them.
// All variables are restored when it ends.
//
//   class ClientTest : public ::testing::Test {
//    protected:
//     wendrel::testing::Loopback loopback_;
//     wendrel::testing::HttpsServer& server_ = loopback_.server();
//   };

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "wendrel/tests/support/https_server.hpp"
#include "wendrel/tests/support/temp_dir.hpp"

namespace wendrel::testing {

class Loopback {
 public:
  explicit Loopback(std::size_t servers = 1);
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  [[nodiscard]] HttpsServer& server(std::size_t index = 0) const;
  // The PEM file that WENDREL_CA_BUNDLE names.
  [[nodiscard]] const std::filesystem::path& ca_bundle() const { return bundle_; }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> no_proxy_;
  // Before the servers, so that they have stopped, and their threads with
  // them, when the folder goes.
  TempDir dir_;
  std::vector<std::unique_ptr<HttpsServer>> servers_;
  std::filesystem::path bundle_;
  std::optional<ScopedEnv> trust_;
};

}  // namespace wendrel::testing
