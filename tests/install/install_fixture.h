#pragma once

// A sandboxed machine for the install commands: temporary home and PATH (see CheckSandbox), a
// loopback HTTPS server and a plain-HTTP one, the recorded events and the commands' context.

#include <memory>
#include <string>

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
                          .clock = platform::host_clock()};
  }

  std::filesystem::path downloads_folder() const { return *folders->downloads_dir(); }

  test::TestServer server;
  test::TestServer plain{test::TestServer::Mode::Http};
  std::shared_ptr<const net::HttpClient> http;
  std::shared_ptr<const net::HttpClient> lookup;
  RecordingEmitter events;
  std::shared_ptr<JobRegistry> jobs = std::make_shared<JobRegistry>();
  std::shared_ptr<DownloadLedger> downloads = std::make_shared<DownloadLedger>();
  LogCapture log;
};

}  // namespace qo::install::testing
