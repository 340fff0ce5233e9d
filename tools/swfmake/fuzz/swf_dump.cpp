// Fuzz target: jxswfmake's dump and disassembler over any bytes. Whatever
// the input, the dump says something, and a failure ends in an error line.
#include "swfmake/swfmake.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const std::uint8_t*>("")), size);
    std::string text;
    bool ok = JxSwfMake::DumpMovie(bytes, &text);
    if (text.empty() || (!ok && text.find("error: ") == std::string::npos))
        std::abort();
    text.clear();
    ok = JxSwfMake::DisassembleActions(bytes, "", &text);
    if (!ok && text.find("error: ") == std::string::npos)
        std::abort();
    return 0;
}
