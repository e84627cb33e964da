#include "foundation/path/path.h"

namespace qv::path {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[:dotdot] is fixed: the root or leading ".." elements
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out = ".";
  return out;
}

namespace {

template <class Range>
std::string JoinRange(const Range& elems) {
  std::string joined;
  bool any = false;
  for (const auto& e : elems) {
    if (!any && std::string_view(e).empty()) continue;
    if (any) joined.push_back('/');
    joined += e;
    any = true;
  }
  return any ? Clean(joined) : std::string();
}

}  // namespace

std::string Join(const std::vector<std::string>& elems) { return JoinRange(elems); }
std::string Join(std::initializer_list<std::string_view> elems) { return JoinRange(elems); }

SplitPath Split(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string Ext(std::string_view path) {
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i)
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  return "";
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Rel(std::string_view base_path, std::string_view target_path) {
  std::string base = Clean(base_path);
  std::string targ = Clean(target_path);
  if (targ == base) return std::string(".");
  if (base == ".") base.clear();
  auto fail = [&] {
    return Errorf("Rel: can't make {} relative to {}", target_path, base_path);
  };
  const bool base_slashed = !base.empty() && base[0] == '/';
  const bool targ_slashed = !targ.empty() && targ[0] == '/';
  if (base_slashed != targ_slashed) return fail();

  // Walk both to their first differing elements: base[b0:bi] and targ[t0:ti].
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return fail();
  if (b0 != bl) {
    // Elements of base are left: climb out of each before going down into target.
    std::string rel = "..";
    for (size_t i = b0; i < bl; ++i)
      if (base[i] == '/') rel += "/..";
    if (t0 != tl) {
      rel.push_back('/');
      rel.append(targ, t0);
    }
    return rel;
  }
  return targ.substr(t0);
}

}  // namespace qv::path
