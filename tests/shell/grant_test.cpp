/*
 * Checks what the page may ask of the program. Grant::app() lists the granted plugin operations,
 * and route sorts a message by its name and its sender into Operate, Refuse or Dispatch.
 * opener_allows then narrows which addresses may be opened, and the last test fixes the wording of
 * both refusals. The counts and tables here have to change together with the grant.
 */
#include "shell/grant.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qo::shell {
namespace {

// The local page in the window "main", the one sender for which the cases below expect Operate.
const Sender kMainPage{true, "main"};

TEST(Grant, ResolvesToTheGrantedOperationsByPlugin) {
  std::map<std::string, int> by_plugin;
  for (std::string_view name : Grant::app().operations()) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // "plugin:" is 7 characters long, so the plugin name runs from there to the bar: in
    // "plugin:dialog|save" the bar is at 13, and 13 - 7 = 6 characters give "dialog".
    by_plugin[std::string(name.substr(7, name.find('|') - 7))]++;
  }
  const std::map<std::string, int> expected = {
      {"app", 8},     {"clipboard-manager", 1},
      {"dialog", 2},  {"event", 4},
      {"image", 5},   {"log", 1},
      {"menu", 22},   {"opener", 2},
      {"path", 8},    {"resources", 1},
      {"tray", 12},   {"webview", 4},
      {"window", 28},
  };
  EXPECT_EQ(by_plugin, expected);
  // The counts above add up to 98, so an operation granted or removed has to be entered in both
  // places.
  EXPECT_EQ(Grant::app().operations().size(), 98u);
}

// A plugin name gives Operate or Refuse, depending on the grant and the sender. Another name from
// the local page gives Dispatch even when no such command exists, as "unknown_command" shows, so
// finding out that a command is unknown is left to a later step.
TEST(Grant, RoutesByNameAndSender) {
  struct Case {
    std::string name;
    Sender sender;
    Route route;
  };
  const Case cases[] = {
      // The page's four shell messages.
      {"plugin:event|listen", kMainPage, Route::Operate},
      {"plugin:event|unlisten", kMainPage, Route::Operate},
      {"plugin:clipboard-manager|write_text", kMainPage, Route::Operate},
      {"plugin:dialog|save", kMainPage, Route::Operate},
      // Granted but never sent by the page.
      {"plugin:dialog|message", kMainPage, Route::Operate},
      {"plugin:opener|open_url", kMainPage, Route::Operate},
      {"plugin:window|title", kMainPage, Route::Operate},
      {"plugin:window|inner_size", kMainPage, Route::Operate},
      {"plugin:window|toggle_maximize", kMainPage, Route::Operate},
      {"plugin:menu|new", kMainPage, Route::Operate},
      // Offered by the plugins, not granted.
      {"plugin:dialog|open", kMainPage, Route::Refuse},
      {"plugin:dialog|confirm", kMainPage, Route::Refuse},
      {"plugin:opener|open_path", kMainPage, Route::Refuse},
      {"plugin:clipboard-manager|read_text", kMainPage, Route::Refuse},
      {"plugin:clipboard-manager|clear", kMainPage, Route::Refuse},
      {"plugin:window|set_title", kMainPage, Route::Refuse},
      {"plugin:window|close", kMainPage, Route::Refuse},
      {"plugin:window|set_size", kMainPage, Route::Refuse},
      {"plugin:webview|set_webview_zoom", kMainPage, Route::Refuse},
      {"plugin:app|app_hide", kMainPage, Route::Refuse},
      {"plugin:event|listen ", kMainPage, Route::Refuse},   // exact names only
      {"Plugin:event|listen", kMainPage, Route::Dispatch},  // not a plugin name: a command
      // The program's own commands need no grant, but only the local page may send them.
      {"get_app_info", kMainPage, Route::Dispatch},
      {"unknown_command", kMainPage, Route::Dispatch},
      {"get_app_info", Sender{false, "main"}, Route::Refuse},
      // Plugin operations need the local page in the window "main".
      {"plugin:event|listen", Sender{false, "main"}, Route::Refuse},
      {"plugin:event|listen", Sender{true, "other"}, Route::Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Grant::app().route(c.name, c.sender), c.route) << c.name;
  }
}

TEST(Grant, OpenerScopeAllowsMailPhoneAndWebAddressesOnly) {
  for (const char* url :
       {"mailto:a@example.com", "tel:+4912345", "http://example.com/", "https://example.com/x?y"}) {
    EXPECT_TRUE(Grant::app().opener_allows(url)) << url;
  }
  // The scheme is matched as written, from the first character: upper case or a leading blank is
  // enough for a refusal, and so is an empty address.
  for (const char* url : {"file:///etc/passwd", "HTTPS://example.com", "javascript:alert(1)",
                          "ftp://example.com", "", "smb://host/share", " https://example.com"}) {
    EXPECT_FALSE(Grant::app().opener_allows(url)) << url;
  }
}

TEST(Grant, RefusalTexts) {
  // Compared in full, with the name or address repeated unchanged at its place in the text.
  EXPECT_EQ(not_allowed_text("plugin:dialog|open"),
            "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(url_not_allowed_text("file:///a"), "Not allowed to open url file:///a");
}

}  // namespace
}  // namespace qo::shell
