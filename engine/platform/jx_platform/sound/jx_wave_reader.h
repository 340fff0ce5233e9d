// The RIFF reader for WAVE and XWMA files: finds the chunks, reads the format
// record, the sample data, the optional loop ("lsmp", "wsmp") and the xWMA
// packet table ("dpds"). Nothing is decoded.
//
// Sizes come from the file and are never trusted: the chunk walk stops at the
// end of the file and at any chunk that reaches past it, and every read is a
// positioned read that fails when the bytes are not there.
#pragma once

#include "jx_core/base/jx_types.h"

class CKFile;

enum : u16
{
    KWAVE_FORMAT_PCM = 1,
    KWAVE_FORMAT_ADPCM = 2,
    KWAVE_FORMAT_WMA2 = 0x161,
    KWAVE_FORMAT_WMA3 = 0x162,
    KWAVE_FORMAT_XMA2 = 0x166,
};

constexpr u32 KWAVE_MAX_COEFFICIENTS = 10;
constexpr u32 KWAVE_FORMAT_MAX_BYTES = 64;

// The format record as stored in the file; fields beyond what the tag's
// record holds keep the value they had.
struct SKWaveFormat
{
    u16 m_FormatTag;
    u16 m_Channels;
    u32 m_SamplesPerSec;
    u32 m_AvgBytesPerSec;
    u16 m_BlockAlign;
    u16 m_BitsPerSample;
    u16 m_ExtraSize;
    // MS-ADPCM.
    u16 m_SamplesPerBlock;
    u16 m_CoefficientCount;
    s16 m_Coefficients[KWAVE_MAX_COEFFICIENTS][2];
    // Every byte read, as in the file (the XMA2 record is kept only here).
    u8 m_Bytes[KWAVE_FORMAT_MAX_BYTES];
    u32 m_ByteCount;
};

struct SKWaveChunk
{
    u32 m_Id; // the four bytes as they appear in the file, first byte lowest
    const SKWaveChunk* m_Parent;
    u32 m_DataOffset;
    u32 m_Size;
    u32 m_Flags; // bit 0: found
    bool IsFound() const { return (m_Flags & 1) != 0; }
};

class CKWaveReader
{
public:
    CKWaveReader();
    ~CKWaveReader();
    CKWaveReader(const CKWaveReader&) = delete;
    CKWaveReader& operator=(const CKWaveReader&) = delete;

    // Opens the path for reading and owns the file.
    bool Open(const char* path);
    // Reads the caller's file, which stays the caller's.
    bool OpenStream(CKFile* file);
    void Close();

    bool ReadFormat(SKWaveFormat* out);
    // The first 18 bytes of the format chunk (the common fields and the extra size).
    bool ReadFormatEx(SKWaveFormat* out);
    u32 GetDataSize() const { return m_Data.m_Size; }
    // Where the sample data starts in the file.
    u32 GetDataOffset() const { return m_Data.m_DataOffset; }
    // True when every byte the data chunk claims is in the file.
    bool IsDataComplete() const;
    // Reads min(size, data size) bytes from the start of the data.
    bool ReadData(u32 size, void* out);
    // Loop in frames: "lsmp" when present and non-empty, else "wsmp".
    bool GetLoop(u32* start, u32* length);
    // xWMA: packets = data size / block align, table size = the "dpds" size.
    bool GetPacketCount(u32* count, u32* tableSize);
    // Reads the packet table into out, which holds outSize bytes.
    bool ReadPacketTable(void* out, u32 outSize);

    bool IsXwma() const { return m_FormType == Fourcc("XWMA"); }
    CKFile* GetFile() const { return m_File; }

    static constexpr u32 Fourcc(const char (&id)[5])
    {
        return u32(u8(id[0])) | u32(u8(id[1])) << 8 | u32(u8(id[2])) << 16 | u32(u8(id[3])) << 24;
    }

private:
    bool Parse();
    bool FindChunk(SKWaveChunk& chunk);
    bool ReadAt(void* out, u32 size, u32 position);
    bool ReadLsmpLoop(u32* start, u32* length);
    bool ReadWsmpLoop(u32* start, u32* length);

    CKFile* m_File;
    bool m_OwnsFile;
    u32 m_FormType;
    SKWaveChunk m_Riff;
    SKWaveChunk m_Format;
    SKWaveChunk m_Data;
    SKWaveChunk m_Wsmp;
    SKWaveChunk m_Lsmp;
    SKWaveChunk m_Dpds;
};
