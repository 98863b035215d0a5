#pragma once

namespace halvora::platform {

/// Lets what the process writes to its standard output and error reach the console of the program
/// that started it. Windows: a program without a console of its own (the application is one) writes
/// into nothing until it attaches to its parent's; Linux: nothing to do. Call it before the first write.
void useParentConsole();

} // namespace halvora::platform
