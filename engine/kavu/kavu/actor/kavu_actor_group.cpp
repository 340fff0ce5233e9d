/*
 * Keeps a bounded list of actors and passes frame updates and scene changes on to them. The group
 * owns its actors: destroying it deletes those still listed, while RemoveActor only unlists one.
 * Disabling stops updates but not the scene calls.
 */
#include "kavu/actor/kavu_actor_group.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/world/kavu_scene.h"

namespace Kavu
{

CActorGroup::CActorGroup(const char* name) : m_Enabled(1)
{
    SetName(name != nullptr ? name : "");
    const u32 limit = GetEnginePoolSizes().m_ActorsInActorGroup;
    // Starts with room for 16 actors, or fewer if the limit is lower: a limit of 10 starts at 10.
    m_Actors.Reset(limit < 16 ? limit : 16, limit);
    m_Bank.Init(CResourceBank::GetDefaultMaximum());
}

CActorGroup::~CActorGroup()
{
    // Each actor is unlisted and made to forget the group before deletion; otherwise its
    // destructor would reach back into this group.
    while (m_Actors.GetCount() != 0)
    {
        CActor* actor = m_Actors.Back();
        m_Actors.PopBack();
        actor->ForgetActorGroup();
        delete actor;
    }
    m_Bank.ReleaseAll();
}

bool CActorGroup::AddActor(CActor* actor)
{
    if (actor == nullptr || m_Actors.Contains(actor))
    {
        return false;
    }
    return m_Actors.PushBack(actor) != nullptr;
}

void CActorGroup::RemoveActor(CActor* actor)
{
    m_Actors.RemoveSwap(actor);
}

bool CActorGroup::Contains(const CActor* actor) const
{
    return m_Actors.Contains(const_cast<CActor*>(actor));
}

void CActorGroup::Update(f32 dt)
{
    if (m_Enabled == 0)
    {
        return;
    }
    for (u32 i = 0; i < m_Actors.GetCount(); ++i)
    {
        m_Actors[i]->Update(dt);
    }
}

void CActorGroup::AddAllToScene()
{
    CScene* scene = CScene::GetInstance();
    for (u32 i = 0; scene != nullptr && i < m_Actors.GetCount(); ++i)
    {
        // Files the nodes only; the actors' own in-scene flags stay unchanged.
        for (CNode* node : m_Actors[i]->GetNodes())
            scene->AddToScene(node);
    }
}

void CActorGroup::RemoveAllFromScene()
{
    CScene* scene = CScene::GetInstance();
    for (u32 i = 0; scene != nullptr && i < m_Actors.GetCount(); ++i)
    {
        for (CNode* node : m_Actors[i]->GetNodes())
            scene->RemoveFromScene(node);
    }
}

} // namespace Kavu
