// One command's readers of the store's environment keys (its stored secrets, its new session)
// share one reading of each key, and see what reading the store for each of them would.
#include "machine/stored_env.h"

#include <array>
#include <atomic>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "machine/new_session.h"
#include "machine/secret_sources.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "support/scratch_folder.h"

namespace qo::machine {
namespace {

using platform::RegistryRoot;

// Counts the look-ups of each hive's key values made through it.
class CountingReader final : public platform::RegistryReader {
 public:
  explicit CountingReader(std::shared_ptr<const platform::RegistryReader> inner)
      : inner_(std::move(inner)) {}

  int listed(RegistryRoot root) const { return listed_[root == RegistryRoot::CurrentUser ? 0 : 1]; }

  Result<std::vector<std::string>> list_subkeys(RegistryRoot root,
                                                std::string_view key) const override {
    return inner_->list_subkeys(root, key);
  }
  Result<std::vector<platform::NamedRegistryValue>> list_values(
      RegistryRoot root, std::string_view key) const override {
    // The count goes up before the call is passed on, so a look-up that fails counts too.
    // list_subkeys, list_subkeys_with_values and read_value pass through uncounted: a reader that
    // used one of them would not show in listed().
    ++listed_[root == RegistryRoot::CurrentUser ? 0 : 1];
    return inner_->list_values(root, key);
  }
  Result<std::vector<platform::RegistrySubkey>> list_subkeys_with_values(
      RegistryRoot root, std::string_view key) const override {
    return inner_->list_subkeys_with_values(root, key);
  }
  Result<std::optional<platform::RegistryValue>> read_value(RegistryRoot root, std::string_view key,
                                                            std::string_view name) const override {
    return inner_->read_value(root, key, name);
  }

 private:
  std::shared_ptr<const platform::RegistryReader> inner_;
  // Slot 0 counts CurrentUser, slot 1 any other root; listed() and list_values() must pick the
  // slot the same way. The counters are mutable because list_values() is const, and atomic so that
  // calls from several threads lose no count.
  mutable std::array<std::atomic<int>, 2> listed_{};
};

TEST(StoredEnv, TheSecretsAndTheSessionShareOneReadingOfEachKey) {
  struct Case {
    const char* name;
    const char* store;  // the store file's text
    bool learns_key;    // whether the stored key is among the secrets
  };
  // The user's Path refers to TOOLS, which the first case's machine key sets to /opt/tools and the
  // second case leaves to the program's own /own/tools. The last two hold no secret: one has no
  // user key, the other is JSON cut off inside an array.
  const Case cases[] = {
      {"both keys",
       R"({"HKCU": {"Environment": {"SERVICE_API_KEY": {"type": "REG_SZ", "data": "stored-Kx93mQ7w"},
                                    "Path": {"type": "REG_EXPAND_SZ", "data": "%TOOLS%/bin"}}},
           "HKLM": {"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment":
                      {"TOOLS": {"type": "REG_SZ", "data": "/opt/tools"},
                       "Path": {"type": "REG_SZ", "data": "/usr/bin"}}}})",
       true},
      {"no machine key",
       R"({"HKCU": {"Environment": {"SERVICE_API_KEY": {"type": "REG_SZ", "data": "stored-Kx93mQ7w"},
                                    "Path": {"type": "REG_EXPAND_SZ", "data": "%TOOLS%/bin"}}}})",
       true},
      {"no user key", R"({"HKLM": {}})", false},
      {"a store that cannot be read", R"({"HKCU": [)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qo::testing::ScratchFolder scratch;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store reads it.
    std::ofstream(scratch / "registry.json") << c.store;
    const platform::JsonRegistryStore store(scratch / "registry.json");
    const auto folders = platform::FixedKnownFolders::under(scratch.path());
    const auto files = platform::host_files();
    const auto own = std::make_shared<platform::MemoryEnvironment>(
        std::initializer_list<std::pair<std::string, std::string>>{
            {"PATH", "/bin"}, {"TOOLS", "/own/tools"}, {"HOME", "/h"}});

    const auto reader = std::make_shared<CountingReader>(store.read_all());
    const NewSession session(reader, own, files);
    // The secrets are taken from session.stored(), the same reading the session's environment is
    // made from; this sharing is what keeps the counts below at one.
    const KnownSecrets secrets = stored_secrets(session.stored(), folders, *files, *own);
    const Result<process::EnvMap>& env = session.env();
    // One look-up is expected in each case, so a missing key or an unreadable store must also be
    // remembered and not asked for again.
    EXPECT_EQ(reader->listed(RegistryRoot::CurrentUser), 1);
    EXPECT_EQ(reader->listed(RegistryRoot::LocalMachine), 1);

    // mask() leaves text unchanged when it knows no secret in it, so a changed result means that
    // the stored key was learnt.
    EXPECT_EQ(secrets.mask("stored-Kx93mQ7w") != "stored-Kx93mQ7w", c.learns_key);
    // What each would find reading the store itself.
    const auto read = store.read_all();
    EXPECT_EQ(secrets.mask("stored-Kx93mQ7w"),
              stored_secrets(*read, folders, *files, *own).mask("stored-Kx93mQ7w"));
    const Result<process::EnvMap> alone = process::fresh_session_env(*read, *own);
    // This must be fatal, because the branches below read the value or the error of both results
    // according to env.ok() alone.
    ASSERT_EQ(env.ok(), alone.ok());
    if (env.ok()) {
      EXPECT_EQ(*env, *alone);
    } else {
      EXPECT_EQ(env.error().text(), alone.error().text());
    }
  }
}

TEST(StoredEnv, OneReadingsSessionIsMadeOnceWhileTheProgramsEnvironmentHoldsAndAnewAfter) {
  qo::testing::ScratchFolder scratch;
  std::ofstream(scratch / "registry.json")
      << R"({"HKCU": {"Environment": {"Path": {"type": "REG_EXPAND_SZ", "data": "%TOOLS%/bin"}}}})";
  const platform::JsonRegistryStore store(scratch / "registry.json");
  const auto stored = std::make_shared<const StoredEnv>(store.read_all());
  const auto own = std::make_shared<platform::MemoryEnvironment>(
      std::initializer_list<std::pair<std::string, std::string>>{{"TOOLS", "/own/tools"}});
  const auto files = platform::host_files();

  // The start and two commands handed the same reading: one session, the same for all.
  const auto first = stored->session(*own);
  const NewSession checks(stored, own, files);
  const NewSession verify(stored, own, files);
  // env() returns a reference, so equal addresses show that both commands use the very session
  // object held by first, not an equal copy.
  EXPECT_EQ(&checks.env(), first.get());
  EXPECT_EQ(&verify.env(), first.get());
  ASSERT_TRUE(first->ok());
  // The store holds no TOOLS, so %TOOLS%/bin is expanded with the program's /own/tools.
  EXPECT_EQ(process::env_get(**first, "PATH"), "/own/tools/bin");
  EXPECT_EQ(checks.shared_env().get(), &**first);

  // The program's environment changed: the next session is made of what it holds now.
  own->set("TOOLS", "/other/tools");
  const auto second = stored->session(*own);
  // Comparing addresses is sound here because first still owns the old session, so its memory
  // cannot be reused for the new one.
  EXPECT_NE(second.get(), first.get());
  ASSERT_TRUE(second->ok());
  EXPECT_EQ(process::env_get(**second, "PATH"), "/other/tools/bin");
  EXPECT_EQ(process::env_get(**first, "PATH"), "/own/tools/bin");
}

}  // namespace
}  // namespace qo::machine
