#include "verify/verify_setup.h"

#include <exception>
#include <utility>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "core/logging.h"
#include "core/text.h"
#include "machine/npm_prefix.h"
#include "machine/program.h"
#include "machine/secret_sources.h"
#include "process/fresh_env.h"
#include "process/run_command.h"
#include "secrets/address_secrets.h"
#include "verify/diagnosis_rules.h"
#include "verify/extract_version.h"

namespace qo::verify {
namespace {

namespace asio = boost::asio;
using process::EnvMap;

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The environment the version command runs in: a new session's (shared with the rest of the
// command, not copied), else this program's own.
std::shared_ptr<const EnvMap> cli_environment(const machine::StoredEnv& stored,
                                              const platform::Environment& own) {
  auto fresh = stored.session(own);
  if (fresh->ok()) return std::shared_ptr<const EnvMap>(fresh, &**fresh);
  log::get(log::kVerify)
      ->warn(
          "verify: cannot build fresh-session environment ({}); using "
          "process environment",
          fresh->error().message());
  auto vars = std::make_shared<EnvMap>();
  for (auto& [name, value] : own.list()) vars->emplace(name, std::move(value));
  return vars;
}

// Where the tool is for a terminal opened now, with that terminal's environment.
struct CliLocation {
  std::shared_ptr<const EnvMap> env;
  // On the new session's PATH.
  std::optional<std::filesystem::path> found;
  // Only where this program looks (its own PATH, npm's folder).
  std::optional<std::filesystem::path> elsewhere;
};

CliLocation locate_cli(const VerifyContext& ctx, const std::string& binary) {
  CliLocation where{.env = cli_environment(*ctx.stored_env, ctx.env)};
  where.found = process::resolve_program_in_path(
      ctx.files, binary, process::env_get(*where.env, "PATH").value_or(""), ctx.env);
  if (!where.found) {
    // Installed where only this program looks is still not found for the user: a new terminal
    // would not find it either.
    const auto elsewhere = process::find_executable(
        ctx.files, binary,
        process::option_to_vec(machine::npm_global_prefix(ctx.folders, ctx.files, ctx.env)),
        ctx.env);
    if (elsewhere) where.elsewhere = elsewhere->path;
  }
  return where;
}

CliCheck classify_cli_run(const Result<process::CommandOutput>& outcome, std::string path,
                          const SecretMask& secrets) {
  CliCheck cli{.path = std::move(path)};
  if (!outcome.ok()) {
    if (outcome.error().kind() == AppError::Kind::CommandNotFound) {
      cli.errorClass = ErrorClass::CommandNotFound;
    } else {
      cli.errorClass = ErrorClass::CommandFailed;
      cli.outputTail = secrets.mask(outcome.error().message());
    }
    return cli;
  }
  const process::CommandOutput& output = *outcome;
  if (output.timedOut) {
    cli.errorClass = ErrorClass::Timeout;
    cli.outputTail = cli_output_tail(output, secrets);
  } else if (output.exitCode == 0) {
    cli.ok = true;
    cli.version = extract_version(output.stdout);
    if (!cli.version) cli.version = extract_version(output.stderr);
  } else {
    cli.errorClass = ErrorClass::CommandFailed;
    cli.outputTail = cli_output_tail(output, secrets);
  }
  return cli;
}

Task<std::optional<gateway::GatewayCheck>> probe_if_asked(
    const VerifyContext& ctx, std::optional<gateway::GatewayProbeRequest> request) {
  if (!request) co_return std::nullopt;
  co_return co_await gateway::probe_gateway(ctx.runtime, ctx.gateway_client, ctx.clock,
                                            std::move(*request), ctx.secrets);
}

Task<void> learn_stored(const VerifyContext& ctx) {
  machine::learn_stored_secrets(*ctx.learned, *ctx.stored_env, ctx.folders, ctx.files, ctx.env);
  co_return;
}

Task<void> make_session(const VerifyContext& ctx) {
  (void)ctx.stored_env->session(ctx.env);
  co_return;
}

Task<std::vector<TerminalProcess>> scan_on_this_thread(
    std::function<std::vector<TerminalProcess>()> scan) {
  co_return scan();
}

std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

std::optional<std::string> cli_output_tail(const process::CommandOutput& output,
                                           const SecretMask& secrets) {
  const std::string joined =
      std::string(trim_end(output.stdout)) + "\n" + std::string(trim_end(output.stderr));
  std::string tail = secrets.mask(process::last_output_lines(text::trim(joined)));
  if (text::trim(tail).empty()) return std::nullopt;
  return tail;
}

Task<CliCheck> run_cli_check(const VerifyContext& ctx, config::ToolKind tool) {
  const config::ToolSpec* spec = nullptr;
  for (const auto& entry : ctx.config.tools) {
    if (entry.id == tool) {
      spec = &entry;
      break;
    }
  }
  if (spec == nullptr) {
    log::get(log::kVerify)->warn("verify: no ToolSpec for {} in app config", enum_identifier(tool));
    co_return CliCheck{.errorClass = ErrorClass::Unknown};
  }
  // The new session's environment and the lookups read the disk (the PATH's folders, ~/.npmrc,
  // which may be a FIFO or lie on a stalled network home): only the blocking pool may wait.
  CliLocation where =
      co_await run_blocking(ctx.runtime, [&ctx, spec] { return locate_cli(ctx, spec->binary); });
  if (!where.found) {
    CliCheck cli{.errorClass = ErrorClass::CommandNotFound};
    if (where.elsewhere) cli.path = machine::path_text(*where.elsewhere);
    co_return cli;
  }
  std::string path = machine::path_text(*where.found);
  process::CommandSpec command(path, spec->versionArgs);
  command.timeout = ctx.cli_limit;
  command.whole_env = std::move(where.env);
  const auto outcome = co_await ctx.runner.run(std::move(command));
  // The tool may print any secret of its environment, the key of this request among them.
  co_return classify_cli_run(outcome, std::move(path), ctx.secrets);
}

std::vector<Symptom> verification_symptoms(config::ToolKind tool, const CliCheck& cli,
                                           const std::optional<gateway::GatewayCheck>& gateway,
                                           std::string_view base_url, const SecretMask& secrets) {
  std::vector<Symptom> symptoms;
  if (cli.errorClass == ErrorClass::CommandNotFound) {
    symptoms.push_back(symptom::CommandNotFound{tool});
  } else if (cli.errorClass == ErrorClass::Timeout || cli.errorClass == ErrorClass::CommandFailed) {
    symptoms.push_back(symptom::CommandFailed{tool, cli.outputTail.value_or("")});
  }
  if (!gateway || gateway->ok) return symptoms;
  // The address is read as the request reads it, so a password holding "@" is masked whole.
  const auto target = [&] { return secrets.mask_address(text::trim(base_url)); };
  const auto by_status = [&]() -> std::optional<Symptom> {
    if (!gateway->httpStatus) return std::nullopt;
    return symptom::HttpStatus{*gateway->httpStatus, tool};
  };
  std::optional<Symptom> found;
  switch (gateway->errorClass.value_or(ErrorClass::Unknown)) {
    case ErrorClass::ProtocolMismatch: found = symptom::ProtocolMismatch{tool}; break;
    case ErrorClass::Network:
    case ErrorClass::Tls: found = symptom::NetworkError{target()}; break;
    case ErrorClass::Timeout: {
      found = by_status();
      if (!found) found = symptom::Timeout{target()};
      break;
    }
    default: found = by_status(); break;
  }
  if (found) symptoms.push_back(std::move(*found));
  return symptoms;
}

Task<VerifyResult> verify_setup(VerifyContext ctx, VerifyRequest request) {
  if (request.gateway) {
    ctx.secrets.own().add_key(request.gateway->apiKey);
    add_typed_address(ctx.secrets.own(), request.gateway->baseUrl);
  }
  // The stored secrets are learned on the blocking pool, and the new session the tool is run in
  // is made beside them; both are awaited.
  auto [learned_first, learn_failure, session_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ctx.runtime.blocking_executor(), learn_stored(ctx), asio::deferred),
          asio::co_spawn(ctx.runtime.blocking_executor(), make_session(ctx), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  if (learn_failure) std::rethrow_exception(learn_failure);
  // A session that could not be made is met again by the tool's run, which makes it then.
  (void)session_failure;

  // The scan is started first, on the blocking pool; the tool's run and the
  // probe go on beside it on this task's executor; all three are awaited.
  const auto executor = co_await asio::this_coro::executor;
  auto [order, scan_failure, terminals, cli_failure, cli, probe_failure, gateway] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ctx.runtime.blocking_executor(), scan_on_this_thread(ctx.scan_terminals),
                         asio::deferred),
          asio::co_spawn(executor, run_cli_check(ctx, request.tool), asio::deferred),
          asio::co_spawn(executor, probe_if_asked(ctx, request.gateway), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  if (cli_failure) std::rethrow_exception(cli_failure);
  if (probe_failure) std::rethrow_exception(probe_failure);
  if (scan_failure) {
    log::get(log::kVerify)
        ->warn("verify: terminal scan panicked: {}", ctx.secrets.mask(failure_text(scan_failure)));
    terminals.clear();
  }

  if (gateway && gateway->message) gateway->message = ctx.secrets.mask(*gateway->message);
  for (TerminalProcess& terminal : terminals) terminal.name = ctx.secrets.mask(terminal.name);
  VerifyResult result{.tool = request.tool,
                      .cli = std::move(cli),
                      .gateway = std::move(gateway),
                      .runningTerminals = std::move(terminals)};
  const auto symptoms = verification_symptoms(
      request.tool, result.cli, result.gateway,
      request.gateway ? request.gateway->baseUrl : std::string_view(), ctx.secrets);
  if (!symptoms.empty()) {
    // The rules may read ~/.npmrc: on the blocking pool.
    result.diagnoses = co_await run_blocking(ctx.runtime, [&symptoms, &ctx] {
      return shown_diagnoses(run_diagnosis_rules(symptoms, rule_context(ctx, nullptr)),
                             ctx.secrets);
    });
  }
  result.ok = result.cli.ok && (!result.gateway || result.gateway->ok);
  co_return result;
}

}  // namespace qo::verify
