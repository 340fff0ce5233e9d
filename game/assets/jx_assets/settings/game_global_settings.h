// game::CGlobalSettings: every settings block of the asset descriptions, by
// block id (the CRC-32 of an asset type, that XOR the CRC-32 of a component
// type, or the CRC-32 of a named block). 1000 buckets and at most 1000
// blocks: a block beyond that is refused. A later block of an id is the one
// found.
#pragma once

#include "jx_assets/settings/game_settings_block.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/system/jx_singleton.h"

class CKXmlNode;

namespace game
{

class CGlobalSettings : public CKSingleton<CGlobalSettings>
{
public:
    static constexpr u32 MAX_BLOCKS = 1000;

    CGlobalSettings();
    ~CGlobalSettings() override;
    CGlobalSettings(const CGlobalSettings&) = delete;
    CGlobalSettings& operator=(const CGlobalSettings&) = delete;

    // False (nothing entered) when the table is full.
    bool AddBlock(const CKXmlNode& element, u32 blockId);
    const CSettingsBlock* FindBlock(u32 blockId) const;
    u32 GetBlockCount() const { return m_Blocks.GetCount(); }

    bool GetBool(u32 blockId, u32 key, bool defaultValue) const;
    f32 GetFloat(u32 blockId, u32 key, f32 defaultValue) const;
    s32 GetInt(u32 blockId, u32 key, s32 defaultValue) const;
    u64 GetId(u32 blockId, u32 key, u32 defaultLow, u32 defaultHigh) const;
    const char* GetString(u32 blockId, u32 key, const char* defaultValue) const;

private:
    CKHashMap<u32, CSettingsBlock*> m_Blocks;
};

} // namespace game
