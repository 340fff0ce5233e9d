// The game's Pyro effects: the particle-system manager the game owns (made
// with the game, filled with "common/vfx/pyro" when the game data loads and
// replaced by a fresh one at every level), its frame update and its level
// teardown. It is the game objects' source of particle instances
// (IParticleInstances) while it lives.
#pragma once

#include "jx_app/ops/game_ops.h"

#include <memory>

namespace Kavu
{
class CParticleSystemManager;
}

namespace game
{

class CGameParticles final : public IParticleInstances
{
public:
    static constexpr const char* COMMON_FOLDER = "common/vfx/pyro";

    // A manager, and this as the game's particle instances.
    CGameParticles();
    // Destroys the instances and templates (before the display deletes the
    // Pyro binding their files belong to).
    ~CGameParticles() override;
    CGameParticles(const CGameParticles&) = delete;
    CGameParticles& operator=(const CGameParticles&) = delete;

    // The game data's effects: the templates of "common/vfx/pyro".
    u32 LoadCommonEffects();
    // A level's effects: a fresh manager, then the folders in order (earlier
    // folders shadow later files of the same name). Answers the templates.
    u32 ReloadLibrary(const char (*folders)[260], u32 count);
    void Update(u32 elapsedMs);
    // A level goes: a last update of 0, the library's cached lists freed,
    // every instance destroyed.
    void TearDownLevel();

    // An instance of the effect at path moved by offset; its root node in
    // root (null when none was made).
    u32 CreateInstance(const char* path, const CKVector3& offset, Kavu::CNode** root) override;

    Kavu::CParticleSystemManager* GetManager() const { return m_Manager.get(); }

private:
    std::unique_ptr<Kavu::CParticleSystemManager> m_Manager;
};

} // namespace game
