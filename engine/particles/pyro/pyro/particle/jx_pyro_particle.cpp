/*
 * Keeps particle records in doubly linked layer lists and recycles them through one pool shared by
 * all layers. A record is taken from the pool, or allocated when it is empty, and goes in at the
 * head of a layer's list, so a list runs from newest to oldest. On release the record's carried
 * emitters are deleted and it returns to the pool, where only m_Next links it. Memory goes back to
 * the heap only in FreeParticlePool.
 */
#include "pyro/particle/jx_pyro_particle.h"

#include <cstring>

namespace PyroParticles
{

namespace
{
CPyroParticle* g_Pool = nullptr;
s32 g_PoolSize = 0;

void DestroyCarried(CPyroParticle* particle)
{
    for (s32 i = 0; i < particle->m_NumCarried; ++i)
    {
        delete particle->m_Carried[i].m_Emitter;
    }
    delete[] particle->m_Carried;
    particle->m_Carried = nullptr;
    particle->m_NumCarried = 0;
}

void PushOnPool(CPyroParticle* particle)
{
    particle->m_Prev = nullptr;
    particle->m_Next = g_Pool;
    g_Pool = particle;
    ++g_PoolSize;
}
} // namespace

CPyroParticle* TakeParticle(CPyroParticleLayer& layer)
{
    CPyroParticle* particle = g_Pool;
    if (particle != nullptr)
    {
        g_Pool = particle->m_Next;
        --g_PoolSize;
    }
    else
    {
        particle = new CPyroParticle;
    }
    // A pooled record still holds its last particle's values. Zeroing also leaves m_Prev null,
    // which marks the head of the list.
    std::memset(static_cast<void*>(particle), 0, sizeof(CPyroParticle));
    particle->m_Next = layer.m_Particles;
    if (layer.m_Particles != nullptr)
    {
        layer.m_Particles->m_Prev = particle;
    }
    layer.m_Particles = particle;
    return particle;
}

void ReleaseParticle(CPyroParticle* particle, CPyroParticleLayer& layer)
{
    if (particle->m_Prev != nullptr)
    {
        particle->m_Prev->m_Next = particle->m_Next;
    }
    else
    {
        layer.m_Particles = particle->m_Next;
    }
    if (particle->m_Next != nullptr)
    {
        particle->m_Next->m_Prev = particle->m_Prev;
    }
    // The pool does not own emitters, so they must go before the record is pushed.
    DestroyCarried(particle);
    PushOnPool(particle);
}

void CPyroParticleLayer::ReleaseAll()
{
    // The whole list is dropped, so no record is unlinked singly. The emission state is reset too,
    // and a burst can happen again.
    CPyroParticle* particle = m_Particles;
    while (particle != nullptr)
    {
        CPyroParticle* next = particle->m_Next;
        DestroyCarried(particle);
        PushOnPool(particle);
        particle = next;
    }
    m_Particles = nullptr;
    m_LiveCount = 0;
    m_EmissionCarry = 0.0f;
    m_BurstDone = false;
}

void AddCarried(CPyroParticle* particle, f32 start, CPyroParticleEmitter* emitter)
{
    // Grows the array by one on each call. The particle owns the emitter from here on.
    SPyroCarried* grown = new SPyroCarried[size_t(particle->m_NumCarried) + 1];
    if (particle->m_NumCarried > 0)
    {
        std::memcpy(grown, particle->m_Carried, sizeof(SPyroCarried) * size_t(particle->m_NumCarried));
    }
    delete[] particle->m_Carried;
    grown[particle->m_NumCarried] = {start, emitter};
    particle->m_Carried = grown;
    ++particle->m_NumCarried;
}

s32 CountCarriedParticles(const CPyroParticleLayer& layer)
{
    if (layer.m_NumSubEmitters == 0)
    {
        return 0;
    }
    s32 count = 0;
    for (const CPyroParticle* p = layer.m_Particles; p != nullptr; p = p->m_Next)
    {
        for (s32 i = 0; i < p->m_NumCarried; ++i)
        {
            if (p->m_Carried[i].m_Emitter != nullptr)
            {
                count += p->m_Carried[i].m_Emitter->GetNumParticles();
            }
        }
    }
    return count;
}

s32 CPyroParticleLayer::GetNumParticles() const
{
    return m_LiveCount + CountCarriedParticles(*this);
}

// Counts the grid points that one emission event fills: 4 by 3 gives 12, or 24 when doubled.
// Without a grid, or with shape 0, it is 1.
s32 ParticlesPerEvent(const CPyroParticleEmitter& e)
{
    if (!e.m_GridPlacement || e.m_Shape == 0)
    {
        return 1;
    }
    bool doubled = e.m_Reverse && e.m_BothWays;
    // The product is taken in 64 bits so that two large counts cannot overflow before the clamp.
    s64 count = e.m_Shape == 1 ? s64(e.m_GridCountX) : s64(e.m_GridCountX) * s64(e.m_GridCountY);
    if (doubled && e.m_Shape != 4)
    {
        count *= 2;
    }
    // No layer holds more than this anyway (a line's count is not bound by
    // the reader's grid check).
    if (count < 0)
    {
        return 0;
    }
    return count > PYRO_MAX_LAYER_PARTICLES ? PYRO_MAX_LAYER_PARTICLES : s32(count);
}

void FreeParticlePool()
{
    while (g_Pool != nullptr)
    {
        CPyroParticle* next = g_Pool->m_Next;
        delete g_Pool;
        g_Pool = next;
    }
    g_PoolSize = 0;
}

s32 GetParticlePoolSize()
{
    return g_PoolSize;
}

} // namespace PyroParticles
