// Fuzz target: effect.xml sources of the effect packer.
//
// Input: the effect.xml text. Every file it names reads as a small GLSL body
// that mentions a few registers; names starting with "x" cannot be read.
// Checked: nothing crashes or leaks, a failure always carries a message, and
// a packed record is never empty.
#include "fxpack/fxpack.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
    {
        return 0;
    }
    std::string xml(reinterpret_cast<const char*>(data), size);
    auto read = [](const std::string& path, std::string* text)
    {
        if (path.empty() || path[0] == 'x')
        {
            return false;
        }
        *text = "void vs_main() { dx_OutPosition = C(R_ScreenPos) + M4(R_World)[0]; }\n"
                "uniform sampler2D S_DiffuseTexture;\n";
        return true;
    };
    FxPack::SPackedEffect packed;
    std::string error;
    bool ok = FxPack::PackEffect(xml, read, &packed, &error);
    if (ok == error.empty() && (!ok || !packed.m_Record.empty()))
    {
        return 0;
    }
    std::abort();
}
