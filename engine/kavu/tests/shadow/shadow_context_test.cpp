// The shadow contexts' arithmetic, without a device: the projected
// context's window around its casters, the texture it borrows, its
// material counter across threads; the depth context's camera from its
// spot light, its map size and caster groups, and the depth z-pass's
// caster classes; the shadow-map pool's lending and fallbacks.
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/light/kavu_shadow_map_pool.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_depth_shadow_stage.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Kavu;

namespace
{

// Uses row 4 of the matrix through w = 1, then divides by the resulting w. The depth tests need
// that division because a spot's projection is a perspective one; the point must not give w = 0.
CKVector3 ThroughMatrix(const CKVector3& p, const CKMatrix4& m)
{
    const CKVector4 r = CKVector4(p.x, p.y, p.z, 1.0f).TransformByMatrix4(m);
    return CKVector3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// A light shining down -y (its z axis), at the origin.
std::unique_ptr<CLightRenderData> DownLight()
{
    auto light = std::make_unique<CLightRenderData>(nullptr);
    CKMatrix4x3& m = light->m_WorldMatrix;
    // The rows are the light's axes: x = (1, 0, 0), y = (0, 0, 1), z = (0, -1, 0). x cross y gives
    // z, so this is a pure rotation without mirroring; keep that if the direction changes.
    m.m[0] = 1, m.m[1] = 0, m.m[2] = 0;
    m.m[3] = 0, m.m[4] = 0, m.m[5] = 1;
    m.m[6] = 0, m.m[7] = -1, m.m[8] = 0;
    light->m_Properties.m_Kind = LIGHT_KIND_DIRECTIONAL;
    light->m_Properties.m_CastShadows = 1;
    return light;
}

// The box is a cube, so the sphere around it has radius half * sqrt(3), the figure the window
// tests compute with. The contexts are handed raw pointers, so callers keep the returned object
// alive while a context uses it.
std::unique_ptr<CEntityRenderData> Caster(const CKVector3& centre, f32 half)
{
    auto data = std::make_unique<CEntityRenderData>(nullptr);
    data->m_WorldBox.m_Centre = centre;
    data->m_WorldBox.m_HalfSize = CKVector3(half, half, half);
    data->m_Shown = 1;
    return data;
}

// The texture coordinates (u, v) of p through the context's shadow matrix.
CKVector2 TexelOf(const CShadowContext& context, const CKVector3& p)
{
    const CKVector3 t = ThroughMatrix(p, context.GetShadowMatrix());
    return CKVector2(t.x, t.y);
}

// With a single caster the mean of the casters is its own centre, so the window is symmetric and
// every expected value follows from the sphere's radius alone.
TEST(ShadowContext, OneCasterFramesItsBoundingSpherePlusTheMargin)
{
    auto light = DownLight();
    CShadowContext context(nullptr, light.get());
    const CKVector3 centre(2.0f, 0.0f, 3.0f);
    auto caster = Caster(centre, 1.0f);
    context.AddCaster(caster.get());
    context.UpdateCamera();

    // Half the diagonal of a box of half size 1: sqrt(1 + 1 + 1), about 1.732. The extents below
    // hold this bare radius; the margin of 0.1 shows up only in the shadow matrix.
    const f32 r = std::sqrt(3.0f);
    const CKVector4& e = context.GetExtents(); // bottom, left, right, top
    EXPECT_NEAR(e.x, -r, 1e-4f);
    EXPECT_NEAR(e.y, -r, 1e-4f);
    EXPECT_NEAR(e.z, r, 1e-4f);
    EXPECT_NEAR(e.w, r, 1e-4f);
    // 500 back along the light from the caster, looking at it.
    const CKVector3 eye = context.GetCamera()->GetWorldMatrix().GetTranslation();
    // The light's direction is (0, -1, 0), so stepping 500 back from (2, 0, 3) changes only y.
    EXPECT_NEAR(eye.x, 2.0f, 1e-3f);
    EXPECT_NEAR(eye.y, 500.0f, 1e-3f);
    EXPECT_NEAR(eye.z, 3.0f, 1e-3f);
    // The centre lands in the middle; the sphere's rim 0.1 inside the edge.
    const CKVector2 mid = TexelOf(context, centre);
    EXPECT_NEAR(mid.x, 0.5f, 1e-4f);
    EXPECT_NEAR(mid.y, 0.5f, 1e-4f);
    // Half the window is r + 0.1 = 1.832 units wide and maps to 0.5 of the texture, so the rim
    // lies 0.5 * 1.732 / 1.832 = 0.473 from the middle.
    const f32 share = 0.5f * r / (r + 0.1f);
    for (const CKVector3& rim : {centre + CKVector3(r, 0, 0), centre + CKVector3(0, 0, r)})
    {
        const CKVector2 t = TexelOf(context, rim);
        // Each rim point moves along one texture axis only, so the sum of both offsets is that one
        // distance. This keeps the check independent of which texture axis, and which sign, a
        // world axis gets.
        EXPECT_NEAR(std::fabs(t.x - 0.5f) + std::fabs(t.y - 0.5f), share, 1e-4f);
    }
}

TEST(ShadowContext, SpreadCastersWidenTheWindowAroundTheirMeanAndNoneKeepsIt)
{
    auto light = DownLight();
    CShadowContext context(nullptr, light.get());
    auto a = Caster(CKVector3(-10, 0, 0), 1.0f);
    auto b = Caster(CKVector3(10, 0, 4), 1.0f);
    context.AddCaster(a.get());
    context.AddCaster(b.get());
    context.UpdateCamera();
    const CKVector3 eye = context.GetCamera()->GetWorldMatrix().GetTranslation();
    // The mean of (-10, 0, 0) and (10, 0, 4) is (0, 0, 2), again seen from 500 up.
    EXPECT_NEAR(eye.x, 0.0f, 1e-3f);
    EXPECT_NEAR(eye.y, 500.0f, 1e-3f);
    EXPECT_NEAR(eye.z, 2.0f, 1e-3f);
    // Both spheres inside the texture, the outermost rims at the margin.
    const f32 r = std::sqrt(3.0f);
    // Started at the opposite ends, so that the first coordinate inside the texture replaces both.
    f32 lowest = 1.0f, highest = 0.0f;
    for (const CKVector3& c : {CKVector3(-10, 0, 0), CKVector3(10, 0, 4)})
    {
        // Rims along y are left out: the light looks along y, so they would land on the sphere's
        // centre in the texture.
        for (const CKVector3& rim :
             {c + CKVector3(r, 0, 0), c - CKVector3(r, 0, 0), c + CKVector3(0, 0, r), c - CKVector3(0, 0, r)})
        {
            const CKVector2 t = TexelOf(context, rim);
            for (f32 v : {t.x, t.y})
            {
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
    }
    // x spans 20 + 2r: the margin is 0.1 of 20 + 2r + 0.2 on either side.
    const f32 margin = 0.1f / (20.0f + 2.0f * r + 0.2f);
    // With r = 1.732 the window is 23.664 wide and the margin about 0.0042. The x rims set both
    // limits: z spans only 4 + 2r = 7.46, so its rims stay further inside.
    EXPECT_NEAR(lowest, margin, 1e-4f);
    EXPECT_NEAR(highest, 1.0f - margin, 1e-4f);

    // Reset drops the casters, and an update without casters must leave the camera as it was. The
    // comparison is exact because nothing may be recomputed.
    const CKMatrix4 before = context.GetShadowMatrix();
    context.Reset();
    context.UpdateCamera();
    EXPECT_EQ(context.GetShadowMatrix(), before);
}

TEST(ShadowContext, ABorrowedTextureIsNeverReleasedByTheBorrower)
{
    CTextureManager textures;
    TTextureHandle owned, lent;
    textures.CreateEmptyTexture("owned_map", false, 4, 4, 1, &owned);
    textures.CreateEmptyTexture("lent_map", false, 4, 4, 1, &lent);
    // Taken as a plain pointer so that the counts can be read without adding a reference. It is
    // still read once the count is 0, so the test relies on the descriptor outliving its last
    // handle.
    CTextureDescriptor* ownedDescriptor = owned.GetDescriptor();
    const u32 lentRefs = lent.GetDescriptor()->GetRefCount();
    {
        CShadowContext context;
        *context.GetShadowTexture() = owned;
        // Leaves the context's handle as the only reference; otherwise the count could not fall to
        // 0 when the lent texture replaces it.
        owned.Release();
        ASSERT_EQ(ownedDescriptor->GetRefCount(), 1u);
        // The owned texture goes first; the lent one is held while lent.
        context.SetShadowTexture(lent);
        EXPECT_TRUE(context.IsTextureBorrowed());
        EXPECT_EQ(context.GetShadowTexture()->GetDescriptor(), lent.GetDescriptor());
        EXPECT_EQ(ownedDescriptor->GetRefCount(), 0u);
        context.ReleaseResources();
    }
    // The borrower gave back exactly the reference it took: neither ReleaseResources nor the
    // destructor at the end of the block may drop a further one.
    EXPECT_EQ(lent.GetDescriptor()->GetRefCount(), lentRefs);
}

TEST(ShadowContext, ContextsMadeAtOnceOnSeveralThreadsGetDistinctMaterialNumbers)
{
    constexpr u32 THREADS = 6, EACH = 2000;
    // Sized before the threads start and never resized, so each thread appends to a vector of its
    // own and needs no lock.
    std::vector<std::vector<u32>> drawn(THREADS);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t)
    {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back(
            [&drawn, t]
            {
                for (u32 i = 0; i < EACH; ++i)
                {
                    drawn[t].push_back(CShadowContext::NextMaterialNumber());
                }
            });
    }
    // All threads must be joined before their vectors are read below.
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::set<u32> all;
    for (const auto& numbers : drawn)
    {
        all.insert(numbers.begin(), numbers.end());
    }
    // A set keeps one copy of each number, so a single number drawn twice would leave fewer than 6
    // * 2000 = 12000.
    EXPECT_EQ(all.size(), size_t(THREADS) * EACH);
    // Only a lower bound, since the counter is shared by the whole process and other tests may
    // have drawn from it already.
    EXPECT_GE(*all.begin(), 1u);
}

// ---- depth contexts -------------------------------------------------------------------

// Its z axis points down, so it shines up from (0, 10, 0).
std::unique_ptr<CLightRenderData> Spot(f32 range, f32 shadowNear, u32 mapSize)
{
    auto light = DownLight();
    light->m_Properties.m_Kind = LIGHT_KIND_SPOT;
    light->m_Properties.m_Range = range;
    light->m_Properties.m_ShadowNear = shadowNear;
    light->m_Properties.m_ShadowMapSize = mapSize;
    light->m_Properties.m_OuterAngle = 0.5f;
    light->m_WorldMatrix.SetTranslation(CKVector3(0, 10, 0));
    return light;
}

TEST(DepthShadowContext, MapSizeAndTheCameraComeFromTheSpotLight)
{
    // A size of 0 in the light means the default of 512; other sizes are taken as they are.
    struct
    {
        u32 size;
        u32 expected;
    } sizes[] = {{0, 512}, {1024, 1024}, {256, 256}};
    for (const auto& c : sizes)
    {
        auto light = Spot(50.0f, 0.0f, c.size);
        CDepthShadowContext context(nullptr, light.get());
        context.CreateResources();
        EXPECT_EQ(context.GetWidth(), c.expected) << c.size;
        EXPECT_EQ(context.GetHeight(), c.expected) << c.size;
    }
    // A near distance of 0 is replaced by a hundredth of the range: 50 gives 0.5 and 8 gives 0.08.
    // A distance that is set, such as 2, is kept, and the far plane is the range.
    struct
    {
        f32 range, shadowNear, nearExpected, farExpected;
    } frusta[] = {{50.0f, 0.0f, 0.5f, 50.0f}, {50.0f, 2.0f, 2.0f, 50.0f}, {8.0f, 0.0f, 0.08f, 8.0f}};
    for (const auto& c : frusta)
    {
        auto light = Spot(c.range, c.shadowNear, 0);
        CDepthShadowContext context(nullptr, light.get());
        context.UpdateCamera();
        ASSERT_TRUE(context.HasProjection());
        const CFrustum& f = context.GetCamera()->GetFrustum();
        EXPECT_FLOAT_EQ(f.m_Near, c.nearExpected);
        EXPECT_FLOAT_EQ(f.m_Far, c.farExpected);
        // The outer angle is measured from the axis, so the full opening is twice the 0.5 set in
        // Spot.
        EXPECT_FLOAT_EQ(f.GetFovY(), 1.0f);
        EXPECT_EQ(f.m_Orthographic, 0);
        // A point on the light's axis (a spot shines along -z: up here) maps
        // to the map's centre, in front of the camera.
        const CKVector3 t = ThroughMatrix(CKVector3(0, 10 + c.range * 0.5f, 0), context.GetShadowMatrix());
        EXPECT_NEAR(t.x, 0.5f, 1e-4f);
        EXPECT_NEAR(t.y, 0.5f, 1e-4f);
        EXPECT_GT(t.z, 0.0f);
        EXPECT_LT(t.z, 1.0f);
    }
}

// The substitute near distance is a share of the range, so a range of 0 leaves near and far both
// at 0, from which no projection can be built.
TEST(DepthShadowContext, ASpotWithoutRangeOrNearDistanceDrawsNoMap)
{
    auto light = Spot(0.0f, 0.0f, 0);
    CDepthShadowContext context(nullptr, light.get());
    context.UpdateCamera();
    EXPECT_FALSE(context.HasProjection());
    // The matrix must still hold finite numbers, as a division by far - near = 0 would put
    // infinities or NaNs in it.
    for (f32 v : context.GetShadowMatrix().m)
    {
        EXPECT_TRUE(std::isfinite(v));
    }
    // A caster is pushed so that the zero draw count comes from the absent projection and not from
    // an empty list.
    auto caster = Caster(CKVector3(0, 5, 0), 1.0f);
    context.PushCaster(caster.get(), SHADOW_GROUP_OPAQUE);
    context.Render(nullptr);
    EXPECT_EQ(context.GetDrawCount(), 0u);
}

// Start k is the index of the first caster whose group is k or higher, or -1 if there is none. For
// groups 0, 2, 2, 4, 5 the starts 1 to 5 are 1, 1, 3, 3, 4. Each case pushes its groups in
// ascending order.
TEST(DepthShadowContext, PushedGroupsSetTheStartsOfEveryGroupAtOrAboveThem)
{
    struct
    {
        std::vector<u32> groups;
        s32 starts[5];
    } cases[] = {
        // No alpha-tested casters: start 2 is the first group-4 caster (an
        // empty group 2), and groups 0 and 4 keep their casters.
        {{0, 0, 4}, {2, 2, 2, 2, -1}},
        // Only group 4: group 0 is empty.
        {{4, 4}, {0, 0, 0, 0, -1}},
        {{0, 2, 2, 4, 5}, {1, 1, 3, 3, 4}},
        {{0, 0}, {-1, -1, -1, -1, -1}},
        {{5}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        CDepthShadowContext context;
        // Growing this vector moves the owning pointers but not the objects, so the addresses
        // already pushed stay valid.
        std::vector<std::unique_ptr<CEntityRenderData>> casters;
        for (u32 group : c.groups)
        {
            casters.push_back(Caster(CKVector3(), 1.0f));
            EXPECT_EQ(context.PushCaster(casters.back().get(), group), s32(casters.size()) - 1);
        }
        for (u32 k = 1; k <= 5; ++k)
        {
            EXPECT_EQ(context.GetGroupStart(k), c.starts[k - 1]) << "start " << k << " of " << c.groups.size();
        }
        context.Reset();
        EXPECT_EQ(context.GetGroupStart(1), -1);
        EXPECT_EQ(context.GetCasters().GetCount(), 0u);
    }
}

// Without float maps the flags pick groups 0, 2, 4 or 5. With float maps NO_FAST_Z makes no
// difference, so 4 becomes 0 and 5 becomes 2. Casters that are undrawable, NO_SHADOWS or ALPHA get
// -1, which means no group.
TEST(DepthShadowZPass, CasterClassesFollowTheRenderFlags)
{
    struct
    {
        u32 flags;
        bool drawable;
        bool floatMaps;
        s32 group;
    } cases[] = {
        {0, true, false, 0},
        {RENDER_FLAG_ALPHA_SWITCH, true, false, 2},
        {RENDER_FLAG_NO_FAST_Z, true, false, 4},
        {RENDER_FLAG_NO_FAST_Z | RENDER_FLAG_ALPHA_SWITCH, true, false, 5},
        {RENDER_FLAG_NO_FAST_Z, true, true, 0},
        {RENDER_FLAG_NO_FAST_Z | RENDER_FLAG_ALPHA_SWITCH, true, true, 2},
        {RENDER_FLAG_NO_SHADOWS, true, false, -1},
        {RENDER_FLAG_ALPHA, true, false, -1},
        {0, false, false, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ClassifyShadowCaster(c.flags, c.drawable, c.floatMaps), c.group) << std::hex << c.flags;
    }
    CRenderStageDepthShadowZPass stage;
    // One bucket for each of the groups 0 to 5.
    EXPECT_EQ(stage.GetBucketCount(), 6u);
    EXPECT_STREQ(stage.GetName(), "CRenderStageDepthShadowZPass");
}

// ---- the shadow-map pool --------------------------------------------------------------

class ShadowMapPool : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the pool and the borrowers let go of their
    // textures while the manager still exists. Keep it first.
    CTextureManager m_Textures;
    CShadowMapPool m_Pool;
    CDepthShadowContext m_Borrowers[8];

    // The size of what Acquire lends (0 x 0: nothing).
    std::pair<u32, u32> Lend(u32 w, u32 h, u32 borrower = 0)
    {
        CShadowMapPool::SMap* map = m_Pool.Acquire(w, h, &m_Borrowers[borrower]);
        if (map == nullptr)
        {
            return {0, 0};
        }
        EXPECT_EQ(map->m_Borrower, &m_Borrowers[borrower]);
        EXPECT_TRUE(map->m_Created);
        EXPECT_NE(map->m_Texture.GetDescriptor(), nullptr);
        return std::make_pair(map->m_Width, map->m_Height);
    }
};

// The order is half the size, twice the size, the largest smaller class, the smallest larger one,
// then nothing. The first case has both 256 and 1024 free and must give 256.
TEST_F(ShadowMapPool, AThirdRequestOfAFullClassFallsBackInTheOrderGiven)
{
    using Size = std::pair<u32, u32>;
    struct
    {
        std::vector<SShadowMapPoolEntry> classes;
        Size third;
    } cases[] = {
        {{{512, 512, 2}, {256, 256, 1}, {1024, 1024, 1}}, {256, 256}},
        {{{512, 512, 2}, {1024, 1024, 1}}, {1024, 1024}},
        // Neither half nor twice: the largest class below in area...
        {{{512, 512, 2}, {128, 128, 1}, {64, 64, 1}, {4096, 4096, 1}}, {128, 128}},
        // ... else the smallest above.
        {{{512, 512, 2}, {4096, 4096, 1}, {2048, 2048, 1}}, {2048, 2048}},
        {{{512, 512, 2}}, {0, 0}},
    };
    for (const auto& c : cases)
    {
        // Each case calls Create on the same pool without a Destroy, so Create has to replace the
        // earlier classes and their loans.
        m_Pool.Create(c.classes.data(), u32(c.classes.size()));
        EXPECT_EQ(Lend(512, 512, 0), Size(512, 512));
        EXPECT_EQ(Lend(512, 512, 1), Size(512, 512));
        // The rows with several candidates show that area decides and not the place in the list:
        // 2048 wins over 4096 although it is listed after it.
        EXPECT_EQ(Lend(512, 512, 2), c.third) << c.classes.size();
    }
}

TEST_F(ShadowMapPool, AFourthLightOfAThreeMapClassGetsNoneUntilTheNextFrame)
{
    const SShadowMapPoolEntry classes[] = {{512, 512, 3}};
    m_Pool.Create(classes, 1);
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Lend(512, 512, i).first, 512u);
    }
    EXPECT_EQ(Lend(512, 512, 3).first, 0u);
    // A size not configured goes straight to the fallback (here: none free).
    EXPECT_EQ(Lend(300, 300, 4).first, 0u);
    // Loans last for one frame and borrowers do not hand maps back one by one; this call frees all
    // three.
    m_Pool.ResetFrame();
    EXPECT_EQ(Lend(512, 512, 3).first, 512u);
    // No class is half or twice 300 and none is smaller, so the search ends at the smallest larger
    // one, 512.
    EXPECT_EQ(Lend(300, 300, 4).first, 512u);
    EXPECT_EQ(m_Pool.GetMaxWidth(), 512u);
}

TEST_F(ShadowMapPool, AfterReleaseTexturesNothingIsLentUntilCreatedAgain)
{
    const SShadowMapPoolEntry classes[] = {{512, 512, 2}, {1024, 256, 1}};
    m_Pool.Create(classes, 2);
    // The maxima are taken separately for each dimension: the width comes from the 1024 x 256
    // class, the height from the 512 x 512 one.
    EXPECT_EQ(m_Pool.GetMaxWidth(), 1024u);
    EXPECT_EQ(m_Pool.GetMaxHeight(), 512u);
    m_Pool.ReleaseTextures();
    // Starting a new frame frees loans but must not bring released textures back; only Create does
    // that.
    m_Pool.ResetFrame();
    EXPECT_EQ(Lend(512, 512).first, 0u);
    EXPECT_EQ(Lend(1024, 256).first, 0u);
    m_Pool.Create(classes, 2);
    EXPECT_EQ(Lend(1024, 256).first, 1024u);
    // Unlike ReleaseTextures, this also forgets the classes, so the maxima fall to 0.
    m_Pool.Destroy();
    EXPECT_EQ(m_Pool.GetMaxWidth(), 0u);
    EXPECT_EQ(m_Pool.GetMaxHeight(), 0u);
    EXPECT_EQ(Lend(512, 512).first, 0u);
}

TEST_F(ShadowMapPool, TheLightManagerOwnsThePoolAndReleasesItsTextures)
{
    CLightManager manager;
    const SShadowMapPoolEntry classes[] = {{256, 256, 1}};
    CShadowMapPool* pool = manager.CreateShadowMapPool(classes, 1);
    ASSERT_EQ(manager.GetShadowMapPool(), pool);
    CShadowMapPool::SMap* map = pool->Acquire(256, 256, &m_Borrowers[0]);
    ASSERT_NE(map, nullptr);
    CTextureDescriptor* descriptor = map->m_Texture.GetDescriptor();
    ASSERT_NE(descriptor, nullptr);
    // The name is built from the width, the height and the map's index, here 0 for the first map.
    EXPECT_STREQ(descriptor->GetName(), "__shadowmappool_256_256_0");
    // A depth context made with a pool owns no map of its own.
    auto light = Spot(10.0f, 0.0f, 256);
    CDepthShadowContext context(nullptr, light.get());
    context.CreateResources();
    EXPECT_EQ(context.GetShadowTexture()->GetDescriptor(), nullptr);
    manager.ReleaseShadowMapPoolTextures();
    // The pool's only map was lent above. Freeing it first shows that the null below comes from
    // the released texture and not from the loan.
    pool->ResetFrame();
    EXPECT_EQ(pool->Acquire(256, 256, &m_Borrowers[0]), nullptr);
    // The manager owns the pool, so the local pool pointer must not be used after this.
    manager.DestroyShadowMapPool();
    EXPECT_EQ(manager.GetShadowMapPool(), nullptr);
}

} // namespace
