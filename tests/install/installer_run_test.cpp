#include "install/installer_run.h"

#include <gmock/gmock.h>
#include <fstream>

#include <gtest/gtest.h>

#include <thread>

#include "install/download.h"
#include "install/install_fixture.h"
#include "install/install_job.h"
#include "install/start_install.h"
#include "platform/sha256.h"
#include "secrets/known_secrets.h"

namespace qo::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::block;
using ::testing::ElementsAre;

class InstallerRun : public ::testing::Test, public testing::InstallSandbox {
 protected:
  InstallerRun() { fs::create_directories(downloads_folder()); }

  fs::path put(const std::string& name, const std::string& bytes = "installer") {
    write_file(downloads_folder() / name, bytes);
    return downloads_folder() / name;
  }

  // Downloads `name` from the test server with its digest, as the page does.
  fs::path fetch(const std::string& name, const std::string& bytes = "installer") {
    const std::string served = "/file" + std::to_string(++served_);
    server.on(served, test::Reply{.body = bytes});
    platform::Sha256 digest;
    digest.update(bytes);
    auto done =
        block(rt, download_file(context(), DownloadRequest{.jobId = "d",
                                                           .url = server.url(served),
                                                           .fileName = name,
                                                           .expectedSha256 = digest.hex_digest()}));
    EXPECT_TRUE(done.ok()) << done.error().message();
    return downloads_folder() / name;
  }

  Result<InstallPlan> plan(InstallTarget target, const std::string& path) {
    return plan_installer_run(context(), target, path);
  }

  DownloadedFiles downloaded() {
    return {.folders = *folders, .ledger = *downloads, .files = *platform::host_files()};
  }

  Result<InstallJob> start(const InstallPlan& plan, bool accept_unverified = false) {
    return block(rt, start_install(context(), plan, accept_unverified));
  }

  // A fake installer on the PATH that writes its arguments, one a line, and exits with `code`.
  fs::path fake(const std::string& program, int code) {
    const fs::path log_file = root() / (program + ".argv");
    program_(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log_file.string() +
                          "'\nexit " + std::to_string(code));
    return log_file;
  }

  json::Value wait_done(const std::string& job_id) {
    json::Value done;
    const bool ended = events.wait_until([&](const auto& recorded) {
      for (const auto& [name, payload] : recorded) {
        if (name == kInstallDoneEvent && payload["jobId"] == job_id) {
          done = payload;
          return true;
        }
      }
      return false;
    });
    if (!ended) ADD_FAILURE() << "no end event for " << job_id;
    return done;
  }

 private:
  int served_ = 0;
  void program_(const std::string& name, const std::string& body) { program(name, body); }
};

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(InstallerRun, BuildsThePlanOfTheTargetAndExtension) {
  const fs::path msi = put("Node-V22.MSI");
  auto node = plan(InstallTarget::Node, (downloads_folder() / "." / "Node-V22.MSI").string());
  ASSERT_TRUE(node.ok()) << node.error().message();
  EXPECT_EQ(node->program, "msiexec.exe");
  EXPECT_THAT(node->args, ElementsAre("/i", msi.string(), "/passive", "/norestart"));
  EXPECT_EQ(node->installerPath, msi.string());
  EXPECT_TRUE(node->requiresAdmin);
  EXPECT_EQ(node->explanationCode, "node.msi");
  EXPECT_EQ(node->displayCommand, "msiexec.exe /i " + msi.string() + " /passive /norestart");

  const std::string tricky = "It's (Codex) $(touch pwned) \u2019x.msixbundle";
  const fs::path bundle = put(tricky);
  auto app = plan(InstallTarget::CodexApp, bundle.string());
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->program, "powershell.exe");
  const std::string quoted =
      downloads_folder().string() + "/It''s (Codex) $(touch pwned) \u2019\u2019x.msixbundle";
  EXPECT_THAT(app->args, ElementsAre("-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                     "-Command", "Add-AppxPackage -Path '" + quoted + "'"));
  EXPECT_FALSE(app->requiresAdmin);

  struct Refused {
    InstallTarget target;
    std::string file;
    std::string reason;
  };
  for (const Refused& r : std::vector<Refused>{
           {InstallTarget::Node, "node.exe", "no installer command for Node / Windows / .exe"},
           {InstallTarget::Node, "installer", "no installer command for Node / Windows / ."},
           {InstallTarget::CcSwitch, "cc.msi",
            "no installer command for CcSwitch / Windows / .msi"},
           {InstallTarget::Codex, "app.msix", "no installer command for Codex / Windows / .msix"},
       }) {
    auto refused = plan(r.target, put(r.file).string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), "unsupported");
    EXPECT_EQ(refused.error().text(), r.reason);
  }
}

TEST_F(InstallerRun, AcceptsOnlyCompleteFilesDirectlyInTheFolder) {
  put("ok.msi");
  put("ok.msi.part");
  write_file(downloads_folder() / "sub" / "in.msi", "x");
  write_file(root() / "outside.msi", "x");
  fs::create_symlink(root() / "outside.msi", downloads_folder() / "link.msi");
  const std::string folder = downloads_folder().string();
  for (const std::string& path :
       {folder + "/sub/../ok.msi", folder + "/sub/in.msi", folder + "/link.msi",
        folder + "/missing.msi", folder + "/ok.msi.part", folder,
        root().string() + "/outside.msi"}) {
    auto refused = resolve_downloaded_file(platform::HostFiles(), downloads_folder(), path);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error().text(), "path is outside the app downloads directory") << path;
  }
  EXPECT_FALSE(
      resolve_downloaded_file(platform::HostFiles(), root() / "no-folder", folder + "/ok.msi")
          .ok());
  EXPECT_EQ(
      *resolve_downloaded_file(platform::HostFiles(), downloads_folder(), folder + "//./ok.msi"),
      folder + "/ok.msi");
}

TEST_F(InstallerRun, OpensTheResolvedFile) {
  fetch("CC-Switch-Setup.exe");
  platform::RecordingOpener opener;
  const std::string folder = downloads_folder().string();
  ASSERT_TRUE(open_downloaded_file(downloaded(), opener, folder + "//CC-Switch-Setup.exe").ok());
  EXPECT_FALSE(open_downloaded_file(downloaded(), opener, folder + "/../outside.exe").ok());
  EXPECT_THAT(opener.opened(), ElementsAre(folder + "/CC-Switch-Setup.exe"));
}

// The system runs the installer it opens: an unverified one only with the user's consent, and a
// download only while it holds what was downloaded.
TEST_F(InstallerRun, OpeningAnUnverifiedOrChangedDownloadIsRefused) {
  platform::RecordingOpener opener;
  const auto reason = [&](const fs::path& file, bool accept) {
    const Status opened = open_downloaded_file(downloaded(), opener, file.string(), accept);
    return opened.ok() ? std::string("opened") : opened.error().text();
  };
  server.on("/plain.exe", test::Reply{.body = "no digest"});
  ASSERT_TRUE(block(rt, download_file(context(), DownloadRequest{.jobId = "u",
                                                                 .url = server.url("/plain.exe"),
                                                                 .fileName = "plain.exe"}))
                  .ok());
  const fs::path unverified = downloads_folder() / "plain.exe";
  const fs::path copied = put("copied.exe");
  for (const fs::path& file : {unverified, copied}) {
    EXPECT_EQ(reason(file, false), "downloaded file is not verified") << file;
    EXPECT_EQ(reason(file, true), "opened") << file;
  }

  const fs::path verified = fetch("verified.exe");
  write_file(verified, "other body");
  for (bool accept : {false, true}) {
    EXPECT_EQ(reason(verified, accept), "downloaded file changed since it was downloaded");
  }
  auto planned = plan(InstallTarget::Node, fetch("node.msi").string());
  ASSERT_TRUE(planned.ok());
  write_file(downloads_folder() / "node.msi", "other body");
  auto changed = plan(InstallTarget::Node, (downloads_folder() / "node.msi").string());
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().text(), "downloaded file changed since it was downloaded");
  EXPECT_EQ(opener.opened().size(), 2u);
}

// (Exit codes here are 8 bits wide, so the installer's 3010 is covered by the job's own tests.)
TEST_F(InstallerRun, RunsTheVerifiedInstallerWithExactlyThePlannedArguments) {
  const fs::path msi_log = fake("msiexec.exe", 0);
  const fs::path ps_log = fake("powershell.exe", 1);
  const fs::path msi = fetch("node.msi");
  const fs::path bundle = fetch("Codex (1).msix");

  auto node = start(*plan(InstallTarget::Node, msi.string()));
  ASSERT_TRUE(node.ok()) << node.error().message();
  EXPECT_EQ(wait_done(node->jobId)["success"], true);
  EXPECT_THAT(lines_of(msi_log), ElementsAre("/i", msi.string(), "/passive", "/norestart"));

  auto app = start(*plan(InstallTarget::CodexApp, bundle.string()));
  ASSERT_TRUE(app.ok()) << app.error().message();
  EXPECT_EQ(wait_done(app->jobId)["success"], false);
  EXPECT_THAT(lines_of(ps_log),
              ElementsAre("-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                          "Add-AppxPackage -Path '" + bundle.string() + "'"));
}

// A secret the program learned, in a file name, is masked whole where the command is shown (the
// plan, the job's first line) and where the job's start is logged: a pattern that ran first would
// stop at its "." and leave the rest in view. The plan sent back as it was shown runs.
TEST_F(InstallerRun, TheShownCommandIsMaskedOfWhatIsLearnedBeforeThePatterns) {
  fake("msiexec.exe", 0);
  const std::string secret = "sk-Kx9mPq2vL8.Zr7tWq4";
  KnownSecrets stored;
  stored.add(secret);
  learned->learn(stored);
  const fs::path msi = fetch(secret + ".msi");

  const Result<InstallPlan> planned = plan(InstallTarget::Node, msi.string());
  ASSERT_TRUE(planned.ok()) << planned.error().message();
  EXPECT_EQ(planned->displayCommand, "msiexec.exe /i " + downloads_folder().string() +
                                         "/[REDACTED].msi /passive /norestart");
  auto job = start(*planned);
  ASSERT_TRUE(job.ok()) << job.error().message();
  wait_done(job->jobId);
  std::string shown;
  for (const auto& [name, payload] : events.events()) {
    if (name == kInstallOutputEvent && payload["stream"] == "system") {
      shown = payload["line"].get<std::string>();
      break;
    }
  }
  EXPECT_THAT(shown, ::testing::HasSubstr("[REDACTED].msi"));
  EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr("Zr7tWq4")));
  for (const std::string& line : log.lines_starting("install job ")) {
    EXPECT_EQ(line.find("Zr7tWq4"), std::string::npos) << line;
  }
}

TEST_F(InstallerRun, RefusesAnyChangeToThePlanOrTheFile) {
  fake("msiexec.exe", 0);
  const fs::path msi = fetch("node.msi");
  const InstallPlan good = *plan(InstallTarget::Node, msi.string());
  const auto reason = [&](const InstallPlan& p, bool accept = false) {
    auto started = start(p, accept);
    return started.ok() ? std::string("started") : started.error().text();
  };
  InstallPlan args = good;
  args.args[2] = "/quiet";
  EXPECT_EQ(reason(args),
            "install plan rejected: installer command does not match the downloaded file");
  InstallPlan code = good;
  code.explanationCode = "npm_global";
  EXPECT_EQ(reason(code), "install plan rejected: installer plan code mismatch");
  InstallPlan elsewhere = good;
  elsewhere.installerPath = msi.string() + "/";
  EXPECT_EQ(reason(elsewhere), "path is outside the app downloads directory");

  write_file(msi, "tampered");
  EXPECT_EQ(reason(good), "install plan rejected: installer file changed since it was downloaded");
  EXPECT_EQ(reason(good, true),
            "install plan rejected: installer file changed since it was downloaded");
  fs::remove(msi);
  EXPECT_EQ(reason(good), "path is outside the app downloads directory");

  // A file this run did not download (or downloaded without a digest) needs the user's consent.
  const fs::path copied = put("copied.msi");
  const InstallPlan unverified = *plan(InstallTarget::Node, copied.string());
  EXPECT_EQ(reason(unverified), "install plan rejected: installer is not verified");
  EXPECT_EQ(reason(unverified, true), "started");
}

TEST_F(InstallerRun, WithoutTheWindowsProgramsTheCommandIsNotFound) {
  const fs::path msi = fetch("node.msi");
  auto started = start(*plan(InstallTarget::Node, msi.string()));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code(), "command_not_found");
}

}  // namespace
}  // namespace qo::install
