// The executor of server operations. Each operation is a Call, one row of its table: method, path,
// query, body, expected status, how failures are reported and whether it runs without the client's
// time-out. Send does the exchange; Execute adds the status check and decodes the answer.
//
//   Call c{"POST", "/repos/" + Esc(name) + "/edit"};
//   c.body = JsonBody(payload);  c.expect = 204;
//   return Execute(client, ctx, c);
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client_error.h"
#include "client/http_client.h"
#include "client/quvo_client.h"
#include "client/status_check.h"
#include "foundation/errors.h"
#include "foundation/json/json.h"
#include "foundation/sync/context.h"
#include "foundation/url/values.h"

namespace qv::client {

// An argument placed in a path segment or a query: the query-component escaping ("a b" -> "a+b"),
// with an argument that is exactly "." or ".." written "%2E" or "%2E%2E", so it stays one segment.
std::string Esc(std::string_view s);
bool IsDotSegment(std::string_view s);

// Query pairs: written with the keys in bytewise order (the values of one key in the order added), or
// in the order added where an operation fixes it.
class Query {
 public:
  enum class Order { kSorted, kAsAdded };
  Query() = default;
  explicit Query(Order order) : order_(order) {}

  void Add(std::string key, std::string value) { pairs_.emplace_back(std::move(key), std::move(value)); }
  // "?" is written even when there are no pairs.
  void AlwaysMark() { always_mark_ = true; }
  bool empty() const { return pairs_.empty(); }

  // "" or "?k=v&...".
  std::string Encode() const;

 private:
  Order order_ = Order::kSorted;
  bool always_mark_ = false;
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// A request body: the HTTP layer's one form.
using http::Body;

inline constexpr std::string_view kJsonType = "application/json";

// The fields as an HTML form, with the form content type.
inline Body FormBody(const url::Values& fields) {
  return Body::Bytes(fields.Encode(), "application/x-www-form-urlencoded");
}

// The compact JSON of a record, with or without the JSON content type.
template <class R>
Result<Body> JsonBody(const R& record, bool with_content_type = true) {
  Result<std::string> text = json::Marshal(record);
  if (!text) return text.error();
  return Body::Bytes(std::move(*text), with_content_type ? std::string(kJsonType) : std::string());
}

// JsonBody of a record that holds a list kept in wire form: the list's text is not copied into the
// body but sent from the record, which must outlive the call.
template <class R>
Result<Body> BorrowingJsonBody(const R& record, bool with_content_type = true) {
  Result<json::SplicedText> text = json::MarshalBorrowing(record);
  if (!text) return text.error();
  auto spliced = std::make_shared<const json::SplicedText>(std::move(*text));
  return Body::Pieces(spliced->Pieces(), spliced, with_content_type ? std::string(kJsonType) : std::string());
}

// How a failed exchange (no answer) is reported.
enum class OnTransport {
  kWrapped,      // through wrapClientError
  kUnchanged,    // as the transport worded it
  kClientError,  // wrapped, inside a ClientError of code -1
};

// How an unexpected status is reported.
enum class OnStatus {
  kPlain,        // the status check's error
  kClientError,  // a ClientError with the status check's error and the received status
};

// One operation's row: what is sent, which status is expected and how failures are reported.
struct Call {
  std::string method;
  std::string path;  // begins with "/", segments already escaped
  Query query{};
  Result<Body> body = Body::None();
  int expect = 200;
  OnTransport on_transport = OnTransport::kWrapped;
  OnStatus on_status = OnStatus::kPlain;
  // Without the client's time-out, under the client's long deadline instead.
  bool long_running = false;
  // Prefix of a decoding failure ("failed to parse response: "); empty: the decoder's error alone.
  std::string decode_context{};
  // For answers that carry the result on refusal too: the body is read and decoded before the status
  // check, a reading or decoding failure is returned at once (with an empty result), and a refused
  // status keeps what was decoded.
  bool decode_before_status = false;
  // The path as error texts write it when path holds a secret ("/tokens/***"); empty: path itself.
  std::string path_in_errors{};
  // The body is a package being uploaded (Request::upload): the time-out bounds a stalled transfer
  // and the wait for the answer, not the whole exchange.
  bool upload = false;
  // Header fields the request carries besides the client's own.
  Headers header{};
  // The transport's send buffer for the body (Request::upload_buffer); zero: one upload block.
  size_t send_block = 0;

  std::string Target() const { return path + query.Encode(); }
};

// Builds and sends the call. A body that could not be encoded or a request that could not be built
// is returned unchanged; a failed exchange as the call says.
//
// The body is handed to the request, not copied: a bulk body is as large as the user's file, and a
// copy would double what the command holds. The call is left without its body, its other fields as
// they were, for the status check and the decoding that follow (the body's memory goes with the
// request, before the answer is decoded).
Result<Response> Send(const QUVOClient& client, const sync::Context& ctx, Call& call);
inline Result<Response> Send(const QUVOClient& client, const sync::Context& ctx, Call&& call) {
  return Send(client, ctx, call);
}

// The status check of the call on an answer, reported as the call says.
Error CheckStatus(const Call& call, const Response& resp);

// A decoding failure as the call reports it.
Error DecodeFailure(const Call& call, Error err);

// Decodes the answer's body into out; a body that cannot be read gives the reading error.
template <class T>
Error DecodeBody(const Call& call, const Response& resp, T& out) {
  // Read in place: a listing's body can be large, and a copy of it would be held through the decoding.
  if (resp.body_error) return resp.body_error;
  return DecodeFailure(call, json::Unmarshal(resp.body, out));
}

// DecodeBody of an answer that nothing reads afterwards: the body's memory is given back as the
// decoding passes it, so a large listing is never held whole beside its records. The body is left empty.
template <class T>
Error DecodeConsumingBody(const Call& call, Response& resp, T& out) {
  if (resp.body_error) return resp.body_error;
  return DecodeFailure(call, json::UnmarshalConsuming(resp.body, out));
}

// Send, status check, then (with out) the body decoded into out. The call is taken by value so that
// a call handed over (a temporary, or std::move) takes its body to the transport without a copy.
Error Execute(const QUVOClient& client, const sync::Context& ctx, Call call);

template <class T>
Error Execute(const QUVOClient& client, const sync::Context& ctx, Call call, T& out) {
  Result<Response> resp = Send(client, ctx, call);
  if (!resp) return resp.error();
  if (call.decode_before_status) {
    if (Error err = DecodeBody(call, *resp, out)) {
      out = T{};
      return err;
    }
    return CheckStatus(call, *resp);
  }
  if (Error err = CheckStatus(call, *resp)) return err;
  return DecodeConsumingBody(call, *resp, out);
}

}  // namespace qv::client
