#include "commands/url_printers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/process.h"
#include "foundation/json/json.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

// A pin as the server answers it.
pins::SourceTxPin Pin(const std::string& json) {
  pins::SourceTxPin pin;
  EXPECT_FALSE(json::Unmarshal(json, pin)) << json;
  return pin;
}

TEST(PrintUrlCreated, HumanTextWithAndWithoutAShortAlias) {
  operations::CreateUrlResult r;
  r.UPSI = "2024-06-10+MTox";
  r.Example = "https://pkg.example.com/all/2024-06-10+MTox";
  auto print = [&](std::ostream& out) { return PrintUrlCreated(out, r); };
  const std::string tail = "\nTo explain a URL identifier, run the command:\nquvo url explain --url=2024-06-10+MTox\n";
  EXPECT_EQ(Printed("human", print), "Created URL Identifier: 2024-06-10+MTox\n"
                                     "Example URL: https://pkg.example.com/all/2024-06-10+MTox\n" + tail);
  r.ShortURL = "k3x";
  r.ShortExample = "https://pkg.example.com/all/k3x";
  EXPECT_EQ(Printed("human", print), "Created URL Identifier: 2024-06-10+MTox\n"
                                     "Example URL: https://pkg.example.com/all/2024-06-10+MTox\n"
                                     "\nAlternative Short URL Identifier: k3x\n"
                                     "Example Short URL: https://pkg.example.com/all/k3x\n" + tail);
}

TEST(PrintStp, OnePin) {
  struct Case {
    std::string pin, want;
  };
  const std::vector<Case> cases = {
      // A CRAN pin is locked only when it carries a legacy transaction.
      {R"({"source": "cran", "tx": "2024-06-10", "source_name": "cran", "source_type": 1})",
       " - Source: cran\n   Snapshot: 2024-06-10\n"},
      {R"({"source": "cran", "tx": "", "source_name": "cran", "source_type": 1, "legacy_macro": "7"})",
       " - Source: cran\n   Snapshot: N/A (locked)\n"},
      {R"({"source": "bioc", "tx": "12", "bioc_version": "3.19", "source_name": "bioc-3.19", "source_type": 7})",
       " - Source: bioc-3.19\n   Bioconductor Version: 3.19\n   Snapshot: 12\n"},
      // A git source's pin says itself whether it is locked; a local source's always is.
      {R"({"source": "g", "tx": "4", "source_name": "g", "source_type": 4, "locked": true})",
       " - Source: g\n   Snapshot: 4 (locked)\n"},
      {R"({"source": "g", "tx": "4", "source_name": "g", "source_type": 4})", " - Source: g\n   Snapshot: 4\n"},
      {R"({"source": "1", "tx": "", "source_name": "local", "source_type": 0})",
       " - Source: local\n   Snapshot: N/A (locked)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    EXPECT_EQ(printStp(Pin(c.pin)), c.want);
  }
}

TEST(PrintUrlExplained, HumanAndJson) {
  pins::SourceTxPins listed = {
      Pin(R"({"source": "cran", "tx": "2024-06-10", "source_id": 2, "source_name": "cran", "source_type": 1})"),
      Pin(R"({"source": "a<b", "tx": "", "source_name": "a<b", "source_type": 4})")};
  auto print = [&](std::ostream& out) { return PrintUrlExplained(out, "2024-06-10+MTox", listed); };
  EXPECT_EQ(Printed("human", print),
            "URL Identifier 2024-06-10+MTox: \n"
            " - Source: cran\n   Snapshot: 2024-06-10\n\n"
            " - Source: a<b\n   Snapshot: N/A\n\n");
  EXPECT_EQ(Printed("json", print),
            "[\n"
            R"( {"source":"cran","tx":"2024-06-10","source_id":2,"source_name":"cran","tx_id":0,"source_guid":"",)"
            R"("source_type":1,"locked":false,"legacy_macro":"","legacy_bioc_source":0,"legacy_bioc_source_guid":""},)"
            "\n"
            R"( {"source":"a\u003cb","tx":"","source_id":0,"source_name":"a\u003cb","tx_id":0,"source_guid":"",)"
            R"("source_type":4,"locked":false,"legacy_macro":"","legacy_bioc_source":0,"legacy_bioc_source_guid":""})"
            "\n]\n");

  auto none = [&](std::ostream& out) { return PrintUrlExplained(out, "x", {}); };
  EXPECT_EQ(Printed("human", none), "URL Identifier x: \n");
  EXPECT_EQ(Printed("json", none), "[]\n");
}

}  // namespace
}  // namespace qv::commands
