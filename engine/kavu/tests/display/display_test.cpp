// The display on the recording back end: the command stream of display
// calls, 2-D nesting, camera and viewports, Init and destruction with the
// neighbouring services, render sizes, the Flash gradient and primitives,
// and the fatal path.
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_display_commands.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "tests/support/display_test_support.h"
#include "tests/support/texture_test_support.h"

#include "jx_core/base/jx_crash.h"
#include "jx_core/system/jx_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Kavu;
using displaytest::CCommandRing;
using displaytest::CLineRecordingRenderInterface;
using displaytest::CRecordingServices;
using Names = std::vector<std::string>;

namespace
{

// The back end and texture factory are members, so they exist before SetUp and outlive TearDown. A
// display is a local of its test body and is therefore destroyed before TearDown deletes the
// texture manager.
class Display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Expectations such as a width of 1280 or an aspect of 1280 / 720 rest on this size. Tests
        // that need another size overwrite the two fields directly.
        m_Ri.m_BackBufferWidth = 1280;
        m_Ri.m_BackBufferHeight = 720;
        m_Textures = new KavuDx9::CTextureManager();
    }
    void TearDown() override
    {
        // The texture manager has to go while m_Ri still exists, and the flush follows the delete
        // so that it also covers whatever the deletion handed to the back end.
        delete m_Textures;
        m_Ri.FlushGPU(true);
    }

    texturetest::CRecordingFactory m_Factory;
    CLineRecordingRenderInterface m_Ri;
    KavuDx9::CTextureManager* m_Textures = nullptr;
};

// The records that contain needle, in order.
Names Containing(const Names& records, const char* needle)
{
    Names out;
    for (const std::string& record : records)
    {
        // A plain substring match: "Clear" picks up ClearZBuffer, ClearZBufferRect(...) and
        // ClearBackBuffer(...) alike. Without a match the result is empty.
        if (record.find(needle) != std::string::npos)
        {
            out.push_back(record);
        }
    }
    return out;
}

// One row of the table. m_Commands must equal the whole queued stream, while m_Records is compared
// only with the records that contain m_RecordPart, so other records of the row go unchecked.
struct SCallCase
{
    const char* m_Name;
    // A std::function rather than a function pointer, because some rows capture the render target.
    std::function<void(CDisplay&)> m_Call;
    Names m_Commands;
    const char* m_RecordPart;
    Names m_Records;
};

// One display serves the whole table, so a row has to leave it balanced: an unclosed 2-D section
// or primitive would change the stream of the rows after it.
TEST_F(Display, CallsQueueTheirCommandsAndTheRenderSideAppliesThem)
{
    // Declared ahead of the table because the lambdas capture it by reference and run later, in
    // the loop.
    TTextureHandle target;
    m_Textures->CreateRenderTargetTexture("display_target", false, 64, 32, CTexture::eFormatARGB32, false, false,
                                          &target);
    const SCallCase cases[] = {
        {"frame",
         [](CDisplay& d)
         {
             d.BeginFrame();
             d.EndFrame();
         },
         {"CDisplayRenderCommandBegin", "CDisplayRenderCommandEnd"},
         "BeginScene",
         {"BeginScene"}},
        {"nested 2-D",
         [](CDisplay& d)
         {
             // The depth runs 1, 2, 1, 0. The step from 0 to 1 and the step back to 0 queue a
             // command; the inner pair queues nothing.
             d.Begin2D();
             d.Begin2D();
             d.End2D();
             d.End2D();
         },
         {"CDisplayRenderCommandBegin2D", "CDisplayRenderCommandEnd2D"},
         "Begin2D",
         {"Begin2D"}},
        {"viewport",
         [](CDisplay& d) {
             // The last field is the aspect ratio, 3 / 4 = 0.75. The record shows the rectangle
             // alone.
             d.SetViewport(SViewport{1, 2, 3, 4, 0, 1, 0.75f});
         },
         {"CDisplayRenderCommandSetViewport"},
         "ApplyViewport",
         {"ApplyViewport(1,2,3,4)"}},
        {"vsync",
         [](CDisplay& d)
         {
             // Both calls queue the same command type. The first gives (0,2); the second keeps the
             // 0 and changes the second number to 1.
             d.SetVSync(false);
             d.SetVSyncInterval();
         },
         {"CDisplayRenderCommandSetVSync", "CDisplayRenderCommandSetVSync"},
         "ApplyVSync",
         {"ApplyVSync(0,2)", "ApplyVSync(0,1)"}},
        {"culling twice",
         [](CDisplay& d)
         {
             // Repeats are dropped on the render side, not when queued: two commands go into the
             // ring, but the back end records a single change.
             d.SetCullingMode(1);
             d.SetCullingMode(1);
         },
         {"CDisplayRenderCommandSetCullingMode", "CDisplayRenderCommandSetCullingMode"},
         "SetCullingMode",
         {"SetCullingMode(1)"}},
        {"blending",
         [](CDisplay& d)
         {
             d.SetBlendingMode(4);
             d.SetBlendingMode(4);
         },
         {"CDisplayRenderCommandSetBlendingMode", "CDisplayRenderCommandSetBlendingMode"},
         "SetBlendingMode",
         {"SetBlendingMode(4)"}},
        {"clamping",
         [](CDisplay& d)
         {
             // Both arguments are repeated unchanged, so the second command has nothing to apply
             // and leaves no record.
             d.SetClampingMode(3, 2);
             d.SetClampingMode(3, 2);
         },
         {"CDisplayRenderCommandSetClampingMode", "CDisplayRenderCommandSetClampingMode"},
         "SetClampingMode",
         {"SetClampingMode(3,2)"}},
        {"filtering",
         [](CDisplay& d) { d.SetFilteringMode(5); },
         {"CDisplayRenderCommandSetFilteringMode"},
         "SetFilteringMode",
         {"SetFilteringMode(5,0)"}},
        {"inverse culling",
         [](CDisplay& d) { d.SetInverseCullMode(true); },
         {"CDisplayRenderCommandSetInverseCullMode"},
         "SetCullingMode",
         {"SetCullingMode(2)"}},
        {"depth bias",
         [](CDisplay& d) { d.SetDepthBias(0.5f); },
         {"CDisplayRenderCommandSetDepthBias"},
         "SetDepthBias",
         {"SetDepthBias(0.5)"}},
        {"clears",
         [](CDisplay& d)
         {
             // The three clears stay separate commands in call order. The rectangle is recorded as
             // its two corners, (1,2) and (30,40), not as a corner and a size.
             d.ClearZBuffer();
             d.ClearZBufferRect(CKVector2(1, 2), CKVector2(30, 40));
             d.ClearBackBuffer(0xFF112233u, true);
         },
         {"CDisplayRenderCommandClearZBuffer", "CDisplayRenderCommandClearZBufferRect",
          "CDisplayRenderCommandClearBackBuffer"},
         "Clear",
         {"ClearZBuffer", "ClearZBufferRect(1,2,30,40)", "ClearBackBuffer(0xFF112233,1)"}},
        {"render to texture",
         [&target](CDisplay& d)
         {
             // The true passed here appears as the 1 in the begin record.
             d.BeginRenderToTexture(target, true);
             d.EndRenderToTexture();
         },
         {"CDisplayRenderCommandBeginRenderToTexture", "CDisplayRenderCommandEndRenderToTexture"},
         "RenderToTexture",
         {"BeginRenderToTexture(1)", "EndRenderToTexture(0)"}},
        {"grab", [&target](CDisplay& d) { d.Grab(target); }, {"CDisplayRenderCommandGrab"}, "Grab", {"Grab(0,0)"}},
        {"normal size",
         [](CDisplay& d) { d.SwitchToNormalRenderSize(); },
         {"CDisplayRenderCommandSwitchToNormalRenderSize"},
         "SwitchTo",
         {"SwitchToNormalRenderSize"}},
        {"flash masks",
         [](CDisplay& d)
         {
             d.FlashBeginMask();
             d.FlashEndMask();
             d.FlashDisableMask();
         },
         {"CDisplayRenderCommandFlashBeginMask", "CDisplayRenderCommandFlashEndMask",
          "CDisplayRenderCommandFlashDisableMask"},
         "Flash",
         {"FlashBeginMask", "FlashEndMask", "FlashDisableMask"}},
        {"flash primitive",
         [](CDisplay& d)
         {
             // The vertex count comes first and the primitive type second, while the record prints
             // them the other way round: (3, 2) becomes FlashDrawPrimitive(2,3). The returned
             // pointer is the storage to fill before FlashDrawPrimitive submits it.
             SSpriteVertex* v = d.BeginFlashPrimitive(3, 2);
             for (u32 i = 0; i < 3; ++i)
             {
                 v[i] = SSpriteVertex{f32(i), 0, 0, 1, 0xFFFFFFFFu, 0, 0};
             }
             d.FlashDrawPrimitive();
             d.FlashDrawPrimitive(); // nothing being built: nothing queued
         },
         {"CDisplayRenderCommandRenderFlashDrawPrimitive"},
         "FlashDraw",
         {"FlashDrawPrimitive(2,3)"}},
        {"textures in 2-D",
         [](CDisplay& d)
         {
             d.Begin2D();
             // Two draws with the same texture and mode merge into one sprite command with a count
             // of 2. The outermost End2D flushes it, so it lands before the End2D command.
             d.DrawTexture(TTextureHandle(), 10, 20, 30, 40, 0xFFFFFFFFu, 1);
             d.DrawTexture(TTextureHandle(), 10, 20, 30, 40, 0xFFFFFFFFu, 1);
             d.End2D();
         },
         {"CDisplayRenderCommandBegin2D", "CDisplayRenderCommandRenderSprite2D", "CDisplayRenderCommandEnd2D"},
         "DrawSprites",
         {"DrawSprites(2,untextured,0,1)"}},
    };
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    // Made after Init, so the streams compared below start with the calls of the rows. While a
    // ring exists, commands wait in it until Drain.
    CCommandRing ring;
    for (const SCallCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Without this reset a state left by an earlier row could make the back end drop a change
        // as a repeat, and the row would miss its record. The records are cleared after it, so
        // nothing from the reset counts.
        m_Ri.ResetRenderStates();
        m_Ri.ClearRecords();
        c.m_Call(display);
        // Drain runs the queued commands as well as returning their names, so it has to come
        // before the records are read.
        EXPECT_EQ(ring.Drain(), c.m_Commands);
        EXPECT_EQ(Containing(m_Ri.GetRecords(), c.m_RecordPart), c.m_Records);
    }
    // The rows that open 2-D sections close them again, so the depth must be back at 0.
    EXPECT_FALSE(display.In2D());
}

// There is no command ring here, so Flush reaches the back end at once and the vertices can be
// read straight after it.
TEST_F(Display, TextureDrawsAreAxisAlignedFromTheTopLeftCorner)
{
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    display.DrawTexture(TTextureHandle(), 10, 20, 30, 40, 0x80FFFFFFu, 4);
    display.GetSpriteBatch()->Flush();
    ASSERT_EQ(m_Ri.m_LastSprites.size(), 4u);
    // Corners are shifted by half a pixel: 10 - 0.5 = 9.5 and 20 - 0.5 = 19.5. Corner 2 is the
    // opposite one: 10 + 30 - 0.5 = 39.5 and 20 + 40 - 0.5 = 59.5.
    EXPECT_EQ(m_Ri.m_LastSprites[0].m_X, 9.5f);
    EXPECT_EQ(m_Ri.m_LastSprites[0].m_Y, 19.5f);
    EXPECT_EQ(m_Ri.m_LastSprites[2].m_X, 39.5f);
    EXPECT_EQ(m_Ri.m_LastSprites[2].m_Y, 59.5f);
    EXPECT_EQ(m_Ri.GetRecords("DrawSprites"), (Names{"DrawSprites(1,untextured,1,4)"}));
}

// EndFrame has to close a section left open at any depth with a single End2D, queued before the
// frame's own end command.
TEST_F(Display, FrameEndClosesAnOpenTwoDSectionOnce)
{
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    CCommandRing ring;
    display.BeginFrame();
    display.Begin2D();
    display.Begin2D();
    display.EndFrame();
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandBegin", "CDisplayRenderCommandBegin2D",
                                   "CDisplayRenderCommandEnd2D", "CDisplayRenderCommandEnd"}));
    // The depth was 2 when the frame ended; it is set back to 0 rather than lowered by one, so the
    // next frame can open a section normally.
    EXPECT_EQ(display.Get2DCount(), 0u);
    // An unmatched End2D queues nothing and leaves the count at 0.
    display.End2D();
    EXPECT_TRUE(ring.Drain().empty());
    EXPECT_EQ(display.Get2DCount(), 0u);
}

TEST_F(Display, OuterSectionsFlushTheBatches)
{
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    CCommandRing ring;
    // The line waits in its batch without queuing anything. The outermost Begin2D flushes it
    // first, so it is drawn outside the 2-D section.
    display.GetLineBatch().AddLine(false, 0xFFFFFFFFu, CKVector3(0, 0, 0), CKVector3(1, 0, 0));
    display.Begin2D();
    display.Begin2D();
    display.DrawTexture(TTextureHandle(), 0, 0, 1, 1, 0xFFFFFFFFu, 1);
    // This End2D only lowers the depth from 2 to 1. The sprite stays in its batch, which is why
    // the next Drain shows no sprite command.
    display.End2D();
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderBatchLine", "CDisplayRenderCommandBegin2D"}));
    display.End2D();
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderSprite2D", "CDisplayRenderCommandEnd2D"}));
    // A viewport change flushes both batches before it.
    display.DrawTexture(TTextureHandle(), 0, 0, 1, 1, 0xFFFFFFFFu, 1);
    display.GetLineBatch().AddLine(false, 0xFFFFFFFFu, CKVector3(0, 0, 0), CKVector3(1, 0, 0));
    // The pending sprite and line were issued under the old viewport. If their commands came after
    // SetViewport they would be drawn with the new one.
    display.SetViewport(SViewport{0, 0, 8, 8, 0, 1, 1});
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderSprite2D", "CDisplayRenderCommandRenderBatchLine",
                                   "CDisplayRenderCommandSetViewport"}));
    EXPECT_EQ(display.GetViewport().m_Width, 8u);
}

TEST_F(Display, CameraIsCopiedIntoTheCommandAndResentEveryFrame)
{
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    CCommandRing ring;
    // With no camera there is nothing to copy, so no command is queued.
    display.SetCamera(nullptr);
    EXPECT_TRUE(ring.Drain().empty());

    CCamera camera;
    camera.SetPosition(CKVector3(1, 2, 3));
    // The command takes a copy, but the display also keeps the pointer and reads the camera again
    // at BeginFrame. The camera must therefore stay alive until it is replaced or cleared.
    display.SetCamera(&camera);
    camera.SetPosition(CKVector3(9, 9, 9)); // after queuing: the copy keeps (1, 2, 3)
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandSetCamera"}));
    EXPECT_EQ(m_Ri.m_Camera.GetWorldPosition(), CKVector3(1, 2, 3));
    EXPECT_EQ(m_Ri.CountRecords("ApplyCamera"), 1u);

    // The camera command goes ahead of the begin command and carries the position as it is now,
    // (9, 9, 9), although SetCamera was not called again.
    display.BeginFrame();
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandSetCamera", "CDisplayRenderCommandBegin"}));
    EXPECT_EQ(m_Ri.m_Camera.GetWorldPosition(), CKVector3(9, 9, 9));
    display.EndFrame();
    // The camera is declared after the display and so is destroyed first; clearing the pointer
    // keeps the display from holding a dangling one.
    display.SetCamera(nullptr);
    EXPECT_EQ(display.GetCamera(), nullptr);
}

// The factor is B / max(A, 1): 2 / max(0.5, 1) = 2, 2 / 1 = 2 and 2 / 100 = 0.02. The lower bound
// keeps a small A from blowing the factor up, or a zero from dividing by zero.
TEST_F(Display, FogFactorDividesByAtLeastOne)
{
    struct
    {
        f32 m_A;
        f32 m_B;
        f32 m_Factor;
    } cases[] = {{0.5f, 2.0f, 2.0f}, {1.0f, 2.0f, 2.0f}, {100.0f, 2.0f, 0.02f}};
    // Neither Init nor a ring is needed: these setters reach the back end straight away, so its
    // fields can be compared after each call.
    CDisplay display;
    for (const auto& c : cases)
    {
        display.SetFogParam(0xFF445566u, c.m_A, c.m_B, 7.0f);
        EXPECT_FLOAT_EQ(m_Ri.m_FogParameters[0], c.m_Factor) << c.m_A;
        EXPECT_EQ(m_Ri.m_FogParameters[1], 7.0f);
        EXPECT_EQ(m_Ri.m_FogColour, 0xFF445566u);
    }
    display.EnableFog(true);
    EXPECT_TRUE(m_Ri.m_FogEnabled);
    display.SetDisableFilteringOn2D(false);
    EXPECT_FALSE(m_Ri.m_NoFilteringIn2D);
    display.SetClearColor(0xFF000000u);
    EXPECT_EQ(m_Ri.m_ClearColour, 0xFF000000u);
}

// The limit itself is not wide: 1024x768 and 800x600 are exactly 4:3 and must give false.
// 1280x1024 is 1.25, below it, and 1280x720 is about 1.78, above it.
TEST_F(Display, WideScreenIsAnythingWiderThanFourToThree)
{
    struct
    {
        u32 m_Width;
        u32 m_Height;
        bool m_Wide;
    } cases[] = {{1024, 768, false}, {800, 600, false}, {1280, 1024, false}, {1280, 720, true}, {1920, 1080, true}};
    CDisplay display;
    for (const auto& c : cases)
    {
        // The size is changed under a living display, so IsWideScreen has to read the back buffer
        // size on each call instead of keeping an earlier answer.
        m_Ri.m_BackBufferWidth = c.m_Width;
        m_Ri.m_BackBufferHeight = c.m_Height;
        EXPECT_EQ(display.IsWideScreen(), c.m_Wide) << c.m_Width << "x" << c.m_Height;
    }
}

TEST_F(Display, SizesFollowTheFixedRenderSizeUntilSwitchedBack)
{
    CDisplay display;
    // With this flag the display reports 640x360 right after Init, although the back buffer is
    // 1280x720.
    ASSERT_TRUE(display.Init(CDisplay::INIT_FIXED_RENDER_SIZE));
    EXPECT_EQ(display.GetWidth(), 640u);
    EXPECT_EQ(display.GetViewport().m_Height, 360u);
    display.SwitchToNormalRenderSize();
    EXPECT_EQ(display.GetWidth(), 1280u);
    display.BeginFrame();
    EXPECT_EQ(display.GetWidth(), 640u); // every frame begin switches it on again
    display.EndFrame();
}

TEST_F(Display, RenderToTextureSetsTheDefaultViewportToTheTexture)
{
    TTextureHandle target;
    m_Textures->CreateRenderTargetTexture("rtt", false, 64, 32, CTexture::eFormatARGB32, false, false, &target);
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    display.BeginRenderToTexture(target, false);
    // The rectangle starts at 0,0 and takes the texture's size, and the aspect follows from it: 64
    // / 32 = 2.
    EXPECT_EQ(display.GetDefaultViewportRecord(), (SViewport{0, 0, 64, 32, 0, 1, 2.0f}));
    display.EndRenderToTexture();
    EXPECT_EQ(display.GetDefaultViewportRecord(), (SViewport{0, 0, 1280, 720, 0, 1, 1280.0f / 720.0f}));
    // An empty handle has no size to take, so the default viewport stays that of the back buffer.
    display.BeginRenderToTexture(TTextureHandle(), false);
    EXPECT_EQ(display.GetDefaultViewportRecord().m_Width, 1280u);
}

// Selects the float depth path: the materials expected from Init below are the render_z_f32 ones.
// The override takes effect because Init runs on the finished object; a virtual call in the base
// constructor would not reach it.
class CFloatDepthDisplay : public CDisplay
{
public:
    bool IsDepthTextureFloat() override { return true; }
};

// Makes Init fail at the device step, so the failure path can be tested without a real device.
class CFailingDisplay : public CDisplay
{
public:
    bool Create(u32) override { return false; }
};

TEST_F(Display, InitAndDestructionCallTheNeighboursInOrder)
{
    // Declared outside the inner scope so that it is still there to record the calls made by the
    // display's destructor.
    CRecordingServices services;
    {
        CFloatDepthDisplay display;
        // These four calls come from the constructor alone, before Init.
        EXPECT_EQ(services.m_Calls, (Names{"CreateResourceManagers", "CreateScene", "CreateAnimationDataManager",
                                           "CreateParticleManager"}));
        // The list is emptied between stages, so each comparison covers just one of them:
        // construction, Init, frame begin, destruction.
        services.m_Calls.clear();
        m_Ri.ClearRecords();
        ASSERT_TRUE(display.Init(CDisplay::INIT_ASYNC_TEXTURES));
        EXPECT_EQ(services.m_Calls,
                  (Names{"CreateDebugMaterial(__debug_mesh_wireframe,debug_wireframe)",
                         "CreateDebugMaterial(__debug_mipmap,debug_mipmap)",
                         "CreateDebugMaterial(__debug_overdraw,debug_overdraw)",
                         "CreateDebugMaterial(__debug_light_pass_count,debug_light_pass_count)",
                         "CreateDebugMaterial(__debug_texture_density,debug_texture_density)",
                         "CreateDebugMaterial(__debug_ambient_spheres,debug_ambient_sh)", "InitLightManager",
                         "CreateDefaultMaterial(z_shadowStandard_kavu_intern,render_z_f32)",
                         "CreateDefaultMaterial(z_punch_shadowStandard_kavu_intern,render_z_punchthrough_f32)",
                         "InitParticleManager"}));
        EXPECT_TRUE(display.IsInitialized());
        EXPECT_EQ(m_Ri.GetRecords("CreateRenderTargets"), (Names{"CreateRenderTargets"}));
        EXPECT_EQ(m_Ri.GetRecords("FlashInit"), (Names{"FlashInit(gradient)"}));
        // This is the visible effect of INIT_ASYNC_TEXTURES, the flag passed to Init above.
        EXPECT_TRUE(m_Textures->IsStreaming());
        EXPECT_TRUE(display.HasDebugFont());
        EXPECT_EQ(display.GetViewport(), (SViewport{0, 0, 1280, 720, 0, 1, 1280.0f / 720.0f}));
        services.m_Calls.clear();
        display.BeginFrame();
        EXPECT_EQ(services.m_Calls, (Names{"UploadPendingMaterials"}));
        display.EndFrame();
        // Closing the scope after this runs the destructor, whose calls are then the only ones in
        // the list.
        services.m_Calls.clear();
    }
    // The order is not the reverse of creation: the scene and the particle manager go first, while
    // the resource managers still exist, and the animation data last. The two releases pair with
    // the two default materials made in Init.
    EXPECT_EQ(services.m_Calls,
              (Names{"DeleteScene", "DeleteParticleManager", "ReleaseDefaultMaterial", "ReleaseDefaultMaterial",
                     "DeleteResourceManagers", "DeleteAnimationDataManager"}));
}

TEST_F(Display, InitFailsWhenTheDeviceCannotBeCreated)
{
    CRecordingServices services;
    CFailingDisplay display;
    m_Ri.ClearRecords();
    EXPECT_FALSE(display.Init(0));
    EXPECT_FALSE(display.IsInitialized());
    EXPECT_FALSE(display.IsReady());
    // The render targets are already made when Create fails, so Init has to release them itself
    // before it returns false.
    EXPECT_EQ(Containing(m_Ri.GetRecords(), "RenderTargets"), (Names{"CreateRenderTargets", "ReleaseRenderTargets"}));
    // Callers must check Init: after a failure there is no sprite batch, and the light manager was
    // never set up.
    EXPECT_EQ(display.GetSpriteBatch(), nullptr);
    EXPECT_EQ(std::count(services.m_Calls.begin(), services.m_Calls.end(), "InitLightManager"), 0);
}

TEST_F(Display, FlashGradientRisesFromTransparentToOpaqueWhite)
{
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    CTexture* texture = display.GetFlashGradient().GetDescriptor()->GetOwnedTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 32u);
    EXPECT_EQ(texture->GetHeight(), 4u);
    // The cast is unchecked, so the texture's render data must really be a
    // CRecordingTextureRenderData, which keeps the bytes of the last upload.
    auto* data = static_cast<texturetest::CRecordingTextureRenderData*>(texture->GetRenderData());
    ASSERT_EQ(data->m_LastUpload.size(), 32u * 4 * 4);
    auto pixel = [&](u32 x, u32 y)
    {
        // Rows are 32 pixels of 4 bytes with no padding, so pixel (15, 2) starts at byte (2 * 32 +
        // 15) * 4 = 316.
        const u8* p = &data->m_LastUpload[(y * 32 + x) * 4];
        return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
    };
    // The colour stays white even where alpha is 0; only the top byte changes along x.
    EXPECT_EQ(pixel(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(pixel(15, 2), 0x7BFFFFFFu); // 255 * 15 / 31 = 123
    EXPECT_EQ(pixel(31, 3), 0xFFFFFFFFu);
}

TEST_F(Display, FlashPrimitivesCarryACopyOfTheDrawStateAndTheirVertices)
{
    TTextureHandle texture;
    m_Textures->CreateEmptyTexture("flash_fill", false, 4, 4, CTexture::eFormatARGB32, &texture);
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    // Taken before SetFlashTexture, so the check below measures just the one reference that the
    // display's draw state adds.
    const u32 references = texture.GetDescriptor()->GetRefCount();
    display.SetFlashTexture(texture);
    EXPECT_EQ(texture.GetDescriptor()->GetRefCount(), references + 1);
    {
        // The ring lives in this block only. The primitive drawn after it runs without one and
        // reaches the back end directly.
        CCommandRing ring;
        // A reference into the display: writes through it change the state that the next primitive
        // copies.
        SFlashDrawState& state = display.GetFlashDrawState();
        state.m_Colour = 0x80102030u;
        state.m_LineWidth = 3.0f;
        const SSpriteVertex vertices[2] = {{1, 2, 0, 1, 0xFFFFFFFFu, 0, 0}, {3, 4, 0, 1, 0xFFFFFFFFu, 1, 1}};
        display.FlashDrawVertices(2, 4, vertices);
        state.m_Colour = 0; // later changes do not reach the queued copy
        // A primitive with no vertices gives no storage and queues nothing; the Drain below shows
        // only the command of FlashDrawVertices.
        EXPECT_EQ(display.BeginFlashPrimitive(0, 1), nullptr);
        EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderFlashDrawPrimitive"}));
    }
    EXPECT_EQ(m_Ri.m_LastFlashState.m_Colour, 0x80102030u);
    EXPECT_EQ(m_Ri.m_LastFlashState.m_LineWidth, 3.0f);
    EXPECT_EQ(m_Ri.m_LastFlashState.m_Texture, texture.GetDescriptor());
    ASSERT_EQ(m_Ri.m_LastFlashVertices.size(), 2u);
    EXPECT_EQ(m_Ri.m_LastFlashVertices[1].m_Y, 4.0f);
    // Defaults of a fresh state.
    const SFlashDrawState fresh;
    EXPECT_EQ(fresh.m_Colour, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.m_BlendingMode, 4);
    EXPECT_EQ(fresh.m_TextureFlags, 1u);
    // Element 5 lies on the diagonal of a 4x4 matrix, 1 * 4 + 1, so 1 there fits an identity
    // matrix.
    EXPECT_EQ(fresh.m_WorldMatrix[5], 1.0f);
    {
        // A begun primitive: the caller writes positions only.
        SSpriteVertex* v = display.BeginFlashPrimitive(2, 3);
        ASSERT_NE(v, nullptr);
        // Only this X is written. White colour, W of 1 and zero Z and U have to be filled in by
        // BeginFlashPrimitive, because storage left as it was would send garbage to the draw.
        v[1].m_X = 5.0f;
        display.FlashDrawPrimitive();
        ASSERT_EQ(m_Ri.m_LastFlashVertices.size(), 2u);
        for (const SSpriteVertex& vertex : m_Ri.m_LastFlashVertices)
        {
            EXPECT_EQ(vertex.m_Colour, 0xFFFFFFFFu);
            EXPECT_EQ(vertex.m_W, 1.0f);
            EXPECT_EQ(vertex.m_Z, 0.0f);
            EXPECT_EQ(vertex.m_U, 0.0f);
        }
        EXPECT_EQ(m_Ri.m_LastFlashVertices[1].m_X, 5.0f);
    }
}

TEST_F(Display, ScreenshotResolvesTheNameAndRefusesOverlongNames)
{
    CDisplay display;
    m_Ri.ClearRecords();
    display.Screenshot("shots/one.bmp");
    const Names shots = m_Ri.GetRecords("Screenshot");
    ASSERT_EQ(shots.size(), 1u);
    // The name is resolved to some path first, so the test looks for the file name inside the
    // record instead of comparing the whole text.
    EXPECT_NE(shots[0].find("one.bmp"), std::string::npos);
    display.Screenshot(std::string(100, 'a').c_str());
    // The command holds 259 characters: a longer name is not cut, it is refused.
    display.Screenshot(std::string(260, 'a').c_str());
    display.Screenshot(nullptr);
    // Two records: one.bmp and the name of 100 characters. The name of 260 and the null pointer
    // are both ignored without an error.
    EXPECT_EQ(m_Ri.CountRecords("Screenshot"), 2u);
}

TEST_F(Display, SpritesScaleWithTheDisplaySize)
{
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    // Changed after Init, so the scaling has to use the current size. The axes scale separately:
    // at this size X keeps 100, while Y shrinks to a quarter, 25.
    m_Ri.m_BackBufferWidth = 2560;
    m_Ri.m_BackBufferHeight = 360;
    CSprite2D sprite;
    sprite.SetPosition(CKVector2(100, 100));
    sprite.UpdateCornersScaled();
    EXPECT_EQ(sprite.GetCorner(0).m_X, 100.0f);
    EXPECT_EQ(sprite.GetCorner(0).m_Y, 25.0f);
    sprite.Draw();
    display.GetSpriteBatch()->Flush();
    // Draw takes no display, yet the sprite lands in this display's batch and gets the same
    // half-pixel shift: 100 - 0.5 = 99.5.
    EXPECT_EQ(m_Ri.m_LastSprites[0].m_X, 99.5f);
}

// ---- fatal path ------------------------------------------------------------

class CShowingDisplay : public CDisplay
{
public:
    // Writes to stderr, the stream that death tests match, in place of showing the message to a
    // user. The brackets mark where the text starts and ends.
    void ShowFatalMessage(const char* text) override { std::fprintf(stderr, "shown<%s>\n", text); }
};

// Prints the kind and the text in a fixed form, so the pattern can check both and tell this route
// from ShowFatalMessage.
void PrintingHook(s32 kind, const char* text)
{
    std::fprintf(stderr, "hook[%d]<%s>\n", kind, text);
}

TEST(DisplayDeathTest, FatalErrorsGoToTheHookOrTheMessageAndExitWithMinusOne)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement concerned, so each statement builds its own back end and display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char text[CDisplay::FATAL_TEXT_SIZE];
    CDisplay::FormatUnsupportedFeature(text, sizeof(text), "", 9);
    // An empty error name leaves two spaces before the colon, and a feature number without a name
    // of its own is reported as "unknown".
    EXPECT_STREQ(text, "Error  : video card doesn't support unknown");
    EXPECT_EXIT(
        {
            CLineRecordingRenderInterface ri;
            CShowingDisplay display;
            SetFatalErrorHook(&PrintingHook);
            KSystem::EnableCrashMessage(true);
            display.ReportUnsupportedFeature(7, CDisplay::FEATURE_VERTEX_SHADER_3);
        },
        ::testing::ExitedWithCode(255), "^hook\\[5\\]<Error E_SEVEN : video card doesn't support Vertex Shader 3>");
    EXPECT_EXIT(
        {
            CLineRecordingRenderInterface ri;
            CShowingDisplay display;
            SetFatalErrorHook(nullptr);
            KSystem::EnableCrashMessage(true);
            display.ReportUnsupportedFeature(0, CDisplay::FEATURE_INT_Z);
        },
        ::testing::ExitedWithCode(255), "shown<Error  : video card doesn't support Int Z>");
    // Without a hook and with the crash message off nothing is shown.
    EXPECT_EXIT(
        {
            CLineRecordingRenderInterface ri;
            CShowingDisplay display;
            SetFatalErrorHook(nullptr);
            KSystem::EnableCrashMessage(false);
            display.FatalError("Pixel trouble", CDisplay::FEATURE_PIXEL_SHADER_3);
        },
        ::testing::ExitedWithCode(255), "^Fatal error: Pixel trouble");
}

} // namespace

TEST_F(Display, CreatesTheRenderCommandStatisticsAndCountsItsCommands)
{
    // Also shows that displays of earlier tests took their statistics object with them when they
    // were destroyed.
    ASSERT_EQ(CRenderCommandStats::GetInstance(), nullptr);
    {
        CDisplay display;
        CRenderCommandStats* stats = CRenderCommandStats::GetInstance();
        ASSERT_NE(stats, nullptr);
        ASSERT_TRUE(display.Init(0));
        // The previous id is put back before the assertions on the rows, because a failing ASSERT
        // leaves the function at once and would otherwise skip the restore.
        const u32 previous = GetUpdateThreadId();
        SetUpdateThreadId(KSystem::CThread::GetCurrentThreadId());
        stats->Enable(true);
        CCommandRing ring;
        display.SetClearColor(0xFF102030u);
        display.SetClearColor(0xFF102030u);
        display.Begin2D();
        display.End2D();
        stats->Publish();
        ring.Drain();
        SetUpdateThreadId(previous);
        // Four commands give three rows: the two SetClearColor calls share row 0 with a count of
        // 2, even with equal colours, and Begin2D and End2D add one each, 2 + 1 + 1 = 4.
        ASSERT_EQ(stats->GetRowCount(), 3u);
        EXPECT_EQ(stats->GetRow(0).m_Count, 2u);
        EXPECT_EQ(stats->GetTotal(), 4u);
        stats->Enable(false);
    }
    EXPECT_EQ(CRenderCommandStats::GetInstance(), nullptr) << "the display deletes what it made";
}
