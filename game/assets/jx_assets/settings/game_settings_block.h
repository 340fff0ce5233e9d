// game::CSettingsBlock: the parsed form of one "settings" element, and the
// value encodings of its "setting" children.
//
//   float, int, bool, id, asset (and unknown type names): the typed table,
//     a 64-bit value whose low word holds the encoded text (high word 0)
//   string, asset_list, script, rythm: the string table, the text as it is
//
// Both tables are sized to their number of settings; a name given twice is
// found with its later value. A key missing from the block is answered by
// the block named by its "default_settings" (through CGlobalSettings), and
// so on up the chain; a chain that comes back to a block already on it, or
// that is longer than MAX_CHAIN, answers the default.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"

class CKXmlNode;

namespace game
{

// The first four characters packed, the first in the most significant byte
// (a shorter text leaves the low bytes 0); 0 for null.
u32 StringToFourCC(const char* text);
// True for "true" in any letter case; a text starting with a digit is its
// integer value > 0.
bool ParseSettingBool(const char* text);

class CSettingsBlock
{
public:
    static constexpr u32 MAX_CHAIN = 32;
    static constexpr u32 MAX_TYPE_LENGTH = 15;
    static constexpr u32 MAX_NAME_LENGTH = 127;
    static constexpr u32 MAX_PARENT_LENGTH = 255;
    // One "setting" element's value text is read up to this length.
    static constexpr u32 MAX_VALUE_LENGTH = 4095;

    CSettingsBlock() = default;
    ~CSettingsBlock();
    CSettingsBlock(const CSettingsBlock&) = delete;
    CSettingsBlock& operator=(const CSettingsBlock&) = delete;

    void Read(const CKXmlNode& element);
    void CopyFrom(const CSettingsBlock& other);
    void Clear();

    bool GetBool(u32 key, bool defaultValue) const;
    f32 GetFloat(u32 key, f32 defaultValue) const;
    s32 GetInt(u32 key, s32 defaultValue) const;
    u64 GetId(u32 key, u32 defaultLow, u32 defaultHigh) const;
    const char* GetString(u32 key, const char* defaultValue) const;

    // This block only, no parent.
    const u64* FindTyped(u32 key) const { return m_Typed.FindValue(key); }
    const char* FindString(u32 key) const;
    // This block, then its default_settings chain.
    const u64* FindTypedInChain(u32 key) const;
    const char* FindStringInChain(u32 key) const;

    u32 GetParentId() const { return m_ParentId; }
    u32 GetTypedCount() const { return m_Typed.GetCount(); }
    u32 GetStringCount() const { return m_Strings.GetCount(); }

private:
    void ClearStrings();
    template <class T, class Find> const T* FindInChain(u32 key, Find find) const;

    CKHashMap<u32, u64> m_Typed;
    // Texts owned by the block (allocated with new[]).
    CKHashMap<u32, char*> m_Strings;
    u32 m_ParentId = 0;
};

} // namespace game
