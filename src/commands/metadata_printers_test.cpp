/*
 * Pins the exact bytes of the metadata printers in both output formats. Entries are built in
 * memory, printed into a stream under a named format and compared as whole strings. A change to
 * spacing, field order or escaping therefore fails here.
 */
#include "commands/metadata_printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "commands/process.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using metadata::Metadata;

// Without constraints the entry prints no constraints section, in text or in JSON, which the list
// test relies on.
Metadata Entry(std::uint64_t id, std::string package, std::string key, std::string value,
               std::vector<metadata::ConstraintPtr> constraints = {}) {
  Metadata m;
  m.RecordId = id;
  m.PackageName = std::move(package);
  m.Key = std::move(key);
  m.Value = std::move(value);
  m.Constraints = metadata::Constraints(std::move(constraints));
  return m;
}

TEST(PrintMetadata, HeaderThenAnEmptyLineThenTheEntry) {
  // One version constraint is enough to make both forms show their constraints part.
  const Metadata m = Entry(4, "ggplot2", "score", "10", {std::make_shared<metadata::VersionConstraint>("2.0.3")});
  const std::string text = "ID: 4 (Package: ggplot2)\n-- Data:\n\t- Key: score\n\t- Value: 10\n-- Constraints:\n\t- "
                           "Version: 2.0.3";
  EXPECT_EQ(Printed("human", [&](std::ostream& o) { return PrintMetadata(o, m, "Metadata successfully created."); }),
            "Metadata successfully created.\n\n" + text + "\n");
  EXPECT_EQ(Printed("json", [&](std::ostream& o) { return PrintMetadata(o, m, "Metadata successfully created."); }),
            "{\n  \"id\": 4,\n  \"package_name\": \"ggplot2\",\n  \"key\": \"score\",\n  \"value\": \"10\",\n"
            "  \"constraints\": [\n    {\n      \"version\": \"2.0.3\"\n    }\n  ]\n}\n");
}

TEST(PrintMetadataList, EntriesInTheOrderReceived) {
  const std::vector<Metadata> none;
  // The first entry has no package: text shows it as "(global)" and JSON leaves the field out. The
  // ids run 9 then 2, so a printer that sorted them would fail.
  const std::vector<Metadata> two = {Entry(9, "", "approved", "yes"), Entry(2, "a&b", "k", "v")};
  // The inner lambda refers to the caller's vector, so pass a named one that outlives the call,
  // not a temporary.
  auto print = [](const std::vector<Metadata>& list) {
    return [&list](std::ostream& o) { return PrintMetadataList(o, list); };
  };
  EXPECT_EQ(Printed("human", print(none)), "No metadata found\n");
  EXPECT_EQ(Printed("json", print(none)), "[]\n");
  EXPECT_EQ(Printed("human", print(two)),
            "\nID: 9 (global)\n-- Data:\n\t- Key: approved\n\t- Value: yes\n"
            "\nID: 2 (Package: a&b)\n-- Data:\n\t- Key: k\n\t- Value: v\n");
  EXPECT_EQ(Printed("json", print(two)),
            "[\n  {\n    \"id\": 9,\n    \"key\": \"approved\",\n    \"value\": \"yes\"\n  },\n"
            "  {\n    \"id\": 2,\n    \"package_name\": \"a\\u0026b\",\n    \"key\": \"k\",\n    \"value\": \"v\"\n"
            "  }\n]\n");
}

TEST(PrintMetadataBulkResult, AlwaysJsonAffectedThenRejected) {
  operations::MetadataResponse result;
  result.Affected.push_back(Entry(1, "a", "k", "v"));
  // Both formats must give the same document; the rejected list is never filled and so encodes as
  // null.
  for (const std::string& format : {std::string("human"), std::string("json")}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(Printed(format, [&](std::ostream& o) { return PrintMetadataBulkResult(o, result); }),
              "{\n  \"affected\": [\n    {\n      \"id\": 1,\n      \"package_name\": \"a\",\n      \"key\": \"k\",\n"
              "      \"value\": \"v\"\n    }\n  ],\n  \"rejected\": null\n}\n");
  }
}

}  // namespace
}  // namespace qv::commands
