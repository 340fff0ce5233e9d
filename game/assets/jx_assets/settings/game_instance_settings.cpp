/*
 * Collects the settings blocks written on one asset element: its own block and those of components
 * that have both a type and a settings child. ReadInstanceSettings fills the record, which owns
 * the blocks and frees them in its destructor.
 */
#include "jx_assets/settings/game_instance_settings.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"

namespace game
{

CInstanceSettings::CInstanceSettings()
{
    m_Components.Init(1, MAX_COMPONENT_BLOCKS);
}

CInstanceSettings::~CInstanceSettings()
{
    delete m_Own;
    for (auto& node : m_Components)
    {
        delete node.m_Value;
    }
}

const CSettingsBlock* CInstanceSettings::FindComponentBlock(u32 componentClassId) const
{
    CSettingsBlock* const* block = m_Components.FindValue(componentClassId);
    return block != nullptr ? *block : nullptr;
}

void ReadInstanceSettings(const CKXmlNode& element, CInstanceSettings& out)
{
    if (const CKXmlNode* own = element.GetChild("settings"))
    {
        // Frees the block of an earlier read; on a fresh record m_Own is null and delete does
        // nothing.
        delete out.m_Own;
        out.m_Own = new CSettingsBlock();
        out.m_Own->Read(*own);
    }
    for (const CKXmlNode* c = element.GetChild("component"); c != nullptr; c = c->GetNextSibling("component"))
    {
        char type[CInstanceSettings::MAX_TYPE_LENGTH + 1];
        const CKXmlNode* settings = c->GetChild("settings");
        if (!c->GetAttributeText("type", type, sizeof type) || settings == nullptr)
        {
            continue;
        }
        // The key is the component type's CRC alone, not mixed with the asset type as in the
        // global table.
        CSettingsBlock** slot = out.m_Components.Insert(KCRC32String(type));
        if (slot == nullptr)
        {
            continue;
        }
        *slot = new CSettingsBlock();
        (*slot)->Read(*settings);
    }
}

} // namespace game
