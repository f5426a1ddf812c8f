// Measures download_file against the curl command-line tool: both fetch the same file from the
// same loopback HTTPS server (a child process of this bench that streams the file from disk).
// download_file runs in the headless driver, one process per download, so the driver's peak
// resident memory is the download's own; it is taken for a large and a small file, and a flat
// figure shows the body is streamed. The two clients take turns (each goes first in every other
// round) and the ratio is taken per round, so a busy machine slows both alike. Before each timed
// run, untimed, the earlier outputs are deleted and the disk is synced: neither client then pays
// for writing back or freeing what an earlier run left (download_file syncs its file before it
// answers, curl leaves its writes to the system), and each writes a new file.
//
//   download_bench [megabytes=256] [rounds=3]
//
// Needs the "openssl" and "curl" programs (a certificate is made for the run).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/build_info.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "download_bench: %s\n", what.c_str());
  std::exit(1);
}

// Serves every file of `root` over HTTPS on `listener`, one connection at a time, each answer
// with its length and read from disk in pieces. Runs until killed.
[[noreturn]] void serve(int listener, const fs::path& root, const fs::path& cert,
                        const fs::path& key) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("server certificate");
  }
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char piece[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, piece, sizeof piece);
        if (n <= 0) break;
        request.append(piece, static_cast<std::size_t>(n));
      }
      const auto start = request.find(' ') + 2;
      const std::string name = request.substr(start, request.find(' ', start) - start);
      const int file = ::open((root / name).c_str(), O_RDONLY);
      if (file < 0) {
        const std::string head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        SSL_write(ssl, head.data(), static_cast<int>(head.size()));
      } else {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fs::file_size(root / name)) +
            "\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, head.data(), static_cast<int>(head.size()));
        for (ssize_t n; (n = ::read(file, buffer.data(), buffer.size())) > 0;) {
          if (SSL_write(ssl, buffer.data(), static_cast<int>(n)) <= 0) break;
        }
        ::close(file);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }
}

struct Run {
  double seconds = 0;
  long peak_kb = 0;
};

// Runs the program with `env` added, waits for it, and answers its time and peak memory.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a run failed: " + argv[0]);
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void write_file(const fs::path& file, std::size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) % 251);
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path driver =
      fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "quorvalent-invoke";
  const fs::path root =
      fs::temp_directory_path() / ("qo-download-bench-" + std::to_string(getpid()));
  const fs::path served = root / "served";
  const fs::path home = root / "home";
  fs::create_directories(served);
  fs::create_directories(home);
  const fs::path cert = root / "cert.pem";
  const fs::path key = root / "key.pem";
  const std::string make_cert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key.string() + " -out " + cert.string() + " 2>/dev/null";
  if (std::system(make_cert.c_str()) != 0) fail("openssl could not make a certificate");
  write_file(served / "large.bin", megabytes << 20);
  write_file(served / "small.bin", std::max<std::size_t>(1, megabytes / 8) << 20);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("cannot listen on the loopback");
  }
  const std::string base = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  const pid_t server = ::fork();
  if (server == 0) serve(listener, served, cert, key);
  ::close(listener);

  const std::vector<std::string> env{
      "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "XDG_CACHE_HOME=" + (home / ".cache").string(),
      "QO_REGISTRY_FILE=" + (home / "registry.json").string(), "QO_EXTRA_CA_FILE=" + cert.string()};
  const fs::path downloads = home / ".cache" / qo::kAppIdentifier / "downloads";
  const auto settle = [&](const std::string& name) {
    fs::remove(downloads / name);
    fs::remove(root / ("curl-" + name));
    ::sync();
  };
  const auto download = [&](const std::string& name) {
    settle(name);
    const std::string args = R"({"request":{"jobId":"bench","url":")" + base + name +
                             R"(","fileName":")" + name + R"("}})";
    return run({driver.string(), "download_file", args}, env);
  };
  const auto curl = [&](const std::string& name) {
    settle(name);
    return run({"curl", "-sS", "--fail", "--cacert", cert.string(), "-o",
                (root / ("curl-" + name)).string(), base + name},
               {});
  };

  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> ratios;
  long peak_large = 0;
  for (int i = 0; i < rounds; ++i) {
    // Which of the two goes first alternates, so neither always follows the other's writes.
    Run a;
    Run b;
    if (i % 2 == 0) {
      a = download("large.bin");
      b = curl("large.bin");
    } else {
      b = curl("large.bin");
      a = download("large.bin");
    }
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    ratios.push_back(b.seconds / a.seconds);
    peak_large = std::max(peak_large, a.peak_kb);
  }
  long peak_small = 0;
  for (int i = 0; i < rounds; ++i) peak_small = std::max(peak_small, download("small.bin").peak_kb);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  fs::remove_all(root);

  const double mb = static_cast<double>(megabytes);
  std::printf("file: %zu MB, %d rounds, medians\n", megabytes, rounds);
  std::printf("download_file (driver): %.2f s  %.0f MB/s\n", median(ours), mb / median(ours));
  std::printf("curl:                   %.2f s  %.0f MB/s\n", median(theirs), mb / median(theirs));
  std::printf(
      "throughput ratio (download_file / curl), median of the rounds' ratios: %.2f "
      "(min %.2f, max %.2f)\n",
      median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
  std::printf("driver peak RSS: %ld KB at %zu MB, %ld KB at %zu MB\n", peak_large, megabytes,
              peak_small, std::max<std::size_t>(1, megabytes / 8));
  return 0;
}
