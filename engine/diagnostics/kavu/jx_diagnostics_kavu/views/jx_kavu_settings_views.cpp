/*
 * Builds windows of editable number fields and pushes their contents into the running renderer.
 * Each constructor lays out its fields through one helper and fills them from the fog parameters,
 * the dominant light or a post-process found by class tag. From then on the fields are the source:
 * an update writes all of a window's fields, changed or not, so a value set elsewhere lasts only
 * until the next update. The display, light and post-process are looked up on each call and not
 * kept; an update that finds no target writes nothing.
 */
#include "jx_diagnostics_kavu/views/jx_kavu_settings_views.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/shadow/kavu_global_shadow.h"

#include <cfloat>
#include <cstring>

namespace Kavu
{

namespace
{

// Null when the light is null, has no shadow context or has one of another class: dynamic_cast
// gives null for a null pointer as for a failed cast, so callers need one test.
CGlobalShadowContext* KavuSettingsCascades(CLight* light)
{
    return light != nullptr ? dynamic_cast<CGlobalShadowContext*>(light->GetShadowContext()) : nullptr;
}

CLight* KavuSettingsDominantLight()
{
    CLightManager* lights = CLightManager::GetInstance();
    return lights != nullptr ? lights->GetDominantLight() : nullptr;
}

// The keys of four parameter names, computed once per table.
static_assert(CDebugViewSSAOSettings::FIELDS == 4 && CDebugViewToneMappingWindow::FIELDS == 4,
              "the parameter tables hold four names");
// Each table passed as NAMES gets its own instance of this function and so its own KEYS, hashed on
// the first call and reused by later updates. The four entries are written out by hand, which is
// why the assertion above ties both FIELDS constants to 4.
template <const char* const* NAMES> const u32* KavuParameterKeys()
{
    static const u32 KEYS[4] = {KCRC32String(NAMES[0]), KCRC32String(NAMES[1]), KCRC32String(NAMES[2]),
                                KCRC32String(NAMES[3])};
    return KEYS;
}

// The fields' values into the post-process's settings (a parameter the
// settings lack is skipped).
void KavuWriteSettingsFields(CPostProcess& post, const u32* keys, CDebugFloatField* const* fields, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        post.GetSettings().SetFloat(keys[i], fields[i]->GetValue());
    }
}

} // namespace

// Creates a field at the pen and moves the pen down 10: the first field lands at y 15, the sixth
// at 65. The views keep the returned pointer and read through it at each update, so the field has
// to live that long.
template <class T>
CKDebugUIEdit<T>* CDebugSettingsLayout::Add(const char* label, T value, T minimum, T maximum, T step,
                                            const char* format)
{
    auto* field = new CKDebugUIEdit<T>(label, value, minimum, maximum, step, format);
    field->SetPosition(5.0f, m_Pen);
    m_Pen += 10.0f;
    m_Window->AddChild(field);
    return field;
}

// Searches afresh on every call, so a view finds a post-process that was added after the view was
// built.
CPostProcess* DebugFindPostProcess(u32 tag)
{
    CPostProcessManager* manager = CPostProcessManager::GetInstance();
    return manager != nullptr ? manager->FindByTag(tag) : nullptr;
}

// Checks type and size before copying, because the settings hold raw values: another type read as
// a float gives a meaningless number, and a shorter value would be read past its end. The memcpy
// asks nothing of the value's alignment.
bool DebugReadPostProcessFloat(const CPostProcess* post, const char* name, f32* out)
{
    const CParameter* parameter = post != nullptr ? post->GetSettings().FindByHash(KCRC32String(name)) : nullptr;
    if (parameter == nullptr || parameter->GetType() != PARAM_FLOAT || parameter->GetSize() < sizeof(f32))
    {
        return false;
    }
    std::memcpy(out, post->GetSettings().GetValue(*parameter), sizeof(f32));
    return true;
}

// ---- fog --------------------------------------------------------------------------------

CDebugViewFogWindow::CDebugViewFogWindow()
{
    SetTitle("Fog - Overview");
    u32 colour = 0xFFFFFFFFu;
    f32 range = 20.0f;
    f32 density = 1.0f;
    f32 intensity = 1.0f;
    if (CDisplay* display = CDisplay::GetInstance())
    {
        display->GetFogParam(&colour, &range, &density, &intensity);
    }
    CDebugSettingsLayout layout(this);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; u8 drops the bits above.
    // 0xFF204080 gives 32, 64 and 128.
    m_Red = layout.Add<unsigned char>(" - Red               :", u8(colour >> 16), 0, 255, 1, "%03d");
    m_Green = layout.Add<unsigned char>(" - Green             :", u8(colour >> 8), 0, 255, 1, "%03d");
    m_Blue = layout.Add<unsigned char>(" - Blue              :", u8(colour), 0, 255, 1, "%03d");
    m_Range = layout.Add<float>(" - Range             :", range, 0.0f, FLT_MAX, 10.0f, "%.0f");
    m_Density = layout.Add<float>(" - Density           :", density, 0.0f, 1.0f, 0.1f, "%.2f");
    m_Intensity = layout.Add<float>(" - Intensity         :", intensity, 0.0f, 1.0f, 0.1f, "%.2f");
    Layout();
}

void CDebugViewFogWindow::Update(u32 step)
{
    CKDebugUIWindow::Update(step);
    CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    // Packs the bytes back and sets the top byte to 0xFF whatever was read: 32, 64 and 128 give
    // 0xFF204080. Each part is at most 255, so no sum carries into the neighbouring byte.
    const u32 colour =
        0xFF000000u + u32(m_Red->GetValue()) * 0x10000u + u32(m_Green->GetValue()) * 0x100u + u32(m_Blue->GetValue());
    display->SetFogParam(colour, m_Range->GetValue(), m_Density->GetValue(), m_Intensity->GetValue());
}

// ---- dominant light ------------------------------------------------------------------

CDebugViewDominantLightShadows::CDebugViewDominantLightShadows()
{
    SetTitle("Dominant Lighting - Overview");
    CDebugSettingsLayout layout(this);
    static const char* const COLOUR[3] = {
        " - light color red    :", " - light color green  :", " - light color blue   :"};
    for (u32 i = 0; i < 3; ++i)
    {
        m_Colour[i] = layout.Add<float>(COLOUR[i], 1.0f, 0.0f, 5.0f, 0.01f, "%.2f");
    }
    m_FarPlane = layout.Add<float>(" - shadow far plane   :", 100.0f, 10.0f, 500.0f, 1.0f, "%.2f");
    static const char* const SPLITS[SPLIT_FIELDS] = {
        " - split 0            :", " - split 1            :", " - split 2            :"};
    for (u32 i = 0; i < SPLIT_FIELDS; ++i)
    {
        m_Splits[i] = layout.Add<float>(SPLITS[i], 1.0f, 0.0f, 1.0f, 0.001f, "%.4f");
    }
    static const char* const BIASES[BIAS_FIELDS] = {
        " - bias 0             :", " - bias 1             :", " - bias 2             :", " - bias 3             :"};
    for (u32 i = 0; i < BIAS_FIELDS; ++i)
    {
        m_Biases[i] = layout.Add<float>(BIASES[i], 0.0f, 0.0f, 1.0f, 0.0001f, "%.4f");
    }
    Layout();
    ReadValues();
}

// Fills in two stages: the colour needs a light, the other fields also a cascaded shadow. Stopping
// at either leaves the remaining fields with the numbers they had, at first those from the
// constructor.
void CDebugViewDominantLightShadows::ReadValues()
{
    CLight* light = KavuSettingsDominantLight();
    if (light == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < 3; ++i)
    {
        m_Colour[i]->SetValue(light->GetProperties().m_Colour[i]);
    }
    const CGlobalShadowContext* cascades = KavuSettingsCascades(light);
    if (cascades == nullptr)
    {
        return;
    }
    // The values last asked for on this thread: the render side's own copy
    // is the render thread's.
    const SCascadeSettings& settings = cascades->GetRequestedCascadeSettings();
    // Range 0 is the camera's far plane: the field starts from it, so that
    // opening the view leaves the shadow range as it was.
    CDisplay* display = CDisplay::GetInstance();
    CCamera* camera = display != nullptr ? display->GetCamera() : nullptr;
    f32 farPlane = settings.m_FarPlane;
    if (farPlane <= 0.0f)
    {
        farPlane = camera != nullptr ? camera->GetFrustum().m_Far : 100.0f;
    }
    m_FarPlane->SetValue(farPlane);
    for (u32 i = 0; i < SPLIT_FIELDS; ++i)
    {
        m_Splits[i]->SetValue(settings.m_Splits[i]);
    }
    for (u32 i = 0; i < BIAS_FIELDS; ++i)
    {
        m_Biases[i]->SetValue(settings.m_Biases[i]);
    }
}

void CDebugViewDominantLightShadows::Activate()
{
    CKDebugUIWindow::Activate();
    // Without this second read the next update would write the fields' old numbers over any change
    // made to the light in the meantime.
    ReadValues();
}

void CDebugViewDominantLightShadows::Update(u32 step)
{
    (void)step;
    CLight* light = KavuSettingsDominantLight();
    if (light == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < 3; ++i)
    {
        light->GetProperties().m_Colour[i] = m_Colour[i]->GetValue();
    }
    // A light whose shadow is not cascaded gets its colour only.
    if (CGlobalShadowContext* cascades = KavuSettingsCascades(light))
    {
        SCascadeSettings settings;
        settings.m_FarPlane = m_FarPlane->GetValue();
        for (u32 i = 0; i < SPLIT_FIELDS; ++i)
        {
            settings.m_Splits[i] = m_Splits[i]->GetValue();
        }
        // The fourth split has no field; it is fixed at 1, the upper limit of the other three.
        settings.m_Splits[3] = 1.0f;
        for (u32 i = 0; i < BIAS_FIELDS; ++i)
        {
            settings.m_Biases[i] = m_Biases[i]->GetValue();
        }
        cascades->RequestCascadeSettings(settings);
    }
    // Comes after the colour and the cascade request, so the update starts from the new values.
    CLight::Update(light, false);
}

// ---- SSAO ------------------------------------------------------------------------------

const char* const CDebugViewSSAOSettings::PARAMETERS[FIELDS] = {"Radius", "FalloffRadius", "Radius2", "FalloffRadius2"};

CDebugViewSSAOSettings::CDebugViewSSAOSettings()
{
    SetTitle("SSAO - Overview");
    static const char* const LABELS[FIELDS] = {
        " - ssao radius (Radius)            :", " - ssao falloff (FalloffRadius)    :",
        " - ssao radius 2 (Radius2)         :", " - ssao falloff 2 (FalloffRadius2) :"};
    CDebugSettingsLayout layout(this);
    for (u32 i = 0; i < FIELDS; ++i)
    {
        m_Fields[i] = layout.Add<float>(LABELS[i], 1.0f, 0.0f, 5.0f, 0.01f, "%.4f");
    }
    Layout();
    ReadValues();
}

void CDebugViewSSAOSettings::ReadValues()
{
    const CPostProcess* post = DebugFindPostProcess(CLASS_TAG);
    // A missing post-process or parameter leaves the field's number as it was.
    for (u32 i = 0; post != nullptr && i < FIELDS; ++i)
    {
        f32 value = 0.0f;
        if (DebugReadPostProcessFloat(post, PARAMETERS[i], &value))
        {
            m_Fields[i]->SetValue(value);
        }
    }
}

void CDebugViewSSAOSettings::Activate()
{
    CKDebugUIWindow::Activate();
    ReadValues();
}

void CDebugViewSSAOSettings::Update(u32 step)
{
    (void)step;
    CPostProcess* post = DebugFindPostProcess(CLASS_TAG);
    if (post == nullptr)
    {
        return;
    }
    KavuWriteSettingsFields(*post, KavuParameterKeys<CDebugViewSSAOSettings::PARAMETERS>(), m_Fields, FIELDS);
}

// ---- tone mapping ------------------------------------------------------------------------

const char* const CDebugViewToneMappingWindow::PARAMETERS[FIELDS] = {"MiddleGrey", "ExposureMin", "ExposureMax",
                                                                     "AdaptSpeed"};

CDebugViewToneMappingWindow::CDebugViewToneMappingWindow()
{
    SetTitle("ToneMapping - Overview");
    // Shares its index order with PARAMETERS, LABELS, MAXIMA and STEPS, so a change of order has
    // to be made in all five.
    f32 values[FIELDS] = {0.6f, 0.7f, 1.5f, 30.0f};
    if (CDisplay::GetInstance() != nullptr)
    {
        const CPostProcess* post = DebugFindPostProcess(CLASS_TAG);
        if (post == nullptr)
        {
            // Leaves m_Fields at the nulls of its initialiser, which Update tests for.
            return;
        }
        for (u32 i = 0; i < FIELDS; ++i)
        {
            // The result can be ignored: on failure the value is untouched and the default above
            // goes into the field.
            DebugReadPostProcessFloat(post, PARAMETERS[i], &values[i]);
        }
    }
    static const char* const LABELS[FIELDS] = {" - middleGrey              :", " - exposureMin             :",
                                               " - exposureMax             :", " - adaptSpeed              :"};
    static const f32 MAXIMA[FIELDS] = {10.0f, 10.0f, 10.0f, 1000.0f};
    static const f32 STEPS[FIELDS] = {0.1f, 0.1f, 0.1f, 1.0f};
    CDebugSettingsLayout layout(this);
    for (u32 i = 0; i < FIELDS; ++i)
    {
        m_Fields[i] = layout.Add<float>(LABELS[i], values[i], 0.0f, MAXIMA[i], STEPS[i], "%.2f");
    }
    Layout();
}

void CDebugViewToneMappingWindow::Update(u32 step)
{
    CKDebugUIWindow::Update(step);
    // Testing field 0 covers all four, since the constructor creates either all of them or none.
    if (m_Fields[0] == nullptr || CDisplay::GetInstance() == nullptr)
    {
        return;
    }
    CPostProcess* post = DebugFindPostProcess(CLASS_TAG);
    if (post == nullptr || !post->IsKindOf(CLASS_TAG))
    {
        return;
    }
    KavuWriteSettingsFields(*post, KavuParameterKeys<CDebugViewToneMappingWindow::PARAMETERS>(), m_Fields, FIELDS);
}

} // namespace Kavu
