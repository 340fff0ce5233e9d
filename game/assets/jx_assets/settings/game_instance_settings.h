// game::CInstanceSettings: the settings of one level-list element while its
// asset is created: the element's own block and one block per component
// type (at most 32; a further one is refused).
#pragma once

#include "jx_assets/settings/game_settings_block.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"

class CKXmlNode;

namespace game
{

class CInstanceSettings
{
public:
    static constexpr u32 MAX_COMPONENT_BLOCKS = 32;
    static constexpr u32 MAX_TYPE_LENGTH = 255;

    CInstanceSettings();
    ~CInstanceSettings();
    CInstanceSettings(const CInstanceSettings&) = delete;
    CInstanceSettings& operator=(const CInstanceSettings&) = delete;

    // Null when the element had no "settings" child.
    const CSettingsBlock* GetOwnBlock() const { return m_Own; }
    // The block of the component type's CRC-32, or null.
    const CSettingsBlock* FindComponentBlock(u32 componentClassId) const;
    u32 GetComponentBlockCount() const { return m_Components.GetCount(); }

private:
    friend void ReadInstanceSettings(const CKXmlNode& element, CInstanceSettings& out);

    CSettingsBlock* m_Own = nullptr;
    CKHashMap<u32, CSettingsBlock*> m_Components;
};

// Fills the record from a level-list "asset" element (its "settings" and
// each "component"'s "settings").
void ReadInstanceSettings(const CKXmlNode& element, CInstanceSettings& out);

} // namespace game
