#pragma once

// A sandboxed machine for the install commands: temporary home and PATH (see CheckSandbox), a
// loopback HTTPS server and a plain-HTTP one, the recorded events and the commands' context.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "install/context.h"
#include "install/download_ledger.h"
#include "install/job_registry.h"
#include "install/release_fetch.h"
#include "support/https_server.h"

namespace qo::install::testing {

using checks::testing::block;
using checks::testing::LogCapture;
using checks::testing::RecordingEmitter;

// The user information of an https address that a strict URI grammar refuses, and the login the
// server receives: the URL reader percent-encodes what the grammar has no room for, and the
// transfer decodes it again ("%" without two hex digits after it stays as written). Each password
// holds "Secret123", which no error text or log line may show.
struct AddressLogin {
  std::string userinfo;  // as written in the address
  // As the server receives it; nothing when the URL reader itself refuses the address: it ends the
  // authority at "\", which leaves the user name as the host and the password as a port that is no
  // number.
  std::optional<std::string> login;
};

inline std::vector<AddressLogin> address_logins(std::string_view user) {
  const std::string u(user);
  return {
      {u + ":p ss Secret123", u + ":p ss Secret123"},
      {u + ":p\xC3\xA4ssSecret123", u + ":p\xC3\xA4ssSecret123"},  // "ä" in UTF-8
      {u + ":q\"uoteSecret123", u + ":q\"uoteSecret123"},
      {u + ":<>{}|^[]Secret123", u + ":<>{}|^[]Secret123"},
      {u + ":back`tickSecret123", u + ":back`tickSecret123"},
      {u + ":100%Secret123%4", u + ":100%Secret123%4"},
      {u + ":p\\Secret123", std::nullopt},
  };
}

class InstallSandbox : public checks::testing::CheckSandbox {
 public:
  InstallSandbox() {
    auto built = net::general_client_builder().build(net::HttpEnvironment::from(env),
                                                     *qo::platform::host_files());
    EXPECT_TRUE(built.ok());
    http = *built;
    auto lookups = release_lookup_client(env, *platform::host_files());
    EXPECT_TRUE(lookups.ok());
    lookup = *lookups;
  }

  InstallContext context() {
    return InstallContext{.runtime = rt,
                          .config = config,
                          .http = http,
                          .registry = registry,
                          .folders = folders,
                          .events = events,
                          .jobs = jobs,
                          .downloads = downloads,
                          .files = platform::host_files(),
                          .env = shared_env(),
                          .runner = std::make_shared<process::HostCommandRunner>(rt, shared_env()),
                          .clock = platform::host_clock(),
                          .learned = learned};
  }

  std::filesystem::path downloads_folder() const { return *folders->downloads_dir(); }

  test::TestServer server;
  test::TestServer plain{test::TestServer::Mode::Http};
  std::shared_ptr<const net::HttpClient> http;
  std::shared_ptr<const net::HttpClient> lookup;
  RecordingEmitter events;
  std::shared_ptr<JobRegistry> jobs = std::make_shared<JobRegistry>();
  std::shared_ptr<DownloadLedger> downloads = std::make_shared<DownloadLedger>();
  std::shared_ptr<LearnedSecrets> learned = std::make_shared<LearnedSecrets>();
  LogCapture log;
};

}  // namespace qo::install::testing
