// The .jxt writer: magic "JXI ", flags, HEAD, DATA chunks per level and
// cube face, any extra chunk, END. Every field can be bent to make broken
// files for the reader's tests and the fuzz seeds.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

struct SJxtChunk
{
    u32 m_Tag = 0;
    std::vector<u8> m_Payload;
    s32 m_SizeDelta = 0; // added to the chunk's size field (broken files)
};

struct SJxtData
{
    u32 m_Level = 0;
    u32 m_Face = 0;
    std::vector<u8> m_Bytes;
    s32 m_CountDelta = 0; // added to the byte count field
};

struct SJxtSpec
{
    u32 m_Magic = 0x2049584A; // "JXI "
    u32 m_Flags = 0x08;
    u32 m_Platform = 'X86\0';
    u32 m_FourCC = 'ARGB';
    u32 m_Width = 4;
    u32 m_Height = 4;
    u32 m_MipCount = 1;
    bool m_Cube = false; // sets flag 0x10 and writes six faces per level
    bool m_WriteHead = true;
    bool m_WriteEnd = true;
    std::vector<SJxtChunk> m_Extra; // written after HEAD
};

// Bytes of one level as the device stores it (4 per pixel, DXT blocks).
u32 JxtLevelBytes(u32 fourcc, u32 width, u32 height);
// A level's bytes made from a seed: every byte differs between levels and faces.
std::vector<u8> JxtLevelPattern(u32 fourcc, u32 width, u32 height, u32 seed);
// DATA for every level (and face) of spec, filled with JxtLevelPattern.
std::vector<SJxtData> JxtDefaultData(const SJxtSpec& spec);
// The whole file.
std::vector<u8> WriteJxt(const SJxtSpec& spec, const std::vector<SJxtData>& data);
// The file with JxtDefaultData.
std::vector<u8> WriteJxt(const SJxtSpec& spec);
