/*
 * Extends the material layer's display services with the animation-data and key-buffer managers
 * and reports the memory both use. One process-wide object is the installed services: it goes in
 * only over the default ones and comes out only while it is still installed. The create calls do
 * nothing when an instance already exists, so the member pointers hold only managers this object
 * made, and the delete calls leave the others alone.
 */
#include "kavu/animation/kavu_animation_services.h"

#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/resource/kavu_config_manager.h"

namespace Kavu
{

namespace
{
CAnimationDisplayServices g_AnimationServices;
} // namespace

bool CAnimationDisplayServices::InstallIfDefault()
{
    if (GetDisplayServices() != GetDefaultDisplayServices())
    {
        return false;
    }
    SetDisplayServices(&g_AnimationServices);
    return true;
}

void CAnimationDisplayServices::Uninstall()
{
    if (GetDisplayServices() == &g_AnimationServices)
    {
        SetDisplayServices(nullptr);
    }
}

CAnimationDisplayServices::~CAnimationDisplayServices()
{
    DeleteResourceManagers();
    DeleteAnimationDataManager();
}

void CAnimationDisplayServices::CreateAnimationDataManager()
{
    if (CAnimationDataManager::Instance() == nullptr)
    {
        const SEnginePoolSizes& sizes = GetEnginePoolSizes();
        m_Data = new CAnimationDataManager(sizes.m_AnimationDataMap, sizes.m_AnimationDataList);
    }
}

void CAnimationDisplayServices::DeleteAnimationDataManager()
{
    // Null when the manager was made elsewhere; delete then does nothing.
    delete m_Data;
    m_Data = nullptr;
}

void CAnimationDisplayServices::CreateResourceManagers()
{
    CMaterialDisplayServices::CreateResourceManagers();
    if (CAnimationKeyBufferManager::Instance() == nullptr)
    {
        const SEnginePoolSizes& sizes = GetEnginePoolSizes();
        m_KeyBuffers = new CAnimationKeyBufferManager(sizes.m_AnimationKeyBufferMap, sizes.m_AnimationKeyBufferList);
    }
}

void CAnimationDisplayServices::DeleteResourceManagers()
{
    // Deletes in the reverse of the creation order, before the material layer's managers.
    delete m_KeyBuffers;
    m_KeyBuffers = nullptr;
    CMaterialDisplayServices::DeleteResourceManagers();
}

u32 CAnimationDisplayServices::GetAnimationMemoryUsed()
{
    u32 total = 0;
    // Asks for the instance, not m_KeyBuffers, so a manager made elsewhere counts too.
    if (CAnimationKeyBufferManager* keys = CAnimationKeyBufferManager::Instance())
    {
        total += keys->GetMemoryUsed();
    }
    if (CAnimationDataManager* data = CAnimationDataManager::Instance())
    {
        total += data->GetMemoryUsed();
    }
    return total;
}

} // namespace Kavu
