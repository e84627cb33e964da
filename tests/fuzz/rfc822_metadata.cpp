// Core-metadata messages. Every header name read is in canonical form; a message that reads, written
// back as one "Name: value" line per value, an empty line and the body, reads to the same headers
// (each header's values in order) and body. (A value with a line that ends in a carriage return
// has no such line form, so that message is left out: the reader takes one carriage return before a
// line feed as part of the line break, so "b\r\r\n" reads as "b\r", which written back as "b\r\n"
// would read as "b". Such a line comes from a carriage return before a line ending, or from a last
// line without a line feed.)
#include "formats/python/rfc822_message.h"
#include "foundation/text/header_key.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = qv::fuzz::AsText(data, size);
  (void)qv::text::CanonicalHeaderKey(text);
  auto m = qv::python::ReadRfc822Message(text);
  if (!m) return 0;
  std::string written;
  for (const auto& [name, values] : m->headers) {
    QV_FUZZ_CHECK_EQ(qv::text::CanonicalHeaderKey(name), name);
    for (const std::string& v : values) {
      if (v.ends_with('\r') || v.find("\r\n") != std::string::npos) return 0;
      written += name + ": " + v + "\n";
    }
  }
  written += "\n";
  written += m->body;
  auto back = qv::python::ReadRfc822Message(written);
  if (!back) {
    qv::fuzz::PrintQuoted("written", written);
    qv::fuzz::PrintQuoted("error", back.error().Message());
  }
  QV_FUZZ_CHECK(back.ok());
  QV_FUZZ_CHECK(back->headers == m->headers);
  QV_FUZZ_CHECK_EQ(back->body, m->body);
  return 0;
}
