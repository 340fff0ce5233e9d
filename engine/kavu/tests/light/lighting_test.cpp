// The light manager and its lighting contexts: registration and octree
// filing, capacities, light selection (ranking, output order, the strict
// box tests at their boundary, spot cones, a shadowed spot's own camera),
// ambient blending of boxes, and
// the camera walk that must classify the root at every walk.
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/scene/kavu_camera.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Kavu;

namespace
{

// A camera whose frustum is the box x, y in [-r, r], z in [0, r] around offset.
std::unique_ptr<CCamera> LitBoxCamera(f32 r, const CKVector3& offset = CKVector3())
{
    auto camera = std::make_unique<CCamera>();
    CKMatrix4 projection, view;
    projection.m[0] = projection.m[5] = projection.m[10] = 1.0f / r;
    view.m[12] = -offset.x;
    view.m[13] = -offset.y;
    view.m[14] = -offset.z;
    camera->GetFrustum().SetProjectionMatrix(projection);
    camera->GetFrustum().SetViewMatrix(view);
    camera->GetFrustum().UpdatePlanes();
    return camera;
}

CAabb Box(const CKVector3& centre, f32 half)
{
    CAabb b;
    b.m_Centre = centre;
    b.m_HalfSize = CKVector3(half, half, half);
    return b;
}

class CLightingTest : public ::testing::Test
{
protected:
    CLightingContext& Context() { return *m_Manager.GetLightingContext(); }

    // A visible light at position; point lights get the bound of their range.
    CLightRenderData* Light(u32 kind, const CKVector3& position, f32 range = 0.0f)
    {
        m_Lights.push_back(std::make_unique<CLightRenderData>(nullptr));
        CLightRenderData* light = m_Lights.back().get();
        light->m_Properties.m_Kind = kind;
        light->m_Properties.m_Range = range;
        light->m_Properties.m_Visible = 1;
        light->m_WorldMatrix.SetTranslation(position);
        light->m_Bound = Box(position, range > 0.0f ? range : 1.0f);
        return light;
    }

    // A spot at position shining along -z (stored direction +z), bound as
    // the light computes it.
    CLightRenderData* Spot(const CKVector3& position, f32 range, f32 angle)
    {
        CLightRenderData* light = Light(LIGHT_KIND_SPOT, position, range);
        light->m_Properties.m_OuterAngle = angle;
        const f32 r = std::tan(angle) * range;
        CAabb bound;
        bound.AddPoint(position);
        bound.AddPoint(position + CKVector3(r, r, -range));
        bound.AddPoint(position + CKVector3(-r, -r, -range));
        light->m_Bound = bound;
        return light;
    }

    CAmbientBox* AmbientBox(const CKVector3& centre, f32 half, f32 colour)
    {
        m_Boxes.push_back(std::make_unique<CAmbientBox>());
        CAmbientBox* box = m_Boxes.back().get();
        box->m_Volume = Box(CKVector3(), half);
        std::vector<SAmbientProbe> probes(1);
        for (f32& c : probes[0].m_Coefficients)
            c = colour;
        box->SetProbes(1, 1, 1, probes);
        CKMatrix4x3 world;
        world.SetTranslation(centre);
        m_Manager.AddAmbientBox(box, world);
        return box;
    }

    std::vector<CLightRenderData*> Selected() const
    {
        const CKArray<CLightRenderData*>& s = m_Manager.GetLightingContext()->GetSelectedLights();
        return std::vector<CLightRenderData*>(s.begin(), s.end());
    }

    CLightManager m_Manager;
    std::vector<std::unique_ptr<CLightRenderData>> m_Lights;
    std::vector<std::unique_ptr<CAmbientBox>> m_Boxes;
};

TEST_F(CLightingTest, RegistrationIsUniqueAndANewOctreeFilesWhatWasRegistered)
{
    CLightRenderData* point = Light(LIGHT_KIND_POINT, CKVector3(5, 0, 0), 2.0f);
    CLightRenderData* sun = Light(LIGHT_KIND_DIRECTIONAL, CKVector3());
    EXPECT_TRUE(m_Manager.AddLight(point));
    EXPECT_TRUE(m_Manager.AddLight(point));
    EXPECT_TRUE(m_Manager.AddLight(sun));
    AmbientBox(CKVector3(-5, 0, 0), 1.0f, 0.5f);
    EXPECT_EQ(m_Manager.GetVisibleLights().GetCount(), 2u);
    EXPECT_EQ(Context().GetCount(), 2u);
    EXPECT_EQ(m_Manager.GetLightElementCount(), 0u);

    m_Manager.CreateLightOctree(CKVector3(), CKVector3(50, 50, 50));
    EXPECT_EQ(m_Manager.GetLightElementCount(), 2u);
    EXPECT_EQ(m_Manager.GetBoxElementCount(), 1u);
    EXPECT_EQ(m_Manager.GetOctree()->GetRoot()->GetTotal(), 3);

    // Clearing frees every element and empties both maps; removal without
    // an octree touches no tree.
    m_Manager.ClearLightOctree();
    EXPECT_EQ(m_Manager.GetOctree(), nullptr);
    EXPECT_EQ(m_Manager.GetLightElementCount(), 0u);
    EXPECT_EQ(m_Manager.GetBoxElementCount(), 0u);
    m_Manager.RemoveAmbientBox(m_Boxes[0].get());
    m_Manager.RemoveLight(point);
    EXPECT_EQ(m_Manager.GetAmbientBoxes().GetCount(), 0u);
    EXPECT_EQ(Context().GetCount(), 1u);

    // A rebuilt octree files the directional light with the root bound.
    m_Manager.CreateLightOctree(CKVector3(), CKVector3(8, 8, 8));
    ASSERT_EQ(m_Manager.GetOctree()->GetRoot()->GetElements().GetCount(), 1u);
    EXPECT_EQ(m_Manager.GetOctree()->GetRoot()->GetElements()[0]->m_Bound.m_HalfSize.x, 8.0f);
}

TEST_F(CLightingTest, CapacitiesRefuseTheNextOneAndTheContextClampsItsLightCount)
{
    for (u32 i = 0; i < CLightManager::MAX_LIGHTS; ++i)
    {
        ASSERT_TRUE(m_Manager.AddLight(Light(LIGHT_KIND_POINT, CKVector3(f32(i), 0, 0), 1.0f)));
    }
    EXPECT_FALSE(m_Manager.AddLight(Light(LIGHT_KIND_POINT, CKVector3(), 1.0f)));
    EXPECT_EQ(m_Manager.GetVisibleLights().GetCount(), CLightManager::MAX_LIGHTS);

    std::vector<std::unique_ptr<CLightingContext>> contexts;
    for (u32 i = 1; i < CLightManager::MAX_CONTEXTS; ++i)
    {
        contexts.push_back(std::make_unique<CLightingContext>(&m_Manager, 40));
        EXPECT_TRUE(contexts.back()->IsRegistered());
    }
    EXPECT_EQ(contexts[0]->GetNumSimultaneousLights(), 16u);
    CLightingContext extra(&m_Manager, 1);
    EXPECT_FALSE(extra.IsRegistered());
    contexts.pop_back();
    EXPECT_EQ(m_Manager.GetContexts().GetCount(), CLightManager::MAX_CONTEXTS - 1);

    m_Manager.SetAmbientColor(0xFF204060u);
    EXPECT_EQ(contexts[3]->m_AmbientColour, 0xFF204060u);
    EXPECT_EQ(Context().m_AmbientColour, 0xFF204060u);
}

TEST_F(CLightingTest, TwentyCandidatesRankSixteenAndSelectFourteenCastersAndChannelTwoFirst)
{
    std::vector<CLightRenderData*> lights;
    for (int i = 0; i < 20; ++i)
    {
        CLightRenderData* light = Light(LIGHT_KIND_POINT, CKVector3(f32(i) * 0.1f, 0, 0), 10.0f);
        light->m_Properties.m_LightingChannels = 1; // no bit 2
        lights.push_back(light);
        m_Manager.AddLight(light);
    }
    lights[15]->m_Properties.m_CastShadows = 1;
    lights[3]->m_Properties.m_LightingChannels = 0xFFFFFFFFu; // counts as bit 2
    lights[18]->m_Properties.m_CastShadows = 1;               // ranked 17th: dropped
    CLightRenderData* dominant = Light(LIGHT_KIND_DIRECTIONAL, CKVector3());
    dominant->m_Dominant = 1;
    dominant->m_Properties.m_Priority = 9;
    m_Manager.AddLight(dominant);
    CLightRenderData* hidden = Light(LIGHT_KIND_DIRECTIONAL, CKVector3());
    hidden->m_Properties.m_Visible = 0;
    m_Manager.AddLight(hidden);

    Context().SelectLights(Box(CKVector3(), 1.0f), 0xFFFFFFFFu, 0, false, 0);
    const std::vector<CLightRenderData*> selected = Selected();
    ASSERT_EQ(selected.size(), 14u);
    EXPECT_EQ(selected[0], lights[3]);
    EXPECT_EQ(selected[1], lights[15]);
    // The others in list order, without the two first-pass lights.
    std::vector<CLightRenderData*> rest;
    for (int i = 0; i < 16 && rest.size() < 12; ++i)
    {
        if (i != 3 && i != 15)
            rest.push_back(lights[i]);
    }
    EXPECT_EQ(std::vector<CLightRenderData*>(selected.begin() + 2, selected.end()), rest);

    // A higher priority goes first whatever its place in the list.
    lights[19]->m_Properties.m_Priority = 2;
    lights[19]->m_Properties.m_LightingChannels = 4;
    Context().SelectLights(Box(CKVector3(), 1.0f), 0xFFFFFFFFu, 0, false, 0);
    EXPECT_EQ(Selected()[0], lights[19]);
    // Channels that miss the object's mask select nothing of those lights.
    Context().SelectLights(Box(CKVector3(), 1.0f), 2, 0, false, 0);
    EXPECT_EQ(Selected().size(), 1u);
}

TEST_F(CLightingTest, StrictBoxTestsRejectTheBoundaryAndPassAHairInside)
{
    const CAabb object = Box(CKVector3(), 1.0f);
    struct
    {
        f32 lightX;
        f32 boxX; // light-box centre on x (half size 1); 0: no light box
        bool expected;
    } cases[] = {
        {11.0f, 0.0f, false},   // range 10 + half size 1: on the margin
        {10.999f, 0.0f, true},  // a hair closer
        {5.0f, 2.0f, false},    // light box touching the object's face
        {5.0f, 1.999f, true},   // overlapping it
        {-10.999f, 0.0f, true}, // the other side
    };
    for (const auto& c : cases)
    {
        CLightRenderData* light = Light(LIGHT_KIND_POINT, CKVector3(c.lightX, 0, 0), 10.0f);
        if (c.boxX != 0.0f)
        {
            light->m_HasLightBox = 1;
            light->m_LightBoxBound = Box(CKVector3(c.boxX, 0, 0), 1.0f);
        }
        CLightingContext context(nullptr, 4);
        context.Add(light);
        context.SelectLights(object, 0xFFFFFFFFu, 0, true, 0);
        EXPECT_EQ(context.GetSelectedLights().GetCount() == 1, c.expected) << c.lightX << " " << c.boxX;
    }
}

TEST_F(CLightingTest, SpotLightsReachObjectsInTheirConeOnly)
{
    const f32 quarter = 0.7853982f;
    struct
    {
        CKVector3 object;
        f32 half;
        f32 angle;
        bool expected;
    } cases[] = {
        {CKVector3(0, 0, -5), 0.5f, quarter, true},    // on the axis
        {CKVector3(0, 0, 5), 0.5f, quarter, false},    // behind the apex
        {CKVector3(0, 0, 0.2f), 0.5f, quarter, true},  // behind, but the sphere holds the apex
        {CKVector3(4.5f, 0, -5), 0.5f, quarter, true}, // inside the 45 degree cone
        {CKVector3(4.5f, 0, -5), 0.5f, 0.2f, false},   // outside a narrow one
        {CKVector3(0, 0, -5), 0.5f, 0.0f, false},      // angle 0 reaches nothing
        {CKVector3(0, 0, -12), 0.5f, quarter, false},  // beyond the range
    };
    for (const auto& c : cases)
    {
        CLightRenderData* spot = Spot(CKVector3(), 10.0f, c.angle);
        // The bound of a zero-angle cone is the segment: give it some room
        // so that only the cone test decides.
        spot->m_Bound.m_HalfSize.x = spot->m_Bound.m_HalfSize.y = 20.0f;
        CLightingContext context(nullptr, 4);
        context.Add(spot);
        context.SelectLights(Box(c.object, c.half), 0xFFFFFFFFu, 0, false, 0);
        EXPECT_EQ(context.GetSelectedLights().GetCount() == 1, c.expected)
            << c.object.x << " " << c.object.z << " " << c.angle;
    }
}

// A shadow context that answers the camera it is given.
class CCameraShadow final : public CShadowContext
{
public:
    explicit CCameraShadow(CCamera* camera) : m_Camera(camera) {}
    CCamera* GetCamera() override { return m_Camera; }

private:
    CCamera* m_Camera;
};

TEST_F(CLightingTest, AShadowedSpotReachesOnlyWhatItsShadowCameraSees)
{
    // The shadow camera sees x in [-2, 2], z in [-6, -4]: of two objects in
    // the cone, only the one it sees is lit; without shadows both are.
    auto camera = LitBoxCamera(2.0f, CKVector3(0, 0, -6));
    CCameraShadow shadow(camera.get());
    for (bool casts : {true, false})
    {
        SCOPED_TRACE(casts);
        CLightRenderData* spot = Spot(CKVector3(), 10.0f, 0.7853982f);
        spot->m_Properties.m_CastShadows = casts ? 1 : 0;
        spot->m_ShadowContext = &shadow;
        CLightingContext context(nullptr, 4);
        context.Add(spot);
        context.SelectLights(Box(CKVector3(0, 0, -5), 0.5f), 0xFFFFFFFFu, 0, false, 0);
        EXPECT_EQ(context.GetSelectedLights().GetCount(), 1u);
        context.SelectLights(Box(CKVector3(4, 0, -5), 0.5f), 0xFFFFFFFFu, 0, false, 0);
        EXPECT_EQ(context.GetSelectedLights().GetCount(), casts ? 0u : 1u);
    }
}

TEST_F(CLightingTest, EqualPrioritySpotsSortByDistanceAfterPointLights)
{
    CLightRenderData* far = Spot(CKVector3(0, 0, 8), 20.0f, 0.7f);
    CLightRenderData* near = Spot(CKVector3(0, 0, 3), 20.0f, 0.7f);
    CLightRenderData* point = Light(LIGHT_KIND_POINT, CKVector3(0, 0, 5), 20.0f);
    for (CLightRenderData* l : {far, near, point})
        m_Manager.AddLight(l);
    Context().SelectLights(Box(CKVector3(), 0.5f), 0xFFFFFFFFu, 0, false, 0);
    EXPECT_EQ(Selected(), (std::vector<CLightRenderData*>{point, near, far}));
}

TEST_F(CLightingTest, AmbientBoxesTakeTheContainingOneOrBlendTheNearest)
{
    AmbientBox(CKVector3(0, 0, 0), 1.0f, 8.0f);
    AmbientBox(CKVector3(0.5f, 0, 0), 1.0f, 2.0f);
    Context().ComputeAmbientSH(CKVector3(0.5f, 0, 0)); // inside both: the first
    EXPECT_FLOAT_EQ(Context().GetAmbientSH()[0], 8.0f);
    EXPECT_FLOAT_EQ(Context().GetAmbientSH()[26], 8.0f);

    // Outside both: distance 1 from the first, 3 from a box further on.
    m_Manager.RemoveAmbientBox(m_Boxes[1].get());
    AmbientBox(CKVector3(6, 0, 0), 1.0f, 4.0f);
    Context().ComputeAmbientSH(CKVector3(2, 0, 0));
    EXPECT_NEAR(Context().GetAmbientSH()[0], 0.75f * 8.0f + 0.25f * 4.0f, 1e-4f);

    // The box's own placement counts: moving it moves what it contains.
    CKMatrix4x3 moved;
    moved.SetTranslation(CKVector3(2, 0, 0));
    m_Manager.MoveAmbientBox(m_Boxes[2].get(), moved);
    Context().ComputeAmbientSH(CKVector3(2, 0, 0));
    EXPECT_FLOAT_EQ(Context().GetAmbientSH()[0], 4.0f);

    // A walk without an octree collects no boxes: zero ambient afterwards.
    auto camera = LitBoxCamera(100.0f, CKVector3(0, 0, -50));
    Context().CollectVisible(camera.get(), 0xFFFFFFFFu, 0);
    Context().ComputeAmbientSH(CKVector3(2, 0, 0));
    EXPECT_EQ(Context().GetAmbientSH()[0], 0.0f);
}

TEST_F(CLightingTest, EveryWalkClassifiesTheRootAfresh)
{
    m_Manager.CreateLightOctree(CKVector3(), CKVector3(64, 64, 64));
    CLightRenderData* left = Light(LIGHT_KIND_POINT, CKVector3(-40, 0, 10), 2.0f);
    CLightRenderData* right = Light(LIGHT_KIND_POINT, CKVector3(40, 0, 10), 2.0f);
    m_Manager.AddLight(left);
    m_Manager.AddLight(right);
    AmbientBox(CKVector3(40, 0, 10), 1.0f, 1.0f);
    // Two more on the right split the root: the walk then has children to
    // cull, and what it stores in them shows whether it culled.
    m_Manager.AddLight(Light(LIGHT_KIND_POINT, CKVector3(40, 5, 10), 2.0f));
    m_Manager.AddLight(Light(LIGHT_KIND_POINT, CKVector3(40, -5, 10), 2.0f));
    COctreeNode* root = m_Manager.GetOctree()->GetRoot();
    ASSERT_FALSE(root->IsLeaf());
    COctreeNode* rightNode = root->GetChild(1 | 4); // +x, -y, +z: the light at (40, -5, 10)
    ASSERT_NE(rightNode, nullptr);

    auto all = LitBoxCamera(200.0f, CKVector3(0, 0, -100));
    Context().CollectVisible(all.get(), 0xFFFFFFFFu, 0);
    EXPECT_EQ(Context().GetCollectedLights().GetCount(), 4u);
    EXPECT_EQ(Context().GetCollectedBoxes().GetCount(), 1u);
    EXPECT_EQ(root->m_VisibilityClass, AABB_INSIDE);

    auto leftOnly = LitBoxCamera(10.0f, CKVector3(-40, 0, 5));
    Context().CollectVisible(leftOnly.get(), 0xFFFFFFFFu, 0);
    ASSERT_EQ(Context().GetCollectedLights().GetCount(), 1u);
    EXPECT_EQ(Context().GetCollectedLights()[0], left);
    EXPECT_EQ(Context().GetCollectedBoxes().GetCount(), 0u);
    EXPECT_EQ(root->m_VisibilityClass, AABB_INTERSECTING);
    EXPECT_EQ(rightNode->m_VisibilityClass, AABB_OUTSIDE);

    // The exclusion mask and the selection from the collected lights.
    left->m_Properties.m_LightingChannels = 8;
    for (const auto& light : m_Lights)
        if (light.get() != left)
            light->m_Properties.m_LightingChannels = 1;
    Context().CollectVisible(all.get(), 0xFFFFFFFFu, 8);
    ASSERT_EQ(Context().GetCollectedLights().GetCount(), 3u);
    Context().SelectLights(Box(CKVector3(-40, 0, 10), 1.0f), 0xFFFFFFFFu, 0, false, 0);
    EXPECT_TRUE(Selected().empty());
}

} // namespace

TEST_F(CLightingTest, LightingSwitchedOffSelectsNoLight)
{
    m_Manager.AddLight(Light(LIGHT_KIND_DIRECTIONAL, CKVector3()));
    m_Manager.AddLight(Light(LIGHT_KIND_POINT, CKVector3(), 5.0f));
    Context().SelectLights(Box(CKVector3(), 1.0f), 0xFFFFFFFFu, 0, false, 0);
    ASSERT_EQ(Selected().size(), 2u);
    m_Manager.SetLightingDisabled(true);
    Context().SelectLights(Box(CKVector3(), 1.0f), 0xFFFFFFFFu, 0, false, 0);
    EXPECT_TRUE(Selected().empty());
    m_Manager.SetLightingDisabled(false);
    Context().SelectLights(Box(CKVector3(), 1.0f), 0xFFFFFFFFu, 0, false, 0);
    EXPECT_EQ(Selected().size(), 2u);
}
