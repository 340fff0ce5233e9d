// The renderer's debug plug-in on the headless display: its menu, the
// command table and what each row switches, the lists it fills, the
// highlight, the texture report and the views it opens, drawn through the
// recording painter.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"
#include "jx_diagnostics_kavu/views/jx_kavu_scene_views.h"
#include "jx_diagnostics_kavu/views/jx_kavu_settings_views.h"
#include "jx_diagnostics_kavu/views/jx_kavu_stats_views.h"

#include "jx_core/file/jx_file.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"
#include "tests/support/debug_ui_recorder.h"
#include "tests/support/kavu_view_test.h"

#include "jx_core/system/jx_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

using Texts = std::vector<std::string>;

// Fixture with a plug-in registered at the recording manager. Commands go straight to the plug-in
// through Run, while the windows and the menu are read from the manager's desktop, so no host and
// no key input take part.
class KavuDebugPlugin : public kavuviewtest::CViewTest<1280, 720>
{
protected:
    // The base class has to come first, since the manager and the display used here are its work.
    // The manager gets a plain pointer; the fixture keeps ownership of the plug-in.
    void SetUp() override
    {
        CViewTest::SetUp();
        m_Plugin = std::make_unique<CDebugPlugin>();
        m_Manager->m_Plugins.push_back(m_Plugin.get());
        ResetState();
    }
    // The order matters: the windows go first, while the display and the plug-in their destructors
    // may touch still exist, then the actors, then the display's state, and the plug-in and the
    // manager last.
    void TearDown() override
    {
        m_Manager->m_Desktop.DeleteWindows();
        for (CActor* actor : m_Actors)
        {
            // Deletes what AddActor recorded. A test that deletes an actor itself has to take it
            // out of m_Actors before, or it would be deleted twice.
            delete actor;
        }
        ResetState();
        m_Plugin.reset();
        m_Manager.reset();
    }
    // Brings back the state the commands switch. The display outlives a single test, and most
    // commands toggle, so an expected value only holds when the start is known. It runs before and
    // after each test and before each row of the command table.
    static void ResetState()
    {
        s_Display->ResetShowFlags();
        s_Display->SetDebugMode(CDisplay::eDebugModeNone);
        s_Display->SetFillMode(CDisplay::eFillSolid);
        // The safe frame has a state of its own beside its show flag, so resetting the flags is
        // not relied on to clear it.
        s_Display->SetSafeFrame(false);
        s_Display->SetHighlightedActor(nullptr);
        s_Display->SetHighlightedEntity(nullptr);
        if (CLightManager* lights = CLightManager::GetInstance())
        {
            lights->SetLightingDisabled(false);
        }
    }
    // Separate from SetUp because the menu is filled from the state at this moment; tests that
    // only run commands do without it.
    void Build() { m_Plugin->BuildMenu(m_Manager->m_Desktop.GetMainMenu()); }
    // Makes an actor the plug-in's lists will show, with its entities in the given order, so
    // GetEntities()[0] is the first name passed. The fixture remembers the actor for TearDown.
    CActor* AddActor(const char* name, const char* file, std::vector<const char*> entities)
    {
        CActor* actor = CreateEmptyActor(name);
        actor->SetFileName(file);
        for (const char* entityName : entities)
        {
            auto* entity = new CEntity();
            entity->SetName(entityName);
            actor->AddNode(entity);
        }
        m_Actors.push_back(actor);
        return actor;
    }
    // A null menu gives an empty list, so a missing submenu shows up as a failed comparison of
    // texts.
    static Texts SubTexts(const CKDebugUIMenuItem* menu)
    {
        Texts texts;
        for (u32 i = 0; menu != nullptr && i < menu->GetChildCount(); ++i)
        {
            texts.push_back(menu->GetSubItem(i)->GetDisplayText());
        }
        return texts;
    }
    // Looks at direct children only and needs the exact text; the first match wins. A null menu
    // gives null, so nested calls pass a missing parent through.
    static CKDebugUIMenuItem* Find(const CKDebugUIMenuItem* menu, const char* text)
    {
        for (u32 i = 0; menu != nullptr && i < menu->GetChildCount(); ++i)
        {
            if (std::string(menu->GetSubItem(i)->GetDisplayText()) == text)
            {
                return menu->GetSubItem(i);
            }
        }
        return nullptr;
    }
    // The result tells whether the plug-in took the line as its own, which is not the same as the
    // line having had an effect.
    bool Run(const char* line) { return m_Plugin->ExecuteCommand(line); }

    std::unique_ptr<CDebugPlugin> m_Plugin;
    std::vector<CActor*> m_Actors;
};

} // namespace

// Checks the fixed part of the menu: the order of its entries, the command line each one carries
// and the identifier by which the plug-in tells them apart.
TEST_F(KavuDebugPlugin, MenuTreeCarriesTheTextsCommandsAndIdentifiers)
{
    Build();
    CKDebugUIMenuItem* root = m_Manager->m_Desktop.GetMainMenu();
    EXPECT_EQ(SubTexts(root), (Texts{"Render Mode", "Textures List", "Dump Textures List", "Actor List",
                                     "Actor List By Instance", "Pick entity", "PostProcesses", "Stats", "Debug Modes",
                                     "Show/Hide", "Data Problem Tracking", "Dominant Lighting", "SSAO Settings"}));
    // The identifiers are four-character literals. Such a literal has type int, hence the cast
    // before it is compared with the unsigned user value.
    EXPECT_EQ(Find(root, "Render Mode")->GetUserValue(), u32('RDRM'));
    EXPECT_EQ(std::string(Find(Find(root, "Render Mode"), "Wireframe")->GetCommand()), "KAVU SHOW WIREFRAME");
    EXPECT_EQ(Find(Find(root, "Render Mode"), "Point")->GetUserValue(), u32('POIN'));
    EXPECT_EQ(std::string(Find(Find(root, "Stats"), "Render Commands")->GetCommand()), "KAVU STAT RENDERCMD");

    // The cast checks the kind of item as well as giving access to its state; an ordinary item
    // under the same text would give null.
    auto* disable = dynamic_cast<CKDebugUIMenuItemRadio*>(Find(Find(root, "Debug Modes"), "Disable"));
    auto* overdraw = dynamic_cast<CKDebugUIMenuItemRadio*>(Find(Find(root, "Debug Modes"), "Overdraw"));
    ASSERT_NE(disable, nullptr);
    ASSERT_NE(overdraw, nullptr);
    // ResetState set the debug mode to none before the menu was built, so "Disable" is the radio
    // item that is checked.
    EXPECT_TRUE(disable->IsChecked());
    EXPECT_FALSE(overdraw->IsChecked());
    EXPECT_EQ(overdraw->GetUserValue(), 0u) << "radio items keep 0";

    CKDebugUIMenuItem* show = Find(root, "Show/Hide");
    auto* shadows = dynamic_cast<CKDebugUIMenuItemOnOff*>(Find(show, "Shadows"));
    auto* lights = dynamic_cast<CKDebugUIMenuItemOnOff*>(Find(show, "Lights"));
    ASSERT_NE(shadows, nullptr);
    ASSERT_NE(lights, nullptr);
    // On/off items show the display's flags as they were at Build: after the reset shadows are
    // drawn and light markers are not.
    EXPECT_TRUE(shadows->IsOn());
    EXPECT_FALSE(lights->IsOn());
    EXPECT_EQ(shadows->GetUserValue(), u32('SHDW'));
    EXPECT_EQ(std::string(Find(show, "Freeze Camera")->GetCommand()), "KAVU SHOW FREEZCAM");
    EXPECT_EQ(m_Plugin->GetActorList()->GetUserValue(), u32('ACTL'));
}

// Table test: each row runs one command from the reset state and then reads back the single
// setting it should have changed.
TEST_F(KavuDebugPlugin, CommandRowsSwitchTheDisplayLightsAndRenderer)
{
    CLightManager* lights = CLightManager::GetInstance();
    ASSERT_NE(lights, nullptr);
    CDisplay* d = s_Display;
    struct SRow
    {
        const char* m_Line;
        // Reads the setting after the command has run, so it has to be a callable; a plain value
        // would be taken while the table is built.
        std::function<u32()> m_Read;
        u32 m_Expected;
    };
    // Returns a reader for one flag. The inner lambda copies the display pointer and the flag,
    // because it is called long after this outer call has returned.
    auto flag = [d](u32 f) { return [d, f] { return u32(d->GetShowFlag(f)); }; };
    auto mode = [d] { return d->GetDebugMode(); };
    // Flag rows expect the opposite of the default: shadows start on and give 0, lights start off
    // and give 1. The safe-frame row packs two states into one number, flag * 2 + safe frame, so 3
    // needs both, while one alone gives 2 or 1. The later rows cover lower case, repeated blanks
    // and tabs, and lines with a wrong or missing word, which leave the reset state as it is.
    const SRow rows[] = {
        {"KAVU SHOW WIREFRAME", [d] { return d->GetFillMode(); }, CDisplay::eFillWireframe},
        {"KAVU SHOW POINT", [d] { return d->GetFillMode(); }, CDisplay::eFillPoints},
        {"KAVU SHOW SOLID", [d] { return d->GetFillMode(); }, CDisplay::eFillSolid},
        {"KAVU SHOW POSTPROCESSES", flag(CDisplay::eShowPostProcesses), 0},
        {"KAVU SHOW SHADOWS", flag(CDisplay::eShowShadows), 0},
        {"KAVU SHOW REFLECTIONS", flag(CDisplay::eShowReflections), 0},
        {"KAVU SHOW DIFFUSEMAPS", flag(CDisplay::eShowDiffuseMaps), 0},
        {"KAVU SHOW NORMALMAPS", flag(CDisplay::eShowNormalMaps), 0},
        {"KAVU SHOW SPECULARMAPS", flag(CDisplay::eShowSpecularMaps), 0},
        {"KAVU SHOW AMBIENTSH", flag(CDisplay::eShowAmbientSpheres), 1},
        {"KAVU SHOW LIGHTS", flag(CDisplay::eShowLights), 1},
        {"KAVU SHOW SAFEFRAME", [d] { return u32(d->GetShowFlag(CDisplay::eShowSafeFrame)) * 2 + d->GetSafeFrame(); },
         3},
        {"KAVU SHOW FREEZCAM", flag(CDisplay::eShowFreezeCamera), 1},
        {"KAVU SHOW DIS_LIGHTING", [lights] { return u32(lights->IsLightingDisabled()); }, 1},
        {"KAVU DEBUGMODE MESHEDGES", mode, CDisplay::eDebugModeMeshEdges},
        {"KAVU DEBUGMODE MIPMAP", mode, CDisplay::eDebugModeMipmap},
        {"KAVU DEBUGMODE TEXTUREDENSITY DIFFUSE", mode, CDisplay::eDebugModeTextureDensityDiffuse},
        {"KAVU DEBUGMODE TEXTUREDENSITY NORMAL", mode, CDisplay::eDebugModeTextureDensityNormal},
        {"KAVU DEBUGMODE TEXTUREDENSITY SPECULAR", mode, CDisplay::eDebugModeTextureDensitySpecular},
        {"KAVU DEBUGMODE OVERDRAW", mode, CDisplay::eDebugModeOverDraw},
        {"KAVU DEBUGMODE LIGHTPASSCOUNT", mode, CDisplay::eDebugModeLightPassCount},
        {"kavu   debugmode\tlightpasscount", mode, CDisplay::eDebugModeLightPassCount},
        {"kavu show\t\twireframe", [d] { return d->GetFillMode(); }, CDisplay::eFillWireframe},
        {"KAVU SHOWX WIREFRAME", [d] { return d->GetFillMode(); }, CDisplay::eFillSolid},
        {"KAVU DEBUGMODE TEXTUREDENSITY", mode, CDisplay::eDebugModeNone},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_Line);
        // Without a reset for each row, a toggle would depend on the rows above it and the two
        // rows that expect no change could pass or fail by accident.
        ResetState();
        EXPECT_TRUE(Run(row.m_Line));
        EXPECT_EQ(row.m_Read(), row.m_Expected);
    }
    ResetState();
    EXPECT_TRUE(Run("KAVU SHOW SHADOWS"));
    EXPECT_TRUE(Run("KAVU SHOW SHADOWS"));
    EXPECT_TRUE(d->GetShowFlag(CDisplay::eShowShadows)) << "twice leaves the flag as it was";
    // Only the first word decides whether the line is taken, and it has to match as a whole:
    // "KAVUX" is refused although it begins with "KAVU".
    EXPECT_FALSE(Run("SHOW FPS")) << "not the plug-in's line";
    EXPECT_FALSE(Run("KAVUX SHOW SHADOWS"));
    EXPECT_TRUE(Run("KAVU")) << "the leading word alone is taken";
}

// These objects are made when the display is initialised, so the test runs no command and only
// looks at what is already there.
TEST_F(KavuDebugPlugin, DisplayInitMakesTheDebugMaterialsAndTheDebugSphere)
{
    std::vector<IMaterial*> made;
    for (u32 i = 0; i < CDisplay::DEBUG_MATERIAL_COUNT; ++i)
    {
        IMaterial* material = s_Display->GetDebugMaterial(i);
        ASSERT_NE(material, nullptr) << i;
        EXPECT_NE(material->GetRenderData(), nullptr) << material->GetName() << ": its effect is bound";
        EXPECT_TRUE(static_cast<CMaterial*>(material)->IsSaved()) << material->GetName() << " stays out of banks";
        // Collected in index order, so the display's enumerators can be used as indices into this
        // vector below.
        made.push_back(material);
    }
    // The count is one past the last valid index, and asking for it gives null.
    EXPECT_EQ(s_Display->GetDebugMaterial(CDisplay::DEBUG_MATERIAL_COUNT), nullptr);
    EXPECT_STREQ(made[CDisplay::eDebugMaterialWireframe]->GetName(), "__debug_mesh_wireframe");
    EXPECT_STREQ(made[CDisplay::eDebugMaterialLightPassCount]->GetEffectName(), "debug_light_pass_count");
    EXPECT_STREQ(made[CDisplay::eDebugMaterialAmbientSpheres]->GetName(), "__debug_ambient_spheres");

    CMaterialSettings& density = made[CDisplay::eDebugMaterialTextureDensity]->GetSettings();
    const CParameter& limits = density.FindParameter("DensityLimits");
    // The type has to be right before the copy below, which reads three floats' worth of bytes
    // from the parameter's storage.
    ASSERT_EQ(limits.GetType(), PARAM_VECTOR3);
    f32 values[3];
    // The value comes as raw storage, so it is copied into floats and not read through a cast
    // pointer.
    std::memcpy(values, density.GetValue(limits), sizeof values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 100.0f);
    EXPECT_EQ(values[2], 200.0f);

    CGeometryMesh* sphere = CLightManager::GetInstance()->GetDebugSphere();
    ASSERT_NE(sphere, nullptr);
    EXPECT_STREQ(sphere->GetName(), "__debug_sphere");
    EXPECT_EQ(sphere->GetClassTag(), u32('GMES'));
    // Ten segments need eleven points in each direction, as the first and the last column are
    // stored separately: 11 * 11 = 121 vertices.
    EXPECT_EQ(sphere->GetVertexBuffer()->GetSize(), 11u * 11u) << "10 x 10 segments";
    // The mesh refers to its material by key, so this ties the sphere to the ambient-sphere
    // material collected above.
    EXPECT_EQ(sphere->GetSequenceMaterial(0), made[CDisplay::eDebugMaterialAmbientSpheres]->GetKey());
}

TEST_F(KavuDebugPlugin, FreezeCameraReachesTheSceneRenderer)
{
    CScene* scene = CScene::GetInstance();
    ASSERT_NE(scene, nullptr);
    // The test puts in its own renderer and removes it at the end, so it must not start with one
    // already in place.
    ASSERT_EQ(scene->GetRenderer(), nullptr);
    auto* renderer = new CRenderer();
    scene->SetRenderer(renderer);
    EXPECT_TRUE(Run("KAVU SHOW FREEZCAM"));
    EXPECT_TRUE(renderer->IsFreezeCamera());
    EXPECT_TRUE(s_Display->GetShowFlag(CDisplay::eShowFreezeCamera));
    // The command toggles, so the second run has to release the camera in the renderer as well,
    // not just clear the display's flag.
    EXPECT_TRUE(Run("KAVU SHOW FREEZCAM"));
    EXPECT_FALSE(renderer->IsFreezeCamera());
    // The scene was handed the renderer, so it is ended through the scene; a delete here would
    // leave the scene with a dangling pointer.
    scene->DestroyRenderer();
}

TEST_F(KavuDebugPlugin, UnknownPostProcessNameChangesNothingAndEndsNothing)
{
    // Has to exist before the command runs, so that an assertion raised by it is recorded and can
    // be counted.
    uitest::CAssertRecorder asserts;
    EXPECT_TRUE(Run("KAVU SHOW POSTPROCESS no_such_pass"));
    EXPECT_TRUE(asserts.m_Reports.empty());
}

TEST_F(KavuDebugPlugin, ActorListsGroupByFileAndGreyHiddenEntities)
{
    Build();
    // An empty scene still gives one placeholder item, so the submenu is never without a child.
    EXPECT_EQ(SubTexts(m_Plugin->GetActorList()), (Texts{"[None]"})) << "an empty scene";
    EXPECT_EQ(m_Plugin->GetActorList()->GetSubItem(0)->GetUserValue(), u32('NONE'));

    // Actors and entities are added out of alphabetical order on purpose: only then can sorted
    // lists be told from lists in scene order.
    CActor* first = AddActor("crate_b", "props/crate.kwo", {"lid", "body"});
    AddActor("crate_a", "props/crate.kwo", {"body"});
    AddActor("lamp", "props/lamp.kwo", {});
    // Entity 0 is "lid", the first name given above; it is the one expected in grey further down.
    static_cast<CEntity*>(first->GetEntities()[0])->SetVisible(false, false);
    // The list is filled when its submenu opens, so the actors added since Build appear only after
    // this call. The result says whether the submenu is one the plug-in handles itself.
    EXPECT_TRUE(m_Plugin->OnSubMenuOpened(m_Plugin->GetActorList()));
    EXPECT_TRUE(m_Plugin->GetActorList()->IsOpen());
    EXPECT_EQ(SubTexts(m_Plugin->GetActorList()), (Texts{"crate_a", "crate_b", "lamp"}));
    CKDebugUIMenuItem* crate = Find(m_Plugin->GetActorList(), "crate_b");
    EXPECT_EQ(crate->GetUserValue(), u32('ACTO'));
    EXPECT_EQ(crate->GetUserData(), first);
    // The animations entry stays in front and the entities follow by name, although "lid" was
    // added before "body".
    EXPECT_EQ(SubTexts(crate), (Texts{"[Animations]", "body", "lid"}));
    // The entity command puts both names in quotes, while the animations command below carries the
    // actor's name bare.
    EXPECT_EQ(std::string(Find(crate, "lid")->GetCommand()), "KAVU SHOW ENTITY \"crate_b\" \"lid\"");
    EXPECT_EQ(Find(crate, "lid")->m_TextColorIndex, -1) << "a hidden entity is greyed";
    EXPECT_EQ(Find(crate, "body")->m_TextColorIndex, 0);
    EXPECT_EQ(std::string(Find(crate, "[Animations]")->GetCommand()), "KAVU SHOW ANIMATIONS crate_b");

    EXPECT_TRUE(m_Plugin->OnSubMenuOpened(m_Plugin->GetActorListByInstance()));
    // Grouped by file name: the two crates share one entry, and the lamp, alone in its file, still
    // gets a group of its own.
    EXPECT_EQ(SubTexts(m_Plugin->GetActorListByInstance()), (Texts{"props/crate.kwo", "props/lamp.kwo"}));
    CKDebugUIMenuItem* group = Find(m_Plugin->GetActorListByInstance(), "props/crate.kwo");
    EXPECT_EQ(group->GetUserValue(), u32('ACTG'));
    EXPECT_EQ(SubTexts(group), (Texts{"crate_b", "crate_a"}))
        << "two actors of one file under one group, in scene order";
    EXPECT_EQ(group->GetUserData(), first) << "the group stands for the first actor of its file";
    // "Stats" has fixed entries and nothing to fill, so the plug-in declines it.
    EXPECT_FALSE(m_Plugin->OnSubMenuOpened(Find(m_Manager->m_Desktop.GetMainMenu(), "Stats")));
}

TEST_F(KavuDebugPlugin, HighlightTakesOnlyWhatTheSceneStillHolds)
{
    Build();
    CActor* actor = AddActor("hero", "hero.kwo", {"mesh"});
    m_Plugin->FillActorList();
    CKDebugUIMenuItem* actorItem = Find(m_Plugin->GetActorList(), "hero");
    CKDebugUIMenuItem* entityItem = Find(actorItem, "mesh");
    // Actor and entity highlights exclude each other: taking the actor leaves no entity, and
    // taking the entity next drops the actor.
    EXPECT_TRUE(m_Plugin->OnItemHighlighted(actorItem));
    EXPECT_EQ(s_Display->GetHighlightedActor(), actor);
    EXPECT_EQ(s_Display->GetHighlightedEntity(), nullptr);
    EXPECT_TRUE(m_Plugin->OnItemHighlighted(entityItem));
    EXPECT_EQ(s_Display->GetHighlightedActor(), nullptr);
    EXPECT_EQ(s_Display->GetHighlightedEntity(), actor->GetEntities()[0]);
    // An item that stands for neither an actor nor an entity clears the highlight and still counts
    // as handled.
    EXPECT_TRUE(m_Plugin->OnItemHighlighted(Find(actorItem, "[Animations]")));
    EXPECT_EQ(s_Display->GetHighlightedEntity(), nullptr);

    // The menu stays open across the unload: its items point at nothing.
    EXPECT_TRUE(m_Plugin->OnItemHighlighted(entityItem));
    // Emptied first so that TearDown does not delete the actor a second time.
    m_Actors.clear();
    delete actor;
    s_Display->SyncGPU();
    EXPECT_EQ(s_Display->GetHighlightedEntity(), nullptr) << "a destroyed entity leaves the highlight";
    // The menu was not filled again, so this item still carries the deleted actor's address. The
    // call reports success, yet nothing may be highlighted.
    EXPECT_TRUE(m_Plugin->OnItemHighlighted(actorItem));
    EXPECT_EQ(s_Display->GetHighlightedActor(), nullptr);
    EXPECT_TRUE(m_Plugin->OnItemHighlighted(entityItem));
    EXPECT_EQ(s_Display->GetHighlightedEntity(), nullptr);
}

TEST_F(KavuDebugPlugin, ListsOfTexturesAndPostProcesses)
{
    Build();
    CTextureManager* textures = CTextureManager::GetInstance();
    ASSERT_NE(textures, nullptr);
    TTextureHandle small;
    // The texture needs a name no other test uses, because the list also shows whatever else the
    // manager holds and the item is found by its text.
    textures->CreateEmptyTexture("dbg_list_small", false, 8, 8, CTexture::eFormatARGB32, &small);
    EXPECT_TRUE(m_Plugin->OnSubMenuOpened(m_Plugin->GetTextureList()));
    CKDebugUIMenuItem* item = Find(m_Plugin->GetTextureList(), "dbg_list_small");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetUserValue(), u32('TEXT'));
    EXPECT_EQ(std::string(item->GetCommand()), "KAVU SHOW TEXTURE dbg_list_small");
    small.Release();

    // The placeholder is only expected when no pass is registered; with registered passes the list
    // depends on them and is not checked here.
    if (CPostProcessManager::GetInstance() == nullptr || CPostProcessManager::GetInstance()->GetRegisteredCount() == 0)
    {
        EXPECT_EQ(SubTexts(m_Plugin->GetPostProcessList()), (Texts{"[None]"}));
    }
}

// Compares the written report with the manager's live textures, as their number depends on what
// the display has loaded.
TEST_F(KavuDebugPlugin, TextureReportIsTheHeaderAndOneLinePerPlainTexture)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    ASSERT_NE(textures, nullptr);
    TTextureHandle target;
    // A render target has to exist for the check that it is left out to mean anything.
    textures->CreateRenderTargetTexture("dbg_report_target", false, 16, 16, CTexture::eFormatARGB32, false, false,
                                        &target);
    // Removes an earlier report, so the file read below can only come from this run.
    KFileDelete(CDebugPlugin::TEXTURE_REPORT_NAME);
    EXPECT_TRUE(Run("KAVU DUMP TEXTURES"));
    CKFile* file = KFileOpen(CDebugPlugin::TEXTURE_REPORT_NAME, eRead);
    ASSERT_NE(file, nullptr);
    // The string is made as long as the file first, because Read writes straight into its storage.
    std::string text(file->GetSize(), '\0');
    file->Read(&text[0], u32(text.size()));
    delete file;
    const std::string header = "Name,Type,Flags,Width,Height,Format,Nb Mipmaps,Memory used (Ko)\r\n";
    ASSERT_GE(text.size(), header.size());
    EXPECT_EQ(text.substr(0, header.size()), header);
    u32 plain = 0;
    for (CTexture* texture : textures->GetTextures())
    {
        plain += texture->IsRenderTarget() ? 0 : 1;
    }
    u32 lines = 0;
    for (char c : text)
    {
        lines += c == '\n' ? 1 : 0;
    }
    // Every line ends in a newline, the header included: five plain textures would give six
    // newlines.
    EXPECT_EQ(lines, plain + 1);
    EXPECT_EQ(text.find("dbg_report_target"), std::string::npos) << "render targets are left out";
    target.Release();

    // The first command's report has to go, or the check for no file would find that one.
    KFileDelete(CDebugPlugin::TEXTURE_REPORT_NAME);
    EXPECT_TRUE(Run("KAVU DUMP SOMETHING"));
    EXPECT_FALSE(KFileExists(CDebugPlugin::TEXTURE_REPORT_NAME)) << "DUMP with another word writes nothing";
}

TEST_F(KavuDebugPlugin, SingleInstanceViewsOpenOnceAndActivateAgain)
{
    Build();
    EXPECT_TRUE(Run("KAVU STAT RENDERCMD"));
    // The second run finds the live view and activates it: one window but two activations. The
    // lower-case line has to reach the same command.
    EXPECT_TRUE(Run("kavu stat rendercmd"));
    ASSERT_EQ(m_Manager->m_Desktop.m_Windows.size(), 1u);
    EXPECT_EQ(m_Manager->m_Desktop.m_AddFlags[0], true);
    EXPECT_EQ(m_Manager->m_Desktop.m_Activations, 2u);
    EXPECT_EQ(CDebugViewRenderCommandStats::GetInstance(), m_Manager->m_Desktop.m_Windows[0]);
    EXPECT_TRUE(CRenderCommandStats::GetInstance()->IsEnabled()) << "counting is on while the view lives";
    // Deleting the window runs the view's destructor, which clears the instance and switches the
    // counting off again.
    m_Manager->m_Desktop.DeleteWindows();
    EXPECT_EQ(CDebugViewRenderCommandStats::GetInstance(), nullptr);
    EXPECT_FALSE(CRenderCommandStats::GetInstance()->IsEnabled());

    EXPECT_TRUE(Run("KAVU STAT TIMING"));
    EXPECT_TRUE(Run("KAVU STAT MEMORY"));
    EXPECT_TRUE(Run("KAVU STAT VRAM"));
    // Three different views can be open together; being single-instance limits each class on its
    // own.
    EXPECT_EQ(m_Manager->m_Desktop.m_Windows.size(), 3u);
    EXPECT_TRUE(s_Display->GetVramStats());
    m_Manager->m_Desktop.DeleteWindows();
    EXPECT_FALSE(s_Display->GetVramStats());
}

TEST_F(KavuDebugPlugin, SettingsStatisticsAndPickRowsOpenTheirViews)
{
    Build();
    struct SRow
    {
        const char* m_Line;
        // Single-instance views are recognised by their instance pointer. The pick view has none,
        // so its row checks the window's class.
        std::function<bool(CKDebugUIWindow*)> m_IsView;
        bool m_Single;
    };
    const SRow rows[] = {
        {"KAVU SSAO", [](CKDebugUIWindow* w) { return w == CDebugViewSSAOSettings::GetInstance(); }, true},
        {"KAVU DOMINANT", [](CKDebugUIWindow* w) { return w == CDebugViewDominantLightShadows::GetInstance(); }, true},
        {"kavu  tonemapping", [](CKDebugUIWindow* w) { return w == CDebugViewToneMappingWindow::GetInstance(); }, true},
        {"KAVU FOG", [](CKDebugUIWindow* w) { return w == CDebugViewFogWindow::GetInstance(); }, true},
        {"KAVU STAT MANAGERS", [](CKDebugUIWindow* w) { return w == CDebugManagerStats::GetInstance(); }, true},
        {"KAVU STAT PARTICLESYSTEMS",
         [](CKDebugUIWindow* w) { return w == CDebugViewParticleSystemStats::GetInstance(); }, true},
        {"KAVU SHOW PICK", [](CKDebugUIWindow* w) { return dynamic_cast<CDebugViewEntityPickWindow*>(w) != nullptr; },
         false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_Line);
        EXPECT_TRUE(Run(row.m_Line));
        // Each line runs twice, which separates the two kinds: a single-instance view leaves one
        // window, the pick view two.
        EXPECT_TRUE(Run(row.m_Line));
        ASSERT_EQ(m_Manager->m_Desktop.m_Windows.size(), row.m_Single ? 1u : 2u);
        EXPECT_TRUE(row.m_IsView(m_Manager->m_Desktop.m_Windows.back()));
        EXPECT_TRUE(m_Manager->m_Desktop.m_Windows.back()->IsActive());
        // Empties the desktop so the next row counts from zero, and destroys the instance so that
        // it has to open a new one.
        m_Manager->m_Desktop.DeleteWindows();
    }
    EXPECT_EQ(CDebugViewFogWindow::GetInstance(), nullptr) << "a closed view goes";
    // An unknown word after "KAVU" is taken by the plug-in but opens nothing, and "FOGX" must not
    // pass for "FOG".
    EXPECT_TRUE(Run("KAVU FOGX"));
    EXPECT_TRUE(Run("KAVU STAT NOTHING"));
    EXPECT_TRUE(m_Manager->m_Desktop.m_Windows.empty());
    // Ties the menu to the table above: these entries carry exactly the lines that were just shown
    // to open a view.
    EXPECT_EQ(std::string(Find(m_Manager->m_Desktop.GetMainMenu(), "Pick entity")->GetCommand()), "KAVU SHOW PICK");
    EXPECT_EQ(std::string(Find(Find(m_Manager->m_Desktop.GetMainMenu(), "Stats"), "Manager Sizes")->GetCommand()),
              "KAVU STAT MANAGERS");
}
