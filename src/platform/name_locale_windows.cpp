/*
 * Creates and ends the scope object without touching the thread's locale.
 */
#include "platform/name_locale.h"

namespace qv::platform {

Utf8ThreadLocale::Utf8ThreadLocale() = default;
Utf8ThreadLocale::~Utf8ThreadLocale() = default;

}  // namespace qv::platform
