// The material view on the headless display: opened by the plug-in's
// SHOW MATERIAL line over materials made through the display's material
// manager, drawn through the recording painter.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"
#include "jx_diagnostics_kavu/views/jx_kavu_material_view.h"
#include "jx_diagnostics_kavu/views/jx_kavu_stats_views.h"

#include "kavu/device/kavu_dx9_display.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "tests/support/debug_ui_recorder.h"
#include "tests/support/kavu_view_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

using KavuMatTexts = std::vector<std::string>;

// Checks the material window through its child rows and through the draw calls it records. Cases
// create named materials, fill their settings with typed parameters, open the window by a plug-in
// command and then compare row texts, positions, colours and focus behaviour. Row and Value
// inspect the children directly and need no draw, while Calls reads the painter's log and reflects
// the latest Drawn. Materials made here are remembered in a list that the teardown walks after the
// windows are gone.
class KavuMaterialView : public kavuviewtest::CViewTest<640, 360>
{
protected:
    // Checks the manager first, since the cases build their materials through it; a fatal failure
    // in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_NE(CMaterialManager::Instance(), nullptr);
        CViewTest::SetUp();
    }
    void TearDown() override
    {
        // Windows are deleted before the materials they display, and the test manager goes last
        // because its desktop is used here.
        m_Manager->m_Desktop.DeleteWindows();
        for (CMaterial* material : m_Materials)
            if (CMaterialManager::Instance()->Find(material->GetKey()) == material)
                CMaterialManager::Instance()->Destroy(material);
        m_Manager.reset();
    }
    // Creation returns a key, so the material is fetched by a second lookup. A null result is
    // reported but not remembered, which keeps null pointers out of the teardown's list.
    CMaterial* MakeMaterial(const char* name)
    {
        CMaterialManager* manager = CMaterialManager::Instance();
        CMaterial* material = manager->Find(manager->CreateByName(name, CLASS_TAG_MATERIAL));
        EXPECT_NE(material, nullptr) << name;
        if (material != nullptr)
            m_Materials.push_back(material);
        return material;
    }
    // The byte size passed on comes from the number of values, so the list must be as long as the
    // type needs: 16 for a matrix, 4, 3 or 2 for the vectors.
    static void AddFloats(CMaterial* material, const char* name, u32 type, std::vector<f32> values)
    {
        CParameter* parameter = material->GetSettings().AddParameter(1, name, type);
        ASSERT_NE(parameter, nullptr) << name;
        ASSERT_TRUE(material->GetSettings().SetValue(*parameter, values.data(), u32(values.size() * sizeof(f32))));
    }
    // The size stored is that of T, so callers spell the type out where a literal would differ:
    // u8(1) for a bool passes one byte, where a plain 1 would pass an int.
    template <class T> static void AddValue(CMaterial* material, const char* name, u32 type, T value)
    {
        CParameter* parameter = material->GetSettings().AddParameter(1, name, type);
        ASSERT_NE(parameter, nullptr) << name;
        ASSERT_TRUE(material->GetSettings().SetValue(*parameter, &value, sizeof value));
    }
    CDebugViewMaterialWindow* Open(const std::string& name)
    {
        // The count is compared so that a command that adds nothing returns null instead of the
        // window opened before it.
        const size_t before = m_Manager->m_Desktop.m_Windows.size();
        EXPECT_TRUE(m_Plugin.ExecuteCommand(("KAVU SHOW MATERIAL " + name).c_str()));
        if (m_Manager->m_Desktop.m_Windows.size() <= before)
            return nullptr;
        return dynamic_cast<CDebugViewMaterialWindow*>(m_Manager->m_Desktop.m_Windows.back());
    }
    KavuMatTexts Drawn(CKDebugUIWindow* window)
    {
        m_Painter.Clear();
        m_Painter.m_DrawnTexts.clear();
        window->Draw(&m_Painter);
        return m_Painter.Texts();
    }
    static CDebugMaterialProperty* Row(CKDebugUIWindow* window, u32 i)
    {
        return dynamic_cast<CDebugMaterialProperty*>(window->GetChild(i));
    }
    // Reads the text a row would show without drawing it. The missing flag is required by the call
    // but dropped; the orange drawing checks that state instead.
    static std::string Value(CKDebugUIWindow* window, u32 i)
    {
        bool missing = false;
        CDebugMaterialProperty* row = Row(window, i);
        return row != nullptr ? row->GetValueText(&missing) : "<no row>";
    }
    KavuMatTexts Calls(const std::string& head) const { return m_Painter.Calls(head); }

    CDebugPlugin m_Plugin;
    uitest::CRecordingPainter m_Painter;
    std::vector<CMaterial*> m_Materials;
};

} // namespace

// Five parameters are added but four rows are expected, because the matrix is left out. The values
// also fix the text forms: two decimals for floats, "None" for a texture key of 0, "True" for a
// bool and a plain signed integer.
TEST_F(KavuMaterialView, MatricesGetNoRowAndEvenRowsABand)
{
    CMaterial* material = MakeMaterial("kavu_mat_view_rows");
    ASSERT_NE(material, nullptr);
    material->SetEffectName("phong");
    AddValue(material, "Shininess", PARAM_FLOAT, 12.5f);
    AddFloats(material, "World", PARAM_MATRIX4, std::vector<f32>(16, 1.0f));
    AddValue(material, "DiffuseTexture", PARAM_TEXTURE, u32(0));
    AddValue(material, "UseDecal", PARAM_BOOL, u8(1));
    AddValue(material, "Passes", PARAM_INT, s32(-3));

    CDebugViewMaterialWindow* view = Open("kavu_mat_view_rows");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view->GetTitle()), "kavu_mat_view_rows") << "the bare name";
    EXPECT_EQ(view->GetShownMaterial(), material);
    ASSERT_EQ(view->GetChildCount(), 4u) << "rows exist before the first draw";
    EXPECT_EQ(Row(view, 0)->GetPosition().y, 20.0f);
    // Rows are 12 units high from y 20. The matrix stands between the float and the texture in the
    // settings, so y 32 shows that it leaves no gap, and banding counts rows and not parameters.
    EXPECT_EQ(Row(view, 1)->GetPosition().y, 32.0f) << "the texture row follows the float";
    EXPECT_EQ(Row(view, 0)->GetSize().x, 390.0f);
    EXPECT_EQ(Row(view, 0)->GetBackgroundColor().m_Alpha, 128);
    EXPECT_EQ(Row(view, 1)->GetBackgroundColor().m_Alpha, 0);
    EXPECT_EQ((KavuMatTexts{Value(view, 0), Value(view, 1), Value(view, 2), Value(view, 3)}),
              (KavuMatTexts{"12.50", "None", "True", "-3"}));
    EXPECT_FALSE(Row(view, 0)->IsFocusable());
    EXPECT_TRUE(Row(view, 1)->IsFocusable()) << "only texture rows take the focus";

    const KavuMatTexts texts = Drawn(view);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Effect : phong    Type : Opaque"), texts.end());
    EXPECT_EQ(Calls("FillRect(5,20,395,32,#80808080)").size(), 1u);
    EXPECT_EQ(Calls("FillRect(5,32,").size(), 0u) << "odd rows have no band";
    // Values are right-aligned: 6 units per character in the recording painter.
    EXPECT_EQ(Calls("DrawText(12.50,365,21,0)").size(), 1u);
    EXPECT_EQ(Calls("DrawText(Shininess,5,21,0)").size(), 1u);

    // Added after the window was opened: the header is worked out again at each draw and turns to
    // Alpha, while the rows were built for this material already and gain no fifth entry.
    AddValue(material, "Opacity", PARAM_FLOAT, 0.5f);
    const KavuMatTexts alpha = Drawn(view);
    EXPECT_NE(std::find(alpha.begin(), alpha.end(), "Effect : phong    Type : Alpha"), alpha.end());
    EXPECT_EQ(view->GetChildCount(), 4u) << "the same material keeps its rows";
}

// The four parameters separate the two conditions for a swatch: "Color" in the name with that
// capital, and three or four floats. "tintcolor" fails the first and "ColorScale" the second.
TEST_F(KavuMaterialView, ColourParametersShowAClampedSwatchLeftOfTheValue)
{
    CMaterial* material = MakeMaterial("kavu_mat_view_colours");
    ASSERT_NE(material, nullptr);
    AddFloats(material, "DiffuseColor", PARAM_VECTOR4, {1.2f, 0.5f, -0.1f, 0.5f});
    AddFloats(material, "RimColor", PARAM_VECTOR3, {0.0f, 1.0f, 0.25f});
    AddFloats(material, "tintcolor", PARAM_VECTOR3, {1.0f, 1.0f, 1.0f});
    AddFloats(material, "ColorScale", PARAM_VECTOR2, {1.0f, 2.0f});

    CDebugViewMaterialWindow* view = Open("kavu_mat_view_colours");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetChildCount(), 4u);
    EXPECT_EQ(Value(view, 0), "1.20 0.50 -0.10 0.50");
    EXPECT_EQ(Value(view, 3), "1.00 2.00");
    Drawn(view);
    // "1.20 0.50 -0.10 0.50" is 20 characters: the value starts at x 275.
    EXPECT_EQ(Calls("FillRect(255,20,265,32,#ff7f007f)").size(), 1u) << "clamped and truncated, alpha from the fourth";
    // "0.00 1.00 0.25" is 14 characters, so the text starts at 311 and the swatch at 291. 0.25 *
    // 255 = 63.75 is cut to 3f, and with no fourth float alpha is ff.
    EXPECT_EQ(Calls("FillRect(291,32,301,44,#00ff3fff)").size(), 1u) << "three floats: opaque";
    // After the window's title bar and background: the bands of rows 0 and 2
    // and the two swatches; lower-case "color" and two floats get none.
    KavuMatTexts fills = Calls("FillRect(");
    ASSERT_EQ(fills.size(), 6u);
    fills.erase(fills.begin(), fills.begin() + 2);
    // The order matters as well: the swatch of row 0 comes after its band, which would otherwise
    // cover it.
    EXPECT_EQ(fills, (KavuMatTexts{"FillRect(5,20,395,32,#80808080)", "FillRect(255,20,265,32,#ff7f007f)",
                                   "FillRect(291,32,301,44,#00ff3fff)", "FillRect(5,44,395,56,#80808080)"}));
}

// Four texture parameters cover the four texts a row can be seen to give here: a loaded texture,
// one that did not load, a default texture asked for by name, and a key of 0.
TEST_F(KavuMaterialView, TextureRowsNameMissingAndDefaultTexturesAndOpenTheirTexture)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    ASSERT_NE(textures, nullptr);
    TTextureHandle loaded;
    TTextureHandle missing;
    TTextureHandle fallback;
    textures->CreateEmptyTexture("kavu_mat_loaded", false, 16, 16, CTexture::eFormatARGB32, &loaded);
    textures->GetTextureHandle("floor_diffuse", &missing);
    textures->GetTextureHandle("default_normal", &fallback);
    ASSERT_NE(loaded.GetDescriptor(), nullptr);
    ASSERT_NE(missing.GetDescriptor(), nullptr);
    // The failed texture hands out the default one, so the texture alone cannot tell the two
    // apart; the row is still expected to name the file that is missing.
    ASSERT_EQ(missing.GetTexture(), textures->GetDefaultTexture()) << "a texture that did not load shows the default";

    CMaterial* material = MakeMaterial("kavu_mat_view_textures");
    ASSERT_NE(material, nullptr);
    AddValue(material, "DiffuseTexture", PARAM_TEXTURE, loaded.GetDescriptor()->GetKey());
    AddValue(material, "FloorTexture", PARAM_TEXTURE, missing.GetDescriptor()->GetKey());
    AddValue(material, "NormalTexture", PARAM_TEXTURE, fallback.GetDescriptor()->GetKey());
    AddValue(material, "DetailTexture", PARAM_TEXTURE, u32(0));

    CDebugViewMaterialWindow* view = Open("kavu_mat_view_textures");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetChildCount(), 4u);
    EXPECT_EQ((KavuMatTexts{Value(view, 0), Value(view, 1), Value(view, 2), Value(view, 3)}),
              (KavuMatTexts{"Texture", "Missing: floor_diffuse", "Default", "None"}));
    Drawn(view);
    EXPECT_EQ(Calls("DrawText(Missing: floor_diffuse,").size(), 1u);
    // "Missing: floor_diffuse" is 22 characters, 132 units, so it starts at 395 - 132 = 263.
    EXPECT_EQ(Calls("DrawText(Missing: floor_diffuse,263,33,#ff8000ff)").size(), 1u) << "in orange";

    const size_t before = m_Manager->m_Desktop.m_Windows.size();
    EXPECT_TRUE(Row(view, 0)->HasFocus()) << "opening focuses the first texture row";
    // The focus is taken away first because opening the window has already given it to this row,
    // and Enter would then open the texture.
    Row(view, 0)->KillFocus();
    Row(view, 0)->OnEnter();
    EXPECT_EQ(m_Manager->m_Desktop.m_Windows.size(), before) << "a row without the focus ignores Enter";
    // This row does have the focus, so it is the missing texture that keeps Enter from opening a
    // window.
    Row(view, 3)->SetFocus();
    Row(view, 3)->OnEnter();
    EXPECT_EQ(m_Manager->m_Desktop.m_Windows.size(), before) << "no texture: nothing opens";

    Row(view, 0)->SetFocus();
    Drawn(view);
    EXPECT_EQ(Calls("DrawText(Texture,353,21,1)").size(), 1u) << "the focused value in colour 1";
    Row(view, 0)->OnEnter();
    ASSERT_EQ(m_Manager->m_Desktop.m_Windows.size(), before + 1);
    auto* texture = dynamic_cast<CDebugViewTextureWindow*>(m_Manager->m_Desktop.m_Windows.back());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::string(texture->GetTitle()), "Kavu Texture: kavu_mat_loaded");
    EXPECT_TRUE(texture->IsActive()) << "brought up";

    // A window the desktop finds under the name is brought up instead.
    texture->SetText("kavu_mat_loaded");
    // Deactivated first, so that the active state checked below can come only from the second
    // Enter. The unchanged window count shows that no second view was made.
    texture->Deactivate();
    Row(view, 0)->SetFocus();
    Row(view, 0)->OnEnter();
    EXPECT_EQ(m_Manager->m_Desktop.m_Windows.size(), before + 1);
    EXPECT_TRUE(texture->IsActive());
    Row(view, 0)->KillFocus();
}

// Follows one name through absent, created and destroyed with the windows left open, so they must
// look the material up again instead of relying on what they found when opened.
TEST_F(KavuMaterialView, TheViewFollowsTheMaterialByName)
{
    CDebugViewMaterialWindow* absent = Open("kavu_mat_view_later");
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(absent->GetChildCount(), 0u);
    EXPECT_EQ(Drawn(absent).back(), "Material kavu_mat_view_later is not present in the scene");

    CMaterial* material = MakeMaterial("kavu_mat_view_later");
    ASSERT_NE(material, nullptr);
    AddValue(material, "Shininess", PARAM_FLOAT, 2.0f);
    // The window was opened before the material existed; an update is enough for it to find the
    // material and build the row, without a new command.
    absent->Update(16);
    EXPECT_EQ(absent->GetShownMaterial(), material);
    EXPECT_EQ(absent->GetChildCount(), 1u) << "rows appear once the material is loaded";
    EXPECT_EQ(absent->GetTitleTimer(), 0u) << "the title does not scroll";

    // The upper-case spelling finds the same material, so the lookup ignores case, and a window
    // already open on it is not reused.
    CDebugViewMaterialWindow* second = Open("KAVU_MAT_VIEW_LATER");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, absent) << "every command opens its own view";
    EXPECT_EQ(second->GetShownMaterial(), material);

    CMaterialManager::Instance()->Destroy(material);
    // No update runs after the material is destroyed, so the draw itself has to notice the loss
    // and drop the rows before they are drawn with a material that is gone.
    const KavuMatTexts texts = Drawn(absent);
    EXPECT_EQ(absent->GetChildCount(), 0u) << "rows go with the material, before they are drawn";
    EXPECT_EQ(texts.back(), "Material kavu_mat_view_later is not present in the scene");
    // The second window reaches the same state through its update instead, so both entry points
    // are covered.
    second->Update(16);
    EXPECT_EQ(second->GetChildCount(), 0u);
}
