// Function names from a module's ELF symbol table, for addresses that the
// dynamic symbol table does not name (static and hidden functions, and the
// functions of a program linked without exported symbols). Uses open, mmap
// and plain loops only, so it may run inside a signal handler.
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

namespace JxHost
{

// path: the module's file; bias: its load bias (0 for a fixed-address
// program); address: the address to name. Writes at most size - 1
// characters and a terminator.
bool ElfSymbolName(const char* path, uptr bias, uptr address, char* out, std::size_t size);

} // namespace JxHost
