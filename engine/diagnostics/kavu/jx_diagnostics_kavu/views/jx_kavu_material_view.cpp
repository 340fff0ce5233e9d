/*
 * Resolves the window's text to a material and turns that material's settings into child rows that
 * point at live parameters instead of copying values. SetTarget stores the name and runs Update;
 * Update and Draw both repeat the lookup and call RefreshParameters when the result differs from
 * m_ShownMaterial. The rebuild has to come before the base window draws, because a row reads its
 * parameter while drawing. Each row picks its text by parameter type through the helpers at the
 * top, and a texture row can also open a texture window.
 */
#include "jx_diagnostics_kavu/views/jx_kavu_material_view.h"

#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics_kavu/views/jx_kavu_stats_views.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{

const CKDebugUIColor KAVU_MATERIAL_TEXT{};
const CKDebugUIColor KAVU_MATERIAL_ORANGE{255, 128, 0, 255};
// All four bytes are 0x80, so SetBackgroundColor unpacks this to 128 in each channel: a
// half-transparent grey.
constexpr u32 KAVU_MATERIAL_BAND = 0x80808080u;
constexpr u32 KAVU_MATERIAL_MAX_VALUE = 16;

CMaterial* KavuMaterialLookUp(const char* name)
{
    CMaterialManager* manager = CMaterialManager::Instance();
    if (manager == nullptr)
    {
        // The break happens only if KAssertFailed answers true. Either way the lookup returns
        // null, which Update and Draw handle as an absent material.
        if (KAssertFailed(__FILE__, __LINE__, "m_Manager", nullptr))
        {
            KDebugBreak();
        }
        return nullptr;
    }
    // Find, not Get: an unknown name must not show the default material.
    return manager->Find(manager->GetKey(name, 0));
}

// The parameter's first element as floats (at most four).
void KavuMaterialFloats(const u8* value, u32 count, f32* out)
{
    // Parameter values arrive as raw bytes, so they are copied out rather than read through a cast
    // pointer, which would need f32 alignment.
    std::memcpy(out, value, count * sizeof(f32));
}

u8 KavuMaterialByte(f32 component)
{
    // The clamp comes before the cast because converting an out-of-range float to u8 is undefined.
    // The fraction is cut off: 0.5 gives 127, 1.5 gives 255 and -0.2 gives 0.
    return u8(std::min(255.0f, std::max(0.0f, component * 255.0f)));
}

std::string KavuMaterialFormat(const char* format, const f32* v)
{
    char text[128];
    // Four values are passed whatever the format uses, and printf ignores the surplus, so v must
    // always have four readable elements. Very large values can exceed the buffer; the text is
    // then cut at 127 characters.
    std::snprintf(text, sizeof text, format, double(v[0]), double(v[1]), double(v[2]), double(v[3]));
    return text;
}

std::string KavuMaterialTextureText(u32 key, bool* missing)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    TTextureHandle handle;
    if (key != 0 && textures != nullptr)
    {
        textures->FindHandle(key, &handle);
    }
    const CTextureDescriptor* descriptor = handle.GetDescriptor();
    if (descriptor == nullptr)
    {
        return "None";
    }
    // Using textures here relies on a default-constructed handle having no descriptor: without a
    // manager the function has then already returned "None".
    if (handle.GetTexture() != textures->GetDefaultTexture())
    {
        return "Texture";
    }
    // The handle resolved to the default texture. A descriptor name containing "default"
    // (case-sensitive) means it was asked for; any other name means the default stands in for it,
    // so "rock" yields "Missing: rock" and sets the flag.
    if (std::strstr(descriptor->GetName(), "default") != nullptr)
    {
        return "Default";
    }
    *missing = true;
    return std::string("Missing: ") + descriptor->GetName();
}

} // namespace

// ---- rows -----------------------------------------------------------------------------

bool CDebugMaterialProperty::IsFocusable() const
{
    // The null test also protects OnEnter, which calls this before it touches m_Parameter.
    return m_Parameter != nullptr && m_Parameter->GetType() == PARAM_TEXTURE;
}

void CDebugMaterialProperty::SetBackgroundColor(u32 colour)
{
    // For example 0x80FF4020 unpacks to red 32, green 64, blue 255 and alpha 128; each cast keeps
    // only the low eight bits.
    m_Background = CKDebugUIColor{u8(colour), u8(colour >> 8), u8(colour >> 16), u8(colour >> 24)};
}

std::string CDebugMaterialProperty::GetValueText(bool* missing) const
{
    *missing = false;
    // Tested before GetValue, so a row without an owner or with a zero-sized value shows just its
    // name.
    if (m_Parameter == nullptr || m_Parameter->m_Owner == nullptr || m_Parameter->GetSize() == 0)
    {
        return "";
    }
    const u8* value = m_Parameter->m_Owner->GetValue(*m_Parameter);
    f32 v[4] = {};
    switch (m_Parameter->GetType())
    {
    case PARAM_FLOAT:
        KavuMaterialFloats(value, 1, v);
        return KavuMaterialFormat("%0.2f", v);
    case PARAM_VECTOR2:
        KavuMaterialFloats(value, 2, v);
        return KavuMaterialFormat("%0.2f %0.2f", v);
    case PARAM_VECTOR3:
        KavuMaterialFloats(value, 3, v);
        return KavuMaterialFormat("%0.2f %0.2f %0.2f", v);
    case PARAM_VECTOR4:
        KavuMaterialFloats(value, 4, v);
        return KavuMaterialFormat("%0.2f %0.2f %0.2f %0.2f", v);
    case PARAM_BOOL:
        return value[0] != 0 ? "True" : "False";
    case PARAM_INT:
    {
        s32 number = 0;
        std::memcpy(&number, value, sizeof number);
        return std::to_string(number);
    }
    case PARAM_TEXTURE:
    {
        u32 key = 0;
        std::memcpy(&key, value, sizeof key);
        return KavuMaterialTextureText(key, missing);
    }
    default:
        return "";
    }
}

void CDebugMaterialProperty::OnEnter()
{
    // The order matters: IsFocusable rules out a null m_Parameter before its owner is read.
    if (!HasFocus() || !IsFocusable() || m_Parameter->m_Owner == nullptr)
    {
        return;
    }
    u32 key = 0;
    std::memcpy(&key, m_Parameter->m_Owner->GetValue(*m_Parameter), sizeof key);
    CTextureManager* textures = CTextureManager::GetInstance();
    TTextureHandle handle;
    if (key != 0 && textures != nullptr)
    {
        textures->FindHandle(key, &handle);
    }
    // A key that resolves to no descriptor is folded into the no-desktop case, so one test covers
    // both and the name below is read from a valid descriptor.
    CKDebugUIDesktop* desktop = handle.GetDescriptor() != nullptr ? GetDesktop() : nullptr;
    if (desktop == nullptr)
    {
        return;
    }
    const char* name = handle.GetDescriptor()->GetName();
    // The desktop is searched by texture name first, so a window found under that name is shown
    // again and no second view is created.
    CKDebugUIWindow* window = desktop->FindWindow(name);
    if (window == nullptr)
    {
        auto* view = new CDebugViewTextureWindow();
        view->SetTexture(name);
        desktop->AddWindow(view, true);
        window = view;
    }
    desktop->ShowWindow(window);
}

void CDebugMaterialProperty::Draw(CKDebugUIPainter* painter)
{
    const f32 x = m_Position.x;
    const f32 y = m_Position.y;
    const f32 w = m_Size.x;
    const f32 h = m_Size.y;
    if (m_Background.m_Alpha != 0)
    {
        painter->FillRect(x, y, x + w, y + h, -1, m_Background);
    }
    if (m_Parameter == nullptr)
    {
        return;
    }
    painter->DrawText(m_Parameter->m_Name.GetText(), x, y + 1.0f, 0, KAVU_MATERIAL_TEXT);
    bool missing = false;
    const std::string value = GetValueText(&missing);
    // Leaving on empty text also covers the swatch code below: non-empty text means GetValueText
    // found a non-null owner.
    if (value.empty())
    {
        return;
    }
    f32 tw = 0.0f;
    f32 th = 0.0f;
    painter->GetTextSize(value.c_str(), &tw, &th);
    // Focus takes precedence over missing, so a focused row loses the orange of a texture that did
    // not load.
    if (HasFocus())
    {
        painter->DrawText(value.c_str(), x + w - tw, y + 1.0f, 1, KAVU_MATERIAL_TEXT);
    }
    else if (missing)
    {
        painter->DrawText(value.c_str(), x + w - tw, y + 1.0f, -1, KAVU_MATERIAL_ORANGE);
    }
    else
    {
        painter->DrawText(value.c_str(), x + w - tw, y + 1.0f, 0, KAVU_MATERIAL_TEXT);
    }
    const u16 type = m_Parameter->GetType();
    // Only three- and four-component vectors whose name contains "Color", in that exact case, get
    // a swatch.
    if ((type != PARAM_VECTOR3 && type != PARAM_VECTOR4) ||
        std::strstr(m_Parameter->m_Name.GetText(), "Color") == nullptr)
    {
        return;
    }
    f32 v[4] = {};
    KavuMaterialFloats(m_Parameter->m_Owner->GetValue(*m_Parameter), type == PARAM_VECTOR4 ? 4 : 3, v);
    const CKDebugUIColor swatch{KavuMaterialByte(v[0]), KavuMaterialByte(v[1]), KavuMaterialByte(v[2]),
                                type == PARAM_VECTOR4 ? KavuMaterialByte(v[3]) : u8(255)};
    // The swatch is ten units wide and ends ten units left of the value. With x = 5, w = 390 and
    // tw = 40 the text starts at 355 and the swatch spans 335 to 345.
    painter->FillRect(x + w - tw - 20.0f, y, x + w - tw - 10.0f, y + h, -1, swatch);
}

// ---- window ---------------------------------------------------------------------------

CDebugViewMaterialWindow::CDebugViewMaterialWindow()
{
    SetSize(400.0f, GetSize().y);
}

void CDebugViewMaterialWindow::SetTarget(const char* materialName)
{
    SetText(materialName != nullptr ? materialName : "");
    SetTitle(GetText());
    // The text must be set before this call, since Update looks the material up by it.
    Update(0);
}

void CDebugViewMaterialWindow::Update(u32 step)
{
    (void)step;
    CMaterial* material = KavuMaterialLookUp(GetText());
    // An unchanged material keeps its rows. A null result never returns here, so the rows are
    // cleared again at each update while the material is absent.
    if (material == m_ShownMaterial && material != nullptr)
    {
        return;
    }
    m_ShownMaterial = material;
    RefreshParameters();
}

void CDebugViewMaterialWindow::RefreshParameters()
{
    // Runs before the null test, so that no row keeps pointing into the settings of a material
    // that is gone.
    DeleteChildren();
    if (m_ShownMaterial == nullptr)
    {
        return;
    }
    // Leaves room for the line of text that Draw prints at y = 8.
    f32 y = 20.0f;
    u32 row = 0;
    const f32 width = GetSize().x;
    CMaterialSettings& settings = m_ShownMaterial->GetSettings();
    for (u32 i = 0; i < settings.GetCount(); ++i)
    {
        CParameter& parameter = settings.GetParameter(i);
        const u16 type = parameter.GetType();
        if (type == PARAM_MATRIX4X3 || type == PARAM_MATRIX4 || parameter.GetSize() > KAVU_MATERIAL_MAX_VALUE)
        {
            continue;
        }
        // The row keeps this address, so it is valid only as long as the material's settings are.
        auto* property = new CDebugMaterialProperty(&parameter);
        property->SetSize(width - 10.0f, CDebugMaterialProperty::ROW_HEIGHT);
        property->SetPosition(5.0f, y);
        // Counts rows made, not parameters visited, so the bands still alternate when a parameter
        // is skipped: with a matrix at index 1, index 2 becomes row 1 and stays plain.
        if (row % 2 == 0)
        {
            property->SetBackgroundColor(KAVU_MATERIAL_BAND);
        }
        y += property->GetSize().y;
        AddChild(property);
        ++row;
    }
    Layout();
}

void CDebugViewMaterialWindow::Draw(CKDebugUIPainter* painter)
{
    // Rows read their parameters: they are rebuilt before they are drawn
    // when the material went away or was replaced since the last update.
    CMaterial* material = KavuMaterialLookUp(GetText());
    if (material != m_ShownMaterial)
    {
        m_ShownMaterial = material;
        RefreshParameters();
    }
    CKDebugUIWindow::Draw(painter);
    f32 y = 8.0f;
    PushClientClip(painter);
    if (material == nullptr)
    {
        PrintLine(painter, 5.0f, &y, 0, KAVU_MATERIAL_TEXT, "Material %s is not present in the scene", GetText());
    }
    else
    {
        // Alpha is tested first, so a material that answers true to both tests is shown as
        // "Alpha".
        const char* type = material->IsAlpha() ? "Alpha" : material->IsPunchThrough() ? "Punchthrough" : "Opaque";
        PrintLine(painter, 5.0f, &y, 0, KAVU_MATERIAL_TEXT, "Effect : %s    Type : %s", material->GetEffectName(),
                  type);
    }
    PopClip(painter);
}

} // namespace Kavu
