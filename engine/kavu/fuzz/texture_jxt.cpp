// Fuzz target: the .jxt decoder over arbitrary bytes, into a CPU target that
// hands out one level at a time and checks that nothing is written past it.
//
// Input: one control byte (the max size is 8 << (byte & 7), 0 for 7; bit 3
// reloads instead of loading), then the file.
#include "jx_core/file/jx_file_memory.h"
#include "kavu/texture/kavu_jxt.h"
#include "kavu/texture/kavu_texture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Kavu;

namespace
{

class CCpuTarget final : public CJxtTarget
{
public:
    static constexpr u32 GUARD = 16;
    static constexpr u32 MOST = 8u << 20;

    bool Create(const SJxtInfo& info) override
    {
        m_Info = info;
        m_Created = true;
        return true;
    }
    u8* Lock(u32 level, u32 face, u32* size) override
    {
        if (!m_Created || level >= m_Info.m_Levels || face > (m_Info.m_Cube ? 5u : 0u))
        {
            return nullptr;
        }
        const u32 w = std::max(1u, m_Info.m_Width >> level), h = std::max(1u, m_Info.m_Height >> level);
        const u64 blocks = u64((w + 3) / 4) * ((h + 3) / 4);
        u64 bytes = u64(w) * h * 4;
        if (m_Info.m_Format == CTexture::eFormatDXT1)
            bytes = blocks * 8;
        else if (m_Info.m_Format == CTexture::eFormatDXT5)
            bytes = blocks * 16;
        if (bytes > MOST)
        {
            return nullptr;
        }
        m_Level.assign(size_t(bytes) + GUARD, 0xA5);
        *size = u32(bytes);
        return m_Level.data();
    }
    bool Unlock(u32, u32) override
    {
        for (size_t i = m_Level.size() - GUARD; i < m_Level.size(); ++i)
        {
            if (m_Level[i] != 0xA5)
            {
                std::abort(); // written past the level
            }
        }
        return true;
    }

    SJxtInfo m_Info;
    bool m_Created = false;
    std::vector<u8> m_Level;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22))
    {
        return 0;
    }
    const u8 control = data[0];
    std::vector<u8> bytes(data + 1, data + size);
    CKMemoryFile file;
    if (!bytes.empty() && !file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "fuzz"))
    {
        return 0;
    }
    CCpuTarget target;
    const bool reload = (control & 8) != 0;
    if (reload)
    {
        SJxtInfo info;
        info.m_Format = CTexture::eFormatARGB32;
        info.m_Width = info.m_Height = 16;
        info.m_Levels = 5;
        info.m_Cube = true;
        target.Create(info);
    }
    const u32 maxSize = (control & 7) == 7 ? 0 : 8u << (control & 7);
    SJxtInfo info;
    DecodeJxt(&file, maxSize, reload, &target, &info);
    return 0;
}
