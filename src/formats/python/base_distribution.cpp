#include "formats/python/base_distribution.h"

#include <variant>

#include "formats/python/rfc822_message.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::python {
namespace {

using TextField = std::string BaseDistribution::*;
using ListField = std::vector<std::string> BaseDistribution::*;

struct Field {
  const char* json;
  std::variant<TextField, ListField> member;
};

// The record's fields in declaration order under their JSON names; the header lists address the
// fields through it.
const Field kFields[] = {
    {"metadata_version", &BaseDistribution::MetadataVersion},
    {"name", &BaseDistribution::Name},
    {"version", &BaseDistribution::Version},
    {"platform", &BaseDistribution::Platforms},
    {"supported_platform", &BaseDistribution::SupportedPlatforms},
    {"summary", &BaseDistribution::Summary},
    {"description", &BaseDistribution::Description},
    {"keywords", &BaseDistribution::Keywords},
    {"home_page", &BaseDistribution::HomePage},
    {"download_url", &BaseDistribution::DownloadURL},
    {"author", &BaseDistribution::Author},
    {"author_email", &BaseDistribution::AuthorEmail},
    {"license", &BaseDistribution::License},
    {"classifiers", &BaseDistribution::Classifiers},
    {"requires", &BaseDistribution::Requires},
    {"provides", &BaseDistribution::Provides},
    {"obsoletes", &BaseDistribution::Obsoletes},
    {"maintainer", &BaseDistribution::Maintainer},
    {"maintainer_email", &BaseDistribution::MaintainerEmail},
    {"requires_python", &BaseDistribution::RequiresPython},
    {"requires_external", &BaseDistribution::RequiresExternal},
    {"requires_dist", &BaseDistribution::RequiresDist},
    {"provides_dist", &BaseDistribution::ProvidesDist},
    {"obsoletes_dist", &BaseDistribution::ObsoletesDist},
    {"project_urls", &BaseDistribution::ProjectURLs},
    {"provides_extra", &BaseDistribution::ProvidesExtras},
    {"description_content_type", &BaseDistribution::DescriptionContentType},
    {"dynamic", &BaseDistribution::Dynamic},
    {"license_expression", &BaseDistribution::LicenseExpression},
    {"license_file", &BaseDistribution::LicenseFile},
};

const Field* FieldNamed(std::string_view json) {
  for (const Field& f : kFields) {
    if (json == f.json) return &f;
  }
  return nullptr;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) text::AppendRune(out, static_cast<unsigned char>(c));
  return out;
}

std::string DecodeMetadata(std::string_view bytes) {
  // A valid UTF-8 file is taken as it is, also when it spells out U+FFFD itself.
  if (text::ValidUTF8(bytes)) return std::string(bytes);
  return Latin1ToUtf8(bytes);
}

// The pieces of s between runs of white space other than the line feed, joined by one space.
std::string CollapseSpace(std::string_view s) {
  std::string out;
  size_t i = 0;
  bool pending = false;
  while (i < s.size()) {
    text::DecodedRune r = text::DecodeRune(s, i);
    if (r.rune != '\n' && text::IsSpace(r.rune)) {
      pending = true;
    } else {
      if (pending && !out.empty()) out += ' ';
      pending = false;
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

// Long texts keep their lines; the eight-space indent that some writers put on continuation lines
// is taken off.
std::string CleanLongText(std::string_view s) {
  std::vector<std::string> lines = text::Split(text::TrimSpace(s), "\n");
  for (std::string& line : lines) {
    if (line.starts_with("        ")) line.erase(0, 8);
  }
  return text::Join(lines, "\n");
}

std::string CleanValue(std::string_view header, std::string_view value) {
  if (text::EqualFoldAscii(header, "Description") || text::EqualFoldAscii(header, "License"))
    return CleanLongText(value);
  return CollapseSpace(value);
}

std::vector<std::string> CleanedValues(const Rfc822Message& msg, const std::string& header) {
  std::vector<std::string> out;
  auto it = msg.headers.find(header);
  if (it == msg.headers.end()) return out;
  for (const std::string& v : it->second) out.push_back(CleanValue(header, v));
  return out;
}

}  // namespace

Result<const std::vector<HeaderAttr>*> BaseDistribution::GetHeaderAttrs() const {
  const std::vector<HeaderAttr>* attrs = HeaderAttrsFor(MetadataVersion);
  if (!attrs) return Errorf("header attributes for metadata version {} not found", MetadataVersion);
  return attrs;
}

Error BaseDistribution::Parse(std::string_view bytes) {
  Result<Rfc822Message> msg = ReadRfc822Message(DecodeMetadata(bytes));
  if (!msg) return msg.error();

  std::vector<std::string> versions = CleanedValues(*msg, "Metadata-Version");
  if (MetadataVersion.empty() && !versions.empty() && !versions.front().empty()) {
    MetadataVersion = versions.front();
  }
  Result<const std::vector<HeaderAttr>*> attrs = GetHeaderAttrs();
  if (!attrs) return attrs.error();

  for (const HeaderAttr& attr : **attrs) {
    if (attr.AttrName == "metadata_version") continue;
    std::vector<std::string> values = CleanedValues(*msg, attr.HeaderName);
    if (values.empty()) continue;
    const Field* field = FieldNamed(attr.AttrName);
    if (!field) continue;  // every list names a field of the record; kept safe all the same
    if (attr.Multiple) {
      if (auto* list = std::get_if<ListField>(&field->member)) this->*(*list) = std::move(values);
      continue;
    }
    std::string value = std::move(values.front());
    if (value == "UNKNOWN") continue;
    if (attr.AttrName == "keywords") value = text::ReplaceAll(value, ",", ", ");
    if (auto* member = std::get_if<TextField>(&field->member)) this->*(*member) = std::move(value);
  }

  if (!msg->body.empty()) Description = msg->body;
  return Error();
}

void BaseDistribution::AddToMap(FieldMap& out) const {
  for (const Field& f : kFields) {
    if (auto* text = std::get_if<TextField>(&f.member)) {
      out[f.json] = std::vector<std::string>{this->*(*text)};
    } else {
      const std::vector<std::string>& list = this->*std::get<ListField>(f.member);
      if (list.empty()) out[f.json] = std::nullopt;
      else out[f.json] = list;
    }
  }
}

}  // namespace qv::python
