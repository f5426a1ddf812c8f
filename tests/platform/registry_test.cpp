#include "platform/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/growth_timing.h"
#include "support/held_lock.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

using qo::testing::read_file;
using qo::testing::ScratchFolder;

constexpr auto HKCU = RegistryRoot::CurrentUser;
constexpr auto HKLM = RegistryRoot::LocalMachine;

class RegistryStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return scratch_.path() / "registry.json"; }
  JsonRegistryStore store() const { return JsonRegistryStore(file()); }

  ScratchFolder scratch_;
};

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirStoredCase) {
  auto reg = store();
  ASSERT_TRUE(
      reg.write_value(HKCU, "Environment", "Path", RegistryValue::expand_string("/a")).ok());
  ASSERT_TRUE(
      reg.write_value(HKCU, "ENVIRONMENT", "PATH", RegistryValue::expand_string("/b")).ok());

  auto values = reg.list_values(HKCU, "environment");
  ASSERT_TRUE(values.ok());
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ((*values)[0].name, "Path");
  EXPECT_EQ((*values)[0].value.text, "/b");

  auto subkeys = reg.list_subkeys(HKCU, "");
  ASSERT_TRUE(subkeys.ok());
  EXPECT_EQ(*subkeys, std::vector<std::string>{"Environment"});

  auto read = reg.read_value(HKCU, "eNvIrOnMeNt", "pAtH");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->text, "/b");
}

TEST_F(RegistryStoreTest, TypedValuesSurviveTheFile) {
  const std::vector<NamedRegistryValue> written = {
      {"Plain", RegistryValue::string("text with \"quotes\" and \\ backslash")},
      {"Expand", RegistryValue::expand_string("%HOME%/bin")},
      {"Multi", RegistryValue::multi_string({"one", "two", ""})},
      {"Small", RegistryValue::dword(4294967295u)},
      {"Large", RegistryValue::qword(18446744073709551615ull)},
      {"Unicode", RegistryValue::string("Zürich 中文")},
  };
  {
    auto reg = store();
    for (const auto& value : written) {
      ASSERT_TRUE(reg.write_value(HKLM, "SOFTWARE\\Test", value.name, value.value).ok());
    }
  }
  auto values = store().list_values(HKLM, "SOFTWARE\\Test");
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, written);

  auto json = nlohmann::json::parse(read_file(file()));
  EXPECT_EQ(json["HKLM"]["SOFTWARE\\Test"]["Expand"]["type"], "REG_EXPAND_SZ");
  EXPECT_EQ(json["HKLM"]["SOFTWARE\\Test"]["Small"]["data"], 4294967295u);
  EXPECT_EQ(json["HKLM"]["SOFTWARE\\Test"]["Multi"]["type"], "REG_MULTI_SZ");
}

TEST_F(RegistryStoreTest, TextReadingsOfEachType) {
  EXPECT_EQ(RegistryValue::multi_string({"a", "b"}).as_text(), "a\nb");
  EXPECT_EQ(RegistryValue::dword(7).as_text(), std::nullopt);
  EXPECT_EQ(RegistryValue::expand_string("%X%").as_text(), "%X%");
  // NULs that end the data are not text; a NUL inside a multi-string part separates like one
  // between parts.
  using namespace std::string_literals;
  EXPECT_EQ(RegistryValue::string("C:/tools\0\0"s).as_text(), "C:/tools");
  EXPECT_EQ(RegistryValue::expand_string("\0"s).as_text(), "");
  EXPECT_EQ(RegistryValue::multi_string({"a", "b\0c"s, "", "\0"s}).as_text(), "a\nb\nc");
  EXPECT_EQ(RegistryValue::multi_string({}).as_text(), "");
  // A raw read takes the data as text up to the first NUL, whatever the type.
  EXPECT_EQ(RegistryValue::multi_string({"first", "second"}).raw_text(), "first");
  EXPECT_EQ(RegistryValue::dword(0x00410042).raw_text(), "BA");
  EXPECT_EQ(RegistryValue::dword(0).raw_text(), "");
  EXPECT_EQ(RegistryValue::dword(0xD800).raw_text(), "\xEF\xBF\xBD");
}

TEST_F(RegistryStoreTest, WritesReplaceTheFileAtomicallyAndKeepItsMode) {
  auto reg = store();
  ASSERT_TRUE(reg.write_value(HKCU, "Environment", "A", RegistryValue::string("1")).ok());
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new store file is private to the user";

  ::chmod(file().c_str(), 0640);
  ASSERT_TRUE(reg.write_value(HKCU, "Environment", "B", RegistryValue::string("2")).ok());
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Nothing but the store itself and its lock file is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry.json", "registry.json.lock"}));
}

// The names and texts of the user environment's values as a new reading of the file gives them.
std::vector<std::string> stored_environment(const std::filesystem::path& file) {
  std::vector<std::string> found;
  auto values = JsonRegistryStore(file).list_values(HKCU, "Environment");
  for (const auto& value : values.ok() ? *values : std::vector<NamedRegistryValue>{}) {
    found.push_back(value.name + "=" + value.value.text);
  }
  return found;
}

TEST_F(RegistryStoreTest, AnUpdateWritesWhatItsBodyChangedInOneWrite) {
  auto reg = store();
  ASSERT_TRUE(reg.write_value(HKCU, "Environment", "A", RegistryValue::string("1")).ok());
  ASSERT_TRUE(reg.write_value(HKCU, "Environment", "B", RegistryValue::string("2")).ok());

  Status done = reg.update([&](RegistryStore& held) -> Status {
    EXPECT_TRUE(held.write_value(HKCU, "Environment", "C", RegistryValue::string("3")).ok());
    EXPECT_TRUE(held.delete_value(HKCU, "environment", "b").ok());
    auto c = held.read_value(HKCU, "Environment", "C");
    EXPECT_TRUE(c.ok() && c->has_value() && (*c)->text == "3") << "the body sees its changes";
    EXPECT_EQ(stored_environment(file()), (std::vector<std::string>{"A=1", "B=2"}))
        << "the file changes only once the body has ended";
    return {};
  });
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(stored_environment(file()), (std::vector<std::string>{"A=1", "C=3"}));

  // A body that fails writes nothing of what it changed.
  done = reg.update([&](RegistryStore& held) -> Status {
    EXPECT_TRUE(held.write_value(HKCU, "Environment", "D", RegistryValue::string("4")).ok());
    return AppError::other("changed its mind");
  });
  EXPECT_EQ(done.error().message(), "changed its mind");
  EXPECT_EQ(stored_environment(file()), (std::vector<std::string>{"A=1", "C=3"}));

  // A store that cannot be read: the body sees why, and the file stays as it is.
  qo::testing::write_file(file(), "not a registry");
  done = reg.update([&](RegistryStore& held) -> Status {
    auto read = held.read_value(HKCU, "Environment", "A");
    EXPECT_FALSE(read.ok());
    EXPECT_FALSE(held.write_value(HKCU, "Environment", "E", RegistryValue::string("5")).ok());
    return read.ok() ? Status{} : Status(read.error());
  });
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(done.error().text().starts_with("the registry file ")) << done.error().message();
  EXPECT_EQ(read_file(file()), "not a registry");
}

// A command's reader takes the store at its first look-up, and answers every later one from it.
TEST_F(RegistryStoreTest, AReaderOnceReadsAtItsFirstLookUpOnly) {
  auto reg = std::make_shared<JsonRegistryStore>(file());
  const auto value_a = [](const RegistryReader& reader) {
    auto read = reader.read_value(HKCU, "Environment", "A");
    return read.ok() && read->has_value() ? (*read)->text : std::string("none");
  };
  const auto reader = read_once(reg);
  ASSERT_TRUE(reg->write_value(HKCU, "Environment", "A", RegistryValue::string("1")).ok());
  EXPECT_EQ(value_a(*reader), "1");
  ASSERT_TRUE(reg->write_value(HKCU, "Environment", "A", RegistryValue::string("2")).ok());
  EXPECT_EQ(value_a(*reader), "1") << "one state of the store for all its look-ups";
  EXPECT_EQ(value_a(*read_once(reg)), "2");
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([this, t] {
      auto reg = store();  // separate objects on the same file take turns too
      for (int i = 0; i < 10; ++i) {
        auto name = "V" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_TRUE(reg.write_value(HKCU, "Environment", name, RegistryValue::dword(i)).ok());
      }
    });
  }
  for (auto& w : writers) w.join();
  auto values = store().list_values(HKCU, "Environment");
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(values->size(), 80u);
}

// The lock file's name held by something else than a regular file: the change is refused and
// nothing is created or written, not the store, not the target of a dangling link.
TEST_F(RegistryStoreTest, LockFileThatIsNoRegularFileRefusesTheChange) {
  namespace fs = std::filesystem;
  const fs::path lock = scratch_ / "registry.json.lock";
  const fs::path target = scratch_ / "target";
  const fs::path other = scratch_.write("other", "kept");
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a dangling link", [&] { fs::create_symlink(target, lock); }},
      {"a link to a regular file", [&] { fs::create_symlink(other, lock); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove(lock);
    make();
    Status written = store().write_value(HKCU, "Environment", "A", RegistryValue::string("1"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), "io error: cannot lock the registry file " +
                                             file().string() + ": " + lock.string() +
                                             " is not a regular file");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_file(other), "kept");
  }
}

// Several processes that each read a value and write it back increased: with the store held across
// the reading and the writing, no increase is lost.
TEST_F(RegistryStoreTest, ReadModifyWriteHeldAcrossProcessesLosesNothing) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 25;
  ASSERT_TRUE(store().write_value(HKCU, "Environment", "N", RegistryValue::dword(0)).ok());
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto reg = store();
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        Status done = reg.update([&](RegistryStore& held) -> Status {
          auto value = held.read_value(HKCU, "Environment", "N");
          if (!value.ok() || !value->has_value()) return AppError::other("unreadable");
          return held.write_value(
              HKCU, "Environment", "N",
              RegistryValue::dword(static_cast<uint32_t>((*value)->number + 1)));
        });
        failures += done.ok() ? 0 : 1;
      }
      std::_Exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto value = store().read_value(HKCU, "Environment", "N");
  ASSERT_TRUE(value.ok() && value->has_value());
  EXPECT_EQ((*value)->number, static_cast<uint64_t>(kProcesses * kRounds));
}

// A change that waits for another process's hold of the store keeps no reader out: the reads
// answer the last whole file while it waits, and once it holds the store it changes what the other
// process left, not what it had seen before.
TEST_F(RegistryStoreTest, ReadsAnswerWhileAChangeWaitsForAnotherProcess) {
  const auto names_in = [](const JsonRegistryStore& reg) {
    std::vector<std::string> names;
    auto values = reg.list_values(HKCU, "Environment");
    EXPECT_TRUE(values.ok());
    if (values.ok()) {
      for (const auto& value : *values) names.push_back(value.name);
    }
    return names;
  };
  ASSERT_TRUE(store().write_value(HKCU, "Environment", "Before", RegistryValue::string("1")).ok());
  qo::testing::HeldLock other(file().string() + ".lock");
  ASSERT_TRUE(other.held());

  qo::testing::RecordedLockWait wait;
  JsonRegistryStore writer(file(), host_files(), &wait);
  auto written = std::async(std::launch::async, [&] {
    return writer.write_value(HKCU, "Environment", "Mine", RegistryValue::string("3"));
  });
  wait.wait_until_waiting();

  // The other process changes the store while it holds it, replacing the file as a change does.
  const auto theirs =
      scratch_.write("theirs.json",
                     R"({"HKCU": {"Environment": {"Before": {"type": "REG_SZ", "data": "1"},
                                   "Theirs": {"type": "REG_SZ", "data": "2"}}}})");
  std::filesystem::rename(theirs, file());
  EXPECT_EQ(names_in(store()), (std::vector<std::string>{"Before", "Theirs"}));
  EXPECT_EQ(names_in(writer), (std::vector<std::string>{"Before", "Theirs"}));
  auto subkeys = store().list_subkeys(HKCU, "");
  ASSERT_TRUE(subkeys.ok());
  EXPECT_EQ(*subkeys, std::vector<std::string>{"Environment"});
  EXPECT_FALSE(wait.over()) << "the change gave up before the reads answered";

  other.release();
  const Status status = written.get();
  EXPECT_TRUE(status.ok()) << status.error().message();
  EXPECT_TRUE(wait.over());
  EXPECT_EQ(names_in(store()), (std::vector<std::string>{"Before", "Theirs", "Mine"}));
}

// A large store is read and written in time proportional to its size: looking up every key and
// value among all earlier ones made a store of 50,000 values take minutes. A time bound: runs
// alone, and compares with a store a tenth the size read and written in the same test.
class RegistryStoreTiming : public RegistryStoreTest {
 protected:
  // Lists, writes and deletes in a store of `count` values and a tenth as many keys, the fastest
  // of three.
  qo::testing::Duration list_write_delete(int count) {
    std::string text = R"({"HKCU": {"Environment": {)";
    for (int i = 0; i < count; ++i) {
      text += (i ? "," : "") + std::string("\"V") + std::to_string(i) +
              R"(": {"type": "REG_SZ", "data": "x"})";
    }
    text += "}";
    for (int i = 0; i < count / 10; ++i) text += ",\"Software\\\\K" + std::to_string(i) + "\": {}";
    text += "}}";
    const std::string last_key = "Software\\K" + std::to_string(count / 10 - 1);
    const std::string last_value = "V" + std::to_string(count - 1);
    return qo::testing::fastest_run(3, [&] {
      scratch_.write("registry.json", text);
      auto reg = store();
      auto values = reg.list_values(HKCU, "Environment");
      EXPECT_TRUE(values.ok() && values->size() == static_cast<std::size_t>(count));
      EXPECT_TRUE(reg.write_value(HKCU, last_key, "Last", RegistryValue::string("y")).ok());
      EXPECT_TRUE(reg.delete_value(HKCU, "Environment", last_value).ok());
      values = reg.list_values(HKCU, "Environment");
      EXPECT_TRUE(values.ok() && values->size() == static_cast<std::size_t>(count - 1));
    });
  }
};

TEST_F(RegistryStoreTiming, AStoreOfFiftyThousandValuesIsReadAndWrittenLinearly) {
  const auto small = list_write_delete(5'000);
  const auto large = list_write_delete(50'000);
  // Linear: about ten times the small store; the quadratic form: about a hundred times.
  EXPECT_TRUE(qo::testing::took_less_than(large, 30, small));
}

// Subkeys with their values, read at once: named as `list_subkeys` names them, each with the
// values `list_values` gives for it (none for a subkey that only a deeper key makes).
TEST_F(RegistryStoreTest, SubkeysWithValuesAreTheSubkeysAndTheirValues) {
  auto reg = store();
  const auto text = [](const char* t) { return RegistryValue::string(t); };
  ASSERT_TRUE(reg.write_value(HKCU, "Uninstall\\First\\Deep", "X", text("deep")).ok());
  ASSERT_TRUE(reg.write_value(HKCU, "Uninstall\\second", "DisplayName", text("two")).ok());
  ASSERT_TRUE(reg.write_value(HKCU, "uninstall\\FIRST", "DisplayName", text("one")).ok());
  ASSERT_TRUE(reg.write_value(HKCU, "Uninstall\\Only\\Deeper", "Y", text("y")).ok());

  auto subkeys = reg.list_subkeys_with_values(HKCU, "UNINSTALL");
  ASSERT_TRUE(subkeys.ok()) << subkeys.error().message();
  std::vector<std::string> names;
  for (const auto& subkey : *subkeys) {
    names.push_back(subkey.name);
    auto values = reg.list_values(HKCU, "Uninstall\\" + subkey.name);
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(subkey.values, *values) << subkey.name;
  }
  EXPECT_EQ(names, *reg.list_subkeys(HKCU, "Uninstall"));
  EXPECT_EQ(names, (std::vector<std::string>{"First", "second", "Only"}));
  EXPECT_EQ(find_named_value((*subkeys)[0].values, "displayname")->text, "one");
  EXPECT_TRUE((*subkeys)[2].values.empty());

  auto missing = reg.list_subkeys_with_values(HKCU, "Nowhere");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().io_code(), std::errc::no_such_file_or_directory);
}

// The store's errors give the place and the kind of fault, never an excerpt of the content.
TEST_F(RegistryStoreTest, AnErrorNamesThePlaceButNotTheContent) {
  scratch_.write("registry.json",
                 R"({"HKCU": {"Environment": {"K": {"type": "REG_SZ", "data": "zq7Secret)"
                 "\n\"}}}}");
  auto values = store().list_values(HKCU, "Environment");
  ASSERT_FALSE(values.ok());
  EXPECT_EQ(values.error().text(),
            "the registry file " + file().string() +
                " is not valid: parse error at line 2, column 0: syntax error while parsing value "
                "- invalid string: control character U+000A (LF) must be escaped to \\u000A or "
                "\\n");
  // Nor does a value's field that is not of the store's form (a secret typed into "type").
  scratch_.write("registry.json",
                 R"({"HKCU": {"Environment": {"K": {"type": "zq7Secret", "data": "x"}}}})");
  EXPECT_EQ(store().list_values(HKCU, "Environment").error().text(),
            "the registry file " + file().string() +
                R"( is not valid: value "K" of key "Environment": unknown value type)");
}

// A store that is no regular file, or is past the store's limit, is the store's error on every
// call (a FIFO without a writer would hold each call in its opening for good, a store past the
// limit would be read whole), and it is never written over; nor does a change grow the store
// past what it reads back.
TEST_F(RegistryStoreTest, AStoreThatIsNoRegularFileOrTooLargeIsAnErrorAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "not a regular file"},
      {"link to the zero device", [&] { std::filesystem::create_symlink("/dev/zero", file()); },
       "not a regular file"},
      {"past the limit",
       [&] {
         scratch_.write("registry.json", "{}");
         std::filesystem::resize_file(file(), kMaxRegistryStoreBytes + 1);
       },
       "the file is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    c.make();
    const auto kind = std::filesystem::symlink_status(file()).type();
    auto reg = store();
    auto values = reg.list_values(HKCU, "Environment");
    ASSERT_FALSE(values.ok());
    EXPECT_EQ(values.error().message(),
              "io error: cannot read the registry file " + file().string() + ": " + c.reason);
    EXPECT_FALSE(reg.list_subkeys(HKCU, "").ok());
    EXPECT_FALSE(reg.write_value(HKCU, "Environment", "X", RegistryValue::string("1")).ok());
    EXPECT_FALSE(reg.delete_value(HKCU, "Environment", "X").ok());
    EXPECT_EQ(std::filesystem::symlink_status(file()).type(), kind);
  }

  std::filesystem::remove(file());
  auto reg = store();
  const std::string half(kMaxRegistryStoreBytes / 2, 'x');
  ASSERT_TRUE(reg.write_value(HKCU, "Environment", "A", RegistryValue::string(half)).ok());
  const auto grown = reg.write_value(HKCU, "Environment", "B", RegistryValue::string(half));
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message(),
            "io error: the registry file " + file().string() + " would be larger than 16 MiB");
  EXPECT_EQ(reg.list_values(HKCU, "Environment")->size(), 1u);
}

TEST_F(RegistryStoreTest, CorruptFileIsAnErrorAndIsNeverOverwritten) {
  const std::vector<std::string> corrupt = {
      "",
      "{",
      "[]",
      R"({"HKEY_CURRENT_USER": {}})",
      R"({"HKCU": {"Environment": {"Path": "plain text"}}})",
      R"({"HKCU": {"Environment": {"Path": {"type": "REG_BINARY", "data": "00"}}}})",
      R"({"HKCU": {"Environment": {"N": {"type": "REG_DWORD", "data": 4294967296}}}})",
      R"({"HKCU": {"Environment": {"N": {"type": "REG_DWORD", "data": -1}}}})",
      R"({"HKCU": {"Environment": {"Path": {"type": "REG_SZ", "data": "a"}, "PATH": {"type": "REG_SZ", "data": "b"}}}})",
      R"({"HKCU": {"Environment": {}, "environment": {}}})",
      "{\"HKCU\": {\"Environment\": {\"A\": {\"type\": \"REG_SZ\", \"data\": \"\xff\"}}}}",
  };
  for (const auto& text : corrupt) {
    SCOPED_TRACE(text);
    scratch_.write("registry.json", text);
    auto reg = store();
    auto values = reg.list_values(HKCU, "Environment");
    ASSERT_FALSE(values.ok());
    EXPECT_EQ(values.error().code(), "io");
    EXPECT_NE(values.error().text().find("registry.json is not valid"), std::string::npos)
        << values.error().text();
    EXPECT_FALSE(reg.list_values(HKLM, kMachineEnvironmentKey).ok());
    EXPECT_FALSE(reg.write_value(HKCU, "Environment", "X", RegistryValue::string("1")).ok());
    EXPECT_EQ(read_file(file()), text);
  }
}

TEST_F(RegistryStoreTest, MissingKeysAndValues) {
  auto reg = store();
  // No file yet: an empty registry.
  auto missing = reg.list_values(HKCU, "Environment");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().io_code(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(file()));

  ASSERT_TRUE(reg.write_value(HKCU, "Software\\Vendor\\Product", "Installer Language",
                              RegistryValue::string("2052"))
                  .ok());
  // Parents of a stored key exist, without values.
  auto parent = reg.list_values(HKCU, "Software\\Vendor");
  ASSERT_TRUE(parent.ok());
  EXPECT_TRUE(parent->empty());
  auto absent_value = reg.read_value(HKCU, "Software\\Vendor\\Product", "Other");
  ASSERT_TRUE(absent_value.ok());
  EXPECT_FALSE(absent_value->has_value());

  EXPECT_FALSE(reg.delete_value(HKCU, "Software\\Vendor\\Product", "Other").ok());
  EXPECT_FALSE(reg.delete_value(HKCU, "Software\\Nobody", "X").ok());
  ASSERT_TRUE(reg.delete_value(HKCU, "software\\vendor\\product", "INSTALLER LANGUAGE").ok());
  auto gone = reg.read_value(HKCU, "Software\\Vendor\\Product", "Installer Language");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

TEST_F(RegistryStoreTest, SubkeysOfAnUninstallKey) {
  const std::string base = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  auto reg = store();
  for (const char* app : {"CC Switch", "Other App", "{1234-ABCD}"}) {
    ASSERT_TRUE(
        reg.write_value(HKCU, base + "\\" + app, "DisplayName", RegistryValue::string(app)).ok());
  }
  ASSERT_TRUE(
      reg.write_value(HKCU, base + "\\Other App\\Nested", "X", RegistryValue::dword(1)).ok());
  auto subkeys = reg.list_subkeys(HKCU, base);
  ASSERT_TRUE(subkeys.ok());
  EXPECT_EQ(*subkeys, (std::vector<std::string>{"CC Switch", "Other App", "{1234-ABCD}"}));
  EXPECT_FALSE(reg.list_subkeys(HKLM, base).ok());
}

TEST_F(RegistryStoreTest, MachineEnvironmentIsMissingUntilSeeded) {
  // The store has no machine values of its own until one is written.
  auto reg = store();
  EXPECT_FALSE(reg.read_value(HKLM, kMachineEnvironmentKey, "QO_REGISTRY_TEST_MARKER").ok());
  EXPECT_FALSE(reg.list_values(HKLM, kMachineEnvironmentKey).ok());
  EXPECT_FALSE(reg.list_values(HKCU, kUserEnvironmentKey).ok());

  ASSERT_TRUE(reg.write_value(HKLM, kMachineEnvironmentKey, "Path",
                              RegistryValue::expand_string("/opt/bin"))
                  .ok());
  auto seeded = reg.list_values(HKLM, kMachineEnvironmentKey);
  ASSERT_TRUE(seeded.ok());
  ASSERT_EQ(seeded->size(), 1u);
  EXPECT_EQ((*seeded)[0].name, "Path");
  EXPECT_EQ(read_file(file()).find("QO_REGISTRY_TEST_MARKER"), std::string::npos);
}

TEST_F(RegistryStoreTest, HostRegistryFollowsTheVariableElseTheConfigFolder) {
  const auto folders = FixedKnownFolders::under(file().parent_path() / "home");
  const MemoryEnvironment pointed{{"QO_REGISTRY_FILE", file().string()}};
  ASSERT_TRUE(host_registry(pointed, folders)
                  ->write_value(HKCU, "Environment", "Seeded", RegistryValue::string("yes"))
                  .ok());
  auto value = store().read_value(HKCU, "Environment", "seeded");
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(value->has_value());
  EXPECT_EQ((*value)->text, "yes");

  // Empty or unset: "registry.json" in the configuration folder.
  std::filesystem::create_directories(*folders.config_dir());
  for (const auto& named : {std::optional<std::string>(""), std::optional<std::string>()}) {
    MemoryEnvironment env;
    env.set("QO_REGISTRY_FILE", named);
    ASSERT_TRUE(host_registry(env, folders)
                    ->write_value(HKCU, "Environment", "Other", RegistryValue::string("1"))
                    .ok());
    EXPECT_TRUE(std::filesystem::exists(*folders.config_dir() / "registry.json"));
  }
}

TEST(RegistryWithoutFolderTest, ReadsAreEmptyAndWritesFail) {
  JsonRegistryStore reg(std::nullopt);
  EXPECT_FALSE(reg.list_values(HKCU, "Environment").ok());
  EXPECT_FALSE(reg.list_values(HKLM, kMachineEnvironmentKey).ok());
  EXPECT_FALSE(reg.write_value(HKCU, "Environment", "A", RegistryValue::string("1")).ok());
}

}  // namespace
}  // namespace qo::platform
