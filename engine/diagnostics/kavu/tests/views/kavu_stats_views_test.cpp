// The renderer's statistics views and the texture view on the headless
// display, drawn through the recording painter with known engine state.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"
#include "jx_diagnostics_kavu/views/jx_kavu_stats_views.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"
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

using Texts = std::vector<std::string>;

// Tests open a view by its command line, put the engine into a known state and compare whole lines
// of text. Several expected lines are built from the engine's own figures at that moment, since
// other tests may already have moved them. The size of the display matters to the texture view,
// which fits its picture to it.
class KavuStatsViews : public kavuviewtest::CViewTest<1280, 720>
{
protected:
    void SetUp() override
    {
        CViewTest::SetUp();
        // The manager gets the address of a fixture member. Members of this class are destroyed
        // before those of the base, so TearDown resets the manager while the plug-in still exists.
        m_Manager->m_Plugins.push_back(&m_Plugin);
    }
    void TearDown() override
    {
        m_Manager->m_Desktop.DeleteWindows();
        m_Manager.reset();
    }
    CKDebugUIWindow* Open(const char* line)
    {
        EXPECT_TRUE(m_Plugin.ExecuteCommand(line));
        // The newest window, also when the line only activated one that was open; null only for an
        // empty desktop.
        return m_Manager->m_Desktop.m_Windows.empty() ? nullptr : m_Manager->m_Desktop.m_Windows.back();
    }
    Texts Drawn(CKDebugUIWindow* window)
    {
        // Starts from an empty recording, so that the texts and calls read afterwards belong to
        // this draw alone.
        m_Painter.Clear();
        m_Painter.m_DrawnTexts.clear();
        window->Draw(&m_Painter);
        return m_Painter.Texts();
    }
    static bool Has(const Texts& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    CDebugPlugin m_Plugin;
    uitest::CRecordingPainter m_Painter;
};

} // namespace

TEST_F(KavuStatsViews, RenderCommandRowsAreNamedInFiftyColumnsAndPublishedAtEachDraw)
{
    // The name is filled up to 50 columns and the number follows directly: 6 letters and 44
    // blanks. A longer name loses its beginning, so of 12 x and 50 y only the y remain.
    EXPECT_EQ(CDebugViewRenderCommandStats::FormatRow("CShort", 7), "CShort" + std::string(44, ' ') + "7");
    const std::string longName = std::string(12, 'x') + std::string(50, 'y');
    EXPECT_EQ(CDebugViewRenderCommandStats::FormatRow(longName.c_str(), 12), std::string(50, 'y') + "12");

    CKDebugUIWindow* view = Open("KAVU STAT RENDERCMD");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view->GetTitle()), "Kavu Render Command Stats");
    Texts texts = Drawn(view);
    EXPECT_TRUE(Has(texts, CDebugViewRenderCommandStats::FormatRow("TOTAL", 0))) << "nothing counted yet";

    for (int i = 0; i < 3; ++i)
    {
        // Each call sends one render command, so three calls are expected as 3 in the row of that
        // command.
        s_Display->SetClearColor(0xFF000000u + u32(i));
    }
    // Drawing publishes what was counted since the last draw. The total is read after it, so that
    // it is the figure this draw printed; it may include other commands, hence the check for at
    // least 3.
    texts = Drawn(view);
    EXPECT_TRUE(Has(texts, CDebugViewRenderCommandStats::FormatRow("CDisplayRenderCommandSetClearColor", 3)));
    EXPECT_TRUE(
        Has(texts, CDebugViewRenderCommandStats::FormatRow("TOTAL", CRenderCommandStats::GetInstance()->GetTotal())));
    EXPECT_GE(CRenderCommandStats::GetInstance()->GetTotal(), 3u);
}

TEST_F(KavuStatsViews, TimingAndMemoryViewsPrintTheirLines)
{
    CKDebugUIWindow* timing = Open("KAVU STAT TIMING");
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->GetOverlayDisplayMode(), CKDebugUIWindow::MODE_NONE);
    char update[64];
    // The expected line is made from the display's own value with the same two decimals. No frame
    // runs between this and the draw, so both see the same time.
    std::snprintf(update, sizeof update, "Update : %.2f", double(s_Display->GetUpdateTime()));
    const Texts timingTexts = Drawn(timing);
    EXPECT_TRUE(Has(timingTexts, update));
    char gpu[64];
    std::snprintf(gpu, sizeof gpu, "GPU    : %.2f", double(s_Display->GetGpuTime()));
    EXPECT_TRUE(Has(timingTexts, gpu));

    TTextureHandle picture;
    // The texture makes sure that the memory line has something to report: 64 * 64 pixels of 4
    // bytes are 16384 bytes, or 16 KB.
    CTextureManager::GetInstance()->CreateEmptyTexture("dbg_memory_pic", false, 64, 64, CTexture::eFormatARGB32,
                                                       &picture);
    CKDebugUIWindow* memory = Open("KAVU STAT MEMORY");
    ASSERT_NE(memory, nullptr);
    const Texts texts = Drawn(memory);
    char line[64];
    // Shifting by 10 turns bytes into whole KB and shifting by 20, further down, into whole MB;
    // both cut off the remainder.
    std::snprintf(line, sizeof line, "Texture memory   : %d KB",
                  int(CTextureManager::GetInstance()->GetMemoryUsed(false) >> 10));
    EXPECT_TRUE(Has(texts, line));
    EXPECT_GE(CTextureManager::GetInstance()->GetMemoryUsed(false), 64u * 64u * 4u);
    std::snprintf(line, sizeof line, "Free VRAM        : %d MB", int(s_Display->GetFreeVideoMemory() >> 20));
    EXPECT_TRUE(Has(texts, line));
    picture.Release();
}

TEST_F(KavuStatsViews, TextureViewHalvesToFitAndShowsNothingWithoutATexture)
{
    // The expected sizes below hold only for this display, so another size stops the test here.
    ASSERT_EQ(s_Display->GetWidth(), 1280u);
    ASSERT_EQ(s_Display->GetHeight(), 720u);
    TTextureHandle big;
    TTextureHandle small;
    CTextureManager* textures = CTextureManager::GetInstance();
    textures->CreateEmptyTexture("dbg_view_big", false, 4096, 4096, CTexture::eFormatDXT1, &big);
    textures->CreateEmptyTexture("dbg_view_small", false, 64, 32, CTexture::eFormatARGB32, &small);
    struct SCase
    {
        const char* m_Name;
        f32 m_Picture[2];
        f32 m_Window[2];
        bool m_Shown;
    };
    // 4096 is halved to 2048, 1024 and then 512, the first that fits in a height of 720. The
    // window adds 10 to the width and 70 to the height, giving 522 by 582, but is at least 150
    // wide: the small picture would need only 74.
    const SCase cases[] = {
        {"dbg_view_big", {512, 512}, {522, 582}, true},
        {"dbg_view_small", {64, 32}, {150, 102}, true},
        {"dbg_view_missing", {0, 0}, {150, 70}, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const std::string line = std::string("KAVU SHOW TEXTURE ") + c.m_Name;
        auto* view = dynamic_cast<CDebugViewTextureWindow*>(Open(line.c_str()));
        ASSERT_NE(view, nullptr);
        // The window is registered under the bare texture name, while its title carries a prefix.
        EXPECT_EQ(m_Manager->m_Desktop.FindWindow(c.m_Name), view);
        EXPECT_EQ(view->GetPicture()->GetSize().x, c.m_Picture[0]);
        EXPECT_EQ(view->GetPicture()->GetSize().y, c.m_Picture[1]);
        EXPECT_EQ(view->GetSize().x, c.m_Window[0]);
        EXPECT_EQ(view->GetSize().y, c.m_Window[1]);
        EXPECT_EQ(std::string(view->GetTitle()), std::string("Kavu Texture: ") + c.m_Name);
        EXPECT_EQ(view->GetPicture()->IsVisible(), c.m_Shown);
        const Texts drawn = Drawn(view);
        (void)drawn;
        // The draw is needed only for its log: a picture is drawn exactly when the texture was
        // found.
        EXPECT_EQ(m_Painter.Calls("DrawPicture").empty(), !c.m_Shown);
    }
    // The windows stand in the order in which they were opened, so the last one is the missing
    // texture and index 1 is the small one.
    auto* missing = dynamic_cast<CDebugViewTextureWindow*>(m_Manager->m_Desktop.m_Windows.back());
    EXPECT_EQ(std::string(missing->GetCaptionText()->GetCaption()),
              "Width:   0\nHeight:  0\nFormat:  \nType:    \nMipmaps: 0\nRefCount: 0");
    // Looking up an unknown name must not leave an entry in the manager.
    EXPECT_FALSE(textures->HasTexture("dbg_view_missing")) << "the view creates no texture";
    auto* smallView = dynamic_cast<CDebugViewTextureWindow*>(m_Manager->m_Desktop.m_Windows[1]);
    const std::string caption = smallView->GetCaptionText()->GetCaption();
    // Cut off before the format line, so only the width and the height are compared here.
    EXPECT_EQ(caption.substr(0, caption.find("\nFormat")), "Width:   64\nHeight:  32");
    EXPECT_NE(caption.find("Type:    Opaque"), std::string::npos);
    EXPECT_NE(caption.find("RefCount: 2"), std::string::npos) << "ours and the view's own while it looked";
    big.Release();
    small.Release();
}

TEST_F(KavuStatsViews, RendererViewShowsTheLastFrameCounts)
{
    CKDebugUIWindow* view = Open("KAVU STAT RENDERER");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view->GetTitle()), "Kavu Renderer Stats");
    // An empty frame first, so that counts left from before cannot mix with those added below.
    s_Display->BeginFrame();
    s_Display->EndFrame();
    s_Display->SyncGPU();
    // What the render side adds while it draws one frame's meshes.
    CDisplay::CountRenderedBatch(30, 10);
    CDisplay::CountRenderedBatch(4, 2);
    CDisplay::CountRenderedEntity();
    s_Display->BeginFrame();
    s_Display->EndFrame();
    Texts texts = Drawn(view);
    EXPECT_TRUE(Has(texts, "Vertices rendered : 34"));
    EXPECT_TRUE(Has(texts, "Faces rendered    : 12"));
    EXPECT_TRUE(Has(texts, "Entities rendered : 1"));
    EXPECT_TRUE(Has(texts, "Batchs rendered   : 2"));
    s_Display->SyncGPU();
    // A frame in which nothing is counted replaces the earlier figures with zeros.
    s_Display->BeginFrame();
    s_Display->EndFrame();
    s_Display->SyncGPU();
    EXPECT_TRUE(Has(Drawn(view), "Batchs rendered   : 0")) << "each frame end starts the count again";
}

TEST_F(KavuStatsViews, TextureRowsCutFolderNamesAtTheirEndAndDictionaryNamesAtTheirStart)
{
    // 8 + 24 + 8 characters, with different letters at the two ends, so that a name cut to 32
    // shows which end it lost.
    const std::string forty = "abcdefgh" + std::string(24, 'm') + "stuvwxyz";
    ASSERT_EQ(forty.size(), 40u);
    const std::string last32 = forty.substr(8);
    const std::string first32 = forty.substr(0, 32);
    struct SCase
    {
        std::string m_Label;
        u32 m_Bytes;
        bool m_KeepEnd;
        std::string m_Row;
    };
    // A label takes up to 32 columns and a blank before the colon; the row is then filled up to
    // 63, as in 33 + 9 + 21. 3 << 20 bytes are 3.00 MB and 1 << 19 are 0.50 MB.
    const SCase cases[] = {
        {"Render Targets", 3u << 20, false,
         "Render Targets" + std::string(19, ' ') + ": 3.00 MB" + std::string(21, ' ')},
        {forty, 1u << 19, true, last32 + " : 0.50 MB" + std::string(21, ' ')},
        {forty, 0, false, first32 + " : 0.00 MB" + std::string(21, ' ')},
    };
    for (const SCase& c : cases)
    {
        const std::string row = CDebugViewTextureStats::FormatRow(c.m_Label.c_str(), c.m_Bytes, c.m_KeepEnd);
        EXPECT_EQ(row.size(), 63u);
        EXPECT_EQ(row, c.m_Row);
    }

    CTextureManager* textures = CTextureManager::GetInstance();
    // The folder and the dictionary get the same long name, so one draw shows both ways of cutting
    // it side by side.
    ASSERT_TRUE(textures->AddFolder(forty.c_str()));
    CTextureDictionary* dictionary = CTextureDictionaryManager::GetInstance()->Load(forty.c_str());
    ASSERT_NE(dictionary, nullptr);
    CKDebugUIWindow* view = Open("KAVU STAT TEXTURE");
    ASSERT_NE(view, nullptr);
    const Texts texts = Drawn(view);
    EXPECT_TRUE(Has(texts, CDebugViewTextureStats::FormatRow("Render Targets", textures->GetMemoryUsed(true), false)));
    EXPECT_TRUE(Has(texts, last32 + " : 0.00 MB" + std::string(21, ' '))) << "the folder's row";
    EXPECT_TRUE(Has(texts, first32 + " : 0.00 MB" + std::string(21, ' '))) << "the dictionary's row";
    // The dictionary and the folder are taken out again, so the managers do not carry these rows
    // into other tests.
    CTextureDictionaryManager::GetInstance()->Release(dictionary);
    textures->RemoveFolder(forty.c_str());
}

TEST_F(KavuStatsViews, AlphaScanReportsOnlyDisagreeingMaterials)
{
    struct SCase
    {
        bool m_TextureAlpha;
        bool m_MaterialAlpha;
        f32 m_Opacity;
        bool m_Force;
        const char* m_Row;
    };
    // Alpha in the texture calls for alpha in the material. The other way round, a material with
    // alpha needs a reason: a texture with alpha, an opacity below 1 such as 0.5, or the force
    // flag. An empty string means that the two agree.
    const SCase cases[] = {
        {true, false, 1.0f, false, "Entity e Material m is not alpha but texture 't' is alpha"},
        {true, true, 1.0f, false, ""},
        {false, true, 0.5f, false, ""},
        {false, true, 1.0f, false, "Entity e Material m is alpha but neither texture 't' or opacity have alpha"},
        {false, true, 1.0f, true, ""},
        {false, false, 1.0f, false, ""},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(CDebugViewAlphaMismatch::Mismatch("e", "m", "t", c.m_TextureAlpha, c.m_MaterialAlpha, c.m_Opacity,
                                                    c.m_Force),
                  c.m_Row)
            << c.m_TextureAlpha << c.m_MaterialAlpha << c.m_Opacity << c.m_Force;
    }
    EXPECT_TRUE(m_Plugin.ExecuteCommand("KAVU DEBUG MATERIALALPHA"));
    // The second line must not add a window; the count of 1 below checks that.
    EXPECT_TRUE(m_Plugin.ExecuteCommand("KAVU DEBUG MATERIALALPHA"));
    ASSERT_EQ(m_Manager->m_Desktop.m_Windows.size(), 1u);
    auto* view = dynamic_cast<CDebugViewAlphaMismatch*>(m_Manager->m_Desktop.m_Windows[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetList()->GetItemCount(), 0u) << "a scene without mismatches lists nothing";
    EXPECT_EQ(view->GetList()->GetSize().x, 1000.0f);
}

TEST_F(KavuStatsViews, ParticleViewShowsTheBindingsLastFrameAndThePyroInstances)
{
    std::unique_ptr<CEntityParticlePyroManager> binding;
    // Created only when there is none yet, and then destroyed with the unique_ptr at the end of
    // the test; otherwise binding stays empty.
    if (CEntityParticlePyroManager::GetInstance() == nullptr)
        binding = std::make_unique<CEntityParticlePyroManager>();
    CEntityParticlePyroManager* pyro = CEntityParticlePyroManager::GetInstance();
    // Closes whatever was being counted before, so the frame that follows holds only the figures
    // added here.
    pyro->CloseStatisticsFrame();
    // Each call stands for one system: 40 and 12 give 52 particles in 2 systems. The rendered call
    // brings 3 batches and 25 particles of one system.
    pyro->CountActive(40);
    pyro->CountActive(12);
    pyro->CountRendered(3, 25);
    CKDebugUIWindow* view = Open("KAVU STAT PARTICLESYSTEMS");
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetTitle(), "Particle System Stats");
    EXPECT_TRUE(Has(Drawn(view), "Active Particles   : 0")) << "counted until the frame closes";
    // The view reads the last closed frame, so the figures appear only after this call.
    pyro->CloseStatisticsFrame();
    Texts texts = Drawn(view);
    for (const char* line : {"Active Particles   : 52", "Active Systems     : 2", "Rendered Particles : 25",
                             "Rendered Batches   : 3", "Rendered Systems   : 1"})
        EXPECT_TRUE(Has(texts, line)) << line;
    EXPECT_FALSE(Has(texts, "Pyro actors (0)")) << "no particle-system manager: no instance list";

    std::unique_ptr<CParticleSystemManager> systems;
    // With a manager in place the instance list shows its heading even when it has no entries.
    if (CParticleSystemManager::GetInstance() == nullptr)
        systems = std::make_unique<CParticleSystemManager>();
    // Given a width of 400, the view goes back to 250 when it is drawn.
    view->SetSize(400.0f, 100.0f);
    texts = Drawn(view);
    EXPECT_TRUE(Has(texts, "Pyro actors (0)"));
    EXPECT_EQ(view->GetSize().x, 250.0f);
    // Closes a frame without counts, so the figures of this test are no longer the last ones
    // shown.
    pyro->CloseStatisticsFrame();
}

TEST_F(KavuStatsViews, ManagerRowsKeepTheirMaximaByPositionAsTheCollisionRowComes)
{
    CScene* scene = CScene::GetInstance();
    ASSERT_NE(scene, nullptr);
    // The first half checks the table without a collision row, so the scene must not have a
    // collision structure yet.
    ASSERT_EQ(scene->GetCollision(), nullptr) << "this case brings the collision structure";
    std::vector<CActor*> actors;
    for (const char* name : {"mgr_a", "mgr_b", "mgr_c"})
        actors.push_back(CreateEmptyActor(name));
    auto* view = dynamic_cast<CDebugManagerStats*>(Open("KAVU STAT MANAGERS"));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetTitle(), "Kavu Managers Stats");
    Drawn(view);
    // The positions matter below: 8 is sceneelement, 9 is actor and 10 is dynamicentity.
    const Texts names = {"texture",       "geometry",           "facetree",     "material", "hardwarebuffer", "light",
                         "animationdata", "animationkeybuffer", "sceneelement", "actor",    "dynamicentity"};
    ASSERT_EQ(view->GetRowCount(), names.size());
    for (u32 i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::string(view->GetName(i)), names[i]) << i;
    EXPECT_EQ(view->GetCurrent(9), scene->GetActorCount());
    EXPECT_EQ(view->GetCapacity(1), 4096u);
    EXPECT_EQ(view->GetCapacity(5), 256u);
    EXPECT_EQ(view->GetCapacity(9), 2048u);
    EXPECT_EQ(view->GetCapacity(10), 1024u);
    // The heading may be drawn by either text call, so both are counted and together must give
    // one.
    EXPECT_EQ(m_Painter.Calls("DrawText(CUR.,").size() + m_Painter.Calls("DrawTextScaled(CUR.,").size(), 1u);
    u32 bands = 0;
    for (const std::string& call : m_Painter.Calls("FillRect("))
        bands += call.find("#32323232") != std::string::npos ? 1 : 0;
    EXPECT_EQ(bands, 6u) << "before the first, third, ... row";
    EXPECT_EQ(m_Painter.Calls("FillRect(0,20,").size(), 1u) << "the first band at the first row";
    const Texts texts = m_Painter.Texts();
    EXPECT_TRUE(Has(texts, "actor"));
    EXPECT_TRUE(Has(texts, "2048 "));

    const u32 actorMaximum = view->GetMaximum(9);
    delete actors.back();
    // Taken off the list as well, or the loop at the end would delete the same actor twice.
    actors.pop_back();
    Drawn(view);
    EXPECT_EQ(view->GetCurrent(9), actorMaximum - 1);
    EXPECT_EQ(view->GetMaximum(9), actorMaximum) << "the maximum stays";

    // From now on the collision row takes position 8 and the rows from there on move down by one:
    // sceneelement to 9, actor to 10 and dynamicentity to 11.
    scene->CreateCollision(CKVector3(), CKVector3(100, 100, 100));
    Drawn(view);
    ASSERT_EQ(view->GetRowCount(), names.size() + 1);
    EXPECT_STREQ(view->GetName(8), "scenecollision");
    EXPECT_EQ(view->GetCapacity(8), 8192u);
    EXPECT_STREQ(view->GetName(9), "sceneelement");
    // Maxima are held by position and not by name, so sceneelement now sits on the maximum that
    // the actor row reached at 9, unless its own count is higher.
    EXPECT_EQ(view->GetMaximum(9), std::max(actorMaximum, view->GetCurrent(9)))
        << "the maximum stays with the position";
    EXPECT_STREQ(view->GetName(11), "dynamicentity");
    for (CActor* actor : actors)
        delete actor;
}
