// A small HTTP server for tests, on 127.0.0.1 only, on a port the system picks. Each request is
// answered by a handler that gets the request's head and returns the whole raw response; an
// empty answer holds the connection open without a word until the server stops.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace snipwell::test {

class LocalHttpServer {
public:
  using Handler = std::function<std::string(const std::string &requestHead)>;

  // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
  // serving thread starts last, once port_ and the listener are ready, so Url works as soon as the
  // constructor returns.
  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Setting stopping_ ends Serve's loop within one 20 ms poll and releases any silent handler.
  // Serve is joined before connections_ is walked, so that vector can no longer grow while it is
  // being joined.
  ~LocalHttpServer() {
    stopping_ = true;
    thread_.join();
    for (std::thread &connection : connections_)
      connection.join();
    ::close(listener_);
  }

  std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy under the lock, because connection threads append to the list at the same time.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // Only status 200 gets the reason phrase "OK"; every other status gets "Status". Each extra
  // header must end in CRLF. For example, Response(404, "not here") gives "HTTP/1.0 404
  // Status\r\nContent-Length: 8\r\n\r\nnot here".
  static std::string Response(int status, const std::string &body, const std::string &extraHeaders = "") {
    return "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Status") +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
  }

private:
  void Serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The short poll means stopping_ is checked at least every 20 ms even when no client
      // connects.
      if (::poll(&waiting, 1, 20) <= 0)
        continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0)
        connections_.emplace_back([this, connection] { Answer(connection); });
    }
  }

  // One connection: reads the request's head and sends the handler's answer.
  void Answer(int connection) {
    {
      std::string head;
      char buffer[4096];
      // Reads until the blank line that ends the head. After 2 s of silence or a closed connection
      // it gives up, and the partial head still goes to the handler. Any body bytes that arrive in
      // the same reads stay in head.
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd in{connection, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0)
          break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
          break;
        head.append(buffer, static_cast<size_t>(got));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      const std::string response = handler_(head);
      // An empty answer keeps the connection open and silent until the destructor sets stopping_.
      if (response.empty()) {
        while (!stopping_)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        size_t sent = 0;
        while (sent < response.size()) {
          // MSG_NOSIGNAL makes sending to a client that has already closed return an error instead
          // of raising SIGPIPE in the test process.
          const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
          if (n <= 0)
            break;
          sent += static_cast<size_t>(n);
        }
      }
      ::close(connection);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

} // namespace snipwell::test
