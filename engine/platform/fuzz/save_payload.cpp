// Fuzz target: a save payload over arbitrary bytes, read through the blocks
// the game reads and then saved again. Whatever the bytes, the payload
// written back holds together: its used size within the buffer and its
// blocks back to back up to it.
#include "jx_core/file/jx_file.h"
#include "jx_platform/save/jx_save_object.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class FuzzSave : public KPlatformUtility::CSaveObject
{
public:
    explicit FuzzSave(u32 size) : CSaveObject(size, 1, 0, 0, 5) {}
    bool Serialize(s32) override
    {
        for (const char* name : {"option", "progression"})
            if (CKFile* file = BeginBlock(name))
                file->Write(m_Values.data(), u32(m_Values.size()));
        EndBlock();
        return true;
    }
    bool Deserialize(s32) override
    {
        for (const char* name : {"option", "progression", "other"})
        {
            CKFile* file = BeginBlock(name);
            if (!file)
                continue;
            const u32 size = file->GetFileSize();
            if (size > GetBufferSize())
                std::abort();
            std::vector<u8> bytes(size + 1);
            if (!file->Read(bytes.data(), size) && size > 0)
                std::abort();
            m_Values.assign(bytes.begin(), bytes.begin() + (size < 64 ? size : 64));
            EndBlock();
        }
        return true;
    }
    std::vector<u8> m_Values{1, 2, 3};
};

u32 Get32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const u32 bufferSize = size < 64 ? 64 : u32(size);
    FuzzSave save(bufferSize);
    if (!save.SetPayload(data, u32(size)))
        std::abort();
    save.Load(0);
    save.Save(0);
    const u8* payload = save.GetBuffer();
    const u32 used = Get32(payload);
    if (used != save.GetUsedSize() || used < 20 || used > bufferSize)
        std::abort();
    u64 offset = 20;
    while (offset + 8 <= used)
        offset += u64(8) + Get32(payload + offset + 4);
    if (offset != used)
        std::abort();
    return 0;
}
