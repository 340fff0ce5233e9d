// Render stages on the recording render interface: bucket classification,
// the bucket-by-bucket drawing with its sorting and depth writes, enabling
// and uploads; and the HD display's factories, on the recording interface
// and on the headless device.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/device/kavu_hd_display.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/post/kavu_reflection_converter.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture.h"
#include "tests/support/kavu_render_recording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// Answers the stage's questions from plain public fields, so a test can change one classification
// input at a time without building real scene objects. The item does not own its log.
class CItem final : public Kavu::IStageRenderData
{
public:
    // The log may stay null for items that are classified but not drawn, as in the classification
    // test. Render uses the pointer without a check, so an item that reaches drawing needs a log.
    CItem(std::string name, u32 flags, f32 y, Log* log = nullptr)
        : m_Name(std::move(name)), m_Flags(flags), m_Y(y), m_Log(log)
    {
    }
    u32 GetRenderFlags() const override { return m_Flags; }
    bool HasDrawable() const override { return m_Drawable; }
    bool HasAdditiveMaterial() const override { return m_Additive; }
    bool IsAlphaMaterial() const override { return m_AlphaMaterial; }
    bool IsHidden() const override { return m_Hidden; }
    f32 GetSortKey() const override { return m_Y; }
    // The order of these entries is the draw order, which is how the tests below observe buckets
    // and sorting.
    void Render() override { m_Log->push_back("draw " + m_Name); }

    std::string m_Name;
    u32 m_Flags;
    f32 m_Y;
    Log* m_Log;
    bool m_Drawable = true;
    bool m_Additive = false;
    bool m_AlphaMaterial = false;
    bool m_Hidden = false;
};

// Classifies its items once (as the renderer does when they are added) and
// hands them all to the stage as visible.
class CStageRenderer final : public Kavu::IStageRenderer
{
public:
    // Rebuilds the one set on each call and returns its address, so the result is valid as long as
    // this renderer lives and is overwritten by the next call. The reset comes first because a
    // test may render twice with a longer item list.
    Kavu::CVisibleSet* CollectVisible(Kavu::CCamera* camera, Kavu::CRenderStage* stage) override
    {
        m_Set.Reset();
        m_Set.SetCamera(camera);
        for (CItem* item : m_Items)
        {
            // Items enter in list order. Any other order seen in a log therefore comes from the
            // stage's buckets and sorting.
            m_Set.Append(stage->ClassifyEntity(item), item);
        }
        return &m_Set;
    }
    Kavu::CTextureHandle* GetGrabTarget() override { return &m_Grab; }

    std::vector<CItem*> m_Items;
    Kavu::CVisibleSet m_Set;
    Kavu::CTextureHandle m_Grab;
};

// Table test of the bucket choice, in which the rows that combine flags fix the precedence. 0x4
// with 0x2 gives 5, the bucket of 0x4 alone, and 0x40000 gives 4 whether 0x2 or 0x200000 is set
// beside it.
TEST(RenderStageDefault, ClassifiesByRenderFlagsAndMaterials)
{
    struct
    {
        u32 m_Flags;
        bool m_Additive, m_AlphaMaterial, m_Drawable;
        s32 m_Bucket;
    } cases[] = {
        {0, false, false, true, 0},
        {0x2, false, false, true, 3},
        {0x4, false, false, true, 5},
        {0x4 | 0x2, false, false, true, 5},
        {0x200000, false, false, true, 2},
        {0x40000 | 0x2, false, false, true, 4},
        {0x40000 | 0x200000, false, false, true, 4},
        {0, true, false, true, 3},  // an additive material makes it alpha
        {0, true, false, false, 0}, // without a drawable the materials do not count
        {0, false, true, true, 3},
        {0x10000 | 0x80, false, false, true, 0},
    };
    // One stage serves all rows, so a row must not depend on what was classified before it.
    KavuHD::CRenderStageDefault stage;
    for (const auto& k : cases)
    {
        CItem item("x", k.m_Flags, 0);
        item.m_Additive = k.m_Additive;
        item.m_AlphaMaterial = k.m_AlphaMaterial;
        item.m_Drawable = k.m_Drawable;
        EXPECT_EQ(k.m_Bucket, stage.ClassifyEntity(&item)) << std::hex << k.m_Flags << " " << k.m_Additive;
    }
    // An item with neither flags nor a drawable goes through the separate path for such entities.
    // The answer -1 means no bucket, and the stage does not claim the item either.
    CItem light("light", 0, 0);
    light.m_Drawable = false;
    EXPECT_EQ(-1, stage.ClassifyEntityWithoutDrawable(&light));
    EXPECT_FALSE(stage.ClaimsEntity(&light));
}

TEST(RenderStageDefault, DrawsBucketsInOrderSortedWithTheirDepthWrites)
{
    Kavu::CRecordingRenderInterface ri;
    // Starts from the opposite of what the opaque bucket needs, so that switching depth writes on
    // shows up as a record of its own.
    ri.m_DepthWrite = false;
    Log log;
    CItem far("far", 0, 5, &log), near("near", 0, -3, &log), mid("mid", 0, 1, &log), hidden("hidden", 0, 0, &log);
    CItem glassLow("glassLow", 0x2, -1, &log), glassHigh("glassHigh", 0x2, 4, &log);
    hidden.m_Hidden = true;
    CStageRenderer renderer;
    // Opaque, alpha and hidden items are mixed and out of order, so the expected log cannot come
    // from the insertion order. The opaque keys -3, 1, 5 must rise and the alpha keys 4, -1 must
    // fall.
    renderer.m_Items = {&far, &glassLow, &near, &hidden, &mid, &glassHigh};
    KavuHD::CRenderStageDefault stage;
    stage.Render(&renderer, stage.GetCamera());
    // Opaque ascending by y, alpha descending; hidden ones never drawn.
    EXPECT_EQ((Log{"draw near", "draw mid", "draw far", "draw glassHigh", "draw glassLow"}), log);
    // Five items are drawn but there are just two switches, on for the opaque bucket and off for
    // the alpha one. Depth writing is set per bucket, not per item.
    EXPECT_EQ((std::vector<std::string>{"SetDepthWrite(1)", "SetDepthWrite(0)"}), ri.GetRecords("SetDepthWrite"));
    // Nothing to distort: the frame is not grabbed.
    EXPECT_EQ(0u, ri.CountRecords("Grab"));

    // Flag 0x4 puts this item into bucket 5, the last one. The frame is now grabbed once, and the
    // item is drawn after all the others because it needs what they left in the frame.
    CItem wobble("wobble", 0x4, 0, &log);
    renderer.m_Items.push_back(&wobble);
    // Both logs accumulate, so they are emptied to make the counts below describe the second
    // render alone.
    ri.ClearRecords();
    log.clear();
    stage.Render(&renderer, stage.GetCamera());
    EXPECT_EQ(1u, ri.CountRecords("Grab(0,0)"));
    EXPECT_EQ("draw wobble", log.back());
}

TEST(RenderStageDefault, SortsLargeBucketsCompletely)
{
    Kavu::CRecordingRenderInterface ri;
    Log log;
    std::vector<CItem> items;
    items.reserve(200);
    for (int i = 0; i < 200; ++i)
    {
        // 73 and 200 share no factor, so the keys 0, 73, 146, 19 and so on hit each number from 0
        // to 199 once. Without ties there is exactly one correct order.
        const f32 y = f32((i * 73) % 200);
        // The name is the key itself, so the log shows the sorted keys. Flag 0x2 selects the alpha
        // bucket, which sorts descending.
        items.emplace_back(std::to_string(int(y)), 0x2, y, &log);
    }
    CStageRenderer renderer;
    for (CItem& item : items)
    {
        // The pointers are taken after the vector has reached its full size, since growing it
        // could move the items and leave earlier pointers dangling.
        renderer.m_Items.push_back(&item);
    }
    KavuHD::CRenderStageDefault stage;
    // No camera is needed here, because this renderer merely passes it on to the set.
    stage.Render(&renderer, nullptr);
    // Stops the test when an item is missing, as the loop below indexes the log up to 199.
    ASSERT_EQ(200u, log.size());
    for (int i = 0; i < 200; ++i)
    {
        // Descending order puts key 199 at index 0 and key 0 at index 199.
        EXPECT_EQ("draw " + std::to_string(199 - i), log[size_t(i)]);
    }
}

class CCountingStage final : public Kavu::CRenderStageDefault
{
public:
    // Keeps the argument of each notification, so both the number of calls and their direction can
    // be checked.
    void OnEnable(bool enabled) override { m_Calls.push_back(enabled); }
    std::vector<bool> m_Calls;
};

TEST(RenderStage, EnableCallsOnEnableOnlyOnAChange)
{
    CCountingStage stage;
    EXPECT_TRUE(stage.IsEnabled());
    stage.Enable(true);
    stage.Enable(false);
    stage.Enable(false);
    stage.Enable(true);
    // The stage starts enabled, so the first call changes nothing. Of the four calls, the second
    // and the last are changes, which gives false and then true.
    EXPECT_EQ((std::vector<bool>{false, true}), stage.m_Calls);
}

TEST(RenderStage, UploadCopiesChangedSettingsToTheRenderSide)
{
    KavuHD::CRenderStageDefault stage;
    stage.Upload();
    // The binding is made by the first upload that has parameters to carry, so a stage without any
    // keeps a null binding.
    EXPECT_EQ(nullptr, stage.GetBinding()); // no parameters: nothing to do
    Kavu::CParameter* frame = stage.GetSettings().AddParameter(1, "FrameCounter", Kavu::PARAM_INT);
    ASSERT_NE(nullptr, frame);
    s32 value = 41;
    stage.GetSettings().SetValue(*frame, &value, 4);
    stage.Upload();
    ASSERT_NE(nullptr, stage.GetBinding());
    s32 seen = 0;
    std::memcpy(&seen, stage.GetBinding()->GetValue(*frame), 4);
    EXPECT_EQ(41, seen);
    // The upload clears the changed mark, and the next SetValue has to raise it again for the
    // second upload to copy anything.
    EXPECT_FALSE(stage.GetSettings().IsChanged());
    value = 42;
    stage.GetSettings().SetValue(*frame, &value, 4);
    // Between SetValue and Upload the two sides differ: the settings hold 42 while the binding
    // still answers 41. The render side may read its copy during this time without seeing a
    // half-made change.
    std::memcpy(&seen, stage.GetBinding()->GetValue(*frame), 4);
    EXPECT_EQ(41, seen);
    stage.Upload();
    std::memcpy(&seen, stage.GetBinding()->GetValue(*frame), 4);
    EXPECT_EQ(42, seen);
}

// ---- the HD display's factories ----------------------------------------------------

class CStagePlainTextures final : public Kavu::CTextureManager
{
public:
    // A base texture is enough here, since the test looks at sizes, formats and names and needs no
    // device behind them.
    Kavu::CTexture* CreateTextureObject(Kavu::CTextureDescriptor* descriptor) override
    {
        return new Kavu::CTexture(descriptor, descriptor->GetName());
    }
};

// Sets a render size without opening a display. Width and height differ, so targets made with the
// two swapped would be noticed.
class CSizedHD final : public KavuHD::CRenderInterface
{
public:
    CSizedHD()
    {
        m_RenderWidth = 96;
        m_RenderHeight = 54;
    }
};

TEST(HdDisplayFactories, CreateTheShaderLayersObjects)
{
    CStagePlainTextures textures;
    CSizedHD ri;
    {
        // The inner scope destroys the display while the texture manager and the render interface
        // are still alive, and lets the test look at the singleton afterwards.
        KavuHD::CDisplay display;
        ASSERT_TRUE(display.Init(0));
        KavuHD::CPostProcessManager* manager = display.GetPostProcessManager();
        ASSERT_NE(nullptr, manager);
        EXPECT_EQ(manager, Kavu::CPostProcessManager::GetInstance());
        for (const Kavu::TTextureHandle* t : {&manager->GetResultTarget1(), &manager->GetResultTarget2()})
        {
            ASSERT_NE(nullptr, t->GetTexture());
            EXPECT_EQ(96u, t->GetTexture()->GetWidth());
            EXPECT_EQ(54u, t->GetTexture()->GetHeight());
        }
        // Both targets have the same size, so only their descriptors can show that they are two
        // textures and not one handed out twice.
        EXPECT_NE(manager->GetResultTarget1().GetDescriptor(), manager->GetResultTarget2().GetDescriptor());

        Kavu::CRenderStage* stage = display.CreateDefaultRenderStage();
        ASSERT_NE(nullptr, dynamic_cast<KavuHD::CRenderStageDefault*>(stage));
        EXPECT_STREQ("RenderStageDefault", stage->GetName());
        // Six buckets match the indices 0 to 5 that the classification test expects.
        EXPECT_EQ(6u, stage->GetBucketCount());
        auto* byDefault = static_cast<Kavu::CRenderStageDefault*>(stage);
        EXPECT_TRUE(byDefault->IsDeviceReset());
        EXPECT_EQ(0xFFFFFFFFu, byDefault->GetLightingChannels());
        EXPECT_FLOAT_EQ(1.02f, byDefault->GetParameter(0));
        EXPECT_EQ(5, byDefault->GetParameterCount());
        // The factory hands its object to the caller, who has to delete it. The converters below
        // follow the same rule.
        delete stage;

        Kavu::CNode node;
        node.SetName("mirror");
        struct
        {
            u8 m_Float;
            u32 m_Format;
        } cases[] = {{0, Kavu::CTexture::eFormatXRGB32}, {1, Kavu::CTexture::eFormatARGB16F}};
        for (const auto& k : cases)
        {
            // The field is read when a converter makes its textures, so it is set before the
            // converter is created and initialised. One display thus yields both formats.
            display.m_FloatRenderTarget = k.m_Float;
            Kavu::CReflectionNodeConverter* converter = display.CreateReflectionConverter(&node);
            auto* hd = dynamic_cast<KavuHD::CReflectionNodeConverter*>(converter);
            ASSERT_NE(nullptr, hd);
            EXPECT_EQ(&node, converter->GetNode());
            converter->Init();
            const Kavu::TTextureHandle* textures[] = {&hd->GetReflectionTexture(), &hd->GetTemporaryTexture()};
            // The texture names are built from the node's name, here "mirror", with a suffix for
            // each texture.
            const char* names[] = {"mirror_texture", "mirror_texture_temp"};
            for (u32 i = 0; i < 2; ++i)
            {
                const Kavu::CTexture* t = textures[i]->GetTexture();
                ASSERT_NE(nullptr, t);
                EXPECT_STREQ(names[i], textures[i]->GetDescriptor()->GetName());
                EXPECT_EQ(512u, t->GetWidth());
                EXPECT_EQ(512u, t->GetHeight());
                EXPECT_EQ(k.m_Format, t->GetFormat());
            }
            // Release empties the handles itself, so the converter no longer holds a descriptor
            // when it is deleted.
            converter->Release();
            EXPECT_EQ(nullptr, hd->GetReflectionTexture().GetDescriptor());
            delete converter;
        }
    }
    // The manager lives and dies with its display, and its singleton pointer must not outlast it.
    EXPECT_EQ(nullptr, Kavu::CPostProcessManager::GetInstance());
}

TEST(HdDisplayFactories, PortableDisplayMakesNoReflectionConverter)
{
    Kavu::CRecordingRenderInterface ri;
    Kavu::CDisplay display;
    Kavu::CNode node;
    // The base display has no converter to offer and answers null, so callers must check the
    // result.
    EXPECT_EQ(nullptr, display.CreateReflectionConverter(&node));
    Kavu::CReflectionNodeConverter plain(&node);
    plain.Init();
    // The base converter can be initialised but renders nothing, which both calls report with
    // false.
    EXPECT_FALSE(plain.BeginRender());
    EXPECT_FALSE(plain.EndRender());
}

TEST(PostProcessDeviceDisplay, CreateMakesTheChainTargetsAtTheRenderSize)
{
    KavuDx9::CDisplay display;
    // The size has to be set before Init, which makes the chain targets from it.
    display.SetDefaultSize(80, 48);
    display.SetVSync(false);
    ASSERT_TRUE(display.Init(Kavu::CDisplay::INIT_HIDDEN));
    KavuHD::CPostProcessManager* manager = display.GetPostProcessManager();
    ASSERT_NE(nullptr, manager);
    for (const Kavu::TTextureHandle* t : {&manager->GetResultTarget1(), &manager->GetResultTarget2()})
    {
        ASSERT_NE(nullptr, t->GetTexture());
        EXPECT_EQ(80u, t->GetTexture()->GetWidth());
        EXPECT_EQ(48u, t->GetTexture()->GetHeight());
        // Unlike the plain textures of the factory test, these must have a real device texture
        // behind them.
        EXPECT_NE(nullptr, KavuDx9::DeviceTextureOf(t->GetTexture()));
    }
    // The scene target the render interface draws into is held as "__HDR".
    ASSERT_NE(nullptr, manager->GetHDRTarget().GetTexture());
    // Compares the texture objects themselves: the chain must read the very target the scene was
    // drawn into, not another one of equal size.
    EXPECT_EQ(Kavu::CRenderInterface::GetInstance()->GetHDRTexture()->GetTexture(),
              manager->GetHDRTarget().GetTexture());
    // The caller owns the stage. Declared after the display, it is destroyed before it.
    std::unique_ptr<Kavu::CRenderStage> stage(display.CreateDefaultRenderStage());
    EXPECT_NE(nullptr, dynamic_cast<KavuHD::CRenderStageDefault*>(stage.get()));
}

} // namespace
