// A loopback HTTP/1.1 double for tests of clients that call small endpoints (token, metadata and
// credential services): scripted answers by "METHOD /path", 404 for anything else, one request per
// connection, and a log of every request it saw (request line, headers and body). Header only.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/testing/loopback.h"

namespace qv::testing {

// The double: listens on a loopback port from construction and serves on its own thread until
// destroyed.
class HttpDouble {
 public:
  HttpDouble() {
    socket_ = ListenLoopback(&port_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpDouble() {
    platform::ShutdownSocket(socket_);
    platform::CloseSocket(socket_);
    thread_.join();
  }
  HttpDouble(const HttpDouble&) = delete;
  HttpDouble& operator=(const HttpDouble&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Answer(const std::string& method_path, int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[method_path] = {status, std::move(body)};
  }
  // Every request whole, in arrival order.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }
  // The bodies of the requests, in arrival order.
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    for (const std::string& r : Log()) {
      size_t end = r.find("\r\n\r\n");
      out.push_back(end == std::string::npos ? "" : r.substr(end + 4));
    }
    return out;
  }

 private:
  void Serve() {
    for (;;) {
      Result<platform::Socket> accepted = platform::AcceptConnection(socket_);
      if (!accepted) return;
      const platform::Socket c = *accepted;
      std::string req;
      char buf[4096];
      size_t want = std::string::npos;
      while (want == std::string::npos || req.size() < want) {
        Result<std::size_t> n = platform::ReceiveSome(c, buf, sizeof buf);
        if (!n || *n == 0) break;
        req.append(buf, *n);
        auto end = req.find("\r\n\r\n");
        if (end != std::string::npos && want == std::string::npos) {
          size_t cl = 0;
          auto p = req.find("Content-Length: ");
          if (p != std::string::npos && p < end) cl = std::stoul(req.substr(p + 16));
          want = end + 4 + cl;
        }
      }
      std::string line = req.substr(0, req.find(' ', req.find(' ') + 1));
      std::pair<int, std::string> ans{404, ""};
      {
        std::lock_guard<std::mutex> lock(mu_);
        log_.push_back(req);
        if (auto it = answers_.find(line); it != answers_.end()) ans = it->second;
      }
      std::string resp = "HTTP/1.1 " + std::to_string(ans.first) + " X\r\nContent-Type: application/json\r\n" +
                         "Content-Length: " + std::to_string(ans.second.size()) + "\r\nConnection: close\r\n\r\n" +
                         ans.second;
      // A failed send shows as the client's failure.
      IgnoreError(platform::SendSome(c, resp.data(), resp.size()), "the client reports what it did not get");
      platform::CloseSocket(c);
    }
  }

  platform::Socket socket_ = platform::kNoSocket;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> log_;
};

}  // namespace qv::testing
