// Lights as nodes: the record in both byte orders, the bound of each kind,
// the dominant rule, what a clone copies, the update that reaches the
// render data at once without a ring (with its own projector reference),
// the range attenuation and the lighting-channel text; the shadow context
// a light asks of the display and what the render side and the light
// manager's device notifications do with it.
#include "kavu/display/kavu_display_services.h"
#include "kavu/light/kavu_dx9_light_manager.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_light_services.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/texture/kavu_texture_manager.h"

#include "tests/support/kavu_render_recording.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Brings the world matrix up to date along with the position, because the tests below ask for the
// bound or the render data straight afterwards and no scene update runs in between.
void Place(CLight& light, const CKVector3& position)
{
    light.SetPosition(position);
    light.UpdateWorldMatrix();
}

TEST(Light, RecordRoundTripsInBothByteOrdersAndRecomputesTheDominantFlag)
{
    // Declared outside the loop so that it outlives the projector handles of the lights made in
    // each pass.
    CTextureManager textures;
    for (bool swapped : {false, true})
    {
        CLight light;
        // The name holds the word Dominant, but neither light has RefreshDominant called on it
        // here, so the flag checked on the loaded light has to come out of loading.
        light.SetName("KeyDominantLight");
        SLightProperties& p = light.GetProperties();
        p.m_Priority = 7;
        p.m_Visible = 1;
        p.m_Range = 12.5f;
        p.m_FalloffStart = 3.0f;
        p.m_Kind = LIGHT_KIND_SPOT;
        p.m_InnerAngle = 0.3f;
        p.m_OuterAngle = 0.6f;
        p.m_Colour[2] = 0.25f;
        p.m_Attenuation[2] = 0.5f;
        p.m_Intensity = 2.0f;
        p.m_CastShadows = 1;
        p.m_SecondaryColour[0] = 0.75f;
        p.m_LightingChannels = 0x15;
        p.m_ShadowMapSize = 1024;
        p.m_ShadowBias = 0.01f;
        p.m_ShadowNear = 0.5f;
        textures.GetTextureHandle("spot_cookie", &light.GetProjectorTexture());
        light.SetLightBoxHash(0xABCD1234u);
        SMemoryStream stream(swapped);
        ASSERT_TRUE(light.Save(stream.Get()));

        CLight loaded;
        ASSERT_TRUE(loaded.Load(stream.Rewind()));
        const SLightProperties& q = loaded.GetProperties();
        EXPECT_EQ(q.m_Priority, 7u);
        EXPECT_EQ(q.m_Visible, 1);
        EXPECT_EQ(q.m_Range, 12.5f);
        EXPECT_EQ(q.m_FalloffStart, 3.0f);
        EXPECT_EQ(q.m_Kind, u32(LIGHT_KIND_SPOT));
        EXPECT_EQ(q.m_InnerAngle, 0.3f);
        EXPECT_EQ(q.m_OuterAngle, 0.6f);
        EXPECT_EQ(q.m_Colour[2], 0.25f);
        EXPECT_EQ(q.m_Attenuation[2], 0.5f);
        EXPECT_EQ(q.m_Intensity, 2.0f);
        EXPECT_EQ(q.m_CastShadows, 1);
        EXPECT_EQ(q.m_SecondaryColour[0], 0.75f);
        EXPECT_EQ(q.m_LightingChannels, 0x15u);
        EXPECT_EQ(q.m_ShadowMapSize, 1024u);
        EXPECT_EQ(q.m_ShadowBias, 0.01f);
        EXPECT_EQ(q.m_ShadowNear, 0.5f);
        EXPECT_EQ(loaded.GetLightBoxHash(), 0xABCD1234u);
        // Both handles must meet at one descriptor: loading finds the texture that is already
        // registered under the name and makes no second one.
        EXPECT_EQ(loaded.GetProjectorTexture().GetDescriptor(), light.GetProjectorTexture().GetDescriptor());
        EXPECT_TRUE(loaded.IsDominant());

        // Every shorter record fails.
        const Bytes bytes = stream.GetBytes();
        // Cuts 40, 37, 34 and so on down to 1 byte off the end, fourteen prefixes in all, the
        // longest lacking a single byte. The subtraction is unsigned, so the record must stay at
        // least 40 bytes long.
        for (size_t cut = bytes.size() - 40; cut < bytes.size(); cut += 3)
        {
            // The reader keeps the byte order of the writer, so a refusal comes from the missing
            // bytes and not from words read the wrong way round.
            SReadStream in(Bytes(bytes.begin(), bytes.begin() + long(cut)), swapped);
            CLight shorter;
            EXPECT_FALSE(shorter.Load(in.Get())) << cut;
        }
    }
}

// The word counts anywhere in either string, so SunDominantKey matches in the middle of a name and
// a property line matches without any value. A lower-case d matches in neither.
TEST(Light, DominantRuleIsACaseSensitiveSubstringOfNameOrProperties)
{
    struct
    {
        const char* name;
        const char* properties;
        bool dominant;
    } cases[] = {
        {"SunDominantKey", "", true},
        {"sun_dominant", "", false},
        {"sun", "Flicker=1\nDominant\n", true},
        {"sun", "dominant", false},
    };
    for (const auto& c : cases)
    {
        CLight light;
        light.SetName(c.name);
        light.SetPropertyString(c.properties);
        // Called once both strings are set, since the flag depends on the two together.
        light.RefreshDominant();
        EXPECT_EQ(light.IsDominant(), c.dominant) << c.name << " / " << c.properties;
    }
}

TEST(Light, BoundOfEachKind)
{
    // The lights below are never handed this manager, yet the bounds of the rangeless ones change
    // once it has an octree. It must therefore be alive while they are asked for their bounds.
    CLightManager manager;
    const CKVector3 p(1, 2, 3);
    CLight point;
    Place(point, p);
    point.GetProperties().m_Kind = LIGHT_KIND_POINT;
    point.GetProperties().m_Range = 4.0f;
    // The box is centred on the light and reaches the range along each axis: centre (1, 2, 3) and
    // half size 4.
    CAabb b = point.ComputeBound();
    EXPECT_EQ(b.m_Centre.y, 2.0f);
    EXPECT_EQ(b.m_HalfSize.z, 4.0f);

    // Rangeless point and directional lights: the scene bound once an
    // octree exists, the empty box before.
    point.GetProperties().m_Range = 0.00001f;
    CLight sun;
    sun.GetProperties().m_Kind = LIGHT_KIND_DIRECTIONAL;
    // A range of 0.00001 counts as no range at all, so the point light answers the empty box and
    // not a tiny one around its position.
    EXPECT_TRUE(point.ComputeBound().IsEmpty());
    EXPECT_TRUE(sun.ComputeBound().IsEmpty());
    manager.CreateLightOctree(CKVector3(0, 0, 0), CKVector3(30, 30, 30));
    EXPECT_EQ(point.ComputeBound().m_HalfSize.x, 30.0f);
    EXPECT_EQ(sun.ComputeBound().m_HalfSize.y, 30.0f);

    // A spot of range 10 and 45 degrees along -z: from P to the far square.
    CLight spot;
    Place(spot, p);
    spot.GetProperties().m_Kind = LIGHT_KIND_SPOT;
    spot.GetProperties().m_Range = 10.0f;
    spot.GetProperties().m_OuterAngle = 0.7853982f;
    b = spot.ComputeBound();
    // From z = 3 the cone runs 10 units down to -7. At its far end the half width is tan(45
    // degrees) * 10 = 10, which gives the half size on x.
    EXPECT_NEAR(b.GetMin().z, -7.0f, 1e-4f);
    EXPECT_NEAR(b.GetMax().z, 3.0f, 1e-4f);
    EXPECT_NEAR(b.m_HalfSize.x, 10.0f, 1e-4f);
    // Outer angle 0: the segment.
    spot.GetProperties().m_OuterAngle = 0.0f;
    b = spot.ComputeBound();
    // With tan(0) = 0 the far square shrinks to a point, leaving a box without width. Its length
    // of 10 along z gives a half size of 5.
    EXPECT_EQ(b.m_HalfSize.x, 0.0f);
    EXPECT_NEAR(b.m_HalfSize.z, 5.0f, 1e-4f);

    CLight none;
    none.GetProperties().m_Kind = LIGHT_KIND_NONE;
    // The octree exists by now, so this kind does not fall back to the scene bound as the
    // rangeless lights do.
    EXPECT_TRUE(none.ComputeBound().IsEmpty());
}

TEST(Light, CloneCopiesThePropertiesButNotShadowsOrTheLightBox)
{
    CFactory factory;
    ASSERT_TRUE(RegisterLightClasses());
    CTextureManager textures;
    CLightEx light;
    light.SetName("lamp");
    SLightProperties& p = light.GetProperties();
    p.m_Kind = LIGHT_KIND_POINT;
    p.m_Range = 6.0f;
    p.m_Colour[0] = 0.5f;
    p.m_Priority = 3;
    p.m_Visible = 1;
    p.m_CastShadows = 1;
    p.m_LightingChannels = 2;
    light.SetLightBoxHash(77);
    textures.GetTextureHandle("cookie", &light.GetProjectorTexture());

    CNode* node = light.Clone(nullptr, nullptr, 0, "lamp2");
    ASSERT_NE(node, nullptr);
    // The clone must keep the derived class of its source. The assertion also makes the downcast
    // on the next line valid.
    ASSERT_TRUE(node->IsKindOf(CLightEx::ClassType));
    CLight* clone = static_cast<CLight*>(node);
    EXPECT_EQ(clone->GetProperties().m_Range, 6.0f);
    EXPECT_EQ(clone->GetProperties().m_Colour[0], 0.5f);
    EXPECT_EQ(clone->GetProperties().m_Priority, 3u);
    EXPECT_EQ(clone->GetProperties().m_LightingChannels, 2u);
    EXPECT_EQ(clone->GetProperties().m_Visible, 1);
    // The source casts shadows and has light-box hash 77, so the zeros here and below show values
    // that were reset and not merely never set.
    EXPECT_EQ(clone->GetProperties().m_CastShadows, 0);
    EXPECT_EQ(clone->GetLightBoxHash(), 0u);
    EXPECT_EQ(clone->GetRenderData(), nullptr);
    EXPECT_EQ(clone->GetShadowContext(), nullptr);
    EXPECT_EQ(clone->GetProjectorTexture().GetDescriptor(), light.GetProjectorTexture().GetDescriptor());
    // The test owns the clone. It was never prepared and has no render data, so it is deleted
    // directly, while the texture manager behind its handle is still alive.
    delete clone;
}

TEST(Light, UpdateWithoutARingReachesTheRenderDataAtOnceWithItsOwnProjectorReference)
{
    CLightManager manager;
    CTextureManager textures;
    CLight light;
    CLight::Update(&light, true); // not prepared: dropped
    EXPECT_EQ(light.GetRenderData(), nullptr);

    light.GetProperties().m_Kind = LIGHT_KIND_POINT;
    light.GetProperties().m_Range = 2.0f;
    Place(light, CKVector3(1, 1, 1));
    light.PrepareRender(0);
    CLightRenderData* data = light.GetRenderData();
    ASSERT_NE(data, nullptr);
    // The octree is made before the light is added, so the later move from (1, 1, 1) to (9, 9, 9)
    // happens to a light that is already registered with it.
    manager.CreateLightOctree(CKVector3(), CKVector3(16, 16, 16));
    ASSERT_TRUE(manager.AddLight(data));

    textures.GetTextureHandle("cookie", &light.GetProjectorTexture());
    CTextureDescriptor* cookie = light.GetProjectorTexture().GetDescriptor();
    // Read after the light has taken its handle, so the count includes the light's reference but
    // none from the render side.
    const u32 before = cookie->GetRefCount();
    light.GetProperties().m_Intensity = 3.0f;
    Place(light, CKVector3(9, 9, 9));
    CLight::Update(&light, true);
    EXPECT_EQ(data->m_Properties.m_Intensity, 3.0f);
    EXPECT_EQ(data->GetPosition().x, 9.0f);
    EXPECT_EQ(data->m_Bound.m_Centre.z, 9.0f);
    EXPECT_EQ(data->GetProjectorTexture().GetDescriptor(), cookie);
    // The update gives the render data a reference of its own instead of borrowing the light's.
    // Releasing the light's handle below then takes the count from before + 1 back to before.
    EXPECT_EQ(cookie->GetRefCount(), before + 1);

    // The light drops its handle: the render side still holds the texture.
    light.GetProjectorTexture().Release();
    EXPECT_EQ(cookie->GetRefCount(), before);
    EXPECT_EQ(data->GetProjectorTexture().GetDescriptor(), cookie);
    // The light is declared after the manager and so is destroyed first; its render data is taken
    // out of the manager before that happens.
    manager.RemoveLight(data);
}

TEST(Light, AttenuationFromRangeAndLightingChannelText)
{
    CLight light;
    light.GetProperties().m_Kind = LIGHT_KIND_POINT;
    light.GetProperties().m_Range = 10.0f;
    CLight::SetAttenuationFromRange(&light);
    EXPECT_FLOAT_EQ(light.GetProperties().m_Attenuation[2], 9.0f / 81.0f);
    // The same light still has range 10 and the 9 / 81 term from the first call, so the zero below
    // shows that a directional light has the old term overwritten.
    light.GetProperties().m_Kind = LIGHT_KIND_DIRECTIONAL;
    CLight::SetAttenuationFromRange(&light);
    EXPECT_EQ(light.GetProperties().m_Attenuation[2], 0.0f);

    // Channel n sets bit n - 1: "1,3" gives 1 + 4 = 0x5, and "2 x4" gives 2 + 8 = 0xA, with the x
    // skipped. The value ends at its line, or b=7 would add 0x40. Numbers past 32 wrap, so 33
    // lands on bit 0.
    struct
    {
        const char* text;
        u32 mask;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"LightingChannels\nx=1", 0xFFFFFFFFu},
        {"LightingChannels=1,3", 0x5u},
        {"a=2\nLightingChannels = 2 x4\nb=7", 0xAu},
        {"LightingChannels=33", 0x1u},
        {"LightingChannels=", 0x0u},
    };
    // A missing key, or a key without an equals sign on its line, means every channel, while a key
    // with an empty value means none.
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLight::ParseLightingChannels(c.text), c.mask) << c.text;
    }
}

using ShadowLog = std::vector<std::string>;

// Writes each call into a log shared with the factories, so that requests, device events and
// deletion can be compared as one ordered list. The log is held by reference and must outlive the
// context, whose destructor still writes to it.
class CLoggedShadow final : public CShadowContext
{
public:
    CLoggedShadow(ShadowLog& log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    ~CLoggedShadow() override { m_Log.push_back(m_Name + " deleted"); }
    void CreateResources() override { m_Log.push_back(m_Name + " resources"); }
    void ReleaseResources() override { m_Log.push_back(m_Name + " released"); }
    void CreateDeviceObjects() override { m_Log.push_back(m_Name + " device objects"); }
    void ReleaseDeviceObjects() override { m_Log.push_back(m_Name + " device objects released"); }

private:
    ShadowLog& m_Log;
    std::string m_Name;
};

// The display's shadow factories, logging what they are asked for.
class CShadowFactories final : public CDisplayServices
{
public:
    CShadowContext* CreateShadowContext(CLight* light, bool depth) override
    {
        // Logged before the context exists, so the request comes ahead of the resources entry in
        // the expected lists.
        m_Log.push_back(std::string(depth ? "depth " : "projected ") + light->GetName());
        // The factory keeps no pointer to the context. Whoever asked for it has to delete it,
        // which the deleted entry confirms.
        return new CLoggedShadow(m_Log, light->GetName());
    }
    CShadowContext* CreateGlobalShadowContext(CLight* light) override
    {
        m_Log.push_back(std::string("global ") + light->GetName());
        return new CLoggedShadow(m_Log, light->GetName());
    }
    ShadowLog m_Log;
};

TEST(Light, ShadowContextsComeFromTheDisplayAndHearTheDevice)
{
    CRecordingRenderInterface ri; // where destroyed lights wait for deletion
    KavuDx9::CLightManager manager;
    CShadowFactories factories;
    CDisplayServices* previous = SetDisplayServices(&factories);
    // A context needs casting switched on and no suppression. A spot then asks for depth and a
    // point light for the projected kind, while the dominant directional light gets a context only
    // when global shadows are enabled.
    struct
    {
        const char* name;
        u32 kind;
        u8 cast;
        u8 suppressed;
        bool global;
        ShadowLog made;
    } cases[] = {
        {"lamp", LIGHT_KIND_SPOT, 1, 0, false, {"depth lamp", "lamp resources"}},
        {"bulb", LIGHT_KIND_POINT, 1, 0, false, {"projected bulb", "bulb resources"}},
        {"dim", LIGHT_KIND_POINT, 0, 0, false, {}},
        {"muted", LIGHT_KIND_SPOT, 1, 1, false, {}},
        {"DominantSun", LIGHT_KIND_DIRECTIONAL, 1, 0, false, {}},
        {"DominantMoon", LIGHT_KIND_DIRECTIONAL, 1, 0, true, {"global DominantMoon", "DominantMoon resources"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        factories.m_Log.clear();
        // Set before PrepareRender, because that call decides which context is made, if any.
        manager.SetGlobalShadowEnabled(c.global);
        // Allocated on the heap because Destroy hands the light over for later deletion, which a
        // local object could not survive.
        CLight* light = new CLight();
        light->SetName(c.name);
        light->GetProperties().m_Kind = c.kind;
        light->GetProperties().m_CastShadows = c.cast;
        light->GetProperties().m_ShadowContextSuppressed = c.suppressed;
        light->PrepareRender(0);
        light->PrepareRender(0); // prepared once: no second context
        EXPECT_EQ(factories.m_Log, c.made);
        CLightRenderData* data = light->GetRenderData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->m_ShadowContext, light->GetShadowContext());
        EXPECT_EQ(light->GetShadowContext() != nullptr, !c.made.empty());
        // A registered light's context hears the device go and come back.
        factories.m_Log.clear();
        ASSERT_TRUE(manager.AddLight(data));
        manager.OnDeviceLost();
        manager.OnDeviceReset();
        // Removed before the light is destroyed, so that the manager does not keep a pointer to
        // render data that is about to go.
        manager.RemoveLight(data);
        light->Destroy();
        // Destroy only queues the light. The flush carries the deletion out, so the released and
        // deleted entries are in the log before it is compared.
        ri.FlushGPU(true);
        const std::string n = c.name;
        // Lights without a context expect an empty log: both device notifications have to pass
        // over their null context.
        const ShadowLog heard = c.made.empty() ? ShadowLog{}
                                               : ShadowLog{n + " device objects released", n + " device objects",
                                                           n + " released", n + " deleted"};
        EXPECT_EQ(factories.m_Log, heard);
    }
    // The factories are a local object, so they must be uninstalled before the test ends. If the
    // default services were in place before, null is passed to select them again.
    SetDisplayServices(previous == GetDefaultDisplayServices() ? nullptr : previous);
}

} // namespace
