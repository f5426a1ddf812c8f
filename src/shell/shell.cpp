#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/logging.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/log_file.h"
#include "platform/run_folder.h"
#include "secrets/mask.h"
#include "shell/main_window.h"

namespace qo::shell {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
// How long the web view's helpers are given to end when asked, and again once killed, before the
// program ends without them: a helper that never ends must not hold the closed window's program.
constexpr std::chrono::seconds kHelperPatience{2};

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// Answers the failure text when the thread ends without a context.
std::optional<AppContext> build_context(std::string& failure) {
  struct Job {
    std::optional<AppContext> context;
    std::string failure;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "app-context");
        try {
          job->context.emplace(build_app_context());
        } catch (const std::exception& e) {
          job->failure = e.what();
        } catch (...) {
          job->failure = "unknown failure";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  failure = job.failure;
  return std::move(job.context);
}

struct Running {
  const AppContext* context = nullptr;
  ShellOptions* options = nullptr;
  EventSink* events = nullptr;
  Automation automation = Automation::Off;
  std::unique_ptr<MainWindow> window;
  int exit_code = 0;
};

// Makes the window and the set-up. The page is requested first, so the web view's processes start
// and fetch it while the set-up runs. No command can reach the handler before the set-up is done:
// the page's messages are delivered by the main loop, which runs only after this returns. False
// when the set-up failed (the window is then never shown).
bool open_window(Running& run) {
  run.window = std::make_unique<MainWindow>(*run.context, run.options->folders, *run.events,
                                            run.options->opener, run.automation);
  if (run.options->save_dialog_answers) {
    run.window->answer_save_dialogs_from(*run.options->save_dialog_answers);
  }
  run.window->load_start_page();
  if (run.options->setup) {
    ShellContext shell{*run.context, *run.events, &post_to_ui, run.options->folders,
                       run.options->opener};
    Result<std::shared_ptr<CommandHandler>> set_up = run.options->setup(shell);
    if (!set_up) {
      const std::string text = set_up.error().message();
      qo::log::get(qo::log::kApp)->error("Failed to setup app: {}", text);
      std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
      run.exit_code = 1;
      run.window.reset();
      return false;
    }
    run.window->set_command_handler(std::move(set_up).value());
  }
  run.window->show();
  return true;
}

// A signal that asks the program to end, and the running window it closes.
struct EndSignal {
  Running* run = nullptr;
  const char* name = "";
};

gboolean on_end_signal(gpointer data) {
  const auto& received = *static_cast<const EndSignal*>(data);
  qo::log::get(qo::log::kApp)->info("{} received: closing the window", received.name);
  if (received.run->window) received.run->window->close();
  return G_SOURCE_CONTINUE;
}

// SIGTERM (log-out, a service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// went away) close the window as the window manager's close does, so the program ends the same
// way: the web view's helpers ended, the run's folder removed. GLib's own handler only notes the
// signal; the close runs from the main loop like any other event. A signal that comes before the
// main loop runs closes the window once it does; one that comes after it ended finds the program
// ending already. A signal ignored when the program was started (as `nohup` ignores SIGHUP) stays
// ignored.
void close_window_on_end_signals(Running& run) {
  for (const auto& [number, name] :
       {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    struct sigaction inherited {};
    if (::sigaction(number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    g_unix_signal_add_full(G_PRIORITY_DEFAULT, number, &on_end_signal, new EndSignal{&run, name},
                           [](gpointer data) { delete static_cast<EndSignal*>(data); });
  }
}

}  // namespace

ShellFolders default_shell_folders() {
  const platform::KnownFolders& known = platform::host_known_folders();
  ShellFolders folders;
  // A folder every local user can write to is no place for the log or the page's data: without a
  // folder of the user's own there is no log file, as in the headless driver.
  const std::optional<std::filesystem::path> cache = known.cache_dir();
  if (!cache) return folders;
  folders.log_dir = known.log_dir().value_or(*cache / "logs");
  folders.website_data = *cache / "webview";
  folders.website_cache = *cache / "webview-cache";
  return folders;
}

int run_shell(ShellOptions options) {
  pthread_setname_np(pthread_self(), "main");

  Automation automation = Automation::Off;
  for (const std::string& argument : options.arguments) {
    if (argument == "--automation") {
      automation = Automation::On;
    } else {
      std::fprintf(stderr, "ignoring unknown argument %s\n", argument.c_str());
    }
  }
  if (automation == Automation::Off) {
    // A variable left in the environment must not open an inspector port in the shipped program.
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // The web view runs the page's script without the script engine's compilers: the script runs
  // mostly once, and their code and working memory made the web process about 11 MiB larger
  // without anything the page does getting visibly faster. Only the web view's own helper
  // processes see the setting, no program started on the user's behalf.
  platform::set_for_own_processes("JSC_useJIT", "0");

  // Logging: the log file, standard output, and the page as the event "log://log".
  Status logging = qo::log::init_logging(
      {options.folders.log_dir, &platform::open_log_file, true,
       [patterns = SecretMask()](std::string_view message) { return patterns.mask(message); }});
  if (!logging) {
    std::fprintf(stderr, "logging to a file is off: %s\n", logging.error().message().c_str());
  }
  // The sink outlives this function: work still running on other threads when the window closes
  // may emit until the process ends.
  Running run;
  auto& events = *new EventSink(&post_to_ui, [&run](const std::string& script) {
    if (run.window) run.window->run_script(script);
  });
  const qo::log::ListenerId page_log =
      qo::log::add_log_listener([&events](const qo::log::LogRecord& record) {
        events.emit("log://log", {{"message", record.message}, {"level", record.level}});
      });

  std::string failure;
  std::optional<AppContext> context = build_context(failure);
  if (!context) {
    std::fprintf(stderr, "the application context panicked during creation: %s\n", failure.c_str());
    qo::log::remove_log_listener(page_log);
    return 101;
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    const std::string display = platform::host_environment()->get("DISPLAY").value_or("");
    std::fprintf(stderr,
                 "%s cannot start: no display could be opened (DISPLAY=%s). The window needs a "
                 "graphical session.\n",
                 std::string(kProductName).c_str(), display.c_str());
    qo::log::get(qo::log::kApp)->error("no display could be opened");
    qo::log::remove_log_listener(page_log);
    return 1;
  }
  // From here on a signal to end the program closes the window: the run's folder goes with it.
  close_window_on_end_signals(run);

  // The web view's data without a folder of the user's: kept for this run only, in a folder
  // nobody else can open, removed once the window has closed.
  std::unique_ptr<platform::RunFolder> run_folder;
  if (options.folders.website_data.empty() || options.folders.website_cache.empty()) {
    auto made = platform::RunFolder::make();
    if (!made) {
      std::fprintf(stderr, "no folder for the web view's data: %s\n",
                   made.error().message().c_str());
      qo::log::get(qo::log::kApp)->error("no folder for the web view's data");
      qo::log::remove_log_listener(page_log);
      return 1;
    }
    run_folder = std::move(made).value();
    options.folders.website_data = run_folder->path() / "webview";
    options.folders.website_cache = run_folder->path() / "webview-cache";
  }

  // Every start is a program of its own with its own window, as on Windows: a second start does
  // not hand over to a running one, so no application registration is needed before the window.
  run.context = &*context;
  run.options = &options;
  run.events = &events;
  run.automation = automation;
  // Closing the window ends the main loop.
  if (open_window(run)) gtk_main();
  qo::log::remove_log_listener(page_log);
  if (run_folder) {
    // The web view's helpers ("WebKitWebProcess", "WebKitNetworkProcess") would go on writing into
    // the folder for a moment after the program has ended; they end first, then the folder goes.
    // One that has not ended in time is left; its folder is removed all the same.
    const platform::EndedChildren helpers =
        platform::end_own_children("WebKit", *platform::host_clock(), kHelperPatience);
    if (helpers.left > 0) {
      qo::log::get(qo::log::kApp)->warn("{} of the web view's helpers did not end", helpers.left);
    }
    run_folder.reset();
  }

  // Closing the window ends the program: running jobs and tasks end with the process, so the
  // command handler (and any runtime it owns) is not torn down and waited for.
  (void)run.window.release();
  return run.exit_code;
}

}  // namespace qo::shell
