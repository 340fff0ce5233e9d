// The storage of the cut-scene player's sequences: each sequence keeps its
// name and the aliases through which its tracks name level objects.
//
// Aliases follow the cut-scene rule: a new alias goes in front of its key's
// entries and an alias already present stays, so a look-up finds the one
// added last ("player" added before the sequence's own objects can be hidden
// by one of them; an object named "camera" is hidden by the level camera
// added after them). The list grows by moving its sequences, never by
// copying their bytes.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"

#include <memory>
#include <string>

namespace game
{

class CAsset;

class CRTCSequence
{
public:
    static constexpr u32 ALIAS_BUCKETS = 16;

    explicit CRTCSequence(const char* name);
    CRTCSequence(CRTCSequence&&) noexcept = default;
    CRTCSequence& operator=(CRTCSequence&&) noexcept = default;
    ~CRTCSequence();

    const std::string& GetName() const { return m_Name; }
    // key: KCRC32String of the alias name. False when the map refuses it.
    bool AddAlias(u32 key, CAsset* asset);
    bool AddAlias(const char* name, CAsset* asset);
    // The asset added last under the key, null for none.
    CAsset* FindAlias(u32 key) const;
    CAsset* FindAlias(const char* name) const;
    // Every entry under the key, the one found first included.
    u32 CountAliases(u32 key) const;

private:
    std::string m_Name;
    std::unique_ptr<CKHashMap<u32, CAsset*>> m_Aliases;
};

class CRTCSequenceList
{
public:
    // Null when the list is at its maximum.
    CRTCSequence* Add(const char* name);
    // Destroys every sequence in order; the storage stays.
    void Clear();
    u32 GetCount() const { return m_Sequences.GetCount(); }
    CRTCSequence& Get(u32 index) { return m_Sequences[index]; }
    const CRTCSequence& Get(u32 index) const { return m_Sequences[index]; }
    // The first sequence whose name matches regardless of letter case; -1
    // for none (and for a null name).
    s32 Find(const char* name) const;

private:
    CKArray<CRTCSequence> m_Sequences;
};

} // namespace game
