// Kavu::CActorGroup: actors the scene animates together. Every actor is in
// one group (by default the scene's first); a group owns its actors and
// deletes them with itself. The scene changes memberships under its actor
// lock (CScene::AddActorToGroup), which its update's group pass holds too.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/resource/kavu_named.h"
#include "kavu/resource/kavu_resource_bank.h"

namespace Kavu
{

class CActor;

class CActorGroup : public CNamed
{
public:
    explicit CActorGroup(const char* name);
    // Deletes every actor, the last first.
    ~CActorGroup() override;

    // Not twice; false when refused (full or present).
    bool AddActor(CActor* actor);
    void RemoveActor(CActor* actor);
    bool Contains(const CActor* actor) const;
    // Nothing while disabled.
    void Update(f32 dt);
    void Enable() { m_Enabled = 1; }
    void Disable() { m_Enabled = 0; }
    bool IsEnabled() const { return m_Enabled != 0; }
    void AddAllToScene();
    void RemoveAllFromScene();
    u32 GetCount() const { return m_Actors.GetCount(); }
    CActor* GetActor(u32 index) const { return index < m_Actors.GetCount() ? m_Actors[index] : nullptr; }
    CResourceBank& GetBank() { return m_Bank; }

private:
    CKArray<CActor*> m_Actors;
    u8 m_Enabled;
    CResourceBank m_Bank;
};

} // namespace Kavu
