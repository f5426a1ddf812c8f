#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/result.h"
#include "platform/opener.h"
#include "shell/app_context.h"

namespace qo::shell {

// The folders the shell keeps its own data in; an empty one is none.
struct ShellFolders {
  std::filesystem::path log_dir;        // the application's log folder; none: no log file
  std::filesystem::path website_data;   // the web view's persistent data (local storage, ...)
  std::filesystem::path website_cache;  // the web view's caches
};

// The per-user folders named after the identifier: data and logs under the user's local data
// folder, caches under the user's cache folder (both follow the XDG variables and HOME). Without
// such a folder (no usable home) there are none: no log file, and the web view's data is kept for
// the run alone (see `run_shell`).
ShellFolders default_shell_folders();

// What the set-up hook is given, once, on the UI thread when the event loop is ready.
struct ShellContext {
  const AppContext& app;
  // The sink of events to the page; any thread may emit.
  EventEmitter& events;
  // Runs `work` on the UI thread (soon, never inside the call).
  std::function<void(std::function<void()>)> run_on_ui;
  ShellFolders folders;
  // The desktop's handler for links, shared by the window and the program's commands.
  std::shared_ptr<platform::Opener> opener;
};

// Builds the application state and answers the handler of the program's own commands, or the
// error that stops the program.
using SetupHook = std::function<Result<std::shared_ptr<CommandHandler>>(ShellContext&)>;

struct ShellOptions {
  SetupHook setup;
  ShellFolders folders = default_shell_folders();
  // Where the window hands links that leave the page (and the set-up hook may share it).
  std::shared_ptr<platform::Opener> opener = std::make_shared<platform::DesktopOpener>();
  // The program's command-line arguments after the program name. "--automation" lets a WebDriver
  // session drive the window (developers and the end-to-end tests only).
  std::vector<std::string> arguments;
  // For the end-to-end tests only: a file whose text answers every save dialog in place of the
  // user, read at each request (a path, answered unchanged; an empty or missing file cancels).
  std::optional<std::filesystem::path> save_dialog_answers;
};

// Starts the program: logging (file, standard output and the page), the application context on
// its own thread, the window "main" and the event loop. Without folders for the web view's data,
// it keeps them in a folder of its own in the temporary folder, which it removes when the window
// has closed; SIGTERM, SIGINT and SIGHUP close the window as the window manager's close does.
// Answers the process exit code: 0 when the window was closed, 1 when the window could not be
// shown (no display, a failed set-up), 101 when the application context could not be built.
// Unknown arguments are reported and ignored.
int run_shell(ShellOptions options);

}  // namespace qo::shell
