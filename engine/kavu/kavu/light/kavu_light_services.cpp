/*
 * Connects the display and the scene to the light manager. CLightingDisplayServices creates,
 * initialises and deletes the manager and passes device loss and reset on to its KavuDx9 variant,
 * while CSceneLightingLayer turns calls on plain scene nodes into calls on CLight nodes or on the
 * manager singleton. One file-level instance of each is installed by address, and uninstalling
 * compares that same address, so a replacement put in by someone else stays. Scene calls that need
 * the manager do nothing when there is none, and a node of the wrong class is ignored or answered
 * with null or 0.
 */
#include "kavu/light/kavu_light_services.h"

#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/light/kavu_dx9_light_manager.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_factory.h"

namespace KavuDx9
{

// Zeroing m_Applied first makes ApplyAmbientColor see a change, so the colour is taken up again
// each frame even if nobody set a new one. The initial 0xFF000000 differs from 0 and is recorded;
// a colour of exactly 0 compares equal and is passed over.
void CLightManager::AdvanceFrame()
{
    Kavu::CLightManager::AdvanceFrame();
    m_Applied = 0;
    ApplyAmbientColor();
}

void CLightManager::ApplyAmbientColor()
{
    if (m_AmbientColour != m_Applied)
    {
        m_Applied = m_AmbientColour;
    }
}

// Walks the registered lights and has their shadow contexts give up device objects. The contexts
// themselves stay attached to the lights, which is what lets OnDeviceReset find them again and
// recreate the objects.
void CLightManager::OnDeviceLost()
{
    for (Kavu::CLightRenderData* light : GetVisibleLights())
    {
        if (light->m_ShadowContext != nullptr)
        {
            light->m_ShadowContext->ReleaseDeviceObjects();
        }
    }
}

void CLightManager::OnDeviceReset()
{
    for (Kavu::CLightRenderData* light : GetVisibleLights())
    {
        if (light->m_ShadowContext != nullptr)
        {
            light->m_ShadowContext->CreateDeviceObjects();
        }
    }
}

} // namespace KavuDx9

namespace Kavu
{

namespace
{

CLightingDisplayServices g_LightingServices;
CSceneLightingLayer g_SceneLighting;

CLight* AsLight(CNode* node)
{
    // The class test must precede the static_cast, which checks nothing itself. Null comes back
    // for a null node and for another class alike, so callers need just one test.
    return node != nullptr && node->IsKindOf(CLight::ClassType) ? static_cast<CLight*>(node) : nullptr;
}

CAmbientBox* AsAmbientBox(CNode* node)
{
    return node != nullptr && node->IsKindOf(CAmbientBox::ClassType) ? static_cast<CAmbientBox*>(node) : nullptr;
}

} // namespace

bool RegisterLightClasses()
{
    CFactory* factory = CFactory::GetInstance();
    if (factory == nullptr)
    {
        return false;
    }
    // CreateScene calls this for every scene; finding CLight's tag ends a repeat call before it
    // registers anything twice.
    if (factory->Find(CLight::ClassType) != nullptr)
    {
        return true;
    }
    return factory->Register(CLight::ClassType, &CreateFactoryObject<CLight>) &&
           factory->Register(CLightEx::ClassType, &CreateFactoryObject<CLightEx>) &&
           factory->Register(CAmbientBox::ClassType, &CreateFactoryObject<CAmbientBox>);
}

// ---- display services -------------------------------------------------------------------

bool InstallSceneLightingIfDefault()
{
    if (&GetSceneLighting() != GetDefaultSceneLighting())
    {
        return false;
    }
    SetSceneLighting(&g_SceneLighting);
    return true;
}

void UninstallSceneLighting()
{
    if (&GetSceneLighting() == &g_SceneLighting)
    {
        SetSceneLighting(nullptr);
    }
}

// The return value speaks for the display services alone: the scene seam may already be taken, and
// its result is dropped. When other display services are installed, the scene seam is not
// attempted either.
bool CLightingDisplayServices::InstallIfDefault()
{
    if (GetDisplayServices() != GetDefaultDisplayServices())
    {
        return false;
    }
    SetDisplayServices(&g_LightingServices);
    InstallSceneLightingIfDefault();
    return true;
}

// The two seams are checked separately, so the scene's is removed even if the display services
// have since been replaced.
void CLightingDisplayServices::Uninstall()
{
    if (GetDisplayServices() == &g_LightingServices)
    {
        SetDisplayServices(nullptr);
    }
    UninstallSceneLighting();
}

void CLightingDisplayServices::CreateScene()
{
    // Comes before the base call so that the light classes are in the factory by the time the base
    // creates its scene.
    RegisterLightClasses();
    CAnimationDisplayServices::CreateScene();
}

CLightManager* CLightingDisplayServices::CreateLightManager()
{
    // An existing manager is handed out without being noted in m_Made, so DeleteLightManager will
    // later leave it to its owner.
    if (CLightManager* existing = CLightManager::GetInstance())
    {
        return existing;
    }
    m_Made = new KavuDx9::CLightManager();
    return m_Made;
}

void CLightingDisplayServices::InitLightManager()
{
    if (CLightManager* manager = CLightManager::GetInstance())
    {
        manager->Init();
    }
}

void CLightingDisplayServices::OnLightManagerLost(CLightManager* manager)
{
    // The device calls belong to the KavuDx9 variant; for a null pointer or another kind of
    // manager the cast gives null and nothing happens.
    if (auto* dx9 = dynamic_cast<KavuDx9::CLightManager*>(manager))
    {
        dx9->OnDeviceLost();
    }
}

void CLightingDisplayServices::OnLightManagerReset(CLightManager* manager)
{
    if (auto* dx9 = dynamic_cast<KavuDx9::CLightManager*>(manager))
    {
        dx9->OnDeviceReset();
    }
}

void CLightingDisplayServices::DeleteLightManager(CLightManager* manager)
{
    if (manager != nullptr && manager == m_Made)
    {
        delete m_Made;
        // Clearing the pointer turns a second call into a no-op and keeps a stale address from
        // matching a later manager.
        m_Made = nullptr;
    }
}

// ---- scene seam ---------------------------------------------------------------------------

CLightRenderData* CSceneLightingLayer::GetLightRenderData(CNode* light)
{
    CLight* l = AsLight(light);
    return l != nullptr ? l->GetRenderData() : nullptr;
}

void CSceneLightingLayer::UpdateLight(CNode* light, u32 flags)
{
    CLight::Update(AsLight(light), flags != 0);
}

u32 CSceneLightingLayer::GetReferenceHash(CNode* light)
{
    CLight* l = AsLight(light);
    return l != nullptr ? l->GetLightBoxHash() : 0;
}

void CSceneLightingLayer::SetReferenceNode(CNode* light, CNode* node, u32 hash)
{
    CLight* l = AsLight(light);
    if (l == nullptr)
    {
        return;
    }
    // A null node or one that is no light box leaves the current box in place, yet the hash below
    // is stored in either case.
    if (node != nullptr && node->IsKindOf(CLASS_TAG_LIGHT_BOX))
    {
        CLight::SetLightBox(l, static_cast<CLightBox*>(node));
    }
    l->SetLightBoxHash(hash);
}

void CSceneLightingLayer::SetLightsValue(CNode* light, u32 value)
{
    if (CLight* l = AsLight(light))
    {
        l->GetProperties().m_LightsValue = value;
    }
}

void CSceneLightingLayer::AddLight(CLightRenderData* light)
{
    if (CLightManager* manager = CLightManager::GetInstance())
    {
        manager->AddLight(light);
    }
}

void CSceneLightingLayer::RemoveLight(CLightRenderData* light)
{
    if (CLightManager* manager = CLightManager::GetInstance())
    {
        manager->RemoveLight(light);
    }
}

void CSceneLightingLayer::AddAmbientBox(CNode* box)
{
    // Only reached by callers without a placement: the identity stands in.
    AddAmbientBoxAt(box, CKMatrix4x3());
}

void CSceneLightingLayer::AddAmbientBoxAt(CNode* box, const CKMatrix4x3& world)
{
    CAmbientBox* b = AsAmbientBox(box);
    CLightManager* manager = CLightManager::GetInstance();
    if (b != nullptr && manager != nullptr)
    {
        manager->AddAmbientBox(b, world);
    }
}

void CSceneLightingLayer::MoveAmbientBox(CNode* box, const CKMatrix4x3& world)
{
    CAmbientBox* b = AsAmbientBox(box);
    CLightManager* manager = CLightManager::GetInstance();
    if (b != nullptr && manager != nullptr)
    {
        manager->MoveAmbientBox(b, world);
    }
}

void CSceneLightingLayer::RemoveAmbientBox(CNode* box)
{
    CAmbientBox* b = AsAmbientBox(box);
    CLightManager* manager = CLightManager::GetInstance();
    if (b != nullptr && manager != nullptr)
    {
        manager->RemoveAmbientBox(b);
    }
}

void CSceneLightingLayer::BuildLightOctree(const CAabb& bounds)
{
    if (CLightManager* manager = CLightManager::GetInstance())
    {
        manager->CreateLightOctree(bounds.m_Centre, bounds.m_HalfSize);
    }
}

void CSceneLightingLayer::TearDownLightOctree()
{
    if (CLightManager* manager = CLightManager::GetInstance())
    {
        manager->ClearLightOctree();
    }
}

} // namespace Kavu
