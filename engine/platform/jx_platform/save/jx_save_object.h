// Save objects: the game's persistent data as one fixed-size payload, a
// 20-byte header followed by named blocks.
//
// Payload (little-endian words): used size (header included), the four
// identification words, then blocks {key = KCRC32String(name), length n,
// n data bytes} back to back up to the used size, zeros after it. A block
// rewritten under its name moves to the end, so no two blocks share a key.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"

#include <memory>
#include <vector>

namespace KPlatformUtility
{

// What is known of one listed or loaded save.
struct CSaveInfo
{
    CKStrUTF8 m_Name;
    CKStrUTF8 m_Prefix;
    CKStrUTF8 m_Text2;
    CKStrUTF8 m_Text3;
    u32 m_FileSize = 0;
    // The file's last write, UTC.
    u32 m_Year = 0;
    u32 m_Month = 0;
    u32 m_Day = 0;
    u32 m_Hour = 0;
    u32 m_Minute = 0;
};

class CSaveObject
{
public:
    static constexpr u32 kHeaderSize = 20;
    static constexpr u32 kBlockHeaderSize = 8;
    // The payload size when the save type "Saves" is not declared.
    static constexpr u32 kDefaultSize = 0x10000;

    enum EMode : s32
    {
        eIdle = 0,
        eWriting = 1,
        eReading = 2,
    };

    // The payload size comes from the save manager's type "Saves".
    CSaveObject(u32 id0, u32 id1, u32 id2, u32 id3);
    // An explicit payload size (at least the header).
    CSaveObject(u32 size, u32 id0, u32 id1, u32 id2, u32 id3);
    virtual ~CSaveObject();

    CSaveObject(const CSaveObject&) = delete;
    CSaveObject& operator=(const CSaveObject&) = delete;

    virtual bool Serialize(s32 part) = 0;
    virtual bool Deserialize(s32 part) = 0;
    virtual void WriteHeader(s32 part);
    // False for a damaged payload (used size or blocks outside the payload;
    // the payload is then cleared) or one whose header the game refuses.
    virtual bool ReadHeader(s32 part);

    // Writing: a file over a new block at the end (null when no block fits).
    // Reading: a file over the block's data (null when absent). The file
    // belongs to the object until EndBlock.
    CKFile* BeginBlock(const char* name);
    void EndBlock();
    // The block header {key, length} at that key, or null.
    const u8* FindBlock(u32 key) const;
    void RemoveBlock(u32 key);

    bool Save(s32 part);
    bool Load(s32 part);

    const char* GetTypeName() const { return "Saves"; }
    s32 GetMode() const { return m_Mode; }
    u8* GetBuffer() { return m_Buffer.data(); }
    const u8* GetBuffer() const { return m_Buffer.data(); }
    u32 GetBufferSize() const { return u32(m_Buffer.size()); }
    u32 GetUsedSize() const { return m_UsedSize; }
    const u32* GetIds() const { return m_Ids; }
    const u32* GetLoadedIds() const { return m_LoadedIds; }
    CSaveInfo& GetInfo() { return m_Info; }
    const CSaveInfo& GetInfo() const { return m_Info; }
    // Replaces the payload with stored bytes (a read-back file): false, and
    // nothing changed, when they are longer than the payload; shorter ones
    // are followed by zeros.
    bool SetPayload(const u8* data, u32 size);

private:
    class CSaveMemoryFile;

    void Init(u32 size, u32 id0, u32 id1, u32 id2, u32 id3);
    // Offset of the block at key within the used size, or 0.
    u32 FindBlockOffset(u32 key) const;
    bool BlocksFit() const;
    void Clear();

    s32 m_Mode = eIdle;
    std::vector<u8> m_Buffer;
    std::unique_ptr<CKMemoryFile> m_OpenBlock;
    u32 m_OpenBlockOffset = 0;
    u32 m_UsedSize = kHeaderSize;
    CSaveInfo m_Info;
    u32 m_Ids[4] = {};
    u32 m_LoadedIds[4] = {};
};

} // namespace KPlatformUtility
