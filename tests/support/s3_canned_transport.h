// Test helper: an S3 transport that gives canned answers in turn (the last one repeats) and keeps the
// method and address of every request it is handed. For answers no real peer can be made to give,
// since libcurl refuses them first or they need the bytes of a fuzzer. Header only.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/s3/http_transport.h"

namespace qv::testing {

class CannedS3Transport : public s3::Transport {
 public:
  // An answer, or with failure set a failed exchange.
  struct Answer {
    int status = 200;
    std::vector<s3::Header> headers;  // names in lower case, as the real transport gives them
    std::string body;
    Error failure;
  };

  explicit CannedS3Transport(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  Result<s3::HttpResponse> Do(const sync::Context&, const s3::HttpRequest& req) override {
    Answer a = Next(req);
    if (a.failure) return a.failure;
    s3::HttpResponse out;
    out.status = a.status;
    out.header = HeaderOf(a);
    out.body = std::move(a.body);
    return out;
  }

  Result<s3::StreamedResponse> Stream(const sync::Context&, const s3::HttpRequest& req) override {
    Answer a = Next(req);
    if (a.failure) return a.failure;
    s3::StreamedResponse out;
    out.head.status = a.status;
    out.head.header = HeaderOf(a);
    if (a.status / 100 == 2) {
      out.body = std::make_unique<Body>(std::move(a.body));
    } else {
      out.head.body = std::move(a.body);
    }
    return out;
  }

  // "METHOD address" of every request, oldest first.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  class Body : public io::ReadCloser {
   public:
    explicit Body(std::string data) : data_(std::move(data)) {}
    io::IoResult Read(std::span<char> buf) override {
      if (at_ == data_.size()) return {0, io::Eof()};
      size_t n = std::min(buf.size(), data_.size() - at_);
      std::memcpy(buf.data(), data_.data() + at_, n);
      at_ += n;
      return {n, Error()};
    }
    Error Close() override { return Error(); }

   private:
    std::string data_;
    size_t at_ = 0;
  };

  static http::Headers HeaderOf(const Answer& a) {
    http::Headers h;
    for (const s3::Header& f : a.headers) h.Add(f.name, f.value);
    return h;
  }

  Answer Next(const s3::HttpRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req.method + " " + req.url.text());
    if (answers_.empty()) return Answer{};
    size_t i = std::min(turn_++, answers_.size() - 1);
    return answers_[i];
  }

  std::mutex mu_;
  std::vector<Answer> answers_;
  size_t turn_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace qv::testing
