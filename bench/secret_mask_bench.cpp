// Measures masking with very long secrets: a key the page may send whole (the bridge takes
// arguments of many megabytes) must not hold a command, nor the commands queued behind it, for
// long. Cases: building the matcher and masking a text that quotes a uniform key of 10 MiB and a
// key of 16 MB; texts holding parts of a 16 MB key, and a long text holding none; the same through
// the known secrets of a command; opening the import link with a 10 MiB key when the handler fails
// and quotes the link; the Codex template with a 16 MB address.
//
// Then what the program has learned at its largest: 100,000 secrets (a config.toml's credentials,
// most short, some long), taught at once, and one text of a page masked of them, as every answer,
// event and log record is: its time should not depend on how many secrets are known.
//
// Run: build/bench/secret_mask_bench (one iteration per case: each takes seconds before the
// matcher is lean).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "guide/cc_switch_import.h"
#include "guide/codex_config_template.h"
#include "platform/opener.h"
#include "secrets/known_secrets.h"
#include "secrets/learned_secrets.h"
#include "secrets/redact.h"
#include "secrets/secret_mask.h"

#include "varied_key.h"

namespace {

using qo::bench::varied_key;

constexpr std::size_t kTenMiB = std::size_t{10} << 20;
constexpr std::size_t kSixteenMB = 16'000'000;

// A key of `size` bytes: one letter repeated (the worst case of a matcher that walks back through
// its failure links), or the vendor prefix and a varied tail (`varied_key`).
std::string uniform_key(std::size_t size) {
  return "sk-" + std::string(size - 3, 'a');
}

void mask_quoted_key(benchmark::State& state, const std::string& key) {
  const std::string text = "request failed: Authorization: Bearer " + key + " was refused";
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::mask_secret_in_text(text, key));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (text.size() + key.size())));
}

void BM_MaskUniformKey10MiB(benchmark::State& state) {
  mask_quoted_key(state, uniform_key(kTenMiB));
}
void BM_MaskVariedKey16MB(benchmark::State& state) {
  mask_quoted_key(state, varied_key(kSixteenMB));
}
void BM_MaskUniformKey16MB(benchmark::State& state) {
  mask_quoted_key(state, uniform_key(kSixteenMB));
}

// Parts of a long key: a gateway quoting the head of the header that carried it (a short text and
// a long key), a text of megabytes holding half of the key (both long), and a text of megabytes
// holding no part of a short key (the text's windows all looked up in vain).
void BM_MaskHeaderHeadVariedKey16MB(benchmark::State& state) {
  const std::string key = varied_key(kSixteenMB);
  const std::string text = "denied for authorization: Bearer " + key.substr(0, 53);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::mask_secret_in_text(text, key));
  }
}
void BM_MaskHalfOfVariedKey16MB(benchmark::State& state) {
  const std::string key = varied_key(kSixteenMB);
  const std::string text = "echo: " + key.substr(kSixteenMB / 4, kSixteenMB / 2) + " end";
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::mask_secret_in_text(text, key));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (text.size() + key.size())));
}
void BM_MaskVariedText16MBWithoutTheKey(benchmark::State& state) {
  const std::string key = "gw-Qk+Zr8TailPartialAbCdEfGhIjKlMnOpQrStU";
  const std::string text = varied_key(kSixteenMB);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::mask_secret_in_text(text, key));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The patterns over a text of 16 MB: the varied text alone, and lines of a tool's ordinary output
// (paths, hashes, ids, addresses, pairs under names that hold no credential, headers) with a token
// of an issuer's format and a named credential now and then.
void BM_RedactVariedText16MB(benchmark::State& state) {
  std::string text = varied_key(kSixteenMB);
  text[0] = 'x';
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::redact(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_RedactToolOutput16MB(benchmark::State& state) {
  constexpr std::string_view kLines[] = {
      "2026-12-18T10:20:30.123Z INFO resolved /home/me/.config/codex/config.toml in 12 ms\n",
      "commit 3f786850e387550fdab836ed7e6dc881de23001b (id 550e8400-e29b-41d4-a716-446655440000)\n",
      "GET https://gw.example.test/v1/models?page=2&limit=50 -> 200 model=gpt-5-codex\n",
      "{\"model\": \"gpt-5\", \"max_tokens\": 4096, \"stream\": true, \"user\": \"me\"}\n",
      "Host: gw.example.test\r\nContent-Type: application/json\r\nAccept: */*\r\n",
      "npm WARN deprecated some-package@1.2.3: use --no-fund --prefer-offline instead\n",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < kSixteenMB; ++i) {
    text += kLines[i % std::size(kLines)];
    if (i % 997 == 0) text += "Authorization: Bearer abc+def/ghi= password: hunter2\n";
    if (i % 1009 == 0) text += "upstream said: ghp_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij revoked\n";
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::redact(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A short answer masked with a command's known secrets, one of them the long key.
void BM_KnownSecretsShortTextUniformKey10MiB(benchmark::State& state) {
  qo::KnownSecrets secrets;
  secrets.add_key(uniform_key(kTenMiB));
  secrets.add_password("p@ss!w0rd");
  for (auto _ : state) {
    benchmark::DoNotOptimize(secrets.mask("upstream failed for http://bob:p@ss!w0rd@host/v1"));
  }
}

// The handler refuses the link and quotes it whole, so the key stands in the error form-encoded.
class QuotingOpener final : public qo::platform::Opener {
 public:
  qo::Status open(std::string_view target) override {
    return qo::AppError::other("no handler for " + std::string(target));
  }
};

void BM_OpenCcSwitchImportUniformKey10MiB(benchmark::State& state) {
  QuotingOpener opener;
  qo::guide::GuideContext ctx{.config = {}, .opener = opener};
  qo::guide::CcSwitchImportRequest request;
  request.providerName = "gateway";
  request.baseUrl = "https://gateway.example.test/v1";
  request.apiKey = uniform_key(kTenMiB);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::guide::open_cc_switch_import(ctx, request));
  }
}

void BM_CodexConfigTemplateAddress16MB(benchmark::State& state) {
  QuotingOpener opener;
  qo::guide::GuideContext ctx{.config = {}, .opener = opener};
  qo::guide::CodexConfigRequest request;
  request.baseUrl = "https://gateway.example.test/" + std::string(kSixteenMB, 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(qo::guide::render_codex_config_template(ctx, request));
  }
}

// 100,000 credentials: four in five of 10 letters (matched whole), one in five a key of 40 (found
// by its runs).
std::vector<std::string> many_credentials() {
  std::vector<std::string> values;
  uint32_t state = 2024;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < 100'000; ++i) {
    std::string value = i % 5 == 4 ? "sk-" : "";
    const std::size_t length = i % 5 == 4 ? 40 : 10;
    while (value.size() < length) {
      state = state * 1103515245u + 12345u;
      value += kAlphabet[(state >> 16) % kAlphabet.size()];
    }
    values.push_back(std::move(value));
  }
  return values;
}

void BM_Learn100000Secrets(benchmark::State& state) {
  const std::vector<std::string> values = many_credentials();
  for (auto _ : state) {
    qo::LearnedSecrets learned;
    learned.learn_credentials(values);
    benchmark::DoNotOptimize(learned.mask("ready"));
  }
}

void BM_MaskOneTextWith100000SecretsKnown(benchmark::State& state) {
  const std::vector<std::string> values = many_credentials();
  qo::LearnedSecrets learned;
  learned.learn_credentials(values);
  (void)learned.mask("ready");
  const std::string text = "check codex failed: using OPENAI_API_KEY=" + values[4] + " and token " +
                           values[500] + "; exit code 1, output: " + std::string(400, '.') +
                           " upstream said: " + values[99'999].substr(2, 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(learned.mask(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_MaskUniformKey10MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskUniformKey16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskVariedKey16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskHeaderHeadVariedKey16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskHalfOfVariedKey16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskVariedText16MBWithoutTheKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RedactVariedText16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RedactToolOutput16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KnownSecretsShortTextUniformKey10MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenCcSwitchImportUniformKey10MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CodexConfigTemplateAddress16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Learn100000Secrets)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskOneTextWith100000SecretsKnown)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
