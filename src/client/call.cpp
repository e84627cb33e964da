/*
 * Carries one Call to the server and turns a failure into an Error worded as the Call asks. Send
 * takes the body out of the Call, builds the request and hands it to the transport. CheckStatus
 * then judges the status of the answer, and DecodeFailure words a decoding error for the templates
 * that read the body. The rest of the Call must stay intact after Send, because both later steps
 * still read it.
 */
#include "client/call.h"

#include <algorithm>

#include "foundation/url/escape.h"

namespace qv::client {

bool IsDotSegment(std::string_view s) { return s == "." || s == ".."; }

std::string Esc(std::string_view s) {
  // The escaped dots decode to the same argument, but no proxy or server that normalises paths can
  // take them for a step up or a step in place.
  if (IsDotSegment(s)) return s.size() == 1 ? "%2E" : "%2E%2E";
  return url::QueryEscape(s);
}

std::string Query::Encode() const {
  std::vector<std::pair<std::string, std::string>> pairs = pairs_;
  if (order_ == Order::kSorted)
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    out += out.empty() ? "?" : "&";
    out += url::QueryEscape(key) + "=" + url::QueryEscape(value);
  }
  if (out.empty() && always_mark_) out = "?";
  return out;
}

Result<Response> Send(const QUVOClient& client, const sync::Context& ctx, Call& call) {
  if (!call.body) return call.body.error();
  sync::Context request_ctx = ctx;
  sync::CancelFunc cancel;
  std::shared_ptr<HttpClient> transport = client.TransportClient;
  if (call.long_running) {
    std::tie(request_ctx, cancel) = sync::WithTimeout(ctx, client.long_request_deadline);
    transport = transport->WithNoTimeout();
  }
  // Covers every return below, so the deadline's context is cancelled even when the request cannot
  // be built. It refers to cancel, which stays empty, and so is not called, unless the call is
  // long-running.
  struct CancelOnExit {
    sync::CancelFunc& f;
    ~CancelOnExit() {
      if (f) f();
    }
  } cancel_on_exit{cancel};

  std::string target = call.Target();
  Result<Request> req = client.NewRequest(request_ctx, call.method, target, std::exchange(*call.body, Body()));
  if (!req) return req.error();
  req->upload = call.upload;
  req->upload_buffer = call.send_block;
  for (const http::Headers::Field& f : call.header.fields()) req->header.Set(f.name, f.value);
  if (!call.path_in_errors.empty())
    req->url_in_errors = req->url.text().substr(0, req->url.text().size() - target.size()) + call.path_in_errors + call.query.Encode();
  Result<Response> resp = transport->Do(std::move(*req));
  if (resp) return resp;
  switch (call.on_transport) {
    case OnTransport::kUnchanged:
      return resp.error();
    case OnTransport::kClientError:
      return AsClientError(wrapClientError(resp.error()), -1);
    case OnTransport::kWrapped:
      break;
  }
  return wrapClientError(resp.error());
}

Error CheckStatus(const Call& call, const Response& resp) {
  Error err = assertStatusCode(call.expect, resp);
  if (!err || call.on_status == OnStatus::kPlain) return err;
  return AsClientError(err, resp.status);
}

Error DecodeFailure(const Call& call, Error err) {
  if (err && !call.decode_context.empty()) return WrapMessage(err, call.decode_context + err.Message());
  return err;
}

Error Execute(const QUVOClient& client, const sync::Context& ctx, Call call) {
  Result<Response> resp = Send(client, ctx, call);
  if (!resp) return resp.error();
  return CheckStatus(call, *resp);
}

}  // namespace qv::client
