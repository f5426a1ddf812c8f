// Times verify_setup with a tool whose version command takes 2 s and a loopback gateway that
// answers after 2 s, against each part alone: the parts run together, so the whole should take
// about as long as the slower one, not their sum.
//
//   verify_bench [runs]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/embedded_preset.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "verify/verify_setup.h"

#include "loopback_stand_in.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDelay = std::chrono::milliseconds(2000);

long long median(std::vector<long long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // A gateway on 127.0.0.1 (plain HTTP, as loopback allows) that answers after 2 s.
  qo::bench::LoopbackStandIn gateway(kDelay);

  std::string pattern = (fs::temp_directory_path() / "qo-verify-bench-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  fs::create_directories(root / "fresh");
  {
    std::ofstream tool(root / "fresh/codex");
    tool << "#!/bin/sh\nsleep 2\necho 'codex-cli 1.0.0'\n";
  }
  fs::permissions(root / "fresh/codex", fs::perms::owner_all);
  auto registry = std::make_shared<qo::platform::JsonRegistryStore>(root / "registry.json");
  (void)registry->write_value(
      qo::platform::RegistryRoot::LocalMachine, qo::platform::kMachineEnvironmentKey, "Path",
      qo::platform::RegistryValue::string((root / "fresh").string() + ":/usr/bin:/bin"));
  const auto folders = qo::platform::FixedKnownFolders::under(root);

  auto document = qo::json::parse(qo::config::embedded_preset_text());
  auto parsed = document.ok() ? qo::config::parse_app_config(*document)
                              : qo::Result<qo::config::AppConfig>(document.error());
  auto client = qo::net::gateway_client_builder().build(
      qo::net::HttpEnvironment::from(*qo::platform::host_environment()),
      *qo::platform::host_files());
  if (!parsed.ok() || !client.ok()) {
    std::fprintf(stderr, "no settings or no client\n");
    return 1;
  }
  qo::config::AppConfig without_tools = *parsed;
  without_tools.tools.clear();
  const qo::gateway::GatewayProbeRequest probe{.baseUrl = gateway.url("/v1"),
                                               .apiKey = "sk-bench0123456789abcdef",
                                               .model = "m",
                                               .protocol = qo::config::GatewayProtocol::Responses};

  qo::Runtime rt;
  qo::process::HostCommandRunner runner(rt, qo::platform::host_environment());
  std::shared_ptr<qo::LearnedSecrets> learned = std::make_shared<qo::LearnedSecrets>();
  // One verification; its wall time in milliseconds (-1 when an expected part failed).
  const auto timed = [&](const qo::config::AppConfig& config, bool with_probe) -> long long {
    qo::verify::VerifyContext ctx{
        .runtime = rt,
        .config = config,
        .registry = qo::platform::read_once(registry),
        .folders = folders,
        .files = *qo::platform::host_files(),
        .env = *qo::platform::host_environment(),
        .gateway_client = **client,
        .runner = runner,
        .clock = *qo::platform::host_clock(),
        .scan_terminals = [] { return qo::verify::scan_terminal_processes(); },
        .learned = learned};
    qo::verify::VerifyRequest request{.tool = qo::config::ToolKind::Codex};
    if (with_probe) request.gateway = probe;
    const auto start = Clock::now();
    const qo::verify::VerifyResult result =
        rt.block_on(qo::verify::verify_setup(std::move(ctx), std::move(request)));
    const auto wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const bool tool_expected = !config.tools.empty();
    if (tool_expected && !result.cli.ok) return -1;
    if (with_probe && !(result.gateway && result.gateway->ok)) return -1;
    return wall;
  };

  std::vector<long long> tool_alone, probe_alone, together;
  std::printf("run  tool_ms  probe_ms  together_ms\n");
  for (int i = 0; i < runs; ++i) {
    tool_alone.push_back(timed(*parsed, false));
    probe_alone.push_back(timed(without_tools, true));
    together.push_back(timed(*parsed, true));
    std::printf("%3d  %7lld  %8lld  %11lld\n", i + 1, tool_alone.back(), probe_alone.back(),
                together.back());
    if (tool_alone.back() < 0 || probe_alone.back() < 0 || together.back() < 0) return 1;
  }
  const long long sum = median(tool_alone) + median(probe_alone);
  std::printf(
      "median: tool %lld ms + probe %lld ms = %lld ms; together %lld ms (%.0f%% of the sum)\n",
      median(tool_alone), median(probe_alone), sum, median(together),
      100.0 * static_cast<double>(median(together)) / static_cast<double>(sum));
  fs::remove_all(root);
  return 0;
}
