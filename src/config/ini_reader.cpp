#include "config/ini_reader.h"

#include "foundation/io/read_file.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "config/key_value_text.h"
#include "foundation/text/case.h"
#include "foundation/text/quote.h"

extern char** environ;

namespace qv::config {
namespace {

// The embedded OpenID Connect base record counts as one key of this name in the environment.
constexpr std::string_view kEmbeddedRecord = "BaseOpenIDConnectConfig";

Error ProblemList(Error fatal, std::vector<Error> warnings) {
  if (!fatal && warnings.empty()) return {};
  std::string text;
  auto line = [&](std::string_view s) {
    if (!text.empty()) text.push_back('\n');
    text += s;
  };
  if (fatal) {
    line("fatal:");
    line(fatal.Message());
  }
  if (!warnings.empty()) line(warnings.size() == 1 ? "warning:" : "warnings:");
  for (const auto& w : warnings) line(w.Message());
  auto detail = std::make_shared<IniProblems>();
  detail->fatal = fatal;
  detail->warnings = warnings;
  return Error::WithDetail(std::move(text), detail);
}

std::string Location(const IniItem& item) {
  std::string loc = "section " + text::Quote(item.section);
  if (item.has_subsection && !item.subsection.empty()) loc += ", subsection " + text::Quote(item.subsection);
  if (!item.IsHeader()) loc += ", variable " + text::Quote(item.key);
  return loc;
}

const SectionRow* MatchSection(std::string_view name) {
  for (const auto& s : Sections()) {
    if (IniNameEqual(s.name, name)) return &s;
  }
  return nullptr;
}

const KeyRow* MatchKey(const SectionRow& s, std::string_view name) {
  for (const auto& k : s.keys) {
    if (IniNameEqual(k.name, name)) return &k;
  }
  return nullptr;
}

// A key written without "=": true for a boolean, an empty list for a list.
Error SetBlank(const KeyRow& key, void* record) {
  switch (key.type) {
    case KeyType::kBool:
      MemberAs<bool>(key, record) = true;
      return {};
    case KeyType::kOptionalBool:
      MemberAs<std::optional<bool>>(key, record) = true;
      return {};
    default:
      if (IsListType(key.type)) {
        ClearList(key, record);
        return {};
      }
      return Error::New("blank value not supported for type");
  }
}

// One key of the environment pass: a row of the table, or (row == nullptr) the embedded record.
struct EnvKey {
  const KeyRow* row;
  std::string name;
};

std::vector<EnvKey> EnvKeys(const SectionRow& s) {
  std::vector<EnvKey> out;
  bool embedded = false;
  for (const auto& k : s.keys) {
    if (k.Embedded()) {
      if (!embedded) out.push_back({nullptr, text::AsciiUpper(kEmbeddedRecord)});
      embedded = true;
      continue;
    }
    out.push_back({&k, FieldToEnvVar(k)});
  }
  return out;
}

Error SetFromEnv(const EnvKey& key, void* record, std::string_view text) {
  if (!key.row) return Error::New("unsupported type: struct");
  return SetKeyFromEnvText(*key.row, record, text);
}

Error OverrideMapSection(const SectionRow& s, const EnvMap& env, const std::string& name, Configuration& target) {
  const std::string head = name + "_";
  std::map<std::string, std::string> working;
  for (auto it = env.lower_bound(head); it != env.end() && it->first.compare(0, head.size(), head) == 0; ++it) {
    if (it->first.size() > head.size()) working.emplace(it->first.substr(head.size()), it->second);
  }
  const auto keys = EnvKeys(s);
  for (const std::string& sub : s.names(target)) {
    void* record = s.find(target, sub);
    for (const auto& k : keys) {
      auto it = working.find(sub.empty() ? k.name : sub + "_" + k.name);
      if (it == working.end()) continue;
      const std::string value = it->second;
      working.erase(it);
      if (Error err = SetFromEnv(k, record, value)) return err;
    }
  }
  for (const auto& k : keys) {
    const std::string tail = "_" + k.name;
    for (auto it = working.begin(); it != working.end();) {
      const std::string& entry = it->first;
      if (entry.size() < tail.size() || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) {
        ++it;
        continue;
      }
      std::string sub = entry;
      sub.erase(sub.find(tail), tail.size());
      void* record = Subsection(target, s, sub, true);
      if (Error err = SetFromEnv(k, record, it->second)) return err;
      it = working.erase(it);
    }
  }
  return {};
}

}  // namespace

const IniProblems* AsIniProblems(const Error& err) { return err.As<IniProblems>(); }

EnvMap MapFromEnviron() {
  EnvMap env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

std::string FieldToEnvVar(const KeyRow& key) {
  std::string name = text::AsciiUpper(key.name);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

Error ApplyIniItems(const std::vector<IniItem>& items, Configuration& target) {
  std::vector<Error> warnings;
  for (const auto& item : items) {
    auto warn = [&] { warnings.push_back(Error::New("can't store data at " + Location(item))); };
    const SectionRow* s = MatchSection(item.section);
    const bool named_sub = item.has_subsection && !item.subsection.empty();
    if (!s || (s->kind == SectionKind::kRecord && named_sub)) {
      warn();
      continue;
    }
    void* record = s->kind == SectionKind::kRecord ? SectionRecord(target, *s)
                                                   : Subsection(target, *s, item.subsection, true);
    if (item.IsHeader()) continue;
    const KeyRow* key = MatchKey(*s, item.key);
    if (!key) {
      warn();
      continue;
    }
    Error err = item.value ? SetKeyFromFileText(*key, record, *item.value) : SetBlank(*key, record);
    if (err) return ProblemList(Error::New(err.Message() + " at " + Location(item)), std::move(warnings));
  }
  return ProblemList({}, std::move(warnings));
}

Error ApplyEnvOverrides(const EnvMap& env, std::string_view prefix, Configuration& target) {
  for (const auto& s : Sections()) {
    const std::string name = std::string(prefix) + text::AsciiUpper(s.name);
    if (s.kind == SectionKind::kMap) {
      if (Error err = OverrideMapSection(s, env, name, target)) return err;
      continue;
    }
    void* record = SectionRecord(target, s);
    for (const auto& k : EnvKeys(s)) {
      auto it = env.find(name + "_" + k.name);
      if (it == env.end()) continue;
      if (Error err = SetFromEnv(k, record, it->second)) return err;
    }
  }
  return {};
}

Error ReadWithMapInto(std::istream& in, const EnvMap& env, std::string_view prefix, Configuration& target) {
  // Read through istream::read: a failing stream buffer (a directory, say) then sets the bad bit
  // instead of throwing out of the buffer.
  std::string text;
  char buf[8192];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) text.append(buf, static_cast<size_t>(in.gcount()));
  if (in.bad()) return Error::New("read error");
  auto items = ParseIni(text);
  if (!items) return items.error();
  Error result = ApplyIniItems(*items, target);
  if (result && AsIniProblems(result)->fatal) return result;
  std::string p(prefix);
  if (!p.empty() && p.back() != '_') p.push_back('_');
  if (Error err = ApplyEnvOverrides(env, p, target)) return err;
  return result;
}

Error ReadWithEnvInto(std::istream& in, std::string_view prefix, Configuration& target) {
  return ReadWithMapInto(in, MapFromEnviron(), prefix, target);
}

Error ReadFileWithEnvInto(const sync::Context& ctx, const std::string& path, std::string_view prefix,
                          Configuration& target) {
  auto read = io::ReadSmallFile(ctx, path);
  if (!read) return read.error();
  std::string text = std::move(*read);
  // A byte-order mark is dropped; a file shorter than one holds no section and is dropped whole.
  if (text.size() < 3 || text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream in(std::move(text));
  return ReadWithEnvInto(in, prefix, target);
}

}  // namespace qv::config
