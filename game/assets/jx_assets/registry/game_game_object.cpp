/*
 * Keeps the process-wide map from 64-bit network keys to live objects, and answers an object's
 * settings. SetNetworkKey enters an object and its destructor takes it out; the map holds plain
 * pointers and owns nothing. The single-value getters ask the object's own block first, then the
 * global settings under its description block id, and give the caller's default when there are no
 * global settings. GetSettingList reads the own block alone.
 */
#include "jx_assets/registry/game_game_object.h"

#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/ops/game_ops.h"

#include "jx_core/collection/jx_collection_hash_map.h"

#include <cstring>

namespace game
{

namespace
{

constexpr u32 NETWORK_MAP_INITIAL = 32;

// Built when the first key goes in, released when the last registered
// object's destruction empties it.
CKHashMap<u64, CNetworkObject*>& NetworkMap()
{
    static CKHashMap<u64, CNetworkObject*> map;
    return map;
}

} // namespace

CNetworkObject::~CNetworkObject()
{
    // An object whose key was refused still carries that key, so the flag, not the key, decides
    // whether there is an entry to remove.
    if (m_NetworkRegistered)
    {
        RemoveNetworkKey(true);
    }
}

void CNetworkObject::RemoveNetworkKey(bool releaseWhenEmpty)
{
    CKHashMap<u64, CNetworkObject*>& map = NetworkMap();
    // Removes by the stored key, so this has to run before SetNetworkKey overwrites the key words.
    map.Remove(GetNetworkKey());
    m_NetworkRegistered = false;
    if (releaseWhenEmpty && map.GetCount() == 0)
    {
        map.Init(0, 0);
    }
}

bool CNetworkObject::SetNetworkKey(u64 key)
{
    if (m_NetworkRegistered)
    {
        // The storage is kept even if the map is now empty, since a new key goes in right below.
        RemoveNetworkKey(false);
    }
    m_NetworkKeyLow = u32(key);
    m_NetworkKeyHigh = u32(key >> 32);
    CKHashMap<u64, CNetworkObject*>& map = NetworkMap();
    // Size 0 means that the map was never set up or was released by the last destruction; both
    // cases start again here.
    if (map.GetSize() == 0)
    {
        map.Init(NETWORK_MAP_INITIAL, MAX_NETWORK_KEYS);
    }
    CNetworkObject** slot = map.Insert(key);
    if (slot == nullptr)
    {
        return false;
    }
    *slot = this;
    m_NetworkRegistered = true;
    return true;
}

CNetworkObject* FindNetworkObject(u64 key)
{
    // The map answers the address of its stored pointer, which is null for an unknown key, hence
    // the second step.
    CNetworkObject* const* object = NetworkMap().FindValue(key);
    return object != nullptr ? *object : nullptr;
}

u32 GetNetworkObjectCount()
{
    return NetworkMap().GetCount();
}

void CGameObject::SetOwnSettings(const CSettingsBlock& block)
{
    m_OwnSettings.CopyFrom(block);
    m_HasOwnSettings = true;
}

bool CGameObject::GetSettingBool(u32 key, bool defaultValue) const
{
    const u64* own = m_HasOwnSettings ? m_OwnSettings.FindTyped(key) : nullptr;
    if (own != nullptr)
    {
        // Only the low byte counts: 0x01 reads as true, 0x100 as false.
        return (*own & 0xFF) != 0;
    }
    const CGlobalSettings* global = CGlobalSettings::GetInstance();
    return global != nullptr ? global->GetBool(m_DescriptionBlockId, key, defaultValue) : defaultValue;
}

f32 CGameObject::GetSettingFloat(u32 key, f32 defaultValue) const
{
    const u64* own = m_HasOwnSettings ? m_OwnSettings.FindTyped(key) : nullptr;
    if (own != nullptr)
    {
        // The low word holds the float's bit pattern, not a number to convert: 0x3F800000 reads as
        // 1.0. Copying the bytes avoids an aliasing cast.
        const u32 bits = u32(*own);
        f32 f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    const CGlobalSettings* global = CGlobalSettings::GetInstance();
    return global != nullptr ? global->GetFloat(m_DescriptionBlockId, key, defaultValue) : defaultValue;
}

s32 CGameObject::GetSettingInt(u32 key, s32 defaultValue) const
{
    const u64* own = m_HasOwnSettings ? m_OwnSettings.FindTyped(key) : nullptr;
    if (own != nullptr)
    {
        // The low word is taken as signed, so 0xFFFFFFFF reads as -1.
        return s32(u32(*own));
    }
    const CGlobalSettings* global = CGlobalSettings::GetInstance();
    return global != nullptr ? global->GetInt(m_DescriptionBlockId, key, defaultValue) : defaultValue;
}

u64 CGameObject::GetSettingId(u32 key, u64 defaultValue) const
{
    const u64* own = m_HasOwnSettings ? m_OwnSettings.FindTyped(key) : nullptr;
    if (own != nullptr)
    {
        return *own;
    }
    const CGlobalSettings* global = CGlobalSettings::GetInstance();
    // The global lookup takes the default as two words, low first.
    return global != nullptr ? global->GetId(m_DescriptionBlockId, key, u32(defaultValue), u32(defaultValue >> 32))
                             : defaultValue;
}

const char* CGameObject::GetSettingString(u32 key, const char* defaultValue) const
{
    const char* own = m_HasOwnSettings ? m_OwnSettings.FindString(key) : nullptr;
    // Any string found here wins, even an empty one; only a null goes on to the global settings.
    if (own != nullptr)
    {
        return own;
    }
    const CGlobalSettings* global = CGlobalSettings::GetInstance();
    return global != nullptr ? global->GetString(m_DescriptionBlockId, key, defaultValue) : defaultValue;
}

void CGameObject::GetSettingList(u32 key, CKArray<u64>& ids) const
{
    const char* text = m_HasOwnSettings ? m_OwnSettings.FindString(key) : nullptr;
    if (text == nullptr || *text == 0)
    {
        return;
    }
    char reference[256];
    // Each pass handles the text up to the next ";" or the end. "12;34;" makes three passes, the
    // last with an empty reference, which is appended too.
    for (const char* start = text;;)
    {
        const char* end = std::strchr(start, ';');
        const size_t length = end != nullptr ? size_t(end - start) : std::strlen(start);
        // A reference too long for any reference reads as no reference (id 0).
        const bool fits = length < sizeof reference;
        if (fits)
        {
            std::memcpy(reference, start, length);
        }
        // A text of 255 characters still fits with its terminator. A longer one becomes an empty
        // string but is still appended, so later references keep their positions.
        reference[fits ? length : 0] = 0;
        // The append comes before the test of end, so the last reference is stored before the loop
        // stops. A failed append also stops it, leaving the ids added so far.
        if (ids.PushBack(u64(ParseAssetId(reference))) == nullptr || end == nullptr)
        {
            return;
        }
        start = end + 1;
    }
}

} // namespace game
