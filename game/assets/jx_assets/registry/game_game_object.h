// The three base classes of every game object (assets and components) and
// the process-wide network-object map.
//
// A game object carries a 64-bit network key; while registered, the key is
// entered in the map, so that FindNetworkObject answers the object. The map
// starts with 32 buckets, grows by a quarter plus 16 when full and holds at
// most 10000 keys: a key beyond that is refused (the object stays
// unregistered). Its storage is released when the destruction of the last
// registered object empties it.
//
// CGameObject adds the class identity (GetClassId, GetClassName, IsA; 0,
// "CGameObject" and false here) and the settings: an own block (copied from
// a level list's instance settings) and the id of the description block the
// getters fall back to.
#pragma once

#include "jx_assets/settings/game_settings_block.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

namespace game
{

class CNetworkObject
{
public:
    static constexpr u32 MAX_NETWORK_KEYS = 10000;

    CNetworkObject() = default;
    virtual ~CNetworkObject();
    CNetworkObject(const CNetworkObject&) = delete;
    CNetworkObject& operator=(const CNetworkObject&) = delete;

    virtual u32 GetNetworkClassId() const { return 0; }

    // Re-keys the object: its old key leaves the map first. False (and not
    // registered) when the map is full.
    bool SetNetworkKey(u64 key);
    u64 GetNetworkKey() const { return (u64(m_NetworkKeyHigh) << 32) | m_NetworkKeyLow; }
    bool IsNetworkRegistered() const { return m_NetworkRegistered; }

private:
    void RemoveNetworkKey(bool releaseWhenEmpty);

    u32 m_NetworkKeyLow = 0;
    u32 m_NetworkKeyHigh = 0;
    bool m_NetworkRegistered = false;
};

// The object registered under the key, or null.
CNetworkObject* FindNetworkObject(u64 key);
// Keys in the map (for tests and diagnostics).
u32 GetNetworkObjectCount();

class CSerializableObject : public CNetworkObject
{
};

class CGameObject : public CSerializableObject
{
public:
    CGameObject() = default;
    ~CGameObject() override = default;

    virtual u32 GetClassId() const { return 0; }
    virtual const char* GetClassName() const { return "CGameObject"; }
    virtual bool IsA(u32 classId) const
    {
        (void)classId;
        return false;
    }

    // Own settings when they hold the key, else the description block and
    // its default_settings chain, else the default.
    bool GetSettingBool(u32 key, bool defaultValue) const;
    f32 GetSettingFloat(u32 key, f32 defaultValue) const;
    s32 GetSettingInt(u32 key, s32 defaultValue) const;
    u64 GetSettingId(u32 key, u64 defaultValue = 0) const;
    const char* GetSettingString(u32 key, const char* defaultValue) const;
    // Own string table only: the ";"-separated asset references of the key,
    // appended to the array (low word ParseAssetId of each, high word 0).
    void GetSettingList(u32 key, CKArray<u64>& ids) const;

    bool HasOwnSettings() const { return m_HasOwnSettings; }
    const CSettingsBlock& GetOwnSettings() const { return m_OwnSettings; }
    void SetOwnSettings(const CSettingsBlock& block);
    u32 GetDescriptionBlockId() const { return m_DescriptionBlockId; }
    void SetDescriptionBlockId(u32 id) { m_DescriptionBlockId = id; }

private:
    bool m_HasOwnSettings = false;
    CSettingsBlock m_OwnSettings;
    u32 m_DescriptionBlockId = 0;
};

} // namespace game
