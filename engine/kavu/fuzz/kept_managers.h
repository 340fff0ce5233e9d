// The mesh and face-tree managers of a fuzz process: making their maps for
// every input took a good part of its time, and a map at the engine's full
// pool (8192 and 4096 nodes) costs as much again in every walk over it. So a
// set is kept for as long as the inputs need the same pool class: a power of
// two, at least 256, that holds every resource the input can reach, so no
// map fills up and the class depends on the input alone. Each input must
// leave the managers empty; what a manager keeps besides its resources (the
// clone counter, the last-loaded list) goes back to how a new one starts.
#pragma once

#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"

#include <memory>

template <class TManager> class CFuzzKeptManager : public TManager
{
public:
    explicit CFuzzKeptManager(u32 pool) : TManager(pool) {}
    // False when a resource outlived the input.
    bool Reset()
    {
        const bool empty = this->m_Resources.GetCount() == 0 && this->m_Default == nullptr;
        this->m_LastLoaded.Clear();
        this->m_Counter = 0;
        this->m_Reserved = 0;
        return empty;
    }
};

class CFuzzKeptManagers
{
public:
    // The managers for an input that can reach that many resources.
    static CFuzzKeptManagers& For(u64 reachable)
    {
        static std::unique_ptr<CFuzzKeptManagers> kept;
        u64 pool = 256;
        while (pool < reachable)
            pool *= 2;
        if (kept == nullptr || kept->m_Pool != pool)
        {
            // One set at a time: each manager registers itself as the one of
            // its class.
            kept.reset();
            kept.reset(new CFuzzKeptManagers(pool));
        }
        return *kept;
    }

    bool Reset()
    {
        const bool meshes = m_Meshes.Reset();
        const bool trees = m_Trees.Reset();
        return meshes && trees;
    }

    CFuzzKeptManager<Kavu::CGeometryManager> m_Meshes;
    CFuzzKeptManager<Kavu::CFaceTreeManager> m_Trees;

private:
    explicit CFuzzKeptManagers(u64 pool)
        : m_Meshes(PoolOf(pool, Kavu::CGeometryManager::DEFAULT_POOL_SIZE)),
          m_Trees(PoolOf(pool, Kavu::CFaceTreeManager::DEFAULT_POOL_SIZE)), m_Pool(pool)
    {
    }
    static u32 PoolOf(u64 pool, u32 full) { return pool < full ? u32(pool) : full; }

    u64 m_Pool;
};
