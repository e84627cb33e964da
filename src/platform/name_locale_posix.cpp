/*
 * Installs a shared UTF-8 character-type locale on the calling thread and puts the previous one
 * back.
 */
#include "platform/name_locale.h"

#include <locale.h>

namespace qv::platform {

namespace {

locale_t Utf8Locale() {
  // Built once, on first use, and kept for the process; the second spelling is tried when the
  // first is not available.
  static const locale_t kLocale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
  }();
  return kLocale;
}

}  // namespace

// With neither locale available before_ stays null, and the destructor leaves the thread alone.
Utf8ThreadLocale::Utf8ThreadLocale() : before_(Utf8Locale() ? ::uselocale(Utf8Locale()) : nullptr) {}

Utf8ThreadLocale::~Utf8ThreadLocale() {
  if (before_) ::uselocale(static_cast<locale_t>(before_));
}

}  // namespace qv::platform
