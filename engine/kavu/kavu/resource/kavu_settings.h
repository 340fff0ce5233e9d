// Kavu::CBaseSettings: a table of named parameters, each pointing at a member
// of its owner, so that loading or setting a parameter writes the member.
// Parameters are kept sorted by the name hash for look-up.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

class CKStream;

namespace Kavu
{

enum EBaseParameterType : u32
{
    PARAMETER_FLOAT = 1,
    PARAMETER_INT = 2,
    PARAMETER_BOOL = 3,
};

struct SParameter
{
    u32 m_NameHash;
    EBaseParameterType m_Type;
    void* m_Value;
    u32 m_Count;
};

class CBaseSettings
{
public:
    CBaseSettings() {}

    // Room for count parameters (none below 1); drops the parameters.
    void Reset(s32 count);
    // False when the table is full. The pointer must outlive the settings.
    bool AddParameter(const char* name, void* value, EBaseParameterType type, u32 count = 1);
    const SParameter* Find(u32 nameHash) const;
    // False when the parameter is missing or not a float.
    bool SetFloat(u32 nameHash, f32 value);
    // Block: u32 parameter count, u32 value bytes, then per parameter u32
    // name hash, u32 type, u32 element count and count x 4 value bytes.
    bool Save(CKStream* stream) const;
    // Values of the block's parameters that this table holds with the same
    // type and count are written into their members; the others are
    // skipped. False on a short stream or counts the stream cannot hold.
    bool Load(CKStream* stream);
    // Values of the parameters both tables hold (same hash, type, count).
    void CopyFrom(const CBaseSettings& source);
    u32 GetCount() const { return m_Parameters.GetCount(); }
    u32 GetCapacity() const { return m_Parameters.GetCapacity(); }

private:
    CKArray<SParameter> m_Parameters;
};

} // namespace Kavu
