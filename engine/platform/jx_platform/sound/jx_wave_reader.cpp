/*
 * Locates the chunks of a RIFF file once and then serves the format, samples, loop and packet
 * table from the remembered offsets. Open and OpenStream drop the previous state through Close,
 * attach the file and run Parse, which fills the chunk members that the later reads depend on.
 * "RIFF", "fmt " and "data" are required; the other chunks are optional and tested through their
 * found flag. File access goes through ReadAt, which checks the range first.
 */
#include "jx_platform/sound/jx_wave_reader.h"

#include "jx_core/file/jx_file.h"

#include <cstring>

namespace
{
// Builds the value low byte first, so neither the host's byte order nor the pointer's alignment
// matters: bytes 61 01 give 0x161.
u16 Get16(const u8* p)
{
    return u16(p[0] | (p[1] << 8));
}

u32 Get32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Clears the found flag with the rest. The parent pointer refers to a member of the same reader,
// so a chunk must not outlive it.
void ResetChunk(SKWaveChunk& chunk, u32 id, const SKWaveChunk* parent)
{
    chunk.m_Id = id;
    chunk.m_Parent = parent;
    chunk.m_DataOffset = 0;
    chunk.m_Size = 0;
    chunk.m_Flags = 0;
}

// Bytes of the format record by tag; 0 = refused.
u32 FormatRecordSize(u16 tag)
{
    switch (tag)
    {
    case KWAVE_FORMAT_PCM:
    case KWAVE_FORMAT_WMA2:
    case KWAVE_FORMAT_WMA3:
        return 16;
    // 16 common bytes, then extra size at 16, samples per block at 18 and coefficient count at 20;
    // the coefficients start at byte 22.
    case KWAVE_FORMAT_ADPCM:
        return 22;
    case KWAVE_FORMAT_XMA2:
        return 52;
    default:
        return 0;
    }
}

void DecodeCommon(const u8* b, SKWaveFormat* out)
{
    out->m_FormatTag = Get16(b);
    out->m_Channels = Get16(b + 2);
    out->m_SamplesPerSec = Get32(b + 4);
    out->m_AvgBytesPerSec = Get32(b + 8);
    out->m_BlockAlign = Get16(b + 12);
    out->m_BitsPerSample = Get16(b + 14);
}
} // namespace

// m_File and m_OwnsFile need values before Close runs, because Close tests the one and may delete
// the other.
CKWaveReader::CKWaveReader() : m_File(nullptr), m_OwnsFile(false), m_FormType(0)
{
    Close();
}

CKWaveReader::~CKWaveReader()
{
    Close();
}

bool CKWaveReader::Open(const char* path)
{
    Close();
    m_File = KFileOpen(path, eRead, 0);
    m_OwnsFile = m_File != nullptr;
    // When Parse fails the file stays attached and owned until the next open, Close or the
    // destructor.
    return m_File != nullptr && Parse();
}

bool CKWaveReader::OpenStream(CKFile* file)
{
    // Close deletes an owned file, so the argument must not be the file this reader got from Open.
    Close();
    m_File = file;
    m_OwnsFile = false;
    return m_File != nullptr && Parse();
}

// Also sets the ids that FindChunk searches for, so it must run before each Parse. Repeated calls
// are harmless.
void CKWaveReader::Close()
{
    if (m_OwnsFile)
        delete m_File;
    m_File = nullptr;
    m_OwnsFile = false;
    m_FormType = 0;
    ResetChunk(m_Riff, Fourcc("RIFF"), nullptr);
    ResetChunk(m_Format, Fourcc("fmt "), &m_Riff);
    ResetChunk(m_Data, Fourcc("data"), &m_Riff);
    ResetChunk(m_Wsmp, Fourcc("wsmp"), &m_Riff);
    ResetChunk(m_Lsmp, Fourcc("lsmp"), &m_Riff);
    ResetChunk(m_Dpds, Fourcc("dpds"), &m_Riff);
}

bool CKWaveReader::ReadAt(void* out, u32 size, u32 position)
{
    // The sum is 64-bit: position 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    if (m_File == nullptr || u64(position) + size > m_File->GetFileSize())
        return false;
    return size == 0 || m_File->ReadAt(out, size, position);
}

// Walks sibling chunks from the parent's first child, or from byte 0 without a parent, and stops
// at the first matching id.
bool CKWaveReader::FindChunk(SKWaveChunk& chunk)
{
    const u64 end = m_File->GetFileSize();
    u64 position = 0;
    // The four bytes of form type precede the children of RIFF: with its data at 8, the first
    // child is at 12.
    if (chunk.m_Parent != nullptr)
        position = u64(chunk.m_Parent->m_DataOffset) + (chunk.m_Parent == &m_Riff ? 4 : 0);
    while (position + 8 <= end)
    {
        u8 header[8];
        if (!ReadAt(header, 8, u32(position)))
            return false;
        // The size leaves out the 8 header bytes and the pad byte after an odd size, so a 5-byte
        // chunk moves the walk by 14.
        u32 size = Get32(header + 4);
        if (Get32(header) == chunk.m_Id)
        {
            // The size is stored as claimed, even if it passes the end of the file; ReadAt and
            // IsDataComplete check it later.
            chunk.m_Size = size;
            chunk.m_DataOffset = u32(position + 8);
            chunk.m_Flags |= 1;
            return true;
        }
        // A chunk that reaches past the end ends the walk (no wrap, no endless loop).
        position += 8 + u64(size) + (size & 1);
        if (position > end)
            return false;
    }
    return false;
}

bool CKWaveReader::Parse()
{
    // RIFF must be found first, since the children's walk starts from its data offset. Each search
    // restarts there, so the order of the children is free.
    if (!FindChunk(m_Riff) || !FindChunk(m_Format) || !FindChunk(m_Data))
        return false;
    FindChunk(m_Wsmp);
    FindChunk(m_Lsmp);
    FindChunk(m_Dpds);
    u8 form[4];
    if (!ReadAt(form, 4, m_Riff.m_DataOffset))
        return false;
    m_FormType = Get32(form);
    return m_FormType == Fourcc("WAVE") || m_FormType == Fourcc("XWMA");
}

// Reads in stages: the tag picks the record size, the record gives the coefficient count, and the
// count gives the full size. out is written only after the last check.
bool CKWaveReader::ReadFormat(SKWaveFormat* out)
{
    u8 bytes[KWAVE_FORMAT_MAX_BYTES];
    if (!m_Format.IsFound() || m_Format.m_Size < 14 || !ReadAt(bytes, 4, m_Format.m_DataOffset))
        return false;
    u32 record = FormatRecordSize(Get16(bytes));
    if (record == 0 || m_Format.m_Size < record || !ReadAt(bytes, record, m_Format.m_DataOffset))
        return false;
    if (Get16(bytes) == KWAVE_FORMAT_ADPCM)
    {
        u32 count = Get16(bytes + 20);
        // Seven coefficient pairs need 22 + 28 = 50 bytes; the limit of ten needs 62, which still
        // fits the 64-byte buffer.
        u32 full = 22 + 4 * count;
        if (count > KWAVE_MAX_COEFFICIENTS || m_Format.m_Size < full)
            return false;
        if (count != 0 && !ReadAt(bytes, full, m_Format.m_DataOffset))
            return false;
        record = count != 0 ? full : record;
    }
    DecodeCommon(bytes, out);
    if (record >= 18)
        out->m_ExtraSize = Get16(bytes + 16);
    if (out->m_FormatTag == KWAVE_FORMAT_ADPCM)
    {
        out->m_SamplesPerBlock = Get16(bytes + 18);
        out->m_CoefficientCount = Get16(bytes + 20);
        for (u32 i = 0; i < out->m_CoefficientCount; ++i)
        {
            // The cast restores the sign: 0xFF00 becomes -256.
            out->m_Coefficients[i][0] = s16(Get16(bytes + 22 + 4 * i));
            out->m_Coefficients[i][1] = s16(Get16(bytes + 24 + 4 * i));
        }
    }
    std::memcpy(out->m_Bytes, bytes, record);
    out->m_ByteCount = record;
    return true;
}

// Accepts any tag, but a plain 16-byte PCM record fails here because the extra size needs bytes 16
// and 17.
bool CKWaveReader::ReadFormatEx(SKWaveFormat* out)
{
    u8 bytes[18];
    if (!m_Format.IsFound() || m_Format.m_Size < 18 || !ReadAt(bytes, 18, m_Format.m_DataOffset))
        return false;
    DecodeCommon(bytes, out);
    out->m_ExtraSize = Get16(bytes + 16);
    std::memcpy(out->m_Bytes, bytes, 18);
    out->m_ByteCount = 18;
    return true;
}

bool CKWaveReader::IsDataComplete() const
{
    return m_File != nullptr && m_Data.IsFound() && u64(m_Data.m_DataOffset) + m_Data.m_Size <= m_File->GetFileSize();
}

bool CKWaveReader::ReadData(u32 size, void* out)
{
    if (!m_Data.IsFound())
        return false;
    u32 n = size < m_Data.m_Size ? size : m_Data.m_Size;
    // Data cut short by the file's end fails as a whole; ReadAt does not shorten the request.
    return n == 0 || ReadAt(out, n, m_Data.m_DataOffset);
}

bool CKWaveReader::ReadLsmpLoop(u32* start, u32* length)
{
    // The loop end is the u32 at byte 36: the chunk must hold 40 bytes for it.
    u8 b[40];
    if (!m_Lsmp.IsFound() || m_Lsmp.m_Size < 40 || !ReadAt(b, 40, m_Lsmp.m_DataOffset) || Get32(b + 28) == 0)
        return false;
    u32 first = Get32(b + 32);
    // The end frame is inclusive: 100 to 199 is a length of 100. An end before the start is
    // refused, as the subtraction would wrap.
    u32 last = Get32(b + 36);
    if (last < first)
        return false;
    *start = first;
    *length = last - first + 1;
    return true;
}

bool CKWaveReader::ReadWsmpLoop(u32* start, u32* length)
{
    u8 b[20];
    if (!m_Wsmp.IsFound() || m_Wsmp.m_Size < 20 || !ReadAt(b, 20, m_Wsmp.m_DataOffset) || Get32(b + 16) == 0)
        return false;
    // The chunk states its own header size and the loop record follows it. With 20, the chunk
    // needs 36 bytes, the start is at byte 28 and the length at 32.
    u32 headerSize = Get32(b);
    u8 loop[16];
    if (u64(headerSize) + 16 > m_Wsmp.m_Size || !ReadAt(loop, 16, m_Wsmp.m_DataOffset + headerSize))
        return false;
    *start = Get32(loop + 8);
    *length = Get32(loop + 12);
    return true;
}

bool CKWaveReader::GetLoop(u32* start, u32* length)
{
    *start = 0;
    *length = 0;
    // An "lsmp" chunk that is found but too short, empty or reversed also falls through to "wsmp".
    if (ReadLsmpLoop(start, length) || ReadWsmpLoop(start, length))
        return true;
    *start = 0;
    *length = 0;
    return false;
}

bool CKWaveReader::GetPacketCount(u32* count, u32* tableSize)
{
    u8 common[14];
    if (!m_Dpds.IsFound() || m_Format.m_Size < 14 || !ReadAt(common, 14, m_Format.m_DataOffset))
        return false;
    // A missing format chunk has size 0 and was refused above. The division drops a partial
    // packet: 10000 bytes at 4096 count as 2.
    u32 blockAlign = Get16(common + 12);
    if (blockAlign == 0)
        return false;
    *count = m_Data.m_Size / blockAlign;
    *tableSize = m_Dpds.m_Size;
    return true;
}

bool CKWaveReader::ReadPacketTable(void* out, u32 outSize)
{
    // The table is read whole or not at all.
    if (!m_Dpds.IsFound() || m_Dpds.m_Size > outSize)
        return false;
    return m_Dpds.m_Size == 0 || ReadAt(out, m_Dpds.m_Size, m_Dpds.m_DataOffset);
}
