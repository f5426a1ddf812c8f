#pragma once

// A stand-in server on 127.0.0.1 for benchmarks: answers every request with an empty 200 after
// an optional delay, each connection on a thread of its own, with keep-alive.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace qo::bench {

class LoopbackStandIn {
 public:
  explicit LoopbackStandIn(std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : delay_(delay),
        acceptor_(io_,
                  boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackStandIn() {
    // A blocked accept only returns for a connection: make one after raising the flag.
    stopping_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  LoopbackStandIn(const LoopbackStandIn&) = delete;
  LoopbackStandIn& operator=(const LoopbackStandIn&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

 private:
  void serve() {
    namespace asio = boost::asio;
    for (;;) {
      asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      std::thread([s = std::move(socket), delay = delay_]() mutable {
        boost::system::error_code e;
        asio::streambuf request;
        while (asio::read_until(s, request, "\r\n\r\n", e) > 0 && !e) {
          request.consume(request.size());
          std::this_thread::sleep_for(delay);
          static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
          asio::write(s, asio::buffer(reply), e);
          if (e) return;
        }
      }).detach();
    }
  }

  std::chrono::milliseconds delay_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qo::bench
