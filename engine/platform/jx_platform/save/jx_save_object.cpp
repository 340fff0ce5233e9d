/*
 * Fills and parses a save object's payload in memory. Save writes the header, lets Serialize add
 * blocks through BeginBlock and EndBlock, then writes the header again with the final used size.
 * Load checks the payload through ReadHeader before Deserialize looks blocks up by name. The mode
 * decides whether BeginBlock creates a block or finds one, so blocks open only while Save or Load
 * runs. Both paths share m_UsedSize, which marks where the blocks end.
 */
#include "jx_platform/save/jx_save_object.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/system/jx_platform_system.h"

#include <algorithm>
#include <cstring>

namespace KPlatformUtility
{
namespace
{

// Assembled byte by byte because a block may start at an unaligned offset, for example after one
// with an odd length.
u32 Get32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void Put32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

u32 DeclaredSize()
{
    CSaveManager* manager = CSaveManager::GetInstance();
    const CSaveObjectType* type = manager ? manager->FindSaveType("Saves") : nullptr;
    return type && type->m_Size > 0 ? u32(type->m_Size) : CSaveObject::kDefaultSize;
}

} // namespace

// A block being written: the used size follows what has been written, never
// beyond the payload.
class CSaveObject::CSaveMemoryFile : public CKMemoryFile
{
public:
    CSaveMemoryFile(CSaveObject* owner, u32 dataOffset) : m_Owner(owner), m_DataOffset(dataOffset) {}

    bool Write(const void* data, u32 size) override
    {
        // A write too long for the payload stores the part that fits and returns false. Taking the
        // maximum below keeps the used size from shrinking when earlier bytes are overwritten.
        const u32 room = GetCapacity() - GetPosition();
        const u32 count = std::min(size, room);
        const bool ok = CKMemoryFile::Write(data, count) && count == size;
        m_Owner->m_UsedSize = std::max(m_Owner->m_UsedSize, m_DataOffset + GetFileSize());
        return ok;
    }

private:
    CSaveObject* m_Owner;
    u32 m_DataOffset;
};

CSaveObject::CSaveObject(u32 id0, u32 id1, u32 id2, u32 id3)
{
    Init(DeclaredSize(), id0, id1, id2, id3);
}

CSaveObject::CSaveObject(u32 size, u32 id0, u32 id1, u32 id2, u32 id3)
{
    Init(size, id0, id1, id2, id3);
}

CSaveObject::~CSaveObject() = default;

void CSaveObject::Init(u32 size, u32 id0, u32 id1, u32 id2, u32 id3)
{
    // The buffer is sized only here, so pointers that open blocks hold into it stay valid.
    m_Buffer.assign(std::max(size, kHeaderSize), 0);
    m_Ids[0] = id0;
    m_Ids[1] = id1;
    m_Ids[2] = id2;
    m_Ids[3] = id3;
}

void CSaveObject::Clear()
{
    std::fill(m_Buffer.begin(), m_Buffer.end(), 0);
    m_UsedSize = kHeaderSize;
}

bool CSaveObject::SetPayload(const u8* data, u32 size)
{
    if (size > m_Buffer.size() || (size > 0 && !data))
        return false;
    // Closing a block being written stores its length in the buffer, so this must come before the
    // fill. m_UsedSize stays as it was until ReadHeader adopts the stored one.
    EndBlock();
    std::fill(m_Buffer.begin(), m_Buffer.end(), 0);
    if (size > 0)
        std::memcpy(m_Buffer.data(), data, size);
    return true;
}

// 0 can mean "not found" because the first block starts at 20.
u32 CSaveObject::FindBlockOffset(u32 key) const
{
    u32 offset = kHeaderSize;
    while (u64(offset) + kBlockHeaderSize <= m_UsedSize)
    {
        const u32 length = Get32(&m_Buffer[offset + 4]);
        if (u64(offset) + kBlockHeaderSize + length > m_UsedSize)
            return 0;
        if (Get32(&m_Buffer[offset]) == key)
            return offset;
        offset += kBlockHeaderSize + length;
    }
    return 0;
}

const u8* CSaveObject::FindBlock(u32 key) const
{
    const u32 offset = FindBlockOffset(key);
    return offset ? &m_Buffer[offset] : nullptr;
}

bool CSaveObject::BlocksFit() const
{
    // In 64 bits: a length near 4 GiB would wrap the step to nothing.
    u64 offset = kHeaderSize;
    // The walk must land exactly on the used size: with 40 used, a block at 20 of length 12 ends
    // at 40 and fits, while length 10 ends at 38 and fails.
    while (offset + kBlockHeaderSize <= m_UsedSize)
        offset += u64(kBlockHeaderSize) + Get32(&m_Buffer[offset + 4]);
    return offset == m_UsedSize;
}

void CSaveObject::RemoveBlock(u32 key)
{
    const u32 offset = FindBlockOffset(key);
    if (!offset)
        return;
    const u32 size = kBlockHeaderSize + Get32(&m_Buffer[offset + 4]);
    u8* base = m_Buffer.data();
    // With 60 used and a block of length 4 at 20, 28 bytes move down from 32, the used size
    // becomes 48 and bytes 48 to 59 are zeroed.
    std::memmove(base + offset, base + offset + size, m_UsedSize - offset - size);
    m_UsedSize -= size;
    std::memset(base + m_UsedSize, 0, size);
}

CKFile* CSaveObject::BeginBlock(const char* name)
{
    // The open block's length is derived from m_UsedSize, so it must be settled before RemoveBlock
    // or a new header changes that.
    EndBlock();
    const u32 key = KCRC32String(name ? name : "");
    if (m_Mode == eWriting)
    {
        RemoveBlock(key);
        // Equality is refused too, leaving room for at least one data byte and keeping the index
        // passed to OpenMemory inside the buffer.
        if (u64(m_UsedSize) + kBlockHeaderSize >= m_Buffer.size())
            return nullptr;
        Put32(&m_Buffer[m_UsedSize], key);
        Put32(&m_Buffer[m_UsedSize + 4], 0);
        m_OpenBlockOffset = m_UsedSize;
        m_UsedSize += kBlockHeaderSize;
        auto file = std::make_unique<CSaveMemoryFile>(this, m_UsedSize);
        const u32 room = GetBufferSize() - m_UsedSize;
        if (!file->OpenMemory(&m_Buffer[m_UsedSize], 0, room, eWrite, KFILE_FLAG_NATIVE, name))
            return nullptr;
        m_OpenBlock = std::move(file);
        return m_OpenBlock.get();
    }
    if (m_Mode == eReading)
    {
        const u32 offset = FindBlockOffset(key);
        if (!offset)
            return nullptr;
        // An empty block may end exactly at the payload's end, where offset + 8 would be out of
        // range, hence the step back by one.
        const u32 length = Get32(&m_Buffer[offset + 4]);
        auto file = std::make_unique<CKMemoryFile>();
        // A block without data still opens: over the byte behind its header.
        if (!file->OpenMemory(&m_Buffer[offset + kBlockHeaderSize - (length ? 0 : 1)], length, length, eRead,
                              KFILE_FLAG_NATIVE, name))
            return nullptr;
        m_OpenBlockOffset = offset;
        m_OpenBlock = std::move(file);
        return m_OpenBlock.get();
    }
    return nullptr;
}

void CSaveObject::EndBlock()
{
    if (!m_OpenBlock)
        return;
    // A block at 20 holding 12 bytes leaves 40 used: 40 - 20 - 8 = 12.
    if (m_Mode == eWriting)
        Put32(&m_Buffer[m_OpenBlockOffset + 4], m_UsedSize - m_OpenBlockOffset - kBlockHeaderSize);
    m_OpenBlock.reset();
    m_OpenBlockOffset = 0;
}

void CSaveObject::WriteHeader(s32)
{
    Put32(&m_Buffer[0], m_UsedSize);
    for (u32 i = 0; i < 4; ++i)
        Put32(&m_Buffer[4 + 4 * i], m_Ids[i]);
}

bool CSaveObject::ReadHeader(s32)
{
    const u32 used = Get32(&m_Buffer[0]);
    u32 ids[4];
    for (u32 i = 0; i < 4; ++i)
        ids[i] = Get32(&m_Buffer[4 + 4 * i]);
    const u32 previousUsed = m_UsedSize;
    // BlocksFit walks up to m_UsedSize, so the candidate is set for the check and then taken back
    // until the header is accepted.
    m_UsedSize = used;
    const bool fits = used >= kHeaderSize && used <= m_Buffer.size() && BlocksFit();
    m_UsedSize = previousUsed;
    if (!fits)
    {
        // Blocks written from here start from the game's values, not from
        // bytes that do not hold together.
        Clear();
        return false;
    }
    if (!std::equal(ids, ids + 4, m_Ids))
    {
        CPlatformSystem* system = CPlatformSystem::GetInstance();
        if (system && !system->GetCallbacks()->AcceptSaveHeader(this, ids))
            return false;
    }
    // Kept apart from m_Ids, so a later save still writes the object's own words.
    std::copy(ids, ids + 4, m_LoadedIds);
    m_UsedSize = used;
    return true;
}

bool CSaveObject::Save(s32 part)
{
    m_Mode = eWriting;
    WriteHeader(part);
    Serialize(part);
    // Must run while the mode is still eWriting, or the last block would keep length 0.
    EndBlock();
    WriteHeader(part);
    m_Mode = eIdle;
    return true;
}

bool CSaveObject::Load(s32 part)
{
    m_Mode = eReading;
    if (!ReadHeader(part))
    {
        m_Mode = eIdle;
        return false;
    }
    const bool ok = Deserialize(part);
    EndBlock();
    m_Mode = eIdle;
    return ok;
}

} // namespace KPlatformUtility
