#pragma once

namespace jdl {

// Names the calling thread (at most 15 characters are kept on Linux), so
// that `top -H`, `ps -L` and a debugger tell the console's threads apart:
// "jdl-engine", "jdl-writer-<serial>", "jdl-ola-out"...
void nameCurrentThread(const char *name);

} // namespace jdl
