// Kavu::CBaseSettings: a table of named parameters, each pointing at a member
// of its owner, so that loading or setting a parameter writes the member.
// Parameters are kept sorted by the name hash for look-up.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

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
    u32 GetCount() const { return m_Parameters.GetCount(); }
    u32 GetCapacity() const { return m_Parameters.GetCapacity(); }

private:
    CKArray<SParameter> m_Parameters;
};

} // namespace Kavu
