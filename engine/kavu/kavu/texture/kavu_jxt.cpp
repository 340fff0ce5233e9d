/*
 * Walks the chunks of a texture file and passes the level bytes to a target that owns the texture.
 * Unless reloading, HEAD has to come before DATA: it fixes the size and the number of dropped
 * levels, and each DATA chunk is then skipped or written into a locked level. A byte count per
 * chunk lets the loop step over what it did not read.
 */
#include "kavu/texture/kavu_jxt.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/texture/kavu_texture.h"

#include <cstring>

namespace Kavu
{

u32 GetJxtDroppedLevels(u32 width, u32 height, u32 levels, u32 maxSize)
{
    u32 dropped = 0;
    if (maxSize == 0 || width <= maxSize)
    {
        return 0;
    }
    // The middle test keeps at least half of the levels. With maxSize 1024, a 4096 x 4096 texture
    // of 10 levels drops 2; with only 3 levels it drops 1, because 1 + 1 + 1 < 3 fails.
    while (height > maxSize && dropped + 1 + dropped < levels && width > maxSize)
    {
        ++dropped;
        width /= 2;
        height /= 2;
    }
    return dropped;
}

namespace
{

// Reads the chunk's words, counting what was consumed of it.
struct SChunkReader
{
    CKStream* m_Stream;
    u32 m_Consumed;

    bool Read(u32* value)
    {
        m_Consumed += 4;
        return KStreamReadU32(m_Stream, value);
    }
};

bool ReadHead(SChunkReader& r, u32 maxSize, SJxtInfo* info)
{
    u32 platform = 0, code = 0, width = 0, height = 0, reserved = 0, levels = 0;
    if (!r.Read(&platform) || !r.Read(&code) || !r.Read(&width) || !r.Read(&height) || !r.Read(&reserved) ||
        !r.Read(&reserved) || !r.Read(&levels))
    {
        return false;
    }
    info->m_Format = CTexture::FormatFromFourCC(code);
    if (info->m_Format == CTexture::eFormatUnknown || width == 0 || height == 0 || width > JXT_MAX_EDGE ||
        height > JXT_MAX_EDGE || levels == 0 || levels > 15)
    {
        return false;
    }
    // Relies on DecodeJxt having set the alpha mode from the flags before HEAD is read.
    if (info->m_AlphaMode == 2 && info->m_Format == CTexture::eFormatDXT1)
    {
        info->m_AlphaMode = 3;
    }
    info->m_Dropped = GetJxtDroppedLevels(width, height, levels, maxSize);
    // With 2 levels dropped, 4096 becomes 1024. An edge is halved only while above maxSize, so it
    // cannot reach 0.
    info->m_Width = width >> info->m_Dropped;
    info->m_Height = height >> info->m_Dropped;
    info->m_Levels = levels - info->m_Dropped;
    return true;
}

bool SkipBytes(CKStream* stream, u32 count)
{
    return count == 0 || stream->Skip(count);
}

} // namespace

bool DecodeJxt(CKStream* stream, u32 maxSize, bool reload, CJxtTarget* target, SJxtInfo* info)
{
    if (stream == nullptr || target == nullptr || info == nullptr)
    {
        return false;
    }
    *info = SJxtInfo();
    u32 magic = 0;
    if (!KStreamReadU32(stream, &magic) || magic != JXT_MAGIC || !KStreamReadU32(stream, &info->m_Flags) ||
        (info->m_Flags & JXT_FLAG_REQUIRED) == 0)
    {
        return false;
    }
    info->m_Cube = (info->m_Flags & JXT_FLAG_CUBE) != 0;
    info->m_AlphaMode = (info->m_Flags & JXT_FLAG_PUNCH_THROUGH) != 0 ? 2 : ((info->m_Flags & JXT_FLAG_ALPHA) != 0);
    info->m_Levels = 1;
    // A reload already has its texture: DATA is accepted at once, HEAD is skipped as an unhandled
    // chunk, and no level is dropped.
    bool created = reload;
    for (;;)
    {
        SChunkReader r{stream, 0};
        u32 size = 0, tag = 0;
        if (!r.Read(&size) || !r.Read(&tag) || size < 8)
        {
            return false; // the stream ended before END, or a chunk cannot advance
        }
        if (tag == JXT_TAG_END)
        {
            return created;
        }
        if (tag == JXT_TAG_HEAD && !reload)
        {
            if (created || !ReadHead(r, maxSize, info) || !target->Create(*info))
            {
                return false;
            }
            created = true;
        }
        else if (tag == JXT_TAG_DATA)
        {
            u32 level = 0, face = 0, count = 0;
            // Consumed is compared with size first, so the subtraction cannot wrap. Here 20 bytes
            // are used, so a chunk of 84 holds at most 64 bytes of level data.
            if (!created || !r.Read(&level) || !r.Read(&face) || !r.Read(&count) || r.m_Consumed > size ||
                count > size - r.m_Consumed)
            {
                return false;
            }
            if (level < info->m_Dropped)
            {
                if (!SkipBytes(stream, count))
                {
                    return false;
                }
            }
            else
            {
                if (face > (info->m_Cube ? 5u : 0u))
                {
                    return false;
                }
                u32 lockSize = 0;
                u8* bits = target->Lock(level - info->m_Dropped, face, &lockSize);
                if (bits == nullptr)
                {
                    return false;
                }
                const bool fits = count <= lockSize;
                const bool read = fits && (count == 0 || stream->Read(bits, count));
                // The lock is not filled in advance: what the record does
                // not hold (or a failed read left) is made zero.
                const u32 kept = read ? count : 0;
                std::memset(bits + kept, 0, lockSize - kept);
                // Unlocks before looking at the read result, so a failed read does not leave the
                // level locked.
                if (!target->Unlock(level - info->m_Dropped, face) || !read)
                {
                    return false;
                }
                info->m_Memory += count;
            }
            r.m_Consumed += count;
        }
        if (r.m_Consumed > size)
        {
            return false;
        }
        // HEAD uses 36 bytes; in a chunk of 40 the last 4 are skipped here. Unhandled tags are
        // passed over whole.
        if (!SkipBytes(stream, size - r.m_Consumed))
        {
            return false;
        }
    }
}

} // namespace Kavu
