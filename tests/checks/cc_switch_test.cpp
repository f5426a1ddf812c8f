#include "checks/cc_switch.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "platform/registry.h"
#include "support/counting_files.h"

namespace qo::checks {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using testing::CheckSandbox;

const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kUninstall32 =
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::vector<std::string> kinds(const CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.fixes) out.push_back(json::write(f)["kind"].get<std::string>());
  return out;
}

TEST(CcSwitchCheckTest, RegistryEntriesUserHiveFirst) {
  CheckSandbox box;
  box.set_reg(RegistryRoot::LocalMachine, kUninstall + "\\{machine}", "DisplayName",
              RegistryValue::string("CC Switch"));
  box.set_reg(RegistryRoot::CurrentUser, kUninstall + "\\Other", "DisplayName",
              RegistryValue::string("Other App"));
  box.set_reg(RegistryRoot::CurrentUser, kUninstall + "\\NoName", "Publisher",
              RegistryValue::string("x"));
  box.set_reg(RegistryRoot::CurrentUser, kUninstall32 + "\\cc", "DisplayName",
              RegistryValue::string("cc-switch"));
  box.set_reg(RegistryRoot::CurrentUser, kUninstall32 + "\\cc", "DisplayVersion",
              RegistryValue::string(" 3.2.1 "));
  box.set_reg(RegistryRoot::CurrentUser, kUninstall32 + "\\cc", "InstallLocation",
              RegistryValue::string("C:\\CC"));
  std::filesystem::create_directories(box.home() / ".cc-switch");

  CheckResult r = check_cc_switch(box.context()).result;
  EXPECT_EQ(r.code, "cc_switch.ok");
  const std::string data = (box.home() / ".cc-switch").string();
  EXPECT_EQ(
      r.params,
      (std::map<std::string, std::string>{
          {"dataDir", data}, {"path", "C:\\CC"}, {"source", "registry"}, {"version", "3.2.1"}}));
  EXPECT_EQ(r.details, (std::vector<std::string>{"C:\\CC", data}));

  auto machine = scan_uninstall_entries(*box.registry, RegistryRoot::LocalMachine);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->path, std::nullopt);
  EXPECT_EQ(machine->version, std::nullopt);
}

TEST(CcSwitchCheckTest, DisplayNameMarkers) {
  CheckSandbox box;
  for (const char* name : {"CCSwitch 2", "CC-Switch", "my cc_switch"}) {
    box.set_reg(RegistryRoot::LocalMachine, kUninstall + "\\x", "DisplayName",
                RegistryValue::string(name));
    EXPECT_TRUE(scan_uninstall_entries(*box.registry, RegistryRoot::LocalMachine)) << name;
  }
  box.set_reg(RegistryRoot::LocalMachine, kUninstall + "\\x", "DisplayName",
              RegistryValue::string("CC Switcher-less"));
  EXPECT_TRUE(scan_uninstall_entries(*box.registry, RegistryRoot::LocalMachine));
  box.set_reg(RegistryRoot::LocalMachine, kUninstall + "\\x", "DisplayName",
              RegistryValue::dword(1));
  EXPECT_FALSE(scan_uninstall_entries(*box.registry, RegistryRoot::LocalMachine));
}

// The program and data folders are looked at through the files of the context (here in memory).
TEST(CcSwitchCheckTest, ProgramFolderDataOnlyAndMissing) {
  CheckSandbox box;
  const std::filesystem::path local = "/memory/local";
  box.env.set("LOCALAPPDATA", local.string());
  auto files = std::make_shared<platform::MemoryFiles>();
  auto context = [&] {
    CheckContext c = box.context();
    c.files = files;
    return c;
  };
  files->put(local / "Programs" / "CC Switch" / "readme.txt", "");
  files->put(local / "Programs" / "CC Switch" / "CC Switch.EXE", "");
  CheckResult found = check_cc_switch(context()).result;
  EXPECT_EQ(found.code, "cc_switch.ok");
  EXPECT_EQ(found.params.at("source"), "local_app_data");
  EXPECT_EQ(found.params.at("path"), (local / "Programs" / "CC Switch" / "CC Switch.EXE").string());
  EXPECT_EQ(found.params.count("version"), 0u);

  files = std::make_shared<platform::MemoryFiles>();
  files->put_folder(box.home() / ".cc-switch");
  CheckResult data_only = check_cc_switch(context()).result;
  EXPECT_EQ(data_only.status, CheckStatus::Warn);
  EXPECT_EQ(data_only.code, "cc_switch.data_only");
  EXPECT_EQ(kinds(data_only), (std::vector<std::string>{"install", "open_url", "rerun"}));
  EXPECT_EQ(std::get<fix::OpenUrl>(data_only.fixes[1]).labelCode, "cc_switch_download");
  files = std::make_shared<platform::MemoryFiles>();

  box.config.ccSwitch.intranetMirror = " https://intranet.example/cc ";
  CheckResult missing = check_cc_switch(context()).result;
  EXPECT_EQ(missing.status, CheckStatus::Fail);
  EXPECT_EQ(missing.code, "cc_switch.missing");
  EXPECT_TRUE(missing.details.empty());
  EXPECT_EQ(std::get<fix::OpenUrl>(missing.fixes[1]).url, "https://intranet.example/cc");
  // The button opens the address as configured, password and all; the page masks what it draws.
  box.config.ccSwitch.intranetMirror = "https://user:pa55word@intranet.example/cc";
  EXPECT_EQ(std::get<fix::OpenUrl>(check_cc_switch(context()).result.fixes[1]).url,
            "https://user:pa55word@intranet.example/cc");

  box.config.ccSwitch.intranetMirror = "";
  box.config.ccSwitch.downloadPage = "   ";
  EXPECT_EQ(json::dump(json::write(check_cc_switch(context()).result.fixes)),
            R"([{"kind":"install","tool":"cc-switch"}])");
}

// The calls the scan of an uninstall list of `entries` entries makes of the store's files.
std::size_t store_calls_of_scan(int entries) {
  CheckSandbox box;
  std::string text = R"({"HKLM": {)";
  for (int i = 0; i < entries; ++i) {
    text += (i ? ",\"" : "\"") + std::string("Software\\\\Microsoft\\\\Windows\\\\CurrentVersion") +
            "\\\\Uninstall\\\\App" + std::to_string(i) +
            R"(": {"DisplayName": {"type": "REG_SZ", "data": "App"}})";
  }
  text += "}}";
  std::ofstream(box.registry_file(), std::ios::binary) << text;
  const auto files =
      std::make_shared<qo::testing::CountingFiles>(platform::host_files(), box.registry_file());
  const platform::JsonRegistryStore store(box.registry_file(), files);
  EXPECT_FALSE(scan_uninstall_entries(store, RegistryRoot::LocalMachine));
  EXPECT_GE(files->bytes_read(), text.size()) << "the store was not read";
  return files->calls();
}

// An uninstall list of many entries is read from the store once, not once per entry:
// the scan asks as much of the store's file for hundreds of entries as for a few. (Its speed is
// measured by bench/cc_switch_scan_bench.)
TEST(CcSwitchScan, ReadsTheStoreAsOftenForAListOfHundredsAsForAFew) {
  const std::size_t few = store_calls_of_scan(3);
  EXPECT_EQ(store_calls_of_scan(500), few);
}

}  // namespace
}  // namespace qo::checks
