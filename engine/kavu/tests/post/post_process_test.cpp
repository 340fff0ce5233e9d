// The post-process manager on a shader-layer render interface that records
// the targets, copies and effect draws reaching it: the target pool, the
// chain's order and switches, uploads, and the bloom's passes.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/texture/kavu_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// Turns a handle into the word the logs use. The two failure words differ on purpose: "none" is no
// handle at all, which is how the last step of a chain sees its destination, while "null" is a
// handle with no texture or descriptor behind it.
std::string Name(const Kavu::CTextureHandle* t)
{
    if (t == nullptr)
    {
        return "none";
    }
    const Kavu::CTexture* texture = t->GetTexture();
    if (texture == nullptr || texture->GetDescriptor() == nullptr)
    {
        return "null";
    }
    return texture->GetDescriptor()->GetName();
}

// Textures without a device: shapes only.
class CPlainTextures final : public Kavu::CTextureManager
{
public:
    // A plain texture carrying its descriptor and name is enough here: handles get a non-null
    // texture whose size and format can be asked, with no device to create one on.
    Kavu::CTexture* CreateTextureObject(Kavu::CTextureDescriptor* descriptor) override
    {
        return new Kavu::CTexture(descriptor, descriptor->GetName());
    }
};

// Each override appends one line to m_Log, so the order of the lines is the order of the calls.
// The draws and the back buffer switch stop here and are not passed on to the base class.
class CRecordingHD final : public KavuHD::CRenderInterface
{
public:
    void BeginRenderToTexture(Kavu::CTextureHandle* texture, bool clear) override
    {
        // The call names Kavu::CRenderInterface, so the shader layer's own handling of render
        // targets is bypassed and just the shared base part runs before the line is logged.
        Kavu::CRenderInterface::BeginRenderToTexture(texture, clear);
        m_Log.push_back("target " + Name(texture));
    }
    void SetBackBufferTarget() override { m_Log.push_back("target back"); }
    void DrawSprites(const Kavu::SSpriteVertex*, u32, Kavu::CTextureHandle* texture, bool, s32) override
    {
        m_Log.push_back("copy " + Name(texture));
    }
    void DrawSpritesWithEffect(const Kavu::SSpriteVertex*, u32, Kavu::CTextureHandle* texture, bool, s32,
                               u32 effectId) override
    {
        // A lookup with find leaves the map as it was. An effect id that was never entered shows
        // up as its number, so an unexpected effect still makes a readable log difference.
        auto found = m_Effects.find(effectId);
        m_Log.push_back((found != m_Effects.end() ? found->second : std::to_string(effectId)) + " " + Name(texture));
    }
    // The chain takes its first source from here. The fixture points m_Scene at a texture named
    // "scene", which is the word the expected logs begin from.
    Kavu::CTextureHandle* GetHDRTexture() override { return &m_Scene; }

    Log m_Log;
    Kavu::CTextureHandle m_Scene;
    std::map<u32, std::string> m_Effects;
};

// Draws nothing and just logs what it was handed. Given the render interface's log, its lines fall
// between the target switches, so one comparison covers both. The log is held by reference and
// must outlive the step, as unregistering writes to it too.
class CStep final : public Kavu::CPostProcess
{
public:
    CStep(const char* name, Log& log) : Kavu::CPostProcess(name), m_Log(log) {}
    void Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination) override
    {
        m_Log.push_back(std::string(GetName()) + ": " + Name(source) + " > " + Name(destination));
    }
    void OnUnregister() override { m_Log.push_back(std::string("unregister ") + GetName()); }

private:
    Log& m_Log;
};

// Reports its own release and deletion through the two flags. They belong to the test and must
// outlive the object, because the destructor still writes through the pointer.
class CTimed final : public Kavu::CPostProcess
{
public:
    CTimed(bool* released, bool* deleted) : Kavu::CPostProcess("timed"), m_Released(released), m_Deleted(deleted)
    {
        GetSettings().AddParameter(1, "time", Kavu::PARAM_FLOAT);
        GetSettings().AddParameter(1, "TimeIncrement", Kavu::PARAM_FLOAT);
    }
    ~CTimed() override { *m_Deleted = true; }
    void ReleaseResources() override { *m_Released = true; }
    // Reads the uploaded copy of a parameter, not the value in the settings. The lookup is by name
    // hash and its result is used unchecked, so pass a name the constructor added. The bytes are
    // copied because the value is stored untyped.
    f32 RenderFloat(const char* name) const
    {
        f32 v = 0;
        std::memcpy(&v, GetRenderValue(KCRC32String(name)), 4);
        return v;
    }

private:
    bool* m_Released;
    bool* m_Deleted;
};

// The texture manager and the render interface are declared before the post-process manager, so
// they exist when it is built and are still there when it goes.
class PostProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Width and height differ so that swapped axes would fail a test. Bloom's quarter-size
        // targets come out at 16 x 8, which the blur direction test relies on.
        m_Ri.m_RenderWidth = 64;
        m_Ri.m_RenderHeight = 32;
        m_Textures.CreateRenderTargetTexture("scene", false, 64, 32, Kavu::CTexture::eFormatARGB32, false, false,
                                             &m_Scene);
        m_Ri.m_Scene.SetTexture(m_Scene.GetTexture());
    }
    void TearDown() override
    {
        // The manager goes first because its pool entries hold references to their targets. Once
        // those and the scene's reference are dropped, the two flushes below have the descriptors
        // to free; flushing earlier would miss them.
        m_Manager.reset();
        m_Scene.Release();
        // Descriptors whose last reference went are deleted through the
        // render interface's deferred frees.
        m_Textures.FlushDeferredDestroyList();
        m_Ri.FlushGPU(true);
    }

    CPlainTextures m_Textures;
    CRecordingHD m_Ri;
    Kavu::TTextureHandle m_Scene;
    std::unique_ptr<KavuHD::CPostProcessManager> m_Manager = std::make_unique<KavuHD::CPostProcessManager>();
};

TEST_F(PostProcess, PoolGivesOneOwnerDistinctTargetsAndSharesThemAcrossOwners)
{
    // The two integers serve purely as distinct addresses: the pool tells owners apart by pointer.
    int first = 0, second = 0;
    Kavu::TTextureHandle a, b, c, d, e;
    ASSERT_TRUE(m_Manager->GetRenderTarget(&a, &first, 320, 180, Kavu::CTexture::eFormatARGB32));
    ASSERT_TRUE(m_Manager->GetRenderTarget(&b, &first, 320, 180, Kavu::CTexture::eFormatARGB32));
    ASSERT_TRUE(m_Manager->GetRenderTarget(&c, &second, 320, 180, Kavu::CTexture::eFormatARGB32));
    ASSERT_TRUE(m_Manager->GetRenderTarget(&d, nullptr, 320, 180, Kavu::CTexture::eFormatARGB32));
    // The first owner already holds a and b at this size, so this request can share neither and
    // makes the third pool entry.
    ASSERT_TRUE(m_Manager->GetRenderTarget(&e, &first, 320, 180, Kavu::CTexture::eFormatUnknown));
    EXPECT_NE(a.GetDescriptor(), b.GetDescriptor());
    EXPECT_EQ(a.GetDescriptor(), c.GetDescriptor());
    EXPECT_EQ(a.GetDescriptor(), d.GetDescriptor());
    EXPECT_NE(a.GetDescriptor(), e.GetDescriptor());
    EXPECT_EQ(3u, m_Manager->GetPoolCount());
    EXPECT_STRNE(a.GetDescriptor()->GetName(), b.GetDescriptor()->GetName());
    // The prefix is 19 characters long: 11 for the word, 7 for the size and 1 for the underscore.
    // What follows it tells targets of the same size apart.
    EXPECT_EQ(0, std::strncmp(a.GetDescriptor()->GetName(), "postprocess320x180_", 19)) << a.GetDescriptor()->GetName();
    // The entry's reference and the caller's (a, c and d share one target).
    EXPECT_EQ(4u, a.GetDescriptor()->GetRefCount());
    // A default-format target still gets a texture of that size.
    ASSERT_NE(nullptr, e.GetTexture());
    EXPECT_EQ(320u, e.GetTexture()->GetWidth());
    EXPECT_EQ(u32(Kavu::CTexture::eFormatARGB32), e.GetTexture()->GetFormat());
}

TEST_F(PostProcess, ChainRunsEnabledEntriesThroughPingPongTargetsToTheBackBuffer)
{
    const std::string r1 = KavuHD::CPostProcessManager::RESULT_TARGET_1;
    const std::string r2 = KavuHD::CPostProcessManager::RESULT_TARGET_2;
    // A case is a mask of enabled steps plus the choice of chain. Mask 5 is binary 101, so a and c
    // run and b is skipped: a writes the first result target, c reads it and, being last, gets no
    // destination because the back buffer is already set. With nothing enabled the scene is copied
    // there instead.
    struct SCase
    {
        const char* m_What;
        u32 m_Enabled; // bit i: step i
        bool m_Chain;  // the active chain lists c then a
        Log m_Expected;
    } cases[] = {
        {"all", 7, false, {"a: scene > " + r1, "b: " + r1 + " > " + r2, "target back", "c: " + r2 + " > none"}},
        {"middle off", 5, false, {"a: scene > " + r1, "target back", "c: " + r1 + " > none"}},
        {"only the last", 4, false, {"target back", "c: scene > none"}},
        {"none", 0, false, {"target back", "copy scene"}},
        {"active chain", 7, true, {"c: scene > " + r1, "target back", "a: " + r1 + " > none"}},
        {"chain entry off", 6, true, {"target back", "c: scene > none"}},
    };
    m_Manager->CreateResources();
    // The steps share the render interface's log, which is what places "target back" just before
    // the last step in the expected lines.
    Log& log = m_Ri.m_Log;
    CStep a("a", log), b("b", log), c("c", log);
    CStep* steps[] = {&a, &b, &c};
    for (CStep* s : steps)
    {
        ASSERT_TRUE(m_Manager->Register(s));
    }
    Kavu::SPostProcessChain chain;
    // The chain lists its entries against the registration order and leaves b out. With mask 7, b
    // is enabled yet does not run, and c comes before a, so the active chain replaces the
    // registered order.
    chain.m_Count = 2;
    chain.m_Entries[0] = &c;
    chain.m_Entries[1] = &a;
    for (const SCase& k : cases)
    {
        for (u32 i = 0; i < 3; ++i)
        {
            // Mask 6 is binary 110: a is off while b and c are on. Under the active chain that
            // leaves c alone, which then reads the scene and draws straight to the back buffer.
            steps[i]->SetEnabled((k.m_Enabled >> i & 1) != 0);
        }
        m_Manager->SetActiveChain(k.m_Chain ? &chain : nullptr);
        // Clearing here keeps lines from the setup and from the previous case out of the
        // comparison.
        log.clear();
        m_Manager->Render();
        EXPECT_EQ(k.m_Expected, log) << k.m_What;
        EXPECT_EQ(k.m_Chain, m_Manager->IsInActiveChain(&c)) << k.m_What;
    }
    // The last case left the chain active, so this asks about a step that is registered and
    // enabled but not listed.
    EXPECT_FALSE(m_Manager->IsInActiveChain(&b));
    // The steps live on the stack, so the manager must forget them before they go out of scope.
    // Reset does that without deleting them.
    m_Manager->Reset();
}

TEST_F(PostProcess, RegistrationIsBoundedAndFoundByTagAndName)
{
    Log log;
    std::vector<CStep*> steps;
    for (u32 i = 0; i < Kavu::CPostProcessManager::MAX_REGISTERED; ++i)
    {
        // One step gets a name of its own, so the search by name has a single right answer among
        // many equal ones.
        steps.push_back(new CStep(i == 3 ? "Glow" : "step", log));
        ASSERT_TRUE(m_Manager->Register(steps.back()));
    }
    CStep extra("extra", log);
    // The table is full, so registration is refused and the manager keeps no pointer to this stack
    // object. DeleteAll below therefore does not touch it.
    EXPECT_FALSE(m_Manager->Register(&extra));
    // The name is found although its case differs from the registered "Glow".
    EXPECT_EQ(steps[3], m_Manager->FindByName("gLOW"));
    // Every step carries the same class tag, and the search returns the one registered first.
    EXPECT_EQ(steps[0], m_Manager->FindByTag(Kavu::CLASS_TAG_POST_PROCESS));
    EXPECT_EQ(nullptr, m_Manager->FindByTag(Kavu::CLASS_TAG_POST_PROCESS_BLOOM));
    EXPECT_EQ(nullptr, m_Manager->FindByName("extra"));
    m_Manager->DeleteAll();
    // One line per registered step: unregistering is the one thing that logs here, and the refused
    // step adds nothing.
    EXPECT_EQ(Kavu::CPostProcessManager::MAX_REGISTERED, log.size());
    EXPECT_EQ("unregister step", log.front());
    EXPECT_EQ(0u, m_Manager->GetRegisteredCount());
}

TEST_F(PostProcess, ResetForgetsPostProcessesAndEmptiesThePool)
{
    Log log;
    CStep step("kept", log);
    ASSERT_TRUE(m_Manager->Register(&step));
    Kavu::TTextureHandle target;
    ASSERT_TRUE(m_Manager->GetRenderTarget(&target, &step, 8, 8, Kavu::CTexture::eFormatARGB32));
    // One reference is the pool entry's and one is this handle's. Reset drops the first, and the
    // handle keeps the descriptor alive so that the count can still be read afterwards.
    EXPECT_EQ(2u, target.GetDescriptor()->GetRefCount());
    m_Manager->Reset();
    EXPECT_EQ(0u, m_Manager->GetRegisteredCount());
    EXPECT_EQ(0u, m_Manager->GetPoolCount());
    EXPECT_EQ(1u, target.GetDescriptor()->GetRefCount());
    EXPECT_TRUE(log.empty()); // not unregistered, not deleted
}

TEST_F(PostProcess, UploadFollowsTheSceneClockAndDestroyDeletesLater)
{
    bool released = false, deleted = false;
    auto* timed = new CTimed(&released, &deleted);
    // The clock is given in milliseconds and uploaded in seconds: 1500 becomes 1.5 and the step of
    // 20 becomes 0.02. The second round shows that an upload replaces the earlier values and does
    // not add to them.
    m_Manager->SetSceneTime(1500, 20);
    timed->Upload();
    EXPECT_FLOAT_EQ(1.5f, timed->RenderFloat("time"));
    EXPECT_FLOAT_EQ(0.02f, timed->RenderFloat("TimeIncrement"));
    m_Manager->SetSceneTime(2250, 16);
    timed->Upload();
    EXPECT_FLOAT_EQ(2.25f, timed->RenderFloat("time"));
    EXPECT_FLOAT_EQ(0.016f, timed->RenderFloat("TimeIncrement"));

    // Released at once; deleted by the render interface's deferred frees.
    timed->Destroy();
    EXPECT_TRUE(released);
    EXPECT_FALSE(deleted);
    // The object is gone after this flush, so from here on just the local flag may be looked at.
    m_Ri.FlushGPU(true);
    EXPECT_TRUE(deleted);
}

class BloomPasses : public PostProcess
{
protected:
    void SetUp() override
    {
        // The base setup comes first: the effects are initialised on a render interface that
        // already has its size and scene.
        PostProcess::SetUp();
        m_Effects.InitializeResources();
        for (const char* name :
             {"hdr_bloom_extract", "hdr_down_scale_4x4", "hdr_separatable_blur_2", "hdr_bloom_combine", "fxaa"})
        {
            u32 key = 0;
            // The key found here is the id that later arrives in DrawSpritesWithEffect. Mapping it
            // back to the name lets the expected logs spell out effects; without an entry they
            // would show numbers.
            ASSERT_NE(nullptr, KavuHD::FindPostProcessEffect(name, &key));
            m_Ri.m_Effects[key] = name;
        }
    }
    // Reads one float of an effect parameter from the effect's binding, where a pass leaves its
    // values. Elements are 4 bytes apart, so element 3 of a vector starts at byte 12. An effect
    // drawn twice shows the values of its last draw. A missing parameter fails the test and yields
    // 0; a missing binding yields 0 without a failure. The effect name must be one that setup
    // found.
    f32 EffectFloat(const char* effect, const char* parameter, u32 element = 0)
    {
        u32 key = 0;
        Kavu::CEffect* e = KavuHD::FindPostProcessEffect(effect, &key);
        const Kavu::CParameter* p = e->GetMergedSettings().FindByHash(KCRC32String(parameter));
        EXPECT_NE(nullptr, p) << parameter;
        f32 v = 0;
        if (p != nullptr && e->GetBinding() != nullptr)
        {
            std::memcpy(&v, e->GetBinding()->GetValue(*p) + element * 4, 4);
        }
        return v;
    }
    // Writes the settings side alone. The passes keep using the uploaded copy until the next
    // upload, which the pass test below depends on.
    void SetBloomFloat(Kavu::CPostProcess& bloom, const char* name, f32 value)
    {
        Kavu::CParameter* p = bloom.GetSettings().FindByHash(KCRC32String(name));
        ASSERT_NE(nullptr, p);
        bloom.GetSettings().SetValue(*p, &value, 4);
    }

    Kavu::CMaterialEffectManager m_Effects{64, Kavu::GetBuiltInEffects()};
};

TEST_F(BloomPasses, TargetsFollowTheRenderSize)
{
    // The second size does not divide evenly: 1366 / 4 is 341.5 and is cut to 341, while 768 / 4
    // is exactly 192.
    struct
    {
        u32 m_W, m_H, m_QuarterW, m_QuarterH;
    } cases[] = {{1280, 720, 320, 180}, {1366, 768, 341, 192}};
    for (const auto& k : cases)
    {
        m_Ri.m_RenderWidth = k.m_W;
        m_Ri.m_RenderHeight = k.m_H;
        KavuHD::CPostProcessBloom bloom;
        bloom.CreateResources();
        ASSERT_NE(nullptr, bloom.GetTargetA().GetTexture());
        EXPECT_EQ(k.m_W, bloom.GetTargetA().GetTexture()->GetWidth());
        EXPECT_EQ(k.m_H, bloom.GetTargetA().GetTexture()->GetHeight());
        EXPECT_EQ(u32(Kavu::CTexture::eFormatARGB32), bloom.GetTargetA().GetTexture()->GetFormat());
        for (const Kavu::TTextureHandle* t : {&bloom.GetTargetB(), &bloom.GetTargetC()})
        {
            ASSERT_NE(nullptr, t->GetTexture());
            EXPECT_EQ(k.m_QuarterW, t->GetTexture()->GetWidth());
            EXPECT_EQ(k.m_QuarterH, t->GetTexture()->GetHeight());
        }
        // The blur reads one of these and writes the other, then swaps them, so they must never be
        // the same target even though size and format match.
        EXPECT_NE(bloom.GetTargetB().GetDescriptor(), bloom.GetTargetC().GetDescriptor());
        bloom.ReleaseResources();
        EXPECT_EQ(nullptr, bloom.GetTargetA().GetDescriptor());
    }
}

TEST_F(BloomPasses, ReleasedAndRecreatedTwoHundredTimesKeepsThePoolBounded)
{
    m_Ri.m_RenderWidth = 640;
    m_Ri.m_RenderHeight = 360;
    KavuHD::CPostProcessBloom bloom;
    for (int i = 0; i < 200; ++i)
    {
        bloom.CreateResources();
        ASSERT_NE(nullptr, bloom.GetTargetA().GetTexture()) << i;
        ASSERT_NE(nullptr, bloom.GetTargetC().GetTexture()) << i;
        ASSERT_NE(bloom.GetTargetB().GetDescriptor(), bloom.GetTargetC().GetDescriptor()) << i;
        bloom.ReleaseResources();
    }
    // Bloom needs one full-size target and two quarter-size ones. Releasing leaves the entries in
    // the pool with no users, and the next round takes them up again, so 200 rounds still make
    // three.
    EXPECT_EQ(3u, m_Manager->GetPoolCount());
    for (u32 i = 0; i < m_Manager->GetPoolCount(); ++i)
    {
        EXPECT_EQ(0u, m_Manager->GetPoolEntry(i).m_UserCount);
    }
    // Another owner still shares what the bloom holds, and gets back what
    // the bloom gave up.
    int other = 0;
    bloom.CreateResources();
    Kavu::TTextureHandle shared;
    // Same size and format as target A but a different owner, so the pool hands out A itself
    // instead of a fourth target.
    ASSERT_TRUE(m_Manager->GetRenderTarget(&shared, &other, 640, 360, Kavu::CTexture::eFormatARGB32));
    EXPECT_EQ(shared.GetDescriptor(), bloom.GetTargetA().GetDescriptor());
    m_Manager->ReleaseRenderTarget(&shared, &other);
    EXPECT_EQ(nullptr, shared.GetDescriptor());
    // The other owner has left and the bloom is still counted: a release takes away just the
    // caller's use.
    EXPECT_EQ(1u, m_Manager->GetPoolEntry(0).m_UserCount);
    bloom.ReleaseResources();
}

TEST_F(BloomPasses, BlurWeightsAreTheBinomialRowOverItsSum)
{
    // The caller provides room for 16 values: 15 weights and a last one that stays zero.
    f32 w[16];
    KavuHD::CPostProcessBloom::GetBlurWeights(w);
    f32 sum = 0;
    for (u32 i = 0; i < 15; ++i)
    {
        sum += w[i];
        // The row reads the same from both ends, so the blur does not shift the picture to one
        // side.
        EXPECT_FLOAT_EQ(w[i], w[14 - i]);
    }
    EXPECT_FLOAT_EQ(1.0f, sum);
    // Row 14 of Pascal's triangle sums to 2^14 = 16384. Its entries start 1, 14, 91 and peak at
    // 3432 in the middle, index 7.
    EXPECT_FLOAT_EQ(1.0f / 16384, w[0]);
    EXPECT_FLOAT_EQ(14.0f / 16384, w[1]);
    EXPECT_FLOAT_EQ(91.0f / 16384, w[2]);
    EXPECT_FLOAT_EQ(3432.0f / 16384, w[7]);
    EXPECT_EQ(0.0f, w[15]);
}

TEST_F(BloomPasses, PassesDrawTheirEffectsIntoTheirTargetsWithUploadedValues)
{
    auto* bloom = new KavuHD::CPostProcessBloom();
    ASSERT_TRUE(m_Manager->Register(bloom));
    m_Manager->Render();
    // The values are read after the whole chain has run, which works because the bindings keep
    // what the passes last set.
    EXPECT_FLOAT_EQ(0.6f, EffectFloat("hdr_bloom_extract", "Threshold"));
    EXPECT_FLOAT_EQ(6.0f, EffectFloat("hdr_bloom_combine", "BloomIntensity"));
    EXPECT_FLOAT_EQ(1.0f, EffectFloat("hdr_bloom_combine", "BloomColor", 3));
    // The down-scale is told the size of what it reads, the full-size target A, and not that of
    // the quarter-size target it draws into.
    EXPECT_FLOAT_EQ(64.0f, EffectFloat("hdr_down_scale_4x4", "TextureSize"));
    EXPECT_FLOAT_EQ(32.0f, EffectFloat("hdr_down_scale_4x4", "TextureSize", 1));
    // The vertical blur ran last: its direction steps one row of C (8 high).
    EXPECT_FLOAT_EQ(0.0f, EffectFloat("hdr_separatable_blur_2", "Direction"));
    EXPECT_FLOAT_EQ(1.0f / 8, EffectFloat("hdr_separatable_blur_2", "Direction", 1));
    EXPECT_FLOAT_EQ(3432.0f / 16384, EffectFloat("hdr_separatable_blur_2", "coeffMatrix", 7));

    // Pool names are not fixed in advance, so the expected lines take them from the targets the
    // bloom actually holds.
    Kavu::CTextureHandle A(bloom->GetTargetA().GetTexture()), B(bloom->GetTargetB().GetTexture()),
        C(bloom->GetTargetC().GetTexture());
    // The bright parts go from the scene to A, shrink into B, are blurred into C and back into B,
    // and are then combined with the scene. As the sole entry the bloom is also the last, so the
    // back buffer is set before it starts. The combine has no target line because
    // SetBackBufferTarget is not called again for it.
    const Log expected = {"target back",
                          "target " + Name(&A),
                          "hdr_bloom_extract scene",
                          "target " + Name(&B),
                          "hdr_down_scale_4x4 " + Name(&A),
                          "target " + Name(&C),
                          "hdr_separatable_blur_2 " + Name(&B),
                          "target " + Name(&B),
                          "hdr_separatable_blur_2 " + Name(&C),
                          "hdr_bloom_combine scene"};
    EXPECT_EQ(expected, m_Ri.m_Log);

    // A new value reaches the passes only once it has been uploaded.
    SetBloomFloat(*bloom, "BloomThreshold", 0.25f);
    EXPECT_FLOAT_EQ(0.6f, bloom->GetRenderFloat("BloomThreshold"));
    // One call both uploads the settings and draws, so the new threshold already shows in this
    // frame's extract pass.
    m_Manager->Render();
    EXPECT_FLOAT_EQ(0.25f, bloom->GetRenderFloat("BloomThreshold"));
    EXPECT_FLOAT_EQ(0.25f, EffectFloat("hdr_bloom_extract", "Threshold"));
    m_Manager->DeleteAll();
}

TEST_F(BloomPasses, FxaaGetsTheInverseRenderSize)
{
    KavuHD::CPostProcessFXAA fxaa;
    // The tag test accepts the class's own tag as well as those of the classes it derives from.
    EXPECT_TRUE(fxaa.IsKindOf('PPFX'));
    EXPECT_TRUE(fxaa.IsKindOf('POST'));
    EXPECT_TRUE(fxaa.IsKindOf('KBAS'));
    ASSERT_TRUE(m_Manager->Register(&fxaa));
    m_Manager->Render();
    // With one enabled entry no result target is involved: the effect reads the scene and draws to
    // the back buffer in a single pass.
    EXPECT_EQ((Log{"target back", "fxaa scene"}), m_Ri.m_Log);
    EXPECT_FLOAT_EQ(1.0f / 64, EffectFloat("fxaa", "InvScreenSize"));
    EXPECT_FLOAT_EQ(1.0f / 32, EffectFloat("fxaa", "InvScreenSize", 1));
    // The effect is a local object, so it is forgotten here and not deleted.
    m_Manager->Reset();
}

// Uses the base bloom class and no fixture: the parameter block is filled by the constructor and
// needs neither a manager nor a render interface.
TEST(PostProcessBloomSettings, ParameterBlockInDeclarationOrder)
{
    Kavu::CPostProcessBloom bloom;
    EXPECT_STREQ("Bloom", bloom.GetName());
    EXPECT_TRUE(bloom.IsKindOf('PPBL'));
    EXPECT_TRUE(bloom.IsKindOf('POST'));
    const Kavu::CMaterialSettings& s = bloom.GetSettings();
    // The names and the values below run in parallel, so a parameter added or moved in the class
    // must be changed at the same index in both.
    const char* names[] = {"BloomIntensity", "BaseIntensity", "BloomSaturation", "BaseSaturation",
                           "BloomThreshold", "BlurCoef",      "BloomColor"};
    const f32 values[] = {6.0f, 1.0f, 1.0f, 1.0f, 0.6f, 2.0f, 1.0f};
    ASSERT_EQ(7u, s.GetCount());
    for (u32 i = 0; i < 7; ++i)
    {
        EXPECT_STREQ(names[i], s.GetParameter(i).m_Name.GetText());
        f32 v = 0;
        // Four bytes are read whatever the type, so for BloomColor, a four-component vector, this
        // compares just the first component.
        std::memcpy(&v, s.GetValue(s.GetParameter(i)), 4);
        EXPECT_FLOAT_EQ(values[i], v) << names[i];
    }
    EXPECT_EQ(Kavu::PARAM_VECTOR4, s.GetParameter(6).m_Type);
}

} // namespace
