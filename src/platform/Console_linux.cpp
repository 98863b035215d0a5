/*
 * Linux needs no step for output to reach the starting console.
 */
#include "platform/Console.h"

namespace halvora::platform {

void useParentConsole() {}

} // namespace halvora::platform
