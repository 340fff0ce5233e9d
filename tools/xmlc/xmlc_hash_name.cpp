// The CRC-32 of messages of one length is affine over GF(2): flipping a set
// of bits changes the hash by the XOR of what each flip alone changes. The
// free letters start as 'a' and may flip bits 1, 2 and 3 (giving a c e g i k
// m o), so a target is a linear system of 32 equations solved by elimination.
#include "xmlc/xmlc.h"

#include "jx_core/names/jx_crc32.h"

#include <vector>

namespace
{

struct SHashNameFlip
{
    u32 m_Delta; // what the flip changes in the hash
    u64 m_Flips; // which flips combine to it (bit per flip)
};

bool SolveHashName(u32 target, const std::string& prefix, size_t letters, std::string& name)
{
    std::string base = prefix + std::string(letters, 'a');
    const u32 baseHash = KCRC32Buffer(base.data(), u32(base.size()));
    const u8 flipBits[3] = {0x02, 0x04, 0x08};
    // Elimination basis: one row per leading bit.
    SHashNameFlip basis[32] = {};
    bool used[32] = {};
    u32 flipIndex = 0;
    for (size_t i = 0; i < letters; ++i)
    {
        for (u8 bit : flipBits)
        {
            std::string flipped = base;
            flipped[prefix.size() + i] = char(flipped[prefix.size() + i] ^ bit);
            SHashNameFlip row = {KCRC32Buffer(flipped.data(), u32(flipped.size())) ^ baseHash, u64(1) << flipIndex++};
            for (int b = 31; b >= 0 && row.m_Delta != 0; --b)
            {
                if (((row.m_Delta >> b) & 1) == 0)
                    continue;
                if (!used[b])
                {
                    basis[b] = row;
                    used[b] = true;
                    break;
                }
                row.m_Delta ^= basis[b].m_Delta;
                row.m_Flips ^= basis[b].m_Flips;
            }
        }
    }
    u32 want = target ^ baseHash;
    u64 flips = 0;
    for (int b = 31; b >= 0; --b)
    {
        if (((want >> b) & 1) == 0)
            continue;
        if (!used[b])
            return false;
        want ^= basis[b].m_Delta;
        flips ^= basis[b].m_Flips;
    }
    for (u32 f = 0; f < flipIndex; ++f)
    {
        if ((flips >> f) & 1)
            base[prefix.size() + f / 3] = char(base[prefix.size() + f / 3] ^ flipBits[f % 3]);
    }
    name = base;
    return true;
}

} // namespace

bool XmlcFindNameForHash(u32 target, const std::string& prefix, std::string& name)
{
    // 12 letters give 36 flips (the system is rarely short of rank); 21 at
    // most fit the 64-bit flip set.
    for (size_t letters = 12; letters <= 21; ++letters)
    {
        if (SolveHashName(target, prefix, letters, name))
            return true;
    }
    return false;
}
