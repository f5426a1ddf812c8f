// The headless driver, run as a real program against a temporary home, registry store and PATH.
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/registry.h"
#include "support/https_server.h"
#include "support/scratch_folder.h"

namespace qo::app {
namespace {

using qo::testing::read_file;
using testing::bin_dir;
using ::testing::Contains;
using testing::DriverHome;
using testing::DriverRun;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sends JSON requests to the driver from outside and judges it by its answers, events, exit code,
// log and the files it leaves. DriverHome prepares the home and runs the program, and the
// DriverRun it returns finds an answer by the request's id, or by the line's number where the
// request had none. Settings, registry values and replacement programs have to be in place before
// run() or start(). The log and the store are read after run() or finish(), when the process is
// done. A home keeps its state between runs, which the repair tests depend on.
TEST(InvokeDriver, AnswersAppInfoAndLogsTheStartInTheLogFile) {
  DriverHome home;
  platform::JsonRegistryStore registry(home.path("registry.json"));
  // 2052 is the Windows language identifier of zh-CN, which the answer's localeHint has to show.
  // The store is a JSON file in the home, so the value has to be written before the driver starts.
  ASSERT_TRUE(registry
                  .write_value(platform::RegistryRoot::CurrentUser,
                               "Software\\quorvalent\\Quorvalent Onboarding", "Installer Language",
                               platform::RegistryValue::string("2052"))
                  .ok());
  const DriverRun run = home.run({R"({"id":"info","cmd":"get_app_info"})"});
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;

  const json::Value info = run.answer("info");
  ASSERT_EQ(info["ok"], true) << json::dump(info);
  const json::Value& value = info["value"];
  EXPECT_EQ(value["name"], "Quorvalent Onboarding");
  EXPECT_EQ(value["version"], "0.1.0");
  EXPECT_EQ(value["platform"], "windows");
  EXPECT_EQ(value["arch"], "x86_64");
  EXPECT_EQ(value["localeHint"], "zh-CN");
  EXPECT_EQ(value["logDir"], home.log_file().parent_path().string());
  EXPECT_THAT((std::vector<std::string>{"bundled", "fallback"}),
              Contains(value["configSource"].get<std::string>()));

  const std::string log = read_file(home.log_file());
  // The start or newline in front and the newline at the end tie the match to one complete line,
  // so a longer record that merely contains the text does not count.
  const std::regex started(
      R"((^|\n)\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[quorvalent_onboarding_lib\]\[INFO\] quorvalent-onboarding 0\.1\.0 started\n)");
  EXPECT_TRUE(std::regex_search(log, started)) << log;
  // This home has no telemetry endpoint, so the periodic flush must not be announced.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("telemetry periodic flush")));

  // Every record also travels as an event.
  bool forwarded = false;
  for (const json::Value& payload : run.events("log://log")) {
    // The |= keeps an earlier match while the loop goes on. In the event the level is an integer,
    // where the file has the word INFO.
    forwarded |= payload["message"] == "quorvalent-onboarding 0.1.0 started" &&
                 payload["level"].is_number_integer();
  }
  EXPECT_TRUE(forwarded);
}

// The driver runs in a zone far from UTC; its log line still carries the UTC time.
TEST(InvokeDriver, LogLinesCarryUtcTimeInAnyZone) {
  DriverHome home;
  // In a POSIX zone string the offset counts westward, so -14 means 14 hours ahead of UTC. A line
  // stamped with local time would lie far outside the span measured below.
  home.extra_env = {"TZ=QOT-14"};
  // Writes the time as the log does, date and time joined by a blank. The largest unit comes first
  // and the widths are fixed, so comparing two such strings compares the times.
  const auto utc_second = [] {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(text);
  };
  const std::string before = utc_second();
  const DriverRun run = home.run({R"({"id":"info","cmd":"get_app_info"})"});
  const std::string after = utc_second();
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;

  const std::string log = read_file(home.log_file());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      log, m,
      std::regex(
          R"(\[(\d{4}-\d{2}-\d{2})\]\[(\d{2}:\d{2}:\d{2})\]\[\S+\]\[INFO\] quorvalent-onboarding 0\.1\.0 started)")))
      << log;
  const std::string logged = m[1].str() + " " + m[2].str();
  // The log has whole seconds, so a quick run can give the same text before, in and after the
  // line; equal values therefore pass.
  EXPECT_LE(before, logged);
  EXPECT_LE(logged, after);
}

TEST(InvokeDriver, RefusesUnknownCommandsAndUnreadableArguments) {
  DriverHome home;
  // The first six requests carry no id and are answered under their line numbers, 1 to 6. The
  // seventh is not JSON, and its answer has a null id.
  const DriverRun run = home.run({
      R"({"cmd":"Get_app_info"})",
      R"({"cmd":"get_app_info "})",
      R"({"cmd":"open_external","args":{}})",
      R"({"cmd":"open_external","args":{"url":42}})",
      R"({"cmd":"open_system_uri","args":{"uri":"store"}})",
      R"({"cmd":"track_event","args":{"event":{"name":"x","durationMs":-5}}})",
      R"(not json)",
  });
  EXPECT_EQ(run.exit_code, 0);
  // Command names are matched exactly, including case and blanks. The second text has two spaces
  // because one of them belongs to the name "get_app_info " that was asked for.
  const std::vector<std::string> texts{
      "Command Get_app_info not found",
      "Command get_app_info  not found",
      "invalid args `url` for command `open_external`: command open_external missing required key "
      "url",
      "invalid args `url` for command `open_external`: invalid type: integer `42`, expected a "
      "string",
      "invalid args `uri` for command `open_system_uri`: unknown variant `store`, expected "
      "`ms_store_codex_app` or `windows_region_settings`",
      "invalid args `event` for command `track_event`: invalid value: integer `-5`, expected u64",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json::Value answer = run.answer(i + 1);
    // Comparing the dumps also pins the order of the members, id, ok and error, which comparing
    // single members would not.
    EXPECT_EQ(json::dump(answer), json::dump({{"id", i + 1}, {"ok", false}, {"error", texts[i]}}));
  }
  EXPECT_EQ(run.answer(nullptr)["ok"], false);
}

// A line that is no request is answered with the id it carries, or with null: never with a number
// a request of its own may also carry.
TEST(InvokeDriver, AnswersALineThatIsNoRequestWithItsOwnIdOrNull) {
  DriverHome home;
  // Two of the lines are no requests: a bare string, which has no id to give back, and an object
  // whose command is a number. The last line has no id and becomes 4, so the lines that failed
  // before it count as well.
  const DriverRun run = home.run({
      R"("x")",
      R"({"id":1,"cmd":"get_app_info","args":{}})",
      R"({"id":"own","cmd":7})",
      R"({"cmd":"get_telemetry_status"})",
  });
  EXPECT_EQ(run.exit_code, 0);
  std::vector<json::Value> ids;
  for (const auto& line : run.lines) {
    // The output also holds events, which have no id and are left out here.
    if (line.contains("id")) ids.push_back(line["id"]);
  }
  // The answers may come in any order, but there must be exactly four, so a second answer to one
  // line would fail.
  EXPECT_THAT(ids, ::testing::UnorderedElementsAre(nullptr, 1, "own", 4)) << json::dump(ids);
  EXPECT_EQ(json::dump(run.answer(nullptr)),
            R"({"id":null,"ok":false,"error":"invalid input: a request is a JSON object"})");
  EXPECT_EQ(run.answer(1)["ok"], true);
  EXPECT_EQ(
      json::dump(run.answer("own")),
      R"({"id":"own","ok":false,"error":"invalid input: a request names its command in \"cmd\""})");
  EXPECT_EQ(run.answer(4)["ok"], true);
}

// One large value neither wipes the log nor floods it: each record is cut to its head on the file
// and the page alike, so the start-up lines stay; the refusal of an unknown command quotes only
// the name's head. Nothing here prints a large text when it fails.
TEST(InvokeDriver, ALargeValueReachesTheLogAndTheRefusalOnlyAsAHead) {
  DriverHome home;
  home.write_loopback_settings();
  // Ten MiB go into an argument that ends up in a log record, and five MiB into a command name
  // that ends up in a refusal. The two texts use different letters, so their heads cannot be mixed
  // up.
  const std::string registry(10 * 1024 * 1024, 'r');
  const std::string command(5 * 1024 * 1024, 'c');
  const DriverRun run = home.run({
      json::dump({{"id", 1},
                  {"cmd", "plan_install"},
                  {"args", {{"target", "codex"}, {"excludeRegistry", registry}}}}),
      json::dump({{"id", 2}, {"cmd", command}}),
  });
  EXPECT_EQ(run.exit_code, 0);

  const std::string log = read_file(home.log_file());
  // The limits are layered: 64 KiB for the whole file here and 16 KiB for a single record below.
  // The value alone has ten MiB, so one record kept whole breaks both.
  EXPECT_LT(log.size(), 64u * 1024) << "the log file holds a record whole";
  EXPECT_NE(log.find("] quorvalent-onboarding 0.1.0 started\n"), std::string::npos)
      << "the start-up lines are lost";
  // Proves that the record with the large value was sent at all; without it the loop would pass on
  // a run that logged nothing about mirrors.
  bool mirror_choice = false;
  for (const json::Value& payload : run.events("log://log")) {
    const std::string message = payload["message"].get<std::string>();
    EXPECT_LE(message.size(), 16u * 1024) << message.substr(0, 200);
    if (message.starts_with("mirror choice: ")) {
      mirror_choice = true;
      // The cut falls inside the run of r's, so the record ends with an r and the ellipsis.
      EXPECT_TRUE(message.ends_with("r\u2026")) << message.substr(0, 200);
    }
  }
  EXPECT_TRUE(mirror_choice);
  EXPECT_NE(log.find("] mirror choice: npm="), std::string::npos);

  const json::Value refusal = run.answer(2);
  EXPECT_EQ(refusal["ok"], false);
  // If the error were no text, get() would throw; the empty fallback fails the starts_with check
  // below instead.
  const std::string text = refusal["error"].is_string() ? refusal["error"].get<std::string>() : "";
  EXPECT_LT(text.size(), 1000u);
  // The ellipsis stands before " not found", so the name is cut to 120 letters before it goes into
  // the sentence, and the sentence itself stays whole.
  EXPECT_TRUE(text.starts_with("Command " + std::string(120, 'c') + "\u2026 not found"))
      << text.substr(0, 200);
}

TEST(InvokeDriver, AParseErrorSaysWhereAndWhatAndQuotesNoKey) {
  DriverHome home;
  const std::string key = "sk-live0123456789abcdef";
  // A raw tab inside a string: the parser read the whole string up to it, key and all.
  const DriverRun run = home.run({"{\"cmd\":\"get_app_info\",\"args\":\"" + key + "\t\"}"});
  const json::Value answer = run.answer(nullptr);
  ASSERT_EQ(answer["ok"], false);
  const std::string text = answer["error"].get<std::string>();
  // Column 54 is the tab: 30 characters up to and including the quote that opens the string, 23 of
  // the key, then the tab. The position and the reason survive although the text read so far is
  // left out.
  EXPECT_THAT(text,
              HasSubstr("parse error at line 1, column 54: syntax error while parsing value - "
                        "invalid string: control character U+0009 (HT) must be escaped"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("sk-")));
  // The prefix and the digits are looked for apart, so a key that lost either part would still be
  // noticed.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("0123456789")));
}

// The PATH plan and apply requests for `dir` on a user Path of `current`.
std::vector<std::string> path_repair_requests(const std::string& dir, const std::string& current,
                                              const std::string& id) {
  // The new folder goes behind the old value, as in "/opt/base:" followed by the folder. An empty
  // Path gives the folder alone, with no leading colon.
  const std::string shown = current.empty() ? dir : current + ":" + dir;
  // The display command spells out the whole new Path. It is the one member that depends on the
  // value the plan was made from, and so the one that stops fitting once the store has been
  // changed by someone else.
  const json::Value plan = {
      {"dir", dir},
      {"platform", "windows"},
      {"location", "HKCU\\Environment\\Path"},
      {"displayCommand",
       "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d \"" + shown + "\""},
      {"alreadyPresent", false},
      {"createsBackup", false}};
  // A list of one, so the result can go straight to start() or be added to other requests.
  return {json::dump({{"id", id}, {"cmd", "apply_path_repair"}, {"args", {{"plan", plan}}}})};
}

// Two processes of the program repairing one store at once: each edit either lands or is
// refused as out of date; none is answered as done and then lost.
TEST(InvokeDriver, TwoProcessesRepairingOneStoreNeverLoseAnEdit) {
  DriverHome home;
  const std::string a = home.path("tools-a").string();
  const std::string b = home.path("tools-b").string();
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  platform::JsonRegistryStore registry(home.path("registry.json"));
  // The two processes may meet at another point in each round, so the race is run twelve times.
  // The store goes back to /opt/base at the top, because a plan made for that value would be out
  // of date after the first round.
  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(registry
                    .write_value(platform::RegistryRoot::CurrentUser, "Environment", "Path",
                                 platform::RegistryValue::expand_string("/opt/base"))
                    .ok());
    // start() does not wait for the process, so the second one is launched while the first may
    // still be running. Each run's suffix is passed again to finish(), which keeps the two apart.
    auto first = home.start(path_repair_requests(a, "/opt/base", "a"), "-a");
    auto second = home.start(path_repair_requests(b, "/opt/base", "b"), "-b");
    ASSERT_TRUE(first && second);
    const DriverRun ran_a = home.finish(*first, "-a");
    const DriverRun ran_b = home.finish(*second, "-b");
    const bool changed_a = ran_a.answer("a")["ok"] == true;
    const bool changed_b = ran_b.answer("b")["ok"] == true;
    // Read after both processes have ended, so this is the final value and not one in between.
    auto stored = registry.read_value(platform::RegistryRoot::CurrentUser, "Environment", "Path");
    ASSERT_TRUE(stored.ok() && stored->has_value());
    const std::string path = (*stored)->text;
    // Both plans extend the same value, so exactly one can hold.
    EXPECT_NE(changed_a, changed_b)
        << json::dump(ran_a.answer("a")) << json::dump(ran_b.answer("b"));
    // Holds the answers against the store: a folder is in the final Path exactly when its own
    // process answered ok. An edit that was reported and then overwritten would fail here.
    EXPECT_EQ(path.find(a) != std::string::npos, changed_a) << path;
    EXPECT_EQ(path.find(b) != std::string::npos, changed_b) << path;
  }
}

// A store that cannot be read is an error, never an empty machine: the check says so beside its
// other sources, both plans and both applies fail with the store's error, nothing is removed and
// the store stays as it was. Nothing of its content reaches the answers or the log.
TEST(InvokeDriver, AnUnreadableStoreIsAnErrorAndNeverLeaks) {
  const std::string secret = "zq7SecretValue41x";
  struct Store {
    std::string what;
    std::string text;  // empty: a folder in its place
  };
  // The texts fail at different points: input that ends early, a raw newline in a string, a byte
  // that is not UTF-8, a number where data should be text, and an array at the top. In the wrong
  // type row the secret is in Path, beside the bad entry, so a reader could have taken it in
  // before it failed.
  const std::vector<Store> stores = {
      {"truncated",
       R"({"HKCU": {"Environment": {"OPENAI_API_KEY": {"type": "REG_SZ", "data": ")" + secret},
      {"raw control character",
       R"({"HKCU": {"Environment": {"OPENAI_API_KEY": {"type": "REG_SZ", "data": ")" + secret +
           "\n\"}}}}"},
      {"ill-formed UTF-8",
       R"({"HKCU": {"Environment": {"OPENAI_API_KEY": {"type": "REG_SZ", "data": ")" + secret +
           "\xff\"}}}}"},
      {"wrong type",
       R"({"HKCU": {"Environment": {"OPENAI_API_KEY": {"type": "REG_SZ", "data": 5}, "Path": {"type": "REG_SZ", "data": ")" +
           secret + "\"}}}}"},
      {"not an object", "[\"" + secret + "\"]"},
      {"a folder", ""},
  };
  for (const Store& store : stores) {
    SCOPED_TRACE(store.what);
    // A new home for each store, so that the log and the answers belong to one case.
    DriverHome home;
    const std::filesystem::path file = home.path("registry.json");
    if (store.text.empty()) {
      std::filesystem::create_directories(file);
    } else {
      home.root.write("registry.json", store.text);
    }
    const std::string dir = home.path("tools").string();
    // The folder has to exist, or the path requests could fail because of it and not because of
    // the store.
    std::filesystem::create_directories(dir);
    // Written by hand, since plan_env_cleanup cannot supply a plan from a store it cannot read.
    // The item holds the secret as its value, so an error that quoted the plan would be caught
    // too.
    const json::Value item = {
        {"name", "OPENAI_API_KEY"},
        {"source", {{"kind", "user_registry"}, {"location", "HKCU\\Environment"}}},
        {"value", secret},
        {"line", nullptr},
        {"action", "delete_user_registry"},
        {"displayCommand", "reg delete \"HKCU\\Environment\" /v OPENAI_API_KEY /f"}};
    const json::Value cleanup = {
        {"platform", "windows"}, {"items", {item}}, {"requiresAdmin", false}};
    std::vector<std::string> requests = {
        R"({"id":"check","cmd":"run_env_check","args":{"id":"env_vars"}})",
        R"({"id":"plan-clean","cmd":"plan_env_cleanup","args":{"names":["OPENAI_API_KEY"]}})",
        json::dump(
            {{"id", "apply-clean"}, {"cmd", "apply_env_cleanup"}, {"args", {{"plan", cleanup}}}}),
        json::dump({{"id", "plan-path"}, {"cmd", "plan_path_repair"}, {"args", {{"dir", dir}}}}),
    };
    // The plan assumes an empty Path, so its new value is the folder alone.
    for (auto& request : path_repair_requests(dir, "", "apply-path")) requests.push_back(request);
    const DriverRun run = home.run(requests);

    const json::Value check = run.answer("check");
    ASSERT_EQ(check["ok"], true) << json::dump(check);
    bool noted = false;
    for (const auto& line : check["value"]["details"]) {
      // One line with this beginning is enough. The reason behind it differs from store to store
      // and is left open.
      noted |= line.get<std::string>().starts_with("HKCU\\Environment: not read: ");
    }
    EXPECT_TRUE(noted) << json::dump(check);
    for (const char* id : {"plan-clean", "apply-clean", "plan-path", "apply-path"}) {
      const json::Value answer = run.answer(id);
      EXPECT_EQ(answer["ok"], false) << id << ": " << json::dump(answer);
      // The text has to speak of the registry file. Otherwise a refusal for some other reason,
      // such as a plan that is out of date, would pass as well.
      EXPECT_THAT(json::dump(answer["error"]), HasSubstr("registry file")) << id;
    }
    // The folder case has no text to compare.
    if (!store.text.empty()) {
      EXPECT_EQ(read_file(file), store.text);
    }
    // The lines include the events, so log records passed on to the page are searched along with
    // the answers.
    for (const auto& line : run.lines)
      EXPECT_THAT(json::dump(line), ::testing::Not(HasSubstr(secret)));
    EXPECT_THAT(read_file(home.log_file()), ::testing::Not(HasSubstr(secret)));
  }
}

// Repairs killed at any moment leave nothing behind once the program has run again: no
// temporary file (they may hold the new content, secrets included) and no partial backup.
TEST(InvokeDriver, KilledRepairsLeaveNoLitterAfterTheNextRun) {
  DriverHome home;
  const std::string line = "$env:OPENAI_API_KEY = 'sk-profile-0123456789'";
  const std::filesystem::path profile = home.path("Documents/PowerShell/profile.ps1");
  // The ":1" is the number of the line in the profile. seed() writes exactly that one line, so the
  // plan and the file agree at the start of a round.
  const std::string location = "~/Documents/PowerShell/profile.ps1:1";
  // A profile item has its text in "line" and null in "value"; the registry item below has it the
  // other way round.
  const json::Value rc_item = {{"name", "OPENAI_API_KEY"},
                               {"source", {{"kind", "shell_rc"}, {"location", location}}},
                               {"value", nullptr},
                               {"line", line},
                               {"action", "comment_out_rc_line"},
                               {"displayCommand", "# comment out " + location + " (backup first)"}};
  const json::Value user_item = {
      {"name", "OPENAI_API_KEY"},
      {"source", {{"kind", "user_registry"}, {"location", "HKCU\\Environment"}}},
      {"value", "sk-user-0123456789"},
      {"line", nullptr},
      {"action", "delete_user_registry"},
      {"displayCommand", "reg delete \"HKCU\\Environment\" /v OPENAI_API_KEY /f"}};
  // The two items change two different places, the store and the profile, so a kill can also land
  // between the two edits.
  const json::Value plan = {
      {"platform", "windows"}, {"items", {user_item, rc_item}}, {"requiresAdmin", false}};
  const std::string apply =
      json::dump({{"id", 1}, {"cmd", "apply_env_cleanup"}, {"args", {{"plan", plan}}}});
  platform::JsonRegistryStore registry(home.path("registry.json"));
  // Puts both sources back before a run, because an earlier round that got far enough has already
  // changed them and the same plan would no longer fit.
  auto seed = [&] {
    home.root.write("Documents/PowerShell/profile.ps1", line + "\n");
    ASSERT_TRUE(registry
                    .write_value(platform::RegistryRoot::CurrentUser, "Environment",
                                 "OPENAI_API_KEY",
                                 platform::RegistryValue::string("sk-user-0123456789"))
                    .ok());
  };
  for (int round = 0; round < 12; ++round) {
    seed();
    auto child = home.start({apply}, "");
    ASSERT_TRUE(child);
    // Spreads the kills over the run: rounds 0, 1 and 11 wait 20, 73 and 603 ms. The remainder
    // keeps the delay below 620 ms and takes effect once there are more than twelve rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + (round * 53) % 600));
    ::kill(child->pid(), SIGKILL);
    // Waits for the killed process to be gone, so that the next seed() does not write beside it.
    home.finish(*child);
  }
  // This run is left to finish. It has to succeed in spite of whatever the killed ones left, and
  // the folders are looked at only after it.
  seed();
  const DriverRun next = home.run({apply});
  EXPECT_EQ(next.answer(1)["ok"], true) << json::dump(next.answer(1));

  // The two places the repair writes to: the profile's folder, and the home itself, which holds
  // the registry file.
  for (const auto& folder : {profile.parent_path(), home.path(".")}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
      // Backups may stay, but each must hold the complete seeded profile. A shorter text would be
      // a copy that a kill had cut off.
      if (name.ends_with(".bak")) {
        EXPECT_EQ(read_file(entry.path()), line + "\n") << name;
      }
    }
  }
}

TEST(InvokeDriver, RefusesPathFoldersWithControlCharacters) {
  DriverHome home;
  // With x/hidden on disk, code that dropped the control character would arrive at a real folder
  // and accept it.
  std::filesystem::create_directories(home.path("x/hidden"));
  const std::string base = home.path("x").string();
  // The length 8 given with the first folder keeps its NUL: one for the NUL and seven for
  // "/hidden". Without a length the text would end before it began, and the folder would be plain
  // "x".
  const DriverRun run = home.run({
      json::dump({{"id", 1},
                  {"cmd", "plan_path_repair"},
                  {"args", {{"dir", base + std::string("\0/hidden", 8)}}}}),
      json::dump({{"id", 2}, {"cmd", "plan_path_repair"}, {"args", {{"dir", base + "\n/hidden"}}}}),
  });
  for (int id : {1, 2}) {
    EXPECT_EQ(run.answer(id)["error"]["message"],
              "invalid input: directory must not contain control characters");
  }
}

TEST(InvokeDriver, OpenExternalHandsTheAddressToTheOpenerAsOneArgument) {
  DriverHome home;
  const std::string record = home.path("opened").string();
  // Records the number of arguments first and then each one on a line, so an address split into
  // several shows up as a count above 1.
  home.root.script("bin/xdg-open", "printf '%s\\n' \"$#\" \"$@\" >> '" + record + "'");
  const std::string pwned = home.path("pwned").string();
  // Packs command substitution, backquotes, a semicolon, a pipe, a redirection and both kinds of
  // quote into one address. If a shell read it, the pwned file would appear.
  const std::string url = "https://example.com/?q=$(touch " + pwned + ")&x=`touch " + pwned +
                          "`;touch " + pwned + "|id>" + pwned + " 'a\"b";
  const DriverRun run = home.run(
      {json::dump({{"id", 1}, {"cmd", "open_external"}, {"args", {{"url", url}}}}),
       json::dump(
           {{"id", 2}, {"cmd", "open_external"}, {"args", {{"url", "file:///etc/passwd"}}}})});
  EXPECT_EQ(json::dump(run.answer(1)), R"({"id":1,"ok":true,"value":null})");
  EXPECT_EQ(run.answer(2)["error"]["code"], "invalid_input");
  // The record holds a single call, so the file: address was refused before the opener was
  // started.
  EXPECT_EQ(read_file(record), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST(InvokeDriver, OpenerFailuresAreAnsweredWithTheOpenersText) {
  DriverHome home;
  // The script fails without printing anything, so the name xdg-open in the message has to come
  // from the program and not from the script's output.
  home.root.script("bin/xdg-open", "exit 3");
  const DriverRun run =
      home.run({R"({"id":1,"cmd":"open_system_uri","args":{"uri":"windows_region_settings"}})"});
  const json::Value answer = run.answer(1);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"]["code"], "other");
  EXPECT_THAT(answer["error"]["message"].get<std::string>(), HasSubstr("xdg-open"));
}

TEST(InvokeDriver, TakesOneRequestFromItsCommandLine) {
  DriverHome home;
  // The command line takes either a command name with its arguments as JSON or, further down, a
  // whole request object. The first form has no id and is answered as 1.
  const DriverRun named = home.run({}, {"set_telemetry_enabled", R"({"enabled": true})"});
  // The request asks for true and the answer is still false, because this home has no endpoint, as
  // "configured" shows.
  EXPECT_EQ(named.answer(1)["value"]["enabled"], false);
  EXPECT_EQ(named.answer(1)["value"]["configured"], false);
  const DriverRun whole = home.run({}, {R"({"id": "x", "cmd": "get_telemetry_status"})"});
  EXPECT_EQ(whole.answer("x")["ok"], true);
  // Two starts, two sessions.
  EXPECT_NE(named.answer(1)["value"]["sessionId"], whole.answer("x")["value"]["sessionId"]);
}

TEST(InvokeDriver, StartsTheTelemetryFlushOnlyWithAnEndpoint) {
  DriverHome home;
  home.root.write(
      ".config/com.quorvalent.onboarding/app-config.json",
      R"({"telemetry": {"enabled": true, "endpoint": "https://127.0.0.1:9/t", "flushIntervalSeconds": 2}})");
  const DriverRun run = home.run({R"({"id":1,"cmd":"get_app_info"})"});
  // The file in the home's config folder is laid over the bundled settings, and the source says
  // so.
  EXPECT_EQ(run.answer(1)["value"]["configSource"], "bundled_with_override");
  const std::string log = read_file(home.log_file());
  // The settings ask for 2 seconds and the log says 5, so an interval that short is raised.
  EXPECT_THAT(log,
              HasSubstr("[quorvalent_onboarding_lib][INFO] telemetry periodic flush every 5s\n"));
}

// An event larger than any the page sends is dropped silently, as at a full queue, and never
// queued; one at the bound is queued.
TEST(InvokeDriver, AnEventPastItsBoundIsDroppedSilentlyAndNeverQueued) {
  DriverHome home;
  // With 86400 seconds between flushes no periodic flush comes due during the run, so the queue's
  // length depends on the tracked events alone.
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  R"({"telemetry": {"enabled": true, "endpoint": "https://127.0.0.1:1/t",
                      "flushIntervalSeconds": 86400}})");
  const std::string big(10 * 1024 * 1024, 'n');
  const auto track = [](int id, const json::Value& event) {
    return json::dump({{"id", id}, {"cmd", "track_event"}, {"args", {{"event", event}}}});
  };
  // The order matters: three events that are too large, a status, one event that fits, and a
  // status again. 257 bytes in ruleId are one too many, while 256 in both name and status are just
  // allowed.
  const DriverRun run = home.run({
      track(1, {{"name", big}}),
      track(2, {{"name", "step_result"}, {"status", big}}),
      track(3, {{"name", "step_result"}, {"ruleId", std::string(257, 'r')}}),
      R"({"id":4,"cmd":"get_telemetry_status"})",
      track(5, {{"name", std::string(256, 'n')}, {"status", std::string(256, 's')}}),
      R"({"id":6,"cmd":"get_telemetry_status"})",
  });
  EXPECT_EQ(run.exit_code, 0);
  // A dropped event is answered exactly like a queued one, so the answers cannot show the
  // difference; the two queue lengths below do.
  for (int id : {1, 2, 3, 5}) {
    EXPECT_EQ(json::dump(run.answer(id)),
              R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":null})");
  }
  EXPECT_EQ(run.answer(4)["value"]["queued"], 0);
  EXPECT_EQ(run.answer(6)["value"]["queued"], 1);
}

TEST(InvokeDriver, AFailedSetUpEndsTheProcessWithTheError) {
  DriverHome home;
  // A copy of the program beside a deploy-time settings file that is not a valid AppConfig.
  const std::filesystem::path exe_dir = home.path("exe");
  std::filesystem::create_directories(exe_dir / "resources");
  // This is valid JSON, but it lacks "company", the member that the error names.
  home.root.write("exe/resources/app-config.json", R"({"schemaVersion": 1})");
  std::error_code ec;
  // A hard link gives the program a second path without copying it, but it cannot cross file
  // systems; the copy below covers that case. A symbolic link would not do as well, since it can
  // resolve back to the first folder and the settings there.
  std::filesystem::create_hard_link(bin_dir() / "quorvalent-invoke", exe_dir / "quorvalent-invoke",
                                    ec);
  if (ec)
    std::filesystem::copy_file(bin_dir() / "quorvalent-invoke", exe_dir / "quorvalent-invoke");
  const DriverRun run = home.run({R"({"cmd":"get_app_info"})"}, {}, exe_dir / "quorvalent-invoke");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(run.stderr_text,
              StartsWith("Failed to setup app: serialization error: missing field `company`"));
  // Set-up failed before any request was handled, so no line may carry an id, which would make it
  // an answer.
  for (const auto& line : run.lines) EXPECT_FALSE(line.contains("id")) << json::dump(line);
}

// The company gateway of the driver's settings for the gateway commands.
constexpr std::string_view kGatewayOverride = R"({"gateway": {
  "baseUrl": "https://gw.example.com/v1", "protocol": "responses",
  "presetProviderName": "Company", "claudeCode": {"baseUrl": "https://gw.example.com"}}})";

TEST(InvokeDriver, JudgesTypedUrlsAgainstTheCompanyGateway) {
  DriverHome home;
  // The company has two addresses here, with /v1 for Codex and without it for Claude Code, so the
  // same typed address can match for one tool and differ for the other.
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  std::string(kGatewayOverride));
  // The warnings are compared as a JSON array, so their order counts as well as their names.
  struct Case {
    std::string tool, url, effective, rule;
    std::vector<std::string> warnings;
  };
  const std::string differs = "differs_from_company_gateway";
  const std::vector<Case> cases{
      {"codex", "", "", "invalid", {}},
      {"codex", " \u3000 ", "", "invalid", {}},
      {"codex", "https://gw.example.com", "https://gw.example.com/v1", "appended_v1", {}},
      {"claude-code", "https://gw.example.com", "https://gw.example.com", "root_kept", {}},
      {"codex", "https://other.example#", "https://other.example", "literal_hash", {differs}},
      {"claude-code", "https://gw.example.com#", "https://gw.example.com", "literal_hash", {}},
      {"codex",
       "https://gw.example.com/v1/",
       "https://gw.example.com/v1",
       "already_versioned",
       {"trailing_slash_removed"}},
      {"codex", "https://gw.example.com/v1#", "https://gw.example.com/v1", "literal_hash", {}},
      {"codex",
       "https://gw.example.com/v1/chat/completions",
       "https://gw.example.com/v1/chat/completions",
       "custom_path",
       {"looks_like_chat_completions_endpoint", differs}},
      {"codex", "https://gw.example.com/V1", "https://gw.example.com/V1", "custom_path", {differs}},
      {"claude-code",
       "https://gw.example.com/v1",
       "https://gw.example.com/v1",
       "already_versioned",
       {"anthropic_v1_suffix", differs}},
      {"codex", "https://gw.example.com/a", "https://gw.example.com/a", "custom_path", {differs}},
      {"codex",
       "http://localhost:8080",
       "http://localhost:8080/v1",
       "appended_v1",
       {"not_https", differs}},
      {"codex",
       "https://user:pw@gw.example.com/v1",
       "https://gw.example.com/v1",
       "already_versioned",
       {"contains_credentials"}},
      {"codex",
       "https://gw.example.com/v1#frag/x",
       "https://gw.example.com/v1",
       "already_versioned",
       {}},
      {"codex",
       "https://gw.example.com/v1?x=1",
       "https://gw.example.com/v1?x=1",
       "already_versioned",
       {}},
      {"codex",
       "https://gw.example.com/v1?",
       "https://gw.example.com/v1?",
       "already_versioned",
       {}},
      {"codex", "https://gw example.com/v1/", "", "invalid", {}},
      {"codex",
       " https://gw.example.com/my v1",
       "https://gw.example.com/my%20v1",
       "custom_path",
       {"contains_whitespace", differs}},
      {"codex",
       "HTTP://GW.example.com/v1/",
       "http://gw.example.com/v1",
       "already_versioned",
       {"trailing_slash_removed", "not_https"}},
      {"codex",
       "https://gw.example.com:443/v1",
       "https://gw.example.com/v1",
       "already_versioned",
       {}},
      {"codex", "ftp://gw.example.com", "", "invalid", {}},
      {"codex", "gw.example.com/v1", "", "invalid", {}},
      // Hosts outside ASCII: mapped (full-width letters and dots), then written in Punycode.
      {"codex",
       "https://ｇａｔｅｗａｙ.example.com/v1",
       "https://gateway.example.com/v1",
       "already_versioned",
       {differs}},
      {"codex",
       "https://gateway。example。com/v1",
       "https://gateway.example.com/v1",
       "already_versioned",
       {differs}},
      {"codex",
       "https://例子.测试/v1",
       "https://xn--fsqu00a.xn--0zwm56d/v1",
       "already_versioned",
       {differs}},
      {"codex",
       "https://ＧＷ．ｅｘａｍｐｌｅ．com/v1",
       "https://gw.example.com/v1",
       "already_versioned",
       {}},
      {"codex", "https://gate�way.example.com/v1", "", "invalid", {}},
      // A "%" stays as written, valid "%xx" or not.
      {"codex",
       "https://gw.example.com/v1%2F%zz?q=%25%",
       "https://gw.example.com/v1%2F%zz?q=%25%",
       "custom_path",
       {differs}},
  };
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The address goes into the JSON text as it stands, without escaping. A new row with a quote,
    // a backslash or a raw control character would break the request.
    requests.push_back(fmt::format(
        R"({{"id":{},"cmd":"preview_effective_url","args":{{"url":"{}","tool":"{}"}}}})", i,
        cases[i].url, cases[i].tool));
  }
  // Tool names are matched with their case, so "Codex" is an unknown variant.
  requests.push_back(
      R"({"id":"bad","cmd":"preview_effective_url","args":{"url":"x","tool":"Codex"}})");
  const DriverRun run = home.run(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value answer = run.answer(i);
    ASSERT_EQ(answer["ok"], true) << json::dump(answer);
    const json::Value& value = answer["value"];
    EXPECT_EQ(value["effectiveUrl"], cases[i].effective) << cases[i].url;
    EXPECT_EQ(value["rule"], cases[i].rule) << cases[i].url;
    EXPECT_EQ(value["warnings"], json::Value(cases[i].warnings)) << cases[i].url;
  }
  // These numbers are positions in the table, so a row inserted above them shifts them. Row 13 is
  // the address with user:pw, which is shown back with its credentials redacted; row 18 is the one
  // with blanks, shown back as it was typed, leading blank included.
  EXPECT_EQ(run.answer(13)["value"]["input"], "https://[REDACTED]@gw.example.com/v1");
  EXPECT_EQ(run.answer(18)["value"]["input"], " https://gw.example.com/my v1");
  EXPECT_EQ(run.answer("bad")["error"],
            "invalid args `tool` for command `preview_effective_url`: unknown variant `Codex`, "
            "expected `codex` or `claude-code`");
}

TEST(InvokeDriver, JudgesKeysAndNeverShowsOrLogsThem) {
  DriverHome home;
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  std::string(kGatewayOverride));
  const std::string key = "sk-driverKEY0123456789abcdef";
  // Plain HTTP passes here because the server is on loopback; for a host elsewhere the same
  // request is refused as not_https.
  test::TestServer gateway(test::TestServer::Mode::Http);
  // The gateway sends the key back in its error, once whole and once as its first six and last
  // four characters around asterisks. The driver has to remove both forms from a text it did not
  // write itself.
  gateway.on("/v1/responses",
             test::Reply{.status = 401, .body = "bad key " + key + " / sk-dri***cdef"});
  gateway.on("/v1/models", test::Reply{.status = 200, .body = R"({"data":["m1"]})"});

  struct Case {
    std::string key;
    bool valid;
    std::vector<std::string> issues;
    uint64_t length;
  };
  // An issue does not by itself make a key invalid: too_short and unexpected_prefix are reported
  // for keys that still count as valid. The length leaves out white space at the ends, so the 28
  // characters of the key stay 28 with a newline behind them. It counts characters and not bytes:
  // the last row has 24, although its é takes two bytes in UTF-8.
  const std::vector<Case> cases{
      {key, true, {}, 28},
      {"sk-abcdefghijklmnop", true, {"too_short"}, 19},
      {"abcdefghijklmnopqrstuvwxyz", true, {"unexpected_prefix"}, 26},
      {key + "\n", false, {"leading_or_trailing_whitespace", "contains_newline"}, 28},
      {"sk-abcdefghij klmnopqrst", false, {"contains_whitespace"}, 24},
      {"sk-abcdefghij klmnopqrst", false, {"contains_whitespace", "non_ascii"}, 24},
      {"sk-EXAMPLE-abcdefghijklmnop", false, {"looks_like_placeholder"}, 27},
      {"sk-abcXxXdefghijklmnopqrs", false, {"looks_like_placeholder"}, 25},
      {"<your key here, 20 chars>",
       false,
       {"contains_whitespace", "looks_like_placeholder", "unexpected_prefix"},
       25},
      {" 	 ", false, {"empty"}, 0},
      {"sk-abcdéfghijklmnopqrstu", false, {"non_ascii"}, 24},
  };
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    requests.push_back(
        json::dump({{"id", i}, {"cmd", "validate_api_key"}, {"args", {{"key", cases[i].key}}}}));
  }
  const json::Value gateway_values = {
      {"baseUrl", gateway.url("/v1")}, {"apiKey", key}, {"model", "m"}, {"protocol", "responses"}};
  requests.push_back(json::dump(
      {{"id", "test"}, {"cmd", "test_connectivity"}, {"args", {{"request", gateway_values}}}}));
  // Puts the key where the protocol's name belongs, so the error that quotes an unknown name is
  // one more way for the key to get out.
  requests.push_back(json::dump({{"id", "wrong"},
                                 {"cmd", "list_gateway_models"},
                                 {"args",
                                  {{"request",
                                    {{"baseUrl", gateway.url("/v1")},
                                     {"apiKey", key},
                                     {"model", "m"},
                                     {"protocol", key}}}}}}));
  const DriverRun run = home.run(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value value = run.answer(i)["value"];
    EXPECT_EQ(value["valid"], cases[i].valid) << i;
    EXPECT_EQ(value["issues"], json::Value(cases[i].issues)) << i;
    EXPECT_EQ(value["length"], cases[i].length) << i;
  }
  const json::Value report = run.answer("test")["value"];
  // The two halves are judged apart: the list was answered with 200 and counts, although the probe
  // got a 401.
  EXPECT_EQ(report["models"]["models"], json::Value::array({"m1"}));
  EXPECT_EQ(report["gateway"]["errorClass"], "auth");
  EXPECT_EQ(report["gateway"]["message"], "bad key [REDACTED] / [REDACTED]");
  EXPECT_EQ(run.answer("wrong")["ok"], false);
  // The list and the probe of test_connectivity. The request with the wrong protocol was refused
  // before it sent anything.
  EXPECT_EQ(gateway.requests().size(), 2u);

  // Joins the events to the answers, so a key that was passed on in a log event is found too.
  std::string output;
  for (const auto& line : run.lines) output += json::dump(line) + "\n";
  const std::string log = read_file(home.log_file());
  // The key is searched for without its "sk-", so a copy printed without the prefix counts as a
  // leak as well. The second text is the masked form that the gateway sent.
  for (const std::string& secret : {key.substr(3), std::string("sk-dri***cdef")}) {
    EXPECT_THAT(output, Not(HasSubstr(secret)));
    EXPECT_THAT(run.stderr_text, Not(HasSubstr(secret)));
    EXPECT_THAT(log, Not(HasSubstr(secret)));
  }
}

}  // namespace
}  // namespace qo::app
