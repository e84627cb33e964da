#include "commands/url_printers.h"

#include "commands/output.h"
#include "foundation/json/json.h"

namespace qv::commands {

Error PrintUrlCreated(std::ostream& out, const operations::CreateUrlResult& created) {
  if (JSONOutput()) return PrintJSON(out, created);
  std::string text = "Created URL Identifier: " + created.UPSI + "\nExample URL: " + created.Example + "\n";
  if (!created.ShortURL.empty())
    text += "\nAlternative Short URL Identifier: " + created.ShortURL + "\nExample Short URL: " +
            created.ShortExample + "\n";
  text += "\nTo explain a URL identifier, run the command:\nquvo url explain --url=" + created.UPSI + "\n";
  return Print(out, text);
}

std::string printStp(const pins::SourceTxPin& pin) {
  std::string text = " - Source: " + pin.SourceName();
  if (!pin.BiocVer.empty()) text += "\n   Bioconductor Version: " + pin.BiocVer;
  text += "\n   Snapshot: " + (pin.Macro.empty() ? std::string("N/A") : pin.Macro);
  if (pin.Locked()) text += " (locked)";
  return text + "\n";
}

Error PrintUrlExplained(std::ostream& out, const std::string& identifier, const pins::SourceTxPins& pins) {
  if (JSONOutput()) {
    // Each pin as its own form writes it, not re-indented.
    if (pins.empty()) return Print(out, "[]\n");
    std::string text = "[\n";
    for (size_t i = 0; i < pins.size(); ++i) {
      Result<std::string> pin = json::Marshal(pins[i]);
      if (!pin) return pin.error();
      text += " " + *pin + (i + 1 < pins.size() ? ",\n" : "\n");
    }
    return Print(out, text + "]\n");
  }
  std::string text = "URL Identifier " + identifier + ": \n";
  for (const pins::SourceTxPin& pin : pins) text += printStp(pin) + "\n";
  return Print(out, text);
}

}  // namespace qv::commands
