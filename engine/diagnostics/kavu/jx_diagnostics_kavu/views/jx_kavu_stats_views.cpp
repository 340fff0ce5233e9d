/*
 * Draws counters of the running engine as text windows, lists materials whose alpha disagrees with
 * their texture, and shows a single texture. The counter windows ask the managers for their
 * figures at each Draw, and an absent manager gives 0 or no rows. They run the base drawing first,
 * then print between PushClientClip and PopClip, which have to stay paired, with one y that
 * PrintLine moves on. The VRAM and render command windows switch collection on in the constructor
 * and off in the destructor. The alpha list is filled on activation, the texture window by
 * SetTexture.
 */
#include "jx_diagnostics_kavu/views/jx_kavu_stats_views.h"

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/collision/kavu_scene_collision.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_services.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Kavu
{

namespace
{

const CKDebugUIColor KAVU_VIEW_TEXT{};

// Both 2 and 3 read as PunchThrough, and 0 or any value above 3 as Opaque. The mismatch scan below
// counts mode 1 alone as alpha.
const char* KavuViewAlphaName(u32 alpha)
{
    return alpha == 1 ? "Alpha" : (alpha == 2 || alpha == 3 ? "PunchThrough" : "Opaque");
}

} // namespace

// ---- renderer -------------------------------------------------------------------------

CDebugRendererStats::CDebugRendererStats()
{
    SetTitle("Kavu Renderer Stats");
}

void CDebugRendererStats::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    CDisplay* display = CDisplay::GetInstance();
    f32 y = 10.0f;
    PrintLine(painter, 10.0f, &y, 0, KAVU_VIEW_TEXT, "Vertices rendered : %d",
              int(display != nullptr ? display->GetRenderedVertices() : 0));
    PrintLine(painter, 10.0f, &y, 0, KAVU_VIEW_TEXT, "Faces rendered    : %d",
              int(display != nullptr ? display->GetRenderedFaces() : 0));
    PrintLine(painter, 10.0f, &y, 0, KAVU_VIEW_TEXT, "Entities rendered : %d",
              int(display != nullptr ? display->GetRenderedEntities() : 0));
    PrintLine(painter, 10.0f, &y, 0, KAVU_VIEW_TEXT, "Batchs rendered   : %d",
              int(display != nullptr ? display->GetRenderedBatches() : 0));
    PopClip(painter);
}

// ---- texture statistics ---------------------------------------------------------------

CDebugViewTextureStats::CDebugViewTextureStats()
{
    SetTitle("Kavu Texture Stats");
}

// Writes into a string of ROW_SIZE spaces so that columns line up: the label from column 0, the
// colon at 33, the size from 35. Bytes are divided by 1048576, so 1572864 gives "1.50 MB" in
// columns 35 to 41. With keepEnd a label that is too long loses its start instead of its end. A
// null label is left blank.
std::string CDebugViewTextureStats::FormatRow(const char* label, u32 bytes, bool keepEnd)
{
    const char* text = label != nullptr ? label : "";
    const size_t length = std::strlen(text);
    std::string row(ROW_SIZE, ' ');
    const size_t shown = std::min<size_t>(length, LABEL_SIZE);
    // The offset is 0 unless the end is wanted: a label 3 characters over LABEL_SIZE is then
    // copied from its fourth character on.
    row.replace(0, shown, text + (keepEnd && length > LABEL_SIZE ? length - LABEL_SIZE : 0), shown);
    row[33] = ':';
    char value[32];
    const int written = std::snprintf(value, sizeof value, "%.2f MB", double(bytes) * (1.0 / 1048576.0));
    // ROW_SIZE must not fall below 35, as this unsigned subtraction would wrap. Limiting the copy
    // to the room left keeps the row at exactly ROW_SIZE characters.
    const size_t room = ROW_SIZE - 35;
    row.replace(35, std::min<size_t>(size_t(written > 0 ? written : 0), room), value,
                std::min<size_t>(size_t(written > 0 ? written : 0), room));
    return row;
}

void CDebugViewTextureStats::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    f32 y = 10.0f;
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures != nullptr)
    {
        // The row goes through %s and not in as the format, so a percent sign in a name prints as
        // it is. The temporary string lives until the call has returned, which keeps c_str valid.
        PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "%s",
                  FormatRow("Render Targets", textures->GetMemoryUsed(true), false).c_str());
        for (const CTextureManager::SFolderMemory& folder : textures->GetFolderMemory())
        {
            PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "%s",
                      FormatRow(folder.m_Name.c_str(), folder.m_Bytes, true).c_str());
        }
        CTextureDictionaryManager* dictionaries = CTextureDictionaryManager::GetInstance();
        for (u32 i = 0; dictionaries != nullptr && i < dictionaries->GetCount(); ++i)
        {
            const CTextureDictionary* dictionary = dictionaries->Get(i);
            PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "%s",
                      FormatRow(dictionary->GetFolderName(), dictionary->GetMemoryUsed(), false).c_str());
        }
        // y now lies below the last row, so the height follows the number of folders and
        // dictionaries while the width is kept. Without a texture manager the size stays as it
        // was.
        SetSize(GetSize().x, y);
    }
    PopClip(painter);
}

// ---- timing ---------------------------------------------------------------------------

CDebugViewTimingStats::CDebugViewTimingStats()
{
    SetTitle("Kavu Timing Stats");
    SetOverlayDisplayMode(MODE_NONE);
}

void CDebugViewTimingStats::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    CDisplay* display = CDisplay::GetInstance();
    const f32 times[3] = {display != nullptr ? display->GetUpdateTime() : 0.0f,
                          display != nullptr ? display->GetRenderTime() : 0.0f,
                          display != nullptr ? display->GetGpuTime() : 0.0f};
    static const char* const LABELS[3] = {"Update : %s", "Render : %s", "GPU    : %s"};
    f32 y = 10.0f;
    for (u32 i = 0; i < 3; ++i)
    {
        // The number is formatted first because the labels take a string: 16.666 becomes "16.67".
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", double(times[i]));
        PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, LABELS[i], text);
    }
    PopClip(painter);
}

// ---- memory ---------------------------------------------------------------------------

CDebugViewMemoryWindow::CDebugViewMemoryWindow()
{
    SetTitle("Kavu Memory usage");
}

// Shifting right by 20 or 10 turns bytes into whole MB or KB and drops the rest: 1572864 bytes are
// 1 MB or 1536 KB. The shift binds tighter than the conditional operator, so it applies to the
// manager's value and not to the 0.
void CDebugViewMemoryWindow::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    CDisplay* display = CDisplay::GetInstance();
    CDisplayServices* services = GetDisplayServices();
    CTextureManager* textures = CTextureManager::GetInstance();
    f32 y = 10.0f;
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Free VRAM        : %d MB",
              int(display != nullptr ? display->GetFreeVideoMemory() >> 20 : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Geometry memory  : %d KB",
              int(services != nullptr ? services->GetGeometryMemoryUsed() >> 10 : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Animation memory : %d KB",
              int(services != nullptr ? services->GetAnimationMemoryUsed() >> 10 : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Texture memory   : %d KB",
              int(textures != nullptr ? textures->GetMemoryUsed(false) >> 10 : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "RenderTarget mem : %d KB",
              int(textures != nullptr ? textures->GetMemoryUsed(true) >> 10 : 0));
    PopClip(painter);
}

// ---- VRAM -----------------------------------------------------------------------------

CDebugViewVramStats::CDebugViewVramStats()
{
    SetTitle("Kavu VRAM Stats");
    if (CDisplay* display = CDisplay::GetInstance())
    {
        display->SetVramStats(true);
    }
}

CDebugViewVramStats::~CDebugViewVramStats()
{
    if (CDisplay* display = CDisplay::GetInstance())
    {
        display->SetVramStats(false);
    }
}

void CDebugViewVramStats::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    PopClip(painter);
}

// ---- render commands ------------------------------------------------------------------

CDebugViewRenderCommandStats::CDebugViewRenderCommandStats()
{
    SetTitle("Kavu Render Command Stats");
    if (CRenderCommandStats* stats = CRenderCommandStats::GetInstance())
    {
        stats->Enable(true);
    }
}

CDebugViewRenderCommandStats::~CDebugViewRenderCommandStats()
{
    if (CRenderCommandStats* stats = CRenderCommandStats::GetInstance())
    {
        stats->Enable(false);
    }
}

// Gives the name exactly NAME_COLUMN characters and then the count, so that the numbers line up. A
// name 5 characters too long loses its first 5; a shorter one is padded by resize, and a null one
// becomes a blank column.
std::string CDebugViewRenderCommandStats::FormatRow(const char* name, u32 count)
{
    const char* text = name != nullptr ? name : "";
    const size_t length = std::strlen(text);
    std::string row(length > NAME_COLUMN ? text + (length - NAME_COLUMN) : text);
    row.resize(NAME_COLUMN, ' ');
    char number[32];
    std::snprintf(number, sizeof number, "%d", int(count));
    return row + number;
}

void CDebugViewRenderCommandStats::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    CRenderCommandStats* stats = CRenderCommandStats::GetInstance();
    if (stats != nullptr)
    {
        // Has to come before the total and the rows are read, so that both are taken after the
        // same publish.
        stats->Publish();
    }
    f32 y = 10.0f;
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "%s",
              FormatRow("TOTAL", stats != nullptr ? stats->GetTotal() : 0).c_str());
    y += 10.0f;
    for (u32 i = 0; stats != nullptr && i < stats->GetRowCount(); ++i)
    {
        const CRenderCommandStats::SRow& row = stats->GetRow(i);
        PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "%s", FormatRow(row.m_Name, row.m_Count).c_str());
    }
    // The height is set even without the statistics object, when the total of 0 is the only line.
    SetSize(GetSize().x, y);
    PopClip(painter);
}

// ---- particle systems -----------------------------------------------------------------

CDebugViewParticleSystemStats::CDebugViewParticleSystemStats()
{
    SetTitle("Particle System Stats");
}

void CDebugViewParticleSystemStats::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    const CEntityParticlePyroManager* pyro = CEntityParticlePyroManager::GetInstance();
    f32 y = 10.0f;
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Active Particles   : %d",
              int(pyro != nullptr ? pyro->GetActiveParticles() : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Active Systems     : %d",
              int(pyro != nullptr ? pyro->GetActiveSystems() : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Rendered Particles : %d",
              int(pyro != nullptr ? pyro->GetRenderedParticles() : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Rendered Batches   : %d",
              int(pyro != nullptr ? pyro->GetRenderedBatches() : 0));
    PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Rendered Systems   : %d",
              int(pyro != nullptr ? pyro->GetRenderedSystems() : 0));
    const CParticleSystemManager* systems = CParticleSystemManager::GetInstance();
    if (systems != nullptr)
    {
        y += 10.0f;
        // Room for MAX_INSTANCES pointers is made on each draw and its size passed on as the
        // limit. Only the first count entries are read afterwards; the list is not kept between
        // draws.
        std::vector<CActorParticleSystemPyro*> instances(CParticleSystemManager::MAX_INSTANCES);
        const u32 count = systems->GetInstanceList(nullptr, instances.data(), u32(instances.size()));
        PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "Pyro actors (%d)", int(count));
        for (u32 i = 0; i < count; ++i)
        {
            const CActorParticleSystemPyro* instance = instances[i];
            // Printf takes y by value and leaves it alone, so the count shares its line with the
            // name. Printing the name first would put the count one line lower.
            Printf(painter, 200.0f, y, 0, KAVU_VIEW_TEXT, "%d", int(instance->GetParticleCount()));
            // Instances are all named "Pyro": the effect's path names them.
            const char* path = instance->GetResourcePath();
            // A null or empty path falls back to the instance name. The part after the last slash
            // is shown, so "fx/fire/smoke" gives "smoke", and a text without a slash is shown
            // whole. A text that ends in a slash leaves nothing and gives "(No Name)".
            const char* name = path != nullptr && path[0] != 0 ? path : instance->GetName();
            const char* slash = name != nullptr ? std::strrchr(name, '/') : nullptr;
            const char* shown = slash != nullptr ? slash + 1 : name;
            PrintLine(painter, 5.0f, &y, 0, KAVU_VIEW_TEXT, "%s",
                      shown != nullptr && shown[0] != 0 ? shown : "(No Name)");
        }
        SetSize(250.0f, GetSize().y);
    }
    PopClip(painter);
}

// ---- manager sizes ------------------------------------------------------------------------

namespace
{

// A resource manager that does not exist counts as empty, so the row still appears with 0.
template <class T> u32 KavuViewResourceCount()
{
    const CResourceManager<T>* manager = CResourceManager<T>::GetInstance();
    return manager != nullptr ? manager->GetResourceCount() : 0;
}

} // namespace

CDebugManagerStats::CDebugManagerStats()
{
    SetTitle("Kavu Managers Stats");
}

// Writes one row and moves the caller's index on; once ROWS rows are filled, further ones are
// dropped. The maximum is carried from sample to sample by row index, not by name: currents of 12,
// 40 and 25 leave 25 as current and 40 as maximum. Only the pointer to the name is stored, so it
// has to stay valid until the row is drawn, as a string literal does.
void CDebugManagerStats::SetRow(u32* row, const char* name, u32 current, u32 capacity)
{
    if (*row >= ROWS)
    {
        return;
    }
    m_Names[*row] = name;
    m_Current[*row] = current;
    m_Capacity[*row] = capacity;
    m_Maximum[*row] = std::max(m_Maximum[*row], current);
    ++*row;
}

// Refills the table from the top. The first eight rows are set in every sample, with 0 for a
// missing manager; the scene rows follow only when a scene exists. Capacities come from the
// engine's pool sizes, except for the last three rows, where the scene class supplies them.
void CDebugManagerStats::Sample()
{
    const SEnginePoolSizes& sizes = GetEnginePoolSizes();
    u32 row = 0;
    CTextureManager* textures = CTextureManager::GetInstance();
    SetRow(&row, "texture", textures != nullptr ? textures->GetTextureCount() : 0, sizes.m_Texture);
    SetRow(&row, "geometry", KavuViewResourceCount<CGeometryMesh>(), sizes.m_GeometryMap);
    SetRow(&row, "facetree", KavuViewResourceCount<CFaceTree>(), sizes.m_FaceTreeMap);
    SetRow(&row, "material", KavuViewResourceCount<CMaterial>(), sizes.m_MaterialMap);
    const CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstance();
    SetRow(&row, "hardwarebuffer", buffers != nullptr ? buffers->GetCount() : 0, sizes.m_HardwareBuffers);
    const CLightManager* lights = CLightManager::GetInstance();
    SetRow(&row, "light", lights != nullptr ? lights->GetLightElementCount() : 0, sizes.m_Lights);
    SetRow(&row, "animationdata", KavuViewResourceCount<CAnimationData>(), sizes.m_AnimationDataMap);
    SetRow(&row, "animationkeybuffer", KavuViewResourceCount<CAnimationKeyBufferBase>(), sizes.m_AnimationKeyBufferMap);
    CScene* scene = CScene::GetInstance();
    if (scene != nullptr && scene->GetCollision() != nullptr)
    {
        SetRow(&row, "scenecollision", scene->GetCollision()->GetCount(), sizes.m_CollisionElements);
    }
    if (scene != nullptr)
    {
        const SScenePoolCounts& counts = CScene::GetPoolCounts();
        SetRow(&row, "sceneelement", scene->GetRegisteredCount(), counts.m_SceneElements);
        SetRow(&row, "actor", scene->GetActorCount(), counts.m_Actors);
        SetRow(&row, "dynamicentity", scene->GetDynamicEntities().GetCount(), counts.m_DynamicEntities);
    }
    // Draw goes by this count, so scene rows left from an earlier sample are not shown once the
    // scene is gone.
    m_RowCount = row;
}

void CDebugManagerStats::Draw(CKDebugUIPainter* painter)
{
    // Sampled just before drawing, so the figures belong to this draw. A peak that rises and falls
    // between two samples does not reach the maximum.
    Sample();
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    Printf(painter, 200.0f, 10.0f, 0, KAVU_VIEW_TEXT, "CUR.");
    Printf(painter, 250.0f, 10.0f, 0, KAVU_VIEW_TEXT, "MAX.");
    Printf(painter, 300.0f, 10.0f, 0, KAVU_VIEW_TEXT, "SIZE");
    static const CKDebugUIColor BAND{50, 50, 50, 50};
    f32 y = 20.0f;
    for (u32 i = 0; i < m_RowCount; ++i)
    {
        // Even rows get a band 9 high, the first from y 20 to 29. It is filled before the row's
        // text so that the text lies on top.
        if (i % 2 == 0)
        {
            painter->FillRect(0.0f, y, GetSize().x, y + 9.0f, -1, BAND);
        }
        Printf(painter, 5.0f, y, 0, KAVU_VIEW_TEXT, "%s", m_Names[i]);
        Printf(painter, 200.0f, y, 0, KAVU_VIEW_TEXT, "%d", int(m_Current[i]));
        Printf(painter, 250.0f, y, 0, KAVU_VIEW_TEXT, "%d", int(m_Maximum[i]));
        // Printed last because PrintLine moves y to the next row; the three columns before it use
        // Printf, which does not.
        PrintLine(painter, 300.0f, &y, 0, KAVU_VIEW_TEXT, "%d ", int(m_Capacity[i]));
    }
    PopClip(painter);
}

// ---- material/texture alpha -----------------------------------------------------------

namespace
{

// Turns a lookup that reports a miss through IsValid into a null pointer, and counts a wrong type
// or an empty value as a miss too. Callers test one pointer, and a name used for another type is
// skipped rather than misread.
const CParameter* KavuViewParameter(const CMaterialSettings& settings, const char* name, u16 type)
{
    const CParameter& parameter = settings.FindParameter(name);
    return parameter.IsValid() && parameter.GetType() == type && parameter.GetSize() > 0 ? &parameter : nullptr;
}

// On false, out keeps the caller's initial value, which thus acts as the default. The helper has
// already ruled out an empty value, which is enough for the single element read here.
bool KavuViewBool(const CMaterialSettings& settings, const char* name, bool* out)
{
    const CParameter* parameter = KavuViewParameter(settings, name, PARAM_BOOL);
    if (parameter == nullptr)
    {
        return false;
    }
    *out = *settings.GetValue(*parameter) != 0;
    return true;
}

bool KavuViewFloat(const CMaterialSettings& settings, const char* name, f32* out)
{
    const CParameter* parameter = KavuViewParameter(settings, name, PARAM_FLOAT);
    // The helper only promises a size above 0, so the full width of a float is checked before the
    // copy.
    if (parameter == nullptr || parameter->GetSize() < sizeof(f32))
    {
        return false;
    }
    std::memcpy(out, settings.GetValue(*parameter), sizeof(f32));
    return true;
}

} // namespace

CDebugViewAlphaMismatch::CDebugViewAlphaMismatch() : m_List(new CKDebugUIList())
{
    SetTitle("View Material/Texture alpha mismatch");
    m_List->DeleteItems();
    m_List->SetSize(1000.0f, 300.0f);
    AddChild(m_List);
    Layout();
}

// The list is a snapshot: it is rebuilt here and not at each draw, so a material changed later
// keeps its old row until the next scan.
void CDebugViewAlphaMismatch::Activate()
{
    CKDebugUIWindow::Activate();
    Scan();
}

// Works on plain values and returns an empty text when there is nothing to report. An alpha
// texture on a material that is not alpha is always reported. The reverse is reported only if
// nothing else explains the alpha: the opacity must be within 0.00001 of 1 and force unset. An
// alpha material with an opaque texture thus gives a row at opacity 1 and none at 0.5. Text beyond
// 1023 characters is cut.
std::string CDebugViewAlphaMismatch::Mismatch(const char* entity, const char* material, const char* texture,
                                              bool textureAlpha, bool materialAlpha, f32 opacity, bool force)
{
    char text[1024];
    if (textureAlpha && !materialAlpha)
    {
        std::snprintf(text, sizeof text, "Entity %s Material %s is not alpha but texture '%s' is alpha", entity,
                      material, texture);
        return text;
    }
    if (materialAlpha && !textureAlpha && std::fabs(opacity - 1.0f) < 0.00001f && !force)
    {
        std::snprintf(text, sizeof text,
                      "Entity %s Material %s is alpha but neither texture '%s' or opacity have alpha", entity, material,
                      texture);
        return text;
    }
    return "";
}

void CDebugViewAlphaMismatch::Scan()
{
    // Rows are only added below, so without this a second scan would repeat the first one's.
    m_List->DeleteItems();
    CScene* scene = CScene::GetInstance();
    CTextureManager* textures = CTextureManager::GetInstance();
    const u32 actors = scene != nullptr ? scene->GetActorCount() : 0;
    char command[320];
    for (u32 a = 0; a < actors && textures != nullptr; ++a)
    {
        CActor* actor = scene->GetActor(a);
        const u32 entities = actor != nullptr ? actor->GetEntities().GetCount() : 0;
        for (u32 e = 0; e < entities; ++e)
        {
            CEntity* entity = actor->GetEntity(e);
            CGeometryMesh* geometry = entity != nullptr ? entity->GetGeometry() : nullptr;
            // The material keys come from the geometry, so an entity without one has no slots to
            // check.
            const u32 slots = geometry != nullptr ? entity->GetMaterialCount() : 0;
            for (u32 slot = 0; slot < slots; ++slot)
            {
                const u32 key = geometry->GetSequenceMaterial(slot);
                IMaterial* material = key != 0 ? FindMaterial(key) : nullptr;
                if (material == nullptr)
                {
                    continue;
                }
                const CMaterialSettings& settings = material->GetSettings();
                bool useDiffuse = false;
                const CParameter* diffuse = KavuViewParameter(settings, "DiffuseTexture", PARAM_TEXTURE);
                // The order of the tests matters: useDiffuse counts only if it could be read, and
                // diffuse must be known to be non-null before its size is taken. A material with
                // no diffuse texture in use has nothing to compare.
                if (!KavuViewBool(settings, "UseDiffuseTexture", &useDiffuse) || !useDiffuse || diffuse == nullptr ||
                    diffuse->GetSize() < sizeof(u32))
                {
                    continue;
                }
                u32 textureKey = 0;
                // The parameter holds a 32-bit texture key, not a pointer. The handle looked up
                // from it may have no texture, which the null test below catches.
                std::memcpy(&textureKey, settings.GetValue(*diffuse), sizeof textureKey);
                TTextureHandle handle;
                textures->FindHandle(textureKey, &handle);
                const CTexture* texture = handle.GetTexture();
                if (texture == nullptr)
                {
                    continue;
                }
                f32 opacity = 0.0f;
                f32 transparency = 0.0f;
                // Opacity wins; Transparency is looked up only when there is no Opacity, and is
                // inverted, so 0.25 becomes 0.75. With neither, the value stays 0, which is not
                // near 1, and an alpha material with an opaque texture is then not reported.
                if (!KavuViewFloat(settings, "Opacity", &opacity) &&
                    KavuViewFloat(settings, "Transparency", &transparency))
                {
                    opacity = 1.0f - transparency;
                }
                bool force = false;
                KavuViewBool(settings, "ForceAlpha", &force);
                // Only mode 1 is passed as texture alpha, so a punch-through texture (2 or 3)
                // counts as having none.
                const std::string row = Mismatch(entity->GetName(), material->GetName(),
                                                 texture->GetName() != nullptr ? texture->GetName() : "",
                                                 texture->GetAlphaMode() == 1, material->IsAlpha(), opacity, force);
                if (!row.empty())
                {
                    // Each slot is judged on its own, so a material used in several slots or
                    // entities gets a row, with its command, for each mismatch.
                    std::snprintf(command, sizeof command, "KAVU SHOW MATERIAL %s", material->GetName());
                    m_List->AddItem(row.c_str(), command, 0);
                }
            }
        }
    }
}

// ---- one texture ----------------------------------------------------------------------

CDebugViewTextureWindow::CDebugViewTextureWindow() : m_Picture(new CKDebugUIPicture("")), m_Caption(new CKDebugUIText())
{
    AddChild(m_Picture);
    AddChild(m_Caption);
}

// Points the window at a texture and fits the picture, caption and window to it. An unknown or
// null name is not refused: the picture is hidden, the numbers show 0 and the window becomes 150
// by 70.
void CDebugViewTextureWindow::SetTexture(const char* name)
{
    const char* shownName = name != nullptr ? name : "";
    TTextureHandle handle;
    char keyName[CTextureDescriptor::MAX_NAME_LENGTH + 1];
    CTextureManager* textures = CTextureManager::GetInstance();
    // Only a texture the manager knows: a debug command creates nothing.
    if (textures != nullptr && GetTextureKeyName(shownName, keyName, sizeof keyName) && textures->HasTexture(keyName))
    {
        textures->GetTextureHandle(shownName, &handle);
    }
    const CTexture* texture = handle.GetTexture();
    u32 width = texture != nullptr ? texture->GetWidth() : 0;
    u32 height = texture != nullptr ? texture->GetHeight() : 0;
    CDisplay* display = CDisplay::GetInstance();
    const f32 maxWidth = display != nullptr ? 0.8f * f32(display->GetWidth()) : 0.0f;
    const f32 maxHeight = display != nullptr ? 0.8f * f32(display->GetHeight()) : 0.0f;
    // Halves both sides together until the picture fits into 0.8 of the display, which keeps the
    // proportions up to rounding. On a 1920 by 1080 display the limit is 1536 by 864, so 4096 by
    // 2048 goes to 2048 by 1024 and ends at 1024 by 512. Without a display the full size is used.
    while (display != nullptr && (width > 0 || height > 0) && (f32(width) > maxWidth || f32(height) > maxHeight))
    {
        width >>= 1;
        height >>= 1;
    }
    m_Picture->SetPictureName(texture != nullptr ? shownName : "");
    m_Picture->SetVisible(texture != nullptr);
    m_Picture->SetSize(f32(width), f32(height));
    m_Picture->SetPosition(2.5f, 2.5f);
    // Adds 10 to the width and 70 to the height, where the caption goes: a 1024 by 512 picture
    // gives a window of 1034 by 582 with the caption at y 519. The minimum of 150 leaves the
    // caption room beside a small texture.
    SetSize(std::max(f32(width) + 10.0f, 150.0f), f32(height) + 70.0f);
    m_Caption->SetPosition(3.0f, f32(height) + 7.0f);
    char caption[256];
    // Shows the texture's own dimensions, not the halved ones the picture is drawn with. The
    // reference count is read while the local handle is still held.
    std::snprintf(
        caption, sizeof caption, "Width:   %d\nHeight:  %d\nFormat:  %s\nType:    %s\nMipmaps: %d\nRefCount: %d",
        int(texture != nullptr ? texture->GetWidth() : 0), int(texture != nullptr ? texture->GetHeight() : 0),
        texture != nullptr ? CTexture::GetFormatName(texture->GetFormat()) : "",
        texture != nullptr ? KavuViewAlphaName(texture->GetAlphaMode()) : "",
        int(texture != nullptr ? texture->GetMipCount() : 0),
        int(texture != nullptr && handle.GetDescriptor() != nullptr ? handle.GetDescriptor()->GetRefCount() : 0));
    m_Caption->SetCaption(caption);
    char title[320];
    std::snprintf(title, sizeof title, "Kavu Texture: %s", shownName);
    SetTitle(title);
    SetText(shownName);
    // Released last, because texture was obtained through the handle and is read up to the
    // caption. The window goes on with the name alone.
    handle.Release();
}

} // namespace Kavu
