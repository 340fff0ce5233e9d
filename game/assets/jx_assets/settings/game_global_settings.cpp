/*
 * Holds the settings blocks in one table, owns them and answers typed queries by block id and key.
 * A query finds the block and passes the key on to it; the block then follows its own
 * default_settings chain, which leads back to FindBlock on the global instance. Parents are
 * resolved at query time, so a block may be added before the parent it names.
 */
#include "jx_assets/settings/game_global_settings.h"

namespace game
{

CGlobalSettings::CGlobalSettings()
{
    m_Blocks.Init(MAX_BLOCKS, MAX_BLOCKS);
}

CGlobalSettings::~CGlobalSettings()
{
    for (auto& node : m_Blocks)
    {
        delete node.m_Value;
    }
}

bool CGlobalSettings::AddBlock(const CKXmlNode& element, u32 blockId)
{
    // The slot is claimed before anything is allocated, so a refused block costs no allocation and
    // its element is not read.
    CSettingsBlock** slot = m_Blocks.Insert(blockId);
    if (slot == nullptr)
    {
        return false;
    }
    *slot = new CSettingsBlock();
    (*slot)->Read(element);
    return true;
}

const CSettingsBlock* CGlobalSettings::FindBlock(u32 blockId) const
{
    CSettingsBlock* const* block = m_Blocks.FindValue(blockId);
    return block != nullptr ? *block : nullptr;
}

bool CGlobalSettings::GetBool(u32 blockId, u32 key, bool defaultValue) const
{
    const CSettingsBlock* block = FindBlock(blockId);
    return block != nullptr ? block->GetBool(key, defaultValue) : defaultValue;
}

f32 CGlobalSettings::GetFloat(u32 blockId, u32 key, f32 defaultValue) const
{
    const CSettingsBlock* block = FindBlock(blockId);
    return block != nullptr ? block->GetFloat(key, defaultValue) : defaultValue;
}

s32 CGlobalSettings::GetInt(u32 blockId, u32 key, s32 defaultValue) const
{
    const CSettingsBlock* block = FindBlock(blockId);
    return block != nullptr ? block->GetInt(key, defaultValue) : defaultValue;
}

u64 CGlobalSettings::GetId(u32 blockId, u32 key, u32 defaultLow, u32 defaultHigh) const
{
    const CSettingsBlock* block = FindBlock(blockId);
    // The default is joined from its halves: low 5 and high 1 give 0x100000005.
    return block != nullptr ? block->GetId(key, defaultLow, defaultHigh) : (u64(defaultHigh) << 32) | defaultLow;
}

const char* CGlobalSettings::GetString(u32 blockId, u32 key, const char* defaultValue) const
{
    const CSettingsBlock* block = FindBlock(blockId);
    return block != nullptr ? block->GetString(key, defaultValue) : defaultValue;
}

} // namespace game
