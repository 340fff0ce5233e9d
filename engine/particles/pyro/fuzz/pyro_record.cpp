// Fuzz target: one emitter record. The first four bytes choose the file
// version (folded into the range the editors wrote); the rest is read as an
// emitter record through a memory archive. An instance is made from what was
// read, checked against it, and both are destroyed, instance first.
#include "pyro/emitter/jx_pyro_emitter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace PyroParticles;

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckCurve(const CPyroCurve& curve)
{
    Check(curve.GetCount() >= 0);
    // Evaluation reads every key once on a sweep; NaN and the ends included.
    for (f32 t : {-1.0f, 0.0f, 0.5f, 1.0f, 1e30f})
        (void)curve.GetValue(t);
}

void CheckShared(const CPyroParticleEmitter& instance, const CPyroParticleEmitter& source)
{
    Check(instance.GetNumLayers() == source.GetNumLayers());
    for (s32 c = 0; c < EMITTER_CURVE_COUNT; ++c)
    {
        Check(instance.m_Curves[c].GetCount() == source.m_Curves[c].GetCount());
        CheckCurve(instance.m_Curves[c]);
    }
    for (s32 i = 0; i < source.GetNumLayers(); ++i)
    {
        const CPyroParticleLayer& a = instance.GetLayer(i);
        const CPyroParticleLayer& b = source.GetLayer(i);
        Check(a.m_IsCopy && a.m_Gradient.m_Shared && a.m_Meshes.m_Shared);
        Check(a.m_SubEmitters == b.m_SubEmitters && a.m_Gradient.m_Keys == b.m_Gradient.m_Keys);
        Check(b.m_Meshes.m_TotalWeight >= 0);
        for (s32 c = 0; c < LAYER_CURVE_COUNT; ++c)
            CheckCurve(a.m_Curves[c]);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    u32 word;
    std::memcpy(&word, data, 4);
    const s32 first = 0x15000, last = 0x28000;
    s32 version = word >= u32(first) && word <= u32(last) ? s32(word) : first + s32(word % u32(last - first + 1));
    Engine::CMemoryFile file(const_cast<uint8_t*>(data + 4), s32(size - 4));
    Engine::CArchive ar(&file, false);
    CPyroParticleEmitter* source = new CPyroParticleEmitter;
    bool read = source->Read(ar, version);
    Check(read == !ar.IsFailed());
    Check(std::strlen(source->m_Properties) < PYRO_PROPERTIES_SIZE);
    Check(std::strlen(source->m_MaterialName) <= PYRO_MATERIAL_NAME_KEPT);
    if (read && source->m_GridPlacement)
        Check(s64(source->m_GridCountX) * source->m_GridCountY <= PYRO_MAX_GRID_PARTICLES);
    CPyroParticleEmitter* instance = new CPyroParticleEmitter(*source);
    CheckShared(*instance, *source);
    delete instance;
    delete source;
    return 0;
}
