// jxpyro's compiler: an effect described as XML text (see README.md beside
// this file) laid out byte by byte as a .pyro file of any version from
// 0x15000 to 0x28000. It does not use the particle library's archive, so the
// writer and the library's reader check each other.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxPyro
{

constexpr s32 MIN_VERSION = 0x15000;
constexpr s32 MAX_VERSION = 0x28000;

enum class EOutput
{
    // The whole .pyro file.
    File,
    // The file's version word followed by its first emitter record: the
    // form the record tests and the record fuzz target read.
    Record,
};

// Compiles XML text; file names in it are relative to baseDir. False with a
// message naming the element at fault.
bool Compile(const std::string& text, const std::string& baseDir, EOutput output, std::vector<u8>* bytes,
             std::string* error);
bool CompileFile(const std::string& path, EOutput output, std::vector<u8>* bytes, std::string* error);

} // namespace JxPyro
