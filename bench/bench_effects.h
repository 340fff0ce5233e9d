// The built-in effect of a name, loaded from the compiled-in records, for
// benches that draw through an effect without a material manager.
#pragma once

#include "jx_core/file/jx_file_memory.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"

#include <cstring>
#include <memory>

namespace JxBench
{

inline std::unique_ptr<Kavu::CEffect> LoadBuiltInEffect(const char* name)
{
    const Kavu::SBuiltInEffects table = Kavu::GetBuiltInEffects();
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        CKMemoryFile file;
        file.OpenMemory(const_cast<u8*>(table.m_Records[i]), table.m_Sizes[i], table.m_Sizes[i], eRead,
                        KFILE_FLAG_NATIVE, "rec");
        auto effect = std::make_unique<Kavu::CEffect>();
        if (effect->Load(&file) && std::strcmp(effect->GetName(), name) == 0)
        {
            return effect;
        }
    }
    return nullptr;
}

} // namespace JxBench
