#include "config/server_options.h"

#include <algorithm>
#include <functional>

#include "foundation/text/quote.h"
#include "foundation/text/strings.h"

namespace qv::config {
namespace {

constexpr const char* kOptionSetName = "Brenn Vantor";

struct Option {
  std::string name;
  bool boolean;
  std::string usage;
  std::string def;  // the value as the usage shows it
  std::function<Error(const std::string&)> set;
};

Result<bool> ParseOptionBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Error::New("parse error");
}

std::vector<Option> Options(Configuration& c, std::string& config_path) {
  auto text = [](std::string name, std::string usage, std::string& target) {
    return Option{std::move(name), false, std::move(usage), target, [&target](const std::string& v) {
                    target = v;
                    return Error();
                  }};
  };
  auto flag = [](std::string name, std::string usage, bool& target) {
    return Option{std::move(name), true, std::move(usage), target ? "true" : "false", [&target](const std::string& v) {
                    auto b = ParseOptionBool(v);
                    if (!b) return b.error();
                    target = *b;
                    return Error();
                  }};
  };
  std::vector<Option> o;
  o.push_back(text("listen", "Listen for HTTP requests on the specified address:port", c.HTTP.Listen));
  o.push_back(text("https-listen", "Listen for HTTPS requests on the specified address:port", c.HTTPS.Listen));
  o.push_back(text("tls-key", "The path to a TLS key file (for HTTPS)", c.HTTPS.Key));
  o.push_back(text("tls-cert", "The path to a TLS certificate file (for HTTPS)", c.HTTPS.Certificate));
  o.push_back(text("sock-file-dir", "Listen for admin requests using the specified socket file path", c.Server.SockFileDir));
  o.push_back(text("http-redirect-listen",
                   "Perform an HTTP redirect using the http-redirect-target for all requests against this address:port",
                   c.HttpRedirect.Listen));
  o.push_back(text("http-redirect-target", "A base redirect target URL", c.HttpRedirect.Target));
  o.push_back(text("config", "Location of Brenn Vantor configuration file", config_path));
  o.push_back(text("detect-leaks", "Detect leaked handles: \"warn\" logs them, \"panic\" stops the process",
                   c.Debug.DetectLeaks));
  o.push_back(flag("debug-task-count", "Show the number of running tasks every 5 seconds", c.Debug.TaskCount));
  o.push_back(flag("debug-stacks", "Dump the stacks of all tasks on the user signal 1", c.Debug.Stacks));
  o.push_back(text("debug-listen", "Serve debug HTTP requests on the specified address:port", c.Debug.Listen));
  o.push_back(text("address", "The absolute address of the server where your users can access Brenn Vantor.",
                   c.Server.Address));
  o.push_back(text("data-dir", "The location of this server's variable data directory.", c.Server.DataDir));
  return o;
}

void PrintUsage(std::vector<Option> options, FILE* out) {
  std::sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.name < b.name; });
  std::string s = fmt::format("Usage of {}:\n", kOptionSetName);
  for (const auto& o : options) {
    std::string line = "  -" + o.name;
    if (!o.boolean) line += " string";
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += text::ReplaceAll(o.usage, "\n", "\n    \t");
    if (o.boolean ? o.def != "false" : !o.def.empty())
      line += o.boolean ? " (default " + o.def + ")" : " (default " + text::Quote(o.def) + ")";
    s += line + "\n";
  }
  std::fputs(s.c_str(), out);
}

}  // namespace

Error ParseServerOptions(Configuration& c, std::string& config_path, const std::vector<std::string>& args,
                         FILE* out) {
  std::vector<Option> options = Options(c, config_path);
  auto fail = [&](std::string message) {
    std::fputs((message + "\n").c_str(), out);
    PrintUsage(options, out);
    return Error::New(std::move(message));
  };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) break;  // "--" ends the options
    }
    std::string name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    ++i;
    bool has_value = false;
    std::string value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    auto it = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
    if (it == options.end()) {
      if (name == "help" || name == "h") {
        PrintUsage(options, out);
        return Error::New("flag: help requested");
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (it->boolean) {
      if (Error err = it->set(has_value ? value : "true"))
        return fail(fmt::format("invalid boolean value {} for -{}: {}", text::Quote(value), name, err.Message()));
      continue;
    }
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) return fail("flag needs an argument: -" + name);
    IgnoreError(it->set(value), "a text option takes any value");
  }
  return {};
}

}  // namespace qv::config
