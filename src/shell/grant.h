#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qo::shell {

// Who sent a request: whether the page was served from the program's own stored files, and the
// label of its window.
struct Sender {
  bool local = false;
  std::string_view window_label;
};

// What happens to one invoke name.
enum class Route {
  Dispatch,  // one of the program's own commands: straight to the command handler
  Operate,   // a granted shell operation
  Refuse,    // refused with `not_allowed_text`
};

// The page's grant: which shell operations ("plugin:<plugin>|<operation>") the page in the window
// "main" may call, and the opener's address scope. Fixed when the program is built.
class Grant {
 public:
  // The application's one grant.
  static const Grant& app();

  Route route(std::string_view name, const Sender& sender) const;
  // Whether the opener may open `url`: "mailto:*", "tel:*", "http://*" or "https://*".
  bool opener_allows(std::string_view url) const;
  // Every granted operation name.
  std::span<const std::string_view> operations() const;
};

// The refusals, in the texts the page receives.
std::string not_allowed_text(std::string_view name);     // "Command {} not allowed by ACL"
std::string url_not_allowed_text(std::string_view url);  // "Not allowed to open url {}"

}  // namespace qo::shell
