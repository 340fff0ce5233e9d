/*
 * Keeps the whole payload of a protected file in memory and converts it between plain and stored
 * form. Opening for reading loads the file at once through Unprotect, and later reads are served
 * from m_Plain. Opening for writing only collects bytes there; CloseChecked then calls Finish,
 * which builds the stored form with Protect and hands it to the disk file in one write. m_Valid
 * gates reads, writes and seeks, which share m_Position.
 */
#include "jx_platform/save/jx_secured_file.h"

#include "jx_core/names/jx_crc32.h"

#include <cstring>

namespace KPlatformUtilityWin
{
namespace
{

// The transform's start words; files written with another pair do not read
// back.
constexpr u32 kRunningStart = 0x6A09E667u;
constexpr u32 kSteppingStart = 0xBB67AE85u;

// Failures are answered to the caller, never retried through the game's
// file-error hook: a save that cannot be written is reported as such.
constexpr u32 kOpenFlags = KFILE_FLAG_NO_RETRY | KFILE_FLAG_QUIET | KFILE_FLAG_NATIVE;

template <bool Encoding> void Transform(u8* data, u32 size)
{
    u32 running = kRunningStart;
    u32 stepping = kSteppingStart;
    for (u32 i = 0; i < size; ++i)
    {
        // The key depends on the byte's position and not on the data, so decoding must start at
        // the same first byte. At i = 0 the rotated word 0xE6676A09 plus 0xBB67AE85 wraps to
        // 0xA1CF188E, so the key is 0x8E: 0x41 is stored as 0xCF, and subtracting modulo 256
        // restores it.
        running = ((running << 16) | (running >> 16)) + stepping;
        const u8 key = u8(running & 0xFF);
        data[i] = Encoding ? u8(data[i] + key) : u8(data[i] - key);
        stepping += running;
    }
}

u32 ReadLE32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void WriteLE32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

} // namespace

void CSecuredFile::Encode(u8* data, u32 size)
{
    Transform<true>(data, size);
}

void CSecuredFile::Decode(u8* data, u32 size)
{
    Transform<false>(data, size);
}

std::vector<u8> CSecuredFile::Protect(const u8* payload, u32 size)
{
    // An empty payload keeps the unfinished mark 0 and reads back as damaged.
    std::vector<u8> stored(kCheckWordSize + size, 0);
    if (size == 0)
        return stored;
    std::memcpy(stored.data() + kCheckWordSize, payload, size);
    // The check word is taken from the plain payload, so Unprotect has to decode before it can
    // compare.
    WriteLE32(stored.data(), KCRC32Buffer(payload, size));
    Encode(stored.data() + kCheckWordSize, size);
    return stored;
}

bool CSecuredFile::Unprotect(const u8* stored, u32 size, std::vector<u8>& payload)
{
    payload.clear();
    if (size <= kCheckWordSize)
        return false;
    const u32 check = ReadLE32(stored);
    if (check == 0)
        return false;
    payload.assign(stored + kCheckWordSize, stored + size);
    Decode(payload.data(), u32(payload.size()));
    if (KCRC32Buffer(payload.data(), u32(payload.size())) == check)
        return true;
    payload.clear();
    return false;
}

CSecuredFile::CSecuredFile(const char* path, u32 mode, u32 maxPayload)
{
    if (mode == eRead)
        OpenForReading(path, maxPayload);
    else if (mode == eWrite)
        OpenForWriting(path);
}

CSecuredFile::~CSecuredFile()
{
    // An open write is committed here too, but its result is lost; call CloseChecked first to
    // learn it.
    CSecuredFile::Close();
}

void CSecuredFile::OpenForReading(const char* path, u32 maxPayload)
{
    m_OpenMode = eRead;
    SetOpenInfo(path, eRead, kOpenFlags);
    m_DiskFile.reset(KFileOpen(path, eRead, kOpenFlags));
    if (!m_DiskFile)
        return;
    const u32 size = m_DiskFile->GetFileSize();
    // The first test also keeps the subtraction from wrapping. With the default limit of 67108864
    // payload bytes, the largest file accepted is 67108868 bytes.
    if (size <= kCheckWordSize || size - kCheckWordSize > maxPayload)
        return;
    std::vector<u8> stored(size);
    if (!m_DiskFile->Read(stored.data(), size))
        return;
    m_Valid = Unprotect(stored.data(), size, m_Plain) ? 1 : 0;
}

void CSecuredFile::OpenForWriting(const char* path)
{
    m_OpenMode = eWrite;
    SetOpenInfo(path, eWrite, kOpenFlags);
    // A replacing write: the old file is only replaced when Finish succeeds.
    m_DiskFile.reset(KFileOpen(path, eWrite, kOpenFlags));
    m_Valid = m_DiskFile ? 1 : 0;
}

bool CSecuredFile::Write(const void* data, u32 size)
{
    if (!m_Valid || m_OpenMode != eWrite || !m_DiskFile)
        return false;
    if (size == 0)
        return true;
    // Summed in 64 bits so that it cannot wrap; the limit leaves room for the check word in front.
    if (!data || u64(m_Position) + size > 0xFFFFFFFFu - kCheckWordSize)
        return false;
    // Writing after a seek back overwrites in place: with 10 bytes held, 8 written at position 4
    // make 12.
    if (m_Position + size > m_Plain.size())
        m_Plain.resize(m_Position + size);
    std::memcpy(m_Plain.data() + m_Position, data, size);
    m_Position += size;
    return true;
}

bool CSecuredFile::Read(void* data, u32 size)
{
    if (!m_Valid || m_OpenMode != eRead || !data || size == 0)
        return false;
    // All or nothing: a read past the end copies nothing and leaves the position.
    if (u64(m_Position) + size > m_Plain.size())
        return false;
    std::memcpy(data, m_Plain.data() + m_Position, size);
    m_Position += size;
    return true;
}

bool CSecuredFile::Seek(u32 position)
{
    if (!m_Valid || !m_DiskFile || position > m_Plain.size())
        return false;
    m_Position = position;
    return true;
}

u32 CSecuredFile::GetPosition()
{
    return m_Valid ? m_Position : 0;
}

u32 CSecuredFile::GetFileSize()
{
    return m_DiskFile ? u32(m_Plain.size()) : 0;
}

bool CSecuredFile::IsOpen()
{
    return m_DiskFile != nullptr;
}

bool CSecuredFile::Finish()
{
    const std::vector<u8> stored = Protect(m_Plain.data(), u32(m_Plain.size()));
    const bool written = m_DiskFile->Write(stored.data(), u32(stored.size()));
    // A failed write leaves the disk file refusing to commit on close.
    const bool closed = m_DiskFile->CloseChecked();
    return written && closed;
}

bool CSecuredFile::CloseChecked()
{
    bool ok = true;
    if (m_DiskFile)
    {
        if (m_OpenMode == eWrite && m_Valid)
            ok = Finish();
        else
            m_DiskFile->Close();
        m_DiskFile.reset();
    }
    // With the state cleared, a second close does nothing and answers true.
    m_Plain.clear();
    m_Plain.shrink_to_fit();
    m_Position = 0;
    m_Valid = 0;
    m_OpenMode = 0;
    ClearOpenInfo();
    return ok;
}

void CSecuredFile::Close()
{
    CSecuredFile::CloseChecked();
}

} // namespace KPlatformUtilityWin
