// The fog, dominant-light, SSAO and tone-mapping views on the headless
// display: opened by the plug-in's lines, their fields stepped and written
// back through Update into the display, the dominant light and its cascaded
// shadow, and the post-processes' settings.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"
#include "jx_diagnostics_kavu/views/jx_kavu_settings_views.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_global_shadow.h"
#include "tests/support/debug_ui_recorder.h"
#include "tests/support/kavu_view_test.h"
#include "tests/support/world_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

using KavuSetTexts = std::vector<std::string>;

// A light whose shadow context the test gives it (the light deletes it).
class CKavuSettingsLight : public CLight
{
public:
    // The light and its render data each hold a pointer to the context, and both have to name the
    // same one. The render data must exist by then, which is why AddDominantLight calls
    // PrepareRender first.
    void TakeShadowContext(CShadowContext* context)
    {
        m_ShadowContext = context;
        GetRenderData()->m_ShadowContext = context;
    }
};

// A post-process of a class tag the engine has none of, with float
// parameters.
class CKavuTaggedPostProcess : public CPostProcess
{
public:
    CKavuTaggedPostProcess(const char* name, u32 tag) : CPostProcess(name), m_Tag(tag) {}
    // Answers to its own tag and to those of the base class, so a search by a view's CLASS_TAG
    // finds it while it still counts as an ordinary post-process.
    bool IsKindOf(u32 classType) const override { return classType == m_Tag || CPostProcess::IsKindOf(classType); }
    u32 GetClassTag() const override { return m_Tag; }
    // The ASSERT macros return from the function they stand in, which therefore has to be void; a
    // failure here ends this method but not the calling test.
    void AddFloat(const char* name, f32 value)
    {
        CParameter* parameter = m_Settings.AddParameter(1, name, PARAM_FLOAT);
        ASSERT_NE(parameter, nullptr);
        ASSERT_TRUE(m_Settings.SetValue(*parameter, &value, sizeof value));
    }
    f32 Float(const char* name) const
    {
        // None of the tests expects -1, so a read that leaves the value untouched makes the
        // comparison fail.
        f32 value = -1.0f;
        DebugReadPostProcessFloat(this, name, &value);
        return value;
    }

private:
    u32 m_Tag;
};

// The views under test write into objects that outlast a window: the display's fog, the dominant
// light and the post-processes. The fixture therefore notes the fog, creates lights and
// post-processes through its helpers, and takes all of it back in TearDown.
class KavuSettingsViews : public kavuviewtest::CViewTest<640, 360>
{
protected:
    void SetUp() override
    {
        CViewTest::SetUp();
        // Makes a post-process manager only when none exists. An instance that was already there
        // is used as it is and is not destroyed in TearDown.
        if (CPostProcessManager::GetInstance() == nullptr)
        {
            m_OwnPostProcesses = std::make_unique<CPostProcessManager>();
        }
        // Notes the fog before a test changes it, so that TearDown can write the same four values
        // back.
        s_Display->GetFogParam(&m_Fog.m_Colour, &m_Fog.m_Range, &m_Fog.m_Density, &m_Fog.m_Intensity);
    }
    void TearDown() override
    {
        // The views go first, while the light and the post-processes they show still exist.
        // DeleteWindows also needs the manager, which is reset last.
        m_Manager->m_Desktop.DeleteWindows();
        if (m_Light != nullptr)
        {
            // The light manager holds a pointer to the light's render data, so that entry is
            // removed before the light is deleted.
            CLightManager::GetInstance()->RemoveLight(m_Light->GetRenderData());
            delete m_Light;
        }
        CLightManager::GetInstance()->SetGlobalShadowEnabled(false);
        CPostProcessManager* posts = CPostProcessManager::GetInstance();
        for (CKavuTaggedPostProcess* post : m_Posts)
        {
            // Each post-process leaves the manager's list before it is deleted. The manager made
            // by this fixture may go only after the loop, which still works on it.
            ForgetPostProcess(posts, post);
            delete post;
        }
        m_OwnPostProcesses.reset();
        s_Display->SetFogParam(m_Fog.m_Colour, m_Fog.m_Range, m_Fog.m_Density, m_Fog.m_Intensity);
        m_Manager.reset();
    }
    // Takes the post-process out of the manager's list, keeping the others.
    static void ForgetPostProcess(CPostProcessManager* posts, CPostProcess* post)
    {
        // The list is rebuilt: the others are copied, the manager is reset and they are registered
        // again in their old order. The copy has to be complete before Reset, which empties the
        // list it is read from.
        std::vector<CPostProcess*> kept;
        for (u32 i = 0; i < posts->GetRegisteredCount(); ++i)
        {
            if (posts->GetRegistered(i) != post)
                kept.push_back(posts->GetRegistered(i));
        }
        posts->Reset();
        for (CPostProcess* other : kept)
            posts->Register(other);
    }
    CKDebugUIWindow* Run(const char* line)
    {
        EXPECT_TRUE(m_Plugin.ExecuteCommand(line));
        // Returns the last window of the list, whether the line opened it or only activated it
        // again. Tests for a single view therefore compare the pointer and, where it matters, the
        // number of windows.
        return m_Manager->m_Desktop.m_Windows.empty() ? nullptr : m_Manager->m_Desktop.m_Windows.back();
    }
    CKavuTaggedPostProcess* AddPost(const char* name, u32 tag)
    {
        auto* post = new CKavuTaggedPostProcess(name, tag);
        EXPECT_TRUE(CPostProcessManager::GetInstance()->Register(post));
        // The fixture keeps the pointer and deletes the post-process in TearDown, so a test must
        // not delete it.
        m_Posts.push_back(post);
        return post;
    }
    // The dominant light with a cascaded shadow context.
    CGlobalShadowContext* AddDominantLight()
    {
        m_Light = new CKavuSettingsLight();
        m_Light->SetName("Dominant sun");
        m_Light->GetProperties().m_Colour[0] = 0.5f;
        m_Light->GetProperties().m_Colour[1] = 0.25f;
        m_Light->GetProperties().m_Colour[2] = 2.0f;
        // The colour is set before this call so that it reaches the render data; a later check
        // expects 0.5 there before any command has run. The shadow context is then built on that
        // render data.
        m_Light->PrepareRender(0);
        auto* cascades = new CGlobalShadowContext(m_Light, m_Light->GetRenderData());
        m_Light->TakeShadowContext(cascades);
        // Stays on beyond this helper; TearDown switches it off again for the tests that follow.
        CLightManager::GetInstance()->SetGlobalShadowEnabled(true);
        EXPECT_TRUE(CLightManager::GetInstance()->AddLight(m_Light->GetRenderData()));
        EXPECT_EQ(CLightManager::GetInstance()->GetDominantLight(), m_Light);
        return cascades;
    }
    KavuSetTexts Drawn(CKDebugUIWindow* window)
    {
        m_Painter.Clear();
        window->Draw(&m_Painter);
        return m_Painter.Texts();
    }
    static bool Has(const KavuSetTexts& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    struct SFog
    {
        u32 m_Colour = 0;
        f32 m_Range = 0.0f;
        f32 m_Density = 0.0f;
        f32 m_Intensity = 0.0f;
    } m_Fog;
    CDebugPlugin m_Plugin;
    uitest::CRecordingPainter m_Painter;
    CKavuSettingsLight* m_Light = nullptr;
    std::vector<CKavuTaggedPostProcess*> m_Posts;
    // Empty when a manager already existed before the test.
    std::unique_ptr<CPostProcessManager> m_OwnPostProcesses;
};

} // namespace

TEST_F(KavuSettingsViews, FogViewStartsFromTheDisplayAndWritesItsFieldsAtEveryUpdate)
{
    // Alpha is FF, red 01, green and blue 00, which gives the field values 1 and 0 below. The
    // range, density and intensity are chosen so that a few steps reach a bound.
    s_Display->SetFogParam(0xFF010000u, 15.0f, 0.5f, 0.95f);
    auto* fog = dynamic_cast<CDebugViewFogWindow*>(Run("KAVU FOG"));
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(Run("kavu fog"), fog) << "twice: the same view, activated again";
    EXPECT_EQ(m_Manager->m_Desktop.m_Windows.size(), 1u);
    // Opening counts as an activation too, so two lines make two activations of one window.
    EXPECT_EQ(m_Manager->m_Desktop.m_Activations, 2u);
    EXPECT_STREQ(fog->GetTitle(), "Fog - Overview");
    EXPECT_EQ(fog->GetRed()->GetValue(), 1);
    EXPECT_EQ(fog->GetGreen()->GetValue(), 0);
    EXPECT_FLOAT_EQ(fog->GetRange()->GetValue(), 15.0f);
    EXPECT_EQ(fog->GetChildCount(), 6u);
    EXPECT_EQ(fog->GetRed()->GetPosition().y, 15.0f);
    // Six rows 10 apart starting at y 15 put the last one at 15 + 5 * 10 = 65.
    EXPECT_EQ(fog->GetIntensity()->GetPosition().y, 65.0f);

    // Red 1 -> 0 -> 0 (it stops) -> ... -> 254.
    fog->GetRed()->OnLeft();
    fog->GetRed()->OnLeft();
    EXPECT_EQ(fog->GetRed()->GetValue(), 0);
    // From 0, 254 steps lead to 254, which is FE in the red byte of the colour checked below.
    for (int i = 0; i < 254; ++i)
        fog->GetRed()->OnRight();
    fog->GetRange()->OnLeft(); // 15 -> 5
    fog->GetRange()->OnLeft(); // stops at 0
    // Six steps down from 0.5 have to end at exactly 0. The check has no tolerance, so a small
    // remainder from the subtractions would fail it.
    fog->GetDensity()->OnLeft();
    fog->GetDensity()->OnLeft();
    fog->GetDensity()->OnLeft();
    fog->GetDensity()->OnLeft();
    fog->GetDensity()->OnLeft();
    fog->GetDensity()->OnLeft();
    fog->GetIntensity()->OnRight();
    // The steps change only the fields; it is Update that carries them to the display. The colour
    // is put together again with a full alpha byte, giving 0xFFFE0000.
    fog->Update(16);
    u32 colour = 0;
    f32 range = -1.0f, density = -1.0f, intensity = -1.0f;
    s_Display->GetFogParam(&colour, &range, &density, &intensity);
    EXPECT_EQ(colour, 0xFFFE0000u);
    EXPECT_EQ(range, 0.0f) << "the range stops at 0";
    EXPECT_EQ(density, 0.0f);
    EXPECT_EQ(intensity, 1.0f) << "the intensity stops at 1";
    EXPECT_TRUE(Has(Drawn(fog), "254"));
    EXPECT_TRUE(Has(m_Painter.Texts(), " - Range             :"));

    // The view is the source of the fog while it lives.
    s_Display->SetFogParam(0xFF00FF00u, 40.0f, 0.3f, 0.3f);
    // Each Update writes the view's fields again, so the green set from outside lasts only until
    // this call. GetFogParam takes null for the values that are not wanted.
    fog->Update(16);
    s_Display->GetFogParam(&colour, nullptr, nullptr, nullptr);
    EXPECT_EQ(colour, 0xFFFE0000u);
}

TEST_F(KavuSettingsViews, DominantLightViewSteppingWritesTheLightAndTheCascadesByCommand)
{
    auto* empty = dynamic_cast<CDebugViewDominantLightShadows*>(Run("KAVU DOMINANT"));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->GetTitle(), "Dominant Lighting - Overview");
    EXPECT_FLOAT_EQ(empty->GetColour(0)->GetValue(), 1.0f) << "no dominant light: the defaults";
    EXPECT_FLOAT_EQ(empty->GetFarPlane()->GetValue(), 100.0f);
    EXPECT_FLOAT_EQ(empty->GetSplit(2)->GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(empty->GetBias(3)->GetValue(), 0.0f);
    // With no dominant light there is nothing to write to, and the update has to get through all
    // the same.
    empty->Update(16);
    // Closes the view so that the next line builds a new one from the light added below.
    m_Manager->m_Desktop.DeleteWindows();

    CGlobalShadowContext* cascades = AddDominantLight();
    SCascadeSettings held;
    held.m_FarPlane = 250.0f;
    // Split 3 is set to something other than 1 on purpose, so that the check after the update can
    // tell a value written as 1 from one left alone.
    held.m_Splits[3] = 0.5f;
    held.m_Biases[0] = 0.0003f;
    cascades->RequestCascadeSettings(held);
    auto* view = dynamic_cast<CDebugViewDominantLightShadows*>(Run("KAVU DOMINANT"));
    ASSERT_NE(view, nullptr);
    EXPECT_FLOAT_EQ(view->GetColour(2)->GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(view->GetFarPlane()->GetValue(), 250.0f);
    EXPECT_FLOAT_EQ(view->GetSplit(0)->GetValue(), 0.05f);
    EXPECT_FLOAT_EQ(view->GetBias(0)->GetValue(), 0.0003f);

    // The fields step by different amounts: the bias goes from 0.0003 to 0.0004, split 1 from 0.1
    // to 0.101 and red from 0.5 to 0.51.
    view->GetBias(0)->OnRight();
    EXPECT_TRUE(Has(Drawn(view), "0.0004")) << "a bias at 0.0003 stepped right";
    view->GetSplit(1)->OnRight();
    view->GetColour(0)->OnRight();
    {
        // The shadow values go to the render thread by command, like the
        // light's: nothing render-side changes before the commands run.
        KavuTest::CSceneCommandRing ring;
        // With the ring in place the update only queues its two commands, so the cascades and the
        // light's render data keep their old values until Drain. The list also fixes the order,
        // the cascades before the light.
        view->Update(16);
        EXPECT_FLOAT_EQ(cascades->GetCascadeSettings().m_Splits[3], 0.5f);
        EXPECT_FLOAT_EQ(m_Light->GetRenderData()->m_Properties.m_Colour[0], 0.5f);
        EXPECT_EQ(ring.Drain(),
                  (std::vector<std::string>{"CGlobalShadowRenderCommandSetCascades", "CLightRenderCommandUpdate"}));
    }
    const SCascadeSettings applied = cascades->GetCascadeSettings();
    EXPECT_NEAR(applied.m_Splits[1], 0.101f, 1e-6f);
    EXPECT_FLOAT_EQ(applied.m_Splits[3], 1.0f) << "split 3 is written as 1 whatever it held";
    EXPECT_NEAR(applied.m_Biases[0], 0.0004f, 1e-7f);
    EXPECT_FLOAT_EQ(applied.m_FarPlane, 250.0f);
    EXPECT_NEAR(m_Light->GetRenderData()->m_Properties.m_Colour[0], 0.51f, 1e-6f);

    // Activation reads the light again.
    m_Light->GetProperties().m_Colour[1] = 3.0f;
    EXPECT_EQ(Run("KAVU DOMINANT"), view);
    EXPECT_FLOAT_EQ(view->GetColour(1)->GetValue(), 3.0f);
}

TEST_F(KavuSettingsViews, SsaoViewReadsAndWritesOnlyTheParametersTheSettingsHold)
{
    auto* plain = dynamic_cast<CDebugViewSSAOSettings*>(Run("KAVU SSAO"));
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->GetTitle(), "SSAO - Overview");
    EXPECT_FLOAT_EQ(plain->GetField(0)->GetValue(), 1.0f) << "no SSAO post-process: the defaults";
    plain->Update(16);
    m_Manager->m_Desktop.DeleteWindows();

    CKavuTaggedPostProcess* ssao = AddPost("ssao", CDebugViewSSAOSettings::CLASS_TAG);
    // Only three of the four parameters are added. Fields 0 to 2 take them in this order, and
    // field 3 stands for FalloffRadius2, which is left out.
    ssao->AddFloat("Radius", 2.5f);
    ssao->AddFloat("FalloffRadius", 0.5f);
    ssao->AddFloat("Radius2", 9.0f);
    // Set up before the view opens, so that it covers the reading of the missing parameter as well
    // as the writing.
    uitest::CAssertRecorder asserts;
    auto* view = dynamic_cast<CDebugViewSSAOSettings*>(Run("KAVU SSAO"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Run("KAVU SSAO"), view) << "twice: one view";
    EXPECT_EQ(m_Manager->m_Desktop.m_Windows.size(), 1u);
    EXPECT_FLOAT_EQ(view->GetField(0)->GetValue(), 2.5f);
    // The settings hold 9, but the field accepts no more than 5.
    EXPECT_FLOAT_EQ(view->GetField(2)->GetValue(), 5.0f) << "kept within the field's bounds";
    EXPECT_FLOAT_EQ(view->GetField(3)->GetValue(), 1.0f) << "a parameter the settings lack keeps the default";

    view->GetField(0)->OnRight();
    // Stepping the field without a parameter gives the update a changed value to write, and it
    // still must not create the parameter.
    view->GetField(3)->OnRight();
    view->Update(16);
    EXPECT_NEAR(ssao->Float("Radius"), 2.51f, 1e-6f);
    EXPECT_FLOAT_EQ(ssao->Float("FalloffRadius"), 0.5f);
    EXPECT_FALSE(ssao->GetSettings().HasParameter("FalloffRadius2")) << "skipped on writing";
    EXPECT_TRUE(asserts.m_Reports.empty());

    ssao->GetSettings().SetFloat(KCRC32String("FalloffRadius"), 0.75f);
    // The returned window is not needed: the line activates the view that is already open, and its
    // field is checked next.
    Run("KAVU SSAO");
    EXPECT_FLOAT_EQ(view->GetField(1)->GetValue(), 0.75f) << "activation reads the settings again";
}

TEST_F(KavuSettingsViews, ToneMappingViewShowsOnlyItsTitleWithoutItsPostProcess)
{
    auto* bare = dynamic_cast<CDebugViewToneMappingWindow*>(Run("KAVU TONEMAPPING"));
    ASSERT_NE(bare, nullptr);
    // Without its post-process this view makes no fields at all, unlike the SSAO view, which then
    // shows defaults. GetField has to answer null instead of reaching into an empty list.
    EXPECT_EQ(bare->GetChildCount(), 0u);
    EXPECT_EQ(bare->GetField(0), nullptr);
    const KavuSetTexts texts = Drawn(bare);
    EXPECT_TRUE(Has(texts, "ToneMapping - Overview"));
    EXPECT_EQ(texts.size(), 1u) << "the title only";
    bare->Update(16);
    m_Manager->m_Desktop.DeleteWindows();

    CKavuTaggedPostProcess* grading = AddPost("grading", CDebugViewToneMappingWindow::CLASS_TAG);
    // Two of the four parameters exist, yet all four fields are made; the missing ones start from
    // defaults such as 0.7 for field 1.
    grading->AddFloat("MiddleGrey", 0.8f);
    grading->AddFloat("AdaptSpeed", 12.0f);
    auto* view = dynamic_cast<CDebugViewToneMappingWindow*>(Run("KAVU TONEMAPPING"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetChildCount(), 4u);
    EXPECT_FLOAT_EQ(view->GetField(0)->GetValue(), 0.8f);
    EXPECT_FLOAT_EQ(view->GetField(1)->GetValue(), 0.7f) << "missing: the default";
    EXPECT_FLOAT_EQ(view->GetField(3)->GetValue(), 12.0f);
    // This field steps by 1, from 12 to 13, and field 0 by 0.1, from 0.8 to 0.7.
    view->GetField(3)->OnRight();
    view->GetField(0)->OnLeft();
    view->Update(16);
    EXPECT_FLOAT_EQ(grading->Float("AdaptSpeed"), 13.0f);
    EXPECT_NEAR(grading->Float("MiddleGrey"), 0.7f, 1e-6f);
    // The update writes only parameters that are there, so the settings gain no new one.
    EXPECT_FALSE(grading->GetSettings().HasParameter("ExposureMin"));
}
