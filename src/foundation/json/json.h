// The JSON entry points: Marshal and MarshalIndent write a value as Go's encoding/json would, Unmarshal
// reads one with Go's decoding rules. Include this header (and record.h for records) to use JSON.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/json/node.h"
#include "foundation/json/record.h"
#include "foundation/json/writer.h"

namespace qv::json {

// The compact JSON text of v, without a trailing newline.
template <class T>
Result<std::string> Marshal(const T& v) {
  std::string out;
  Writer w(out);
  Write(w, v);
  if (w.error()) return w.error();
  return out;
}

// Marshal's text with the values kept in wire form (EncodedList) borrowed from v, not copied: a
// request as large as the list it holds is then sent from the list itself. v must outlive the text.
template <class T>
Result<SplicedText> MarshalBorrowing(const T& v) {
  SplicedText out;
  Writer w(out.own);
  w.BorrowVerbatim(out);
  Write(w, v);
  if (w.error()) return w.error();
  return out;
}

// Go's MarshalIndent: one element per line, each line after the first starting with prefix and one
// indent per level; empty objects and arrays stay {} and [].
template <class T>
Result<std::string> MarshalIndent(const T& v, std::string_view prefix, std::string_view indent) {
  std::string out;
  Writer w(out, WriterOptions{true, std::string(prefix), std::string(indent)});
  Write(w, v);
  if (w.error()) return w.error();
  return out;
}

namespace detail {
// Decodes into a copy of v what parse hands its sink, so that a syntax error leaves v untouched.
template <class T, class Parse>
Error DecodeWith(T& v, Parse parse) {
  T out = v;
  EventDecoder<T> decoder(out);
  if (Error err = parse(decoder)) return err;
  v = std::move(out);
  return decoder.result();
}
}  // namespace detail

// Reads the JSON document text into v. A syntax error leaves v untouched; a type error leaves the
// other fields decoded, as Go does.
//
// The document is decoded as it is read, so lists and records never pass through a whole tree; a copy
// of v takes the values until the whole text has proved well-formed.
template <class T>
Error Unmarshal(std::string_view text, T& v) {
  return detail::DecodeWith(v, [text](ValueSink& sink) { return ParseInto(text, sink); });
}

// Unmarshal of a text that is not needed afterwards: its memory is given back behind the decoder, so a
// large answer is not held whole beside the values made from it. The outcome is Unmarshal's; the text
// is left empty, unless it was refused as a document (it is then left as it was).
template <class T>
Error UnmarshalConsuming(std::string& text, T& v) {
  return detail::DecodeWith(v, [&text](ValueSink& sink) { return ParseIntoConsuming(text, sink); });
}

}  // namespace qv::json
