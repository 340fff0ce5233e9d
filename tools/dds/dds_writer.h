// A small DDS writer: DXT1/3/5 (block data), 32-bit with or without alpha,
// 24-bit and L8, with or without a mip chain; the pixel bytes are a
// seeded pattern the tests compare with what the device holds.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

enum class EDdsKind
{
    DXT1,
    DXT3,
    DXT5,
    ARGB32,
    XRGB32,
    RGB24,
    L8,
};

struct SDdsSpec
{
    EDdsKind m_Kind = EDdsKind::ARGB32;
    u32 m_Width = 4;
    u32 m_Height = 4;
    bool m_Mips = false;
};

// Levels of the chain the writer stores.
u32 DdsLevelCount(const SDdsSpec& spec);
// The bytes of one level as stored in the file.
std::vector<u8> DdsLevelData(const SDdsSpec& spec, u32 level);
std::vector<u8> WriteDds(const SDdsSpec& spec);
