/*
 * Formats log records as key=value text, as JSON lines, or as a line for the standard logger.
 * Handle fills a buffer of its own through a HandleState and takes the shared lock only to write
 * it. WithAttrs and WithGroup return changed copies: attributes are formatted once into
 * preformatted_, while group names wait in groups_ until an attribute is written inside them.
 * n_open_groups_ records how many of those names preformatted_ has opened, which is what later
 * decides where to continue and how many braces to close.
 */
#include "foundation/log/common_handler.h"

#include <mutex>
#include <optional>
#include <string>

#include "foundation/log/line_logger.h"
#include "foundation/log/value_encoding.h"
#include "foundation/text/time_layout.h"

namespace qv::log {

namespace {

enum class Format { kText, kJSON, kDefault };

// The part shared by a handler and every handler derived from it.
struct Output {
  std::shared_ptr<Writer> w;
  // Shared by derived handlers, so that lines written to the same writer at the same time do not
  // mix.
  std::mutex mu;
};

class CommonHandler;

// The state of formatting one record (or one batch of derived attributes).
struct HandleState {
  // Borrowed, like buf: a state is used only within the Handle or WithAttrs call that made it.
  const CommonHandler* h;
  std::string* buf;
  // Written before the next key. It is emptied after an opening brace so the first member gets no
  // comma.
  std::string sep;
  std::string prefix;  // text: the dotted names of the open groups
  std::optional<std::vector<std::string>> groups;  // kept only when there is a replacement function

  void AppendKey(std::string_view key);
  void AppendString(std::string_view s);
  void AppendTime(const time::Time& t);
  void AppendValue(const Value& v);
  void AppendError(const Error& e);
  // False means nothing was written, which lets the caller take back a group it opened for the
  // attribute.
  bool AppendAttr(Attr a);
  bool AppendAttrs(const std::vector<Attr>& as);
  void OpenGroup(const std::string& name);
  void CloseGroup(const std::string& name);
  void OpenGroups();
  void AppendNonBuiltIns(const Record& r);
};

class CommonHandler : public Handler, public std::enable_shared_from_this<CommonHandler> {
 public:
  CommonHandler(Format f, std::shared_ptr<Writer> w, HandlerOptions opts)
      : format_(f), opts_(std::move(opts)), out_(std::make_shared<Output>()) {
    out_->w = std::move(w);
  }

  // Handle does not repeat this test, so a caller that skips it gets the record written whatever
  // its level.
  bool Enabled(const Context&, Level level) const override { return level >= opts_.level; }

  Error Handle(const Context&, const Record& r) override {
    std::string buf;
    // In the default format attributes follow the message on the same line, so even the first
    // needs a space before it.
    HandleState s = NewState(&buf, format_ == Format::kDefault ? " " : "");
    if (format_ == Format::kDefault) {
      buf += LevelString(r.level);
      buf += ' ';
      buf += r.message;
      s.AppendNonBuiltIns(r);
      return StdLogger().Output(buf);
    }
    bool json = format_ == Format::kJSON;
    if (json) buf += '{';
    // The built-in attributes are in no group, whatever groups are open. The open groups are swapped out
    // and back in: moved out and assigned back, g++ 12's optimiser took them for uninitialised.
    std::optional<std::vector<std::string>> state_groups;
    // An empty list and not an absent one: AppendAttr dereferences groups whenever a replacement
    // function is set.
    if (opts_.replace_attr) state_groups.emplace();
    state_groups.swap(s.groups);
    const auto& rep = opts_.replace_attr;
    if (!r.time.IsZero()) {
      // Without a replacement function the key and value are written directly. With one they must
      // pass through AppendAttr, where the function can rename or drop them.
      if (!rep) {
        s.AppendKey(kTimeKey);
        s.AppendTime(r.time);
      } else {
        s.AppendAttr(Time(std::string(kTimeKey), r.time));
      }
    }
    if (!rep) {
      s.AppendKey(kLevelKey);
      s.AppendString(LevelString(r.level));
    } else {
      s.AppendAttr(Attr{std::string(kLevelKey), Value(r.level)});
    }
    // A record without a source yields an empty Source: JSON drops it as a group with no members,
    // text writes ":0".
    if (opts_.add_source) s.AppendAttr(Attr{std::string(kSourceKey), Value(r.source.value_or(Source{}))});
    if (!rep) {
      s.AppendKey(kMessageKey);
      s.AppendString(r.message);
    } else {
      s.AppendAttr(String(std::string(kMessageKey), r.message));
    }
    // The open groups must be back before the record's own attributes, whose replacement calls
    // receive them.
    s.groups.swap(state_groups);
    s.AppendNonBuiltIns(r);
    buf += '\n';

    std::lock_guard lock(out_->mu);
    return out_->w->Write(buf);
  }

  std::shared_ptr<Handler> WithAttrs(const std::vector<Attr>& as) const override {
    size_t empty_groups = 0;
    for (const auto& a : as)
      if (a.value.kind() == Kind::kGroup && a.value.Group().empty()) ++empty_groups;
    auto h2 = std::make_shared<CommonHandler>(*this);
    // Nothing to write, which includes an empty list, so the waiting groups stay unopened.
    if (empty_groups == as.size()) return h2;
    HandleState s = h2->NewState(&h2->preformatted_, "");
    s.prefix = group_prefix_;
    if (!h2->preformatted_.empty()) {
      s.sep = AttrSep();
      if (format_ == Format::kJSON && h2->preformatted_.back() == '{') s.sep = "";
    }
    size_t pos = h2->preformatted_.size();
    // After WithGroup("g"), adding a=1 leaves "g":{"a":1 in JSON, with the brace open for later
    // attributes, and g.a=1 in text, with the prefix "g." saved.
    s.OpenGroups();
    if (!s.AppendAttrs(as)) {
      // The replacement function may have dropped every attribute. The groups just opened are cut
      // off again, and the count and prefix stay as they were.
      h2->preformatted_.resize(pos);
    } else {
      h2->group_prefix_ = s.prefix;
      h2->n_open_groups_ = h2->groups_.size();
    }
    return h2;
  }

  std::shared_ptr<Handler> WithGroup(std::string_view name) const override {
    auto h2 = std::make_shared<CommonHandler>(*this);
    // Only the name is noted, so a group that never gets an attribute leaves no trace in the
    // output.
    h2->groups_.emplace_back(name);
    return h2;
  }

  std::string AttrSep() const { return format_ == Format::kJSON ? "," : " "; }

  HandleState NewState(std::string* buf, std::string sep) const {
    HandleState s{this, buf, std::move(sep), {}, std::nullopt};
    // Only the groups already opened in preformatted_; OpenGroups pushes the others, and listing
    // them here would give them twice.
    if (opts_.replace_attr)
      s.groups = std::vector<std::string>(groups_.begin(), groups_.begin() + static_cast<long>(n_open_groups_));
    return s;
  }

  Format format_;
  HandlerOptions opts_;
  std::shared_ptr<Output> out_;
  std::string preformatted_;  // the attributes of WithAttrs, already formatted
  std::string group_prefix_;  // text: the prefix of the groups opened in preformatted_
  std::vector<std::string> groups_;  // all groups of WithGroup
  size_t n_open_groups_ = 0;  // how many of groups_ preformatted_ has opened
};

bool Json(const HandleState& s) { return s.h->format_ == Format::kJSON; }

void HandleState::AppendKey(std::string_view key) {
  *buf += sep;
  if (!prefix.empty()) {
    // Prefix and key go out as one string, so any quoting encloses the whole dotted name.
    AppendString(prefix + std::string(key));
  } else {
    AppendString(key);
  }
  *buf += Json(*this) ? ':' : '=';
  sep = h->AttrSep();
}

void HandleState::AppendString(std::string_view s) {
  if (Json(*this)) {
    AppendJSONString(*buf, s);
  } else {
    AppendTextString(*buf, s);
  }
}

void HandleState::AppendTime(const time::Time& t) {
  if (Json(*this)) {
    int64_t y = t.Fields().year;
    if (y < 0 || y >= 10000) AppendError(Error::New("time.Time year outside of range [0,9999]"));
    *buf += '"';
    *buf += text::FormatTime(t, text::kRFC3339Nano);
    *buf += '"';
  } else {
    *buf += text::FormatTime(t, "2006-01-02T15:04:05.000Z07:00");
  }
}

void HandleState::AppendError(const Error& e) { AppendString("!ERROR:" + e.Message()); }

// Cases that return have written the value themselves. Those that break fall through to the
// unquoted plain text, which suits numbers and booleans in both formats; groups do not get here,
// as AppendAttr takes them apart.
void HandleState::AppendValue(const Value& v) {
  bool json = Json(*this);
  switch (v.kind()) {
    case Kind::kString:
      AppendString(v.Str());
      return;
    case Kind::kTime:
      AppendTime(v.Time());
      return;
    case Kind::kFloat64:
      if (json) {
        if (Error e = AppendJSONFloat(*buf, v.Float64())) AppendError(e);
        return;
      }
      break;
    case Kind::kDuration:
      // JSON gets the count of nanoseconds, 1500000000 for a duration that text shows as 1.5s.
      if (json) {
        *buf += std::to_string(v.DurationNanos());
        return;
      }
      break;
    case Kind::kAny:
      if (v.IsEmpty()) {
        *buf += json ? "null" : "<nil>";
        return;
      }
      if (v.AsText() == nullptr) {
        // Errors, levels and code positions are written as their text.
        AppendString(v.String());
      } else if (json) {
        AppendJSONString(*buf, v.AsText()->text);
      } else {
        AppendString(v.AsText()->text);
      }
      return;
    default:
      break;
  }
  *buf += v.String();
}

bool HandleState::AppendAttr(Attr a) {
  // A group is not offered to the replacement function itself, only its members are, one by one as
  // they are reached.
  if (h->opts_.replace_attr && a.value.kind() != Kind::kGroup) a = h->opts_.replace_attr(*groups, a);
  if (a.IsEmpty()) return false;
  // src points into a.value, so the new value must be complete before the assignment below ends
  // the old one.
  if (const Source* src = a.value.AsSource()) {
    if (Json(*this)) {
      std::vector<Attr> as;
      if (!src->function.empty()) as.push_back(String("function", src->function));
      if (!src->file.empty()) as.push_back(String("file", src->file));
      if (src->line != 0) as.push_back(Int("line", src->line));
      a.value = Value(std::move(as));
    } else {
      a.value = Value(src->file + ":" + std::to_string(src->line));
    }
  }
  if (a.value.kind() == Kind::kGroup) {
    const auto& attrs = a.value.Group();
    if (attrs.empty()) return false;
    size_t pos = buf->size();
    std::string saved_sep = sep;
    // A group without a key is inlined: its members are written as if they stood in the enclosing
    // group.
    if (!a.key.empty()) OpenGroup(a.key);
    if (!AppendAttrs(attrs)) {
      // No member was written, so everything OpenGroup did is undone: the output, the separator,
      // the text prefix and the group name. For the prefix "a.g." and key "g", two characters go
      // and "a." remains.
      buf->resize(pos);
      sep = saved_sep;
      if (!a.key.empty()) {
        if (!Json(*this)) prefix.resize(prefix.size() - a.key.size() - 1);
        if (groups) groups->pop_back();
      }
      return false;
    }
    if (!a.key.empty()) CloseGroup(a.key);
  } else {
    AppendKey(a.key);
    AppendValue(a.value);
  }
  return true;
}

bool HandleState::AppendAttrs(const std::vector<Attr>& as) {
  bool non_empty = false;
  // Goes on past dropped attributes; one that was written is enough for true.
  for (const auto& a : as)
    if (AppendAttr(a)) non_empty = true;
  return non_empty;
}

void HandleState::OpenGroup(const std::string& name) {
  if (Json(*this)) {
    AppendKey(name);
    *buf += '{';
    sep = "";
  } else {
    prefix += name;
    prefix += '.';
  }
  if (groups) groups->push_back(name);
}

// Must be given the name OpenGroup got, since the text prefix is shortened by its length and the
// dot.
void HandleState::CloseGroup(const std::string& name) {
  if (Json(*this)) {
    *buf += '}';
  } else {
    prefix.resize(prefix.size() - name.size() - 1);
  }
  sep = h->AttrSep();
  if (groups) groups->pop_back();
}

void HandleState::OpenGroups() {
  // These groups are not closed through CloseGroup; in JSON their braces are written at the end of
  // the record.
  for (size_t i = h->n_open_groups_; i < h->groups_.size(); ++i) OpenGroup(h->groups_[i]);
}

void HandleState::AppendNonBuiltIns(const Record& r) {
  const std::string& pfa = h->preformatted_;
  if (!pfa.empty()) {
    *buf += sep;
    *buf += pfa;
    sep = h->AttrSep();
    if (Json(*this) && pfa.back() == '{') sep = "";
  }
  size_t n_open = h->n_open_groups_;
  if (!r.attrs.empty()) {
    // Added only now because the preformatted text already carries its prefixes.
    prefix += h->group_prefix_;
    size_t pos = buf->size();
    OpenGroups();
    n_open = h->groups_.size();
    bool empty = true;
    for (const auto& a : r.attrs)
      if (AppendAttr(a)) empty = false;
    if (empty) {
      // Every attribute was dropped, so the groups opened for them go too, and only those inside
      // preformatted_ are left to close.
      buf->resize(pos);
      n_open = h->n_open_groups_;
    }
  }
  if (Json(*this)) {
    // One brace for each open group, then one for the record. With a=1 preformatted in g and b=2
    // logged in a further group h, the line ends in "g":{"a":1,"h":{"b":2}}}; with no record
    // attributes h is not opened and two braces suffice.
    for (size_t i = 0; i < n_open; ++i) *buf += '}';
    *buf += '}';
  }
}

}  // namespace

std::shared_ptr<Handler> NewTextHandler(std::shared_ptr<Writer> w, HandlerOptions opts) {
  return std::make_shared<CommonHandler>(Format::kText, std::move(w), std::move(opts));
}

std::shared_ptr<Handler> NewJSONHandler(std::shared_ptr<Writer> w, HandlerOptions opts) {
  return std::make_shared<CommonHandler>(Format::kJSON, std::move(w), std::move(opts));
}

std::shared_ptr<Handler> NewDefaultHandler() {
  // The writer may be null because Handle returns through StdLogger() before it would use it.
  return std::make_shared<CommonHandler>(Format::kDefault, nullptr, HandlerOptions{});
}

}  // namespace qv::log
