// The commands whose bodies wait for the desktop or the disk: a body that waits (for the desktop's
// handler, for a file another program holds) holds up only the commands that touch the same
// thing; the others answer meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "support/patience.h"

namespace qo::app {
namespace {

using testing::TempApp;

// A bound for a broken test only: every wait below ends on an event long before it.
using qo::testing::kPatience;

// The desktop's handler as one that stays in the foreground: each target is kept until the test
// lets the handler go.
class HeldOpener final : public platform::Opener {
 public:
  Status open(std::string_view target) override {
    std::unique_lock lock(mutex_);
    opened_.emplace_back(target);
    most_at_once_ = std::max(most_at_once_, ++inside_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return let_go_; });
    --inside_;
    return {};
  }

  // Waits until the handler holds `count` targets in all, handed over so far.
  bool wait_opened(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return opened_.size() >= count; });
  }

  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::size_t most_at_once() const {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
  std::size_t inside_ = 0;
  std::size_t most_at_once_ = 0;
  bool let_go_ = false;
};

// Lets the handler go however the test ends, so no body stays held.
struct LetGoAtEnd {
  HeldOpener& opener;
  ~LetGoAtEnd() { opener.let_go(); }
};

// The answers in the order they came. What the replies touch is shared with them, so an answer
// that comes after a failed test has left still finds it.
class Answers {
 public:
  std::future<InvokeReply> invoke(Dispatcher& dispatcher, const std::string& name,
                                  const json::Value& args) {
    auto answered = std::make_shared<std::promise<InvokeReply>>();
    auto future = answered->get_future();
    dispatcher.invoke(name, args, [order = order_, name, answered](InvokeReply reply) {
      order->add(name);
      answered->set_value(std::move(reply));
    });
    return future;
  }

  std::vector<std::string> order() const { return order_->names(); }

 private:
  class Order {
   public:
    void add(const std::string& name) {
      std::lock_guard lock(mutex_);
      names_.push_back(name);
    }
    std::vector<std::string> names() const {
      std::lock_guard lock(mutex_);
      return names_;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
  };
  std::shared_ptr<Order> order_ = std::make_shared<Order>();
};

std::optional<InvokeReply> wait_answer(std::future<InvokeReply>& answer, const std::string& name) {
  if (answer.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << name << " was held up";
    return std::nullopt;
  }
  return answer.get();
}

const json::Value kReportArgs{{"diagnoses", json::Value::array()}};

// While the desktop's handler keeps a link, the config.toml commands and the report answer; the
// next link waits for the first and reaches the handler after it.
TEST(BlockingQueues, ALinkTheHandlerKeepsHoldsUpOnlyTheNextLink) {
  TempApp app;
  auto handler = std::make_shared<HeldOpener>();
  HostFacilities host = app.facilities();
  host.opener = handler;
  auto state = setup_app(std::move(host));
  ASSERT_TRUE(state.ok()) << state.error().message();
  app.state = *state;
  app.dispatcher = std::make_unique<Dispatcher>(app.state, command_table());
  LetGoAtEnd let_go{*handler};
  Answers answers;

  auto first = answers.invoke(*app.dispatcher, "open_external", {{"url", "https://a.example/"}});
  ASSERT_TRUE(handler->wait_opened(1));
  auto second = answers.invoke(*app.dispatcher, "open_external", {{"url", "https://b.example/"}});
  auto applied = answers.invoke(*app.dispatcher, "apply_codex_config",
                                {{"request", {{"content", "model = \"m\""}}}});
  auto status = answers.invoke(*app.dispatcher, "codex_config_status", json::Value::object());
  auto report = answers.invoke(*app.dispatcher, "build_diagnostic_report", kReportArgs);

  const auto applied_reply = wait_answer(applied, "apply_codex_config");
  ASSERT_TRUE(applied_reply);
  EXPECT_TRUE(applied_reply->ok) << json::dump(applied_reply->value);
  EXPECT_EQ(qo::testing::read_file(app.root / ".codex/config.toml"), "model = \"m\"\n");
  const auto status_reply = wait_answer(status, "codex_config_status");
  ASSERT_TRUE(status_reply);
  EXPECT_TRUE(status_reply->ok) << json::dump(status_reply->value);
  const auto report_reply = wait_answer(report, "build_diagnostic_report");
  ASSERT_TRUE(report_reply);
  EXPECT_TRUE(report_reply->ok) << json::dump(report_reply->value);

  handler->let_go();
  for (auto* link : {&first, &second}) {
    const auto opened = wait_answer(*link, "open_external");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->ok) << json::dump(opened->value);
  }
  EXPECT_EQ(handler->opened(),
            (std::vector<std::string>{"https://a.example/", "https://b.example/"}));
  EXPECT_EQ(handler->most_at_once(), 1u);
  const auto order = answers.order();
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
            (std::vector<std::string>{"open_external", "open_external"}));
}

// config.toml as another program holds it with its own lock, until the test lets it go.
class HeldByAnotherProgram {
 public:
  explicit HeldByAnotherProgram(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) ADD_FAILURE() << "cannot hold " << file;
  }
  ~HeldByAnotherProgram() { let_go(); }
  void let_go() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

json::Value apply_args(const std::string& content) {
  return {{"request", {{"content", content}}}};
}

class ConfigTomlQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    app.start();
    app.root.write(".codex/config.toml", "model = \"old\"\n");
  }

  std::filesystem::path file() const { return app.root.path() / ".codex" / "config.toml"; }
  std::future<InvokeReply> invoke(const std::string& name, const json::Value& args) {
    return answers.invoke(*app.dispatcher, name, args);
  }

  TempApp app;
  Answers answers;
};

// While the edits wait for another program to let config.toml go, the status reads the file as it
// is, and a link and the report answer; the edits then land in the order they were asked for.
TEST_F(ConfigTomlQueues, EditsWaitingForAnotherProgramLetTheOtherCommandsGoAhead) {
  HeldByAnotherProgram held(file());
  auto first = invoke("apply_codex_config", apply_args("model = \"first\""));
  auto second = invoke("apply_codex_config", apply_args("model = \"second\""));
  auto status = invoke("codex_config_status", json::Value::object());
  auto link = invoke("open_external", {{"url", "https://a.example/"}});
  auto report = invoke("build_diagnostic_report", kReportArgs);

  const auto status_reply = wait_answer(status, "codex_config_status");
  ASSERT_TRUE(status_reply);
  EXPECT_EQ(status_reply->value["currentRedacted"], "model = \"old\"\n");
  EXPECT_EQ(status_reply->value["backups"].size(), 0u);
  const auto link_reply = wait_answer(link, "open_external");
  ASSERT_TRUE(link_reply);
  EXPECT_TRUE(link_reply->ok) << json::dump(link_reply->value);
  const auto report_reply = wait_answer(report, "build_diagnostic_report");
  ASSERT_TRUE(report_reply);
  EXPECT_TRUE(report_reply->ok);

  held.let_go();
  for (auto* edit : {&first, &second}) {
    const auto edited = wait_answer(*edit, "apply_codex_config");
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->ok) << json::dump(edited->value);
  }
  EXPECT_EQ(qo::testing::read_file(file()), "model = \"second\"\n");
  const auto order = answers.order();
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
            (std::vector<std::string>{"apply_codex_config", "apply_codex_config"}));
  EXPECT_EQ(names_in(file().parent_path()).size(), 3u);  // the file and a backup for each edit
}

// Another program keeps config.toml: the apply says so in plain words and leaves it as it was.
TEST_F(ConfigTomlQueues, AFileAnotherProgramKeepsIsSaidInPlainWords) {
  HeldByAnotherProgram held(file());
  auto applied = invoke("apply_codex_config", apply_args("model = \"new\""));
  const auto reply = wait_answer(applied, "apply_codex_config");
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::dump(reply->value),
            R"({"code":"io","message":"io error: config.toml is being changed by another )"
            R"(program; try again","params":{}})");
  EXPECT_EQ(qo::testing::read_file(file()), "model = \"old\"\n");
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{"config.toml"});
}

// Sent all at once, each status reads the file as the edits asked for before it left it, and
// none asked for after it.
TEST_F(ConfigTomlQueues, EachStatusSeesTheEditsAskedForBeforeIt) {
  auto before = invoke("codex_config_status", json::Value::object());
  auto applied = invoke("apply_codex_config", apply_args("model = \"new\""));
  auto between = invoke("codex_config_status", json::Value::object());
  auto restored = invoke("restore_codex_config", json::Value::object());
  auto after = invoke("codex_config_status", json::Value::object());

  const auto text = [](std::future<InvokeReply>& status) {
    const auto reply = wait_answer(status, "codex_config_status");
    return reply ? reply->value["currentRedacted"] : json::Value();
  };
  EXPECT_EQ(text(before), "model = \"old\"\n");
  EXPECT_EQ(text(between), "model = \"new\"\n");
  EXPECT_EQ(text(after), "model = \"old\"\n");
  for (auto* edit : {&applied, &restored}) {
    const auto edited = wait_answer(*edit, "an edit");
    ASSERT_TRUE(edited);
    EXPECT_TRUE(edited->ok) << json::dump(edited->value);
  }
  EXPECT_EQ(answers.order(), (std::vector<std::string>{
                                 "codex_config_status", "apply_codex_config", "codex_config_status",
                                 "restore_codex_config", "codex_config_status"}));
}

}  // namespace
}  // namespace qo::app
