#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"

namespace qo::shell {
namespace {

// Records what the bridge asked of the window; answers at once.
class FakeWindow final : public WindowServices {
 public:
  std::vector<std::string> clipboard;
  std::vector<std::string> opened;
  std::optional<SaveDialogOptions> save_asked;
  std::optional<std::string> save_answer = "/tmp/report.md";

  Status write_clipboard_text(const std::string& text) override {
    clipboard.push_back(text);
    return {};
  }
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    save_asked = options;
    done(save_answer);
  }
  void message_dialog(const MessageDialogOptions&, std::function<void()> done) override { done(); }
  void open_url(const std::string& url, std::function<void(Status)> done) override {
    opened.push_back(url);
    done({});
  }
  std::optional<Json> window_operation(std::string_view name, const Json& args) override {
    if (name == "plugin:window|title") return Json("Quorvalent Onboarding");
    if (name == "plugin:window|monitor_from_point") return args;
    if (name == "plugin:window|is_focused") return Json(args.at("missing").get<bool>());  // throws
    return std::nullopt;
  }
};

// The program's command handler: answers "Command {} not found" for all but "echo".
class EchoHandler final : public CommandHandler {
 public:
  void invoke(const std::string& name, const Json& args,
              std::function<void(InvokeReply)> reply) override {
    if (name == "echo") return reply({true, args});
    if (name == "throws") throw std::runtime_error("broken");
    reply({false, Json("Command " + name + " not found")});
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() { bridge.set_command_handler(std::make_shared<EchoHandler>()); }

  InvokeReply send(std::string_view text) {
    std::optional<InvokeReply> answer;
    bridge.handle_message(text, {true, "main"}, [&](InvokeReply r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value()) << text.substr(0, 80) << " did not answer";
    return answer.value_or(InvokeReply{false, nullptr});
  }

  InvokeReply call(const std::string& name, const Json& args, Sender sender = {true, "main"}) {
    std::optional<InvokeReply> answer;
    bridge.handle(name, args, sender, [&](InvokeReply r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value()) << name << " did not answer";
    return answer.value_or(InvokeReply{false, nullptr});
  }

  std::vector<std::string> scripts;
  std::vector<std::function<void()>> posted;
  EventSink events{[this](std::function<void()> w) { posted.push_back(std::move(w)); },
                   [this](const std::string& s) { scripts.push_back(s); }};
  FakeWindow window;
  Bridge bridge{Grant::app(), events, window};
};

TEST_F(BridgeTest, OwnCommandsGoToTheHandler) {
  InvokeReply echo = call("echo", {{"a", 1}});
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(echo.value, Json({{"a", 1}}));
  InvokeReply unknown = call("x", Json::object());
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Command x not found");
  // From a page that is not the program's own, even own commands are refused.
  InvokeReply foreign = call("echo", Json::object(), {false, "main"});
  EXPECT_EQ(foreign.value, "Command echo not allowed by ACL");
}

TEST_F(BridgeTest, UngrantedOperationsAreRefusedWithTheirName) {
  for (const char* name : {"plugin:dialog|open", "plugin:window|set_title",
                           "plugin:clipboard-manager|read_text", "plugin:opener|open_path"}) {
    InvokeReply answer = call(name, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, std::string("Command ") + name + " not allowed by ACL");
  }
  EXPECT_TRUE(window.clipboard.empty());
  EXPECT_TRUE(window.opened.empty());
}

TEST_F(BridgeTest, ListenAnswersAnEventIdAndEventsReachTheCallback) {
  events.page_ready();
  InvokeReply listen =
      call("plugin:event|listen",
           {{"event", "checks://progress"}, {"target", {{"kind", "Any"}}}, {"handler", 12}});
  ASSERT_TRUE(listen.ok);
  ASSERT_TRUE(listen.value.is_number_unsigned());
  events.emit("checks://progress", {{"id", "os"}});
  for (auto& work : posted) work();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("[[" + listen.value.dump() + ",12]]"), std::string::npos);

  InvokeReply unlisten =
      call("plugin:event|unlisten", {{"event", "checks://progress"}, {"eventId", listen.value}});
  EXPECT_TRUE(unlisten.ok);
  EXPECT_EQ(unlisten.value, nullptr);
}

TEST_F(BridgeTest, MissingOrMalformedArgumentsAreTheShellsOwnRefusal) {
  EXPECT_EQ(call("plugin:event|listen", {{"handler", 1}}).value,
            "invalid args `event` for command `plugin:event|listen`: command "
            "plugin:event|listen missing required key event");
  EXPECT_EQ(call("plugin:event|listen", {{"event", "a://b"}, {"handler", "1"}}).value,
            "invalid args `handler` for command `plugin:event|listen`: invalid type: string "
            "\"1\", expected u64");
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "bad name');x("}, {"handler", 1}}).ok);
  EXPECT_FALSE(call("plugin:clipboard-manager|write_text", Json::object()).ok);
}

TEST_F(BridgeTest, ArgumentsAreReadByTheRecordReaderAndRefusedBeforeTheWindowIsAsked) {
  const struct {
    const char* name;
    Json args;
    const char* text;
  } cases[] = {
      {"plugin:dialog|save",
       {{"options", {{"filters", "md"}}}},
       "invalid args `options` for command `plugin:dialog|save`: invalid type: string \"md\", "
       "expected a sequence"},
      {"plugin:opener|open_url",
       {{"url", 7}},
       "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `7`, "
       "expected a string"},
      {"plugin:dialog|message",
       {{"title", "t"}},
       "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message "
       "missing required key message"},
  };
  for (const auto& c : cases) {
    InvokeReply answer = call(c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.value, c.text) << c.name;
  }
  EXPECT_FALSE(window.save_asked);
  EXPECT_TRUE(window.opened.empty());
  // Unknown keys are skipped and absent optional ones take their defaults.
  EXPECT_TRUE(call("plugin:dialog|save", {{"options", {{"canCreateDirectories", true}}}}).ok);
  ASSERT_TRUE(window.save_asked);
  EXPECT_EQ(window.save_asked->defaultPath, std::nullopt);
  EXPECT_TRUE(window.save_asked->filters.empty());
}

TEST_F(BridgeTest, ClipboardSaveDialogAndOpener) {
  EXPECT_TRUE(call("plugin:clipboard-manager|write_text", {{"text", "sk-copy"}}).ok);
  EXPECT_EQ(window.clipboard, std::vector<std::string>{"sk-copy"});

  InvokeReply saved =
      call("plugin:dialog|save",
           {{"options",
             {{"defaultPath", "quorvalent-onboarding-report.md"},
              {"filters",
               Json::array({{{"name", "Markdown"}, {"extensions", Json::array({"md"})}}})}}}});
  EXPECT_EQ(saved.value, "/tmp/report.md");
  ASSERT_TRUE(window.save_asked);
  EXPECT_EQ(window.save_asked->defaultPath, "quorvalent-onboarding-report.md");
  ASSERT_EQ(window.save_asked->filters.size(), 1u);
  EXPECT_EQ(window.save_asked->filters[0].extensions, std::vector<std::string>{"md"});
  window.save_answer.reset();
  EXPECT_EQ(call("plugin:dialog|save", Json::object()).value, nullptr);  // cancelled

  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:help@example.com"}}).ok);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).value,
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(window.opened, std::vector<std::string>{"mailto:help@example.com"});
}

TEST_F(BridgeTest, GrantedOperationsWithoutCounterpartSaySo) {
  EXPECT_EQ(call("plugin:window|title", Json::object()).value, "Quorvalent Onboarding");
  EXPECT_EQ(call("plugin:app|version", Json::object()).value, "0.1.0");
  for (const char* name : {"plugin:menu|new", "plugin:tray|new", "plugin:image|new"}) {
    InvokeReply answer = call(name, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, std::string("Command ") + name + " is not offered by this shell");
  }
}

// A message whose arguments have the wrong shape, or whose handling throws, is answered with an
// error; nothing on the message's path ends the program.
TEST_F(BridgeTest, WindowQueryArgumentsAreReadAndNothingThrownEscapes) {
  constexpr const char* kPoint = "plugin:window|monitor_from_point";
  const struct {
    Json args;
    const char* text;
  } refused[] = {
      {{{"x", "10"}, {"y", 1}},
       "invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: string "
       "\"10\", expected f64"},
      {Json::array({1, 2}),
       "invalid args `x` for command `plugin:window|monitor_from_point`: command "
       "plugin:window|monitor_from_point missing required key x"},
      {{{"x", 1}, {"y", 1e300}},
       "invalid args `y` for command `plugin:window|monitor_from_point`: invalid value: floating "
       "point `1e300`, expected a coordinate within the i32 range"},
  };
  for (const auto& c : refused) {
    InvokeReply answer = call(kPoint, c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.value, c.text) << c.args.dump();
  }
  EXPECT_EQ(call(kPoint, {{"x", 10.5}, {"y", -3}}).value, Json({{"x", 10.5}, {"y", -3.0}}));
  // Other window queries take no arguments and get none, whatever the page sent.
  EXPECT_EQ(call("plugin:window|title", Json::array({1})).value, "Quorvalent Onboarding");

  InvokeReply window_threw = call("plugin:window|is_focused", {{"missing", "x"}});
  EXPECT_FALSE(window_threw.ok);
  EXPECT_TRUE(window_threw.value.get<std::string>().starts_with(
      "Command plugin:window|is_focused failed: "));
  InvokeReply handler_threw = call("throws", Json::object());
  EXPECT_FALSE(handler_threw.ok);
  EXPECT_EQ(handler_threw.value, "Command throws failed: broken");
}

// The page's message is JSON text, read only within the bounds: one past them is refused before it
// is read, and the next message is answered as usual.
TEST_F(BridgeTest, MessagesPastTheBoundsAreRefusedUnread) {
  // {"cmd":"echo","args":{"v":<value>}} of exactly `size` bytes, the string's length making it up.
  const auto of_size = [](std::size_t size) {
    const std::string head = R"({"cmd":"echo","args":{"v":")", tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // The message object is the first level, its arguments the second.
  const auto of_depth = [](std::size_t depth) {
    return R"({"cmd":"echo","args":{"v":)" + std::string(depth - 2, '[') +
           std::string(depth - 2, ']') + "}}";
  };
  std::string elements = R"({"cmd":"echo","args":{"v":[0)";
  while (elements.size() <= kMaxMessageBytes) elements += ",0";
  elements += "]}}";

  const std::string too_large = "invalid shell message: larger than 16 MiB";
  const std::string too_deep = "invalid shell message: nested deeper than 64 levels";
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> refusal;
  } cases[] = {
      {"at the size bound", of_size(kMaxMessageBytes), std::nullopt},
      {"a byte past it", of_size(kMaxMessageBytes + 1), too_large},
      {"millions of elements", elements, too_large},
      {"at the depth bound", of_depth(kMaxMessageDepth), std::nullopt},
      {"a level past it", of_depth(kMaxMessageDepth + 1), too_deep},
      {"100,000 levels", of_depth(100'000), too_deep},
      {"no JSON", "{\"cmd\":", "invalid shell message"},
      {"no command", R"({"args":{}})", "invalid shell message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InvokeReply answer = send(c.text);
    EXPECT_EQ(answer.ok, !c.refusal);
    // Compared, not printed whole: a wrong answer here may echo a 16 MiB value.
    if (c.refusal) {
      EXPECT_TRUE(answer.value == *c.refusal) << text::head(answer.value.dump(), 200);
    }
  }
  EXPECT_EQ(send(R"({"cmd":"echo","args":{"a":1}})").value, Json({{"a", 1}}));
}

}  // namespace
}  // namespace qo::shell
