/*
 * Renders metadata entries as console text or JSON, asking for the output format at each call. The
 * two human forms share one entry layout, so a list is that layout repeated without headers. Bulk
 * results skip the format question.
 */
#include "commands/metadata_printers.h"

#include <string>

#include "commands/output.h"

namespace qv::commands {

using metadata::Metadata;

namespace {

// The line feed before the entry gives the empty line under a header, and in a list the gap
// between entries.
std::string EntryText(const Metadata& entry, std::string_view header) {
  std::string text;
  if (!header.empty()) text.append(header).push_back('\n');
  return text + "\n" + entry.String() + "\n";
}

operations::MetadataRequest Example(std::string package, std::string key, std::string value, std::string source,
                                    std::string repo, std::string version) {
  operations::MetadataRequest r;
  r.PackageName = std::move(package);
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Source = std::move(source);
  r.Repo = std::move(repo);
  r.Version = std::move(version);
  return r;
}

}  // namespace

std::vector<operations::MetadataRequest> ExampleMetadataRequests() {
  return {Example("ggplot2", "score", "10", "approved-source", "public-repo", "2.0.3"),
          Example("tidyverse", "score", "9", "", "public-repo", "2.0.3"),
          Example("plumber", "approved", "yes", "", "", "2.0.3")};
}

Error PrintMetadata(std::ostream& out, const Metadata& entry, std::string_view header) {
  if (JSONOutput()) return PrintDocument(out, entry);
  return Print(out, EntryText(entry, header));
}

Error PrintMetadataList(std::ostream& out, const std::vector<Metadata>& entries) {
  // Unlike the single entry, a list that cannot be encoded is returned as an error and nothing is
  // written.
  if (JSONOutput()) return PrintJSON(out, entries);
  // Comes after the JSON branch, so an empty list is "[]" there and this sentence only in human
  // text.
  if (entries.empty()) return Print(out, "No metadata found\n");
  std::string text;
  for (const Metadata& m : entries) text += EntryText(m, "");
  return Print(out, text);
}

Error PrintMetadataBulkResult(std::ostream& out, const operations::MetadataResponse& result) {
  return PrintDocument(out, result);
}

}  // namespace qv::commands
