// Material settings holding textures by handle: the references on the
// textures and the seam's references on their keys stay balanced through
// replacements, raw key writes, reloads and the settings' end.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/effect/kavu_material_settings.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/texture_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using namespace Kavu;

namespace
{

// Counts the references the settings' slots take on keys.
class CCountingTextureSeam final : public ITextureSeam
{
public:
    // operator[] starts an unseen key at 0, and the counts are signed, so a Release without its
    // AddRef shows as -1 instead of wrapping.
    void AddRef(u32 key) override { ++m_Counts[key]; }
    void Release(u32 key) override { --m_Counts[key]; }
    void* GetDeviceTexture(u32) override { return nullptr; }
    std::map<u32, s32> m_Counts;
};

// Gives a test a texture manager, a counting seam and settings with one texture and one vector
// parameter. Two counts are watched side by side: the descriptor's own reference count and the
// seam's count for its key.
class MaterialTextureHandle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Previous = GetTextureSeam();
        // The seam goes in before the settings exist, so the references their slots take and give
        // back land in the same counter.
        SetTextureSeam(&m_Seam);
        m_Manager = new KavuDx9::CTextureManager();
        m_Settings = std::make_unique<CMaterialSettings>();
        ASSERT_NE(m_Settings->AddParameter(1, "DiffuseTexture", PARAM_TEXTURE), nullptr);
        ASSERT_NE(m_Settings->AddParameter(1, "DiffuseColor", PARAM_VECTOR4), nullptr);
    }
    void TearDown() override
    {
        // The settings go first because their end gives back references on descriptors and on the
        // seam; the manager and the counting seam must still be there to take them. The earlier
        // seam returns before m_Seam is destroyed with the fixture.
        m_Settings.reset();
        delete m_Manager;
        SetTextureSeam(m_Previous);
        m_Ri.FlushGPU(true);
    }
    u32 Held() const
    {
        u32 key = 0;
        std::memcpy(&key, m_Settings->GetValue(*m_Settings->FindByHash(kDiffuse)), 4);
        return key;
    }
    // A descriptor that only the handle holds.
    TTextureHandle Make(const char* name)
    {
        TTextureHandle handle;
        m_Manager->GetTextureHandle(name, &handle);
        EXPECT_NE(handle.GetDescriptor(), nullptr);
        return handle;
    }

    const u32 kDiffuse = KCRC32String("DiffuseTexture");
    texturetest::CRecordingFactory m_Factory;
    CRecordingRenderInterface m_Ri;
    CCountingTextureSeam m_Seam;
    ITextureSeam* m_Previous = nullptr;
    KavuDx9::CTextureManager* m_Manager = nullptr;
    std::unique_ptr<CMaterialSettings> m_Settings;
};

TEST_F(MaterialTextureHandle, TheSettingsKeepATextureAliveWhileTheyNameIt)
{
    TTextureHandle power = Make("pl_power_wall");
    CTextureDescriptor* d = power.GetDescriptor();
    const u32 key = d->GetKey();
    ASSERT_TRUE(m_Settings->SetTexture(kDiffuse, power));
    EXPECT_EQ(Held(), key);
    // One reference is power's, the other the settings'; the seam counts the slot alone, hence 1.
    EXPECT_EQ(d->GetRefCount(), 2u);
    EXPECT_EQ(m_Seam.m_Counts[key], 1);
    // The caller's handle goes; the settings' reference keeps the texture.
    power.Release();
    EXPECT_EQ(d->GetRefCount(), 1u);
    EXPECT_FALSE(d->IsInDeferredDestroyList());
    // The same texture again: never down to 0 in between.
    TTextureHandle again;
    // FindHandle adds a reference, so the count goes from 1 to 2 here and is back at 1 after the
    // Release below.
    m_Manager->FindHandle(key, &again);
    ASSERT_TRUE(m_Settings->SetTexture(kDiffuse, again));
    again.Release();
    EXPECT_EQ(d->GetRefCount(), 1u);
    EXPECT_FALSE(d->IsInDeferredDestroyList());
    EXPECT_EQ(m_Seam.m_Counts[key], 1);
    EXPECT_EQ(m_Settings->GetHeldTextureCount(), 1u);
    // The settings' end gives both references back.
    m_Settings.reset();
    // d can still be read at 0 references, because the descriptor waits in the deferred list and
    // the manager lives until TearDown.
    EXPECT_EQ(d->GetRefCount(), 0u);
    EXPECT_TRUE(d->IsInDeferredDestroyList());
    EXPECT_EQ(m_Seam.m_Counts[key], 0);
}

TEST_F(MaterialTextureHandle, ReplacingTheTextureGivesBackTheOneNamedBefore)
{
    TTextureHandle first = Make("pl_walk_jump");
    TTextureHandle second = Make("pl_power_walk_jump");
    CTextureDescriptor* a = first.GetDescriptor();
    CTextureDescriptor* b = second.GetDescriptor();
    ASSERT_TRUE(m_Settings->SetTexture(kDiffuse, first));
    ASSERT_TRUE(m_Settings->SetTexture(kDiffuse, second));
    // The first texture's count went from 1 to 2 when it was set, back to 1 when it was replaced,
    // and reaches 0 here; the second went from 1 to 2 and falls to 1 on the next line.
    first.Release();
    second.Release();
    EXPECT_EQ(Held(), b->GetKey());
    EXPECT_EQ(a->GetRefCount(), 0u);
    EXPECT_EQ(b->GetRefCount(), 1u);
    EXPECT_EQ(m_Seam.m_Counts[a->GetKey()], 0);
    EXPECT_EQ(m_Seam.m_Counts[b->GetKey()], 1);
    // An empty handle clears the slot and holds nothing.
    ASSERT_TRUE(m_Settings->SetTexture(kDiffuse, TTextureHandle()));
    EXPECT_EQ(Held(), 0u);
    EXPECT_EQ(b->GetRefCount(), 0u);
    EXPECT_EQ(m_Seam.m_Counts[b->GetKey()], 0);
    EXPECT_EQ(m_Settings->GetHeldTextureCount(), 0u);
}

TEST_F(MaterialTextureHandle, ARawKeyDropsTheHeldReference)
{
    TTextureHandle power = Make("pl_power_ghost");
    CTextureDescriptor* d = power.GetDescriptor();
    ASSERT_TRUE(m_Settings->SetTexture(kDiffuse, power));
    power.Release();
    // 0u picks the overload that takes a key. It must give back the descriptor's reference as well
    // as the seam's, since the slot no longer names the texture.
    m_Settings->SetTexture(kDiffuse, 0u);
    EXPECT_EQ(Held(), 0u);
    EXPECT_EQ(d->GetRefCount(), 0u);
    EXPECT_EQ(m_Seam.m_Counts[d->GetKey()], 0);
    EXPECT_EQ(m_Settings->GetHeldTextureCount(), 0u);
}

TEST_F(MaterialTextureHandle, OnlyATextureParameterTakesAHandle)
{
    TTextureHandle power = Make("pl_power_idle03");
    // DiffuseColor exists with another type and Missing doesn't exist. Both calls must fail
    // without keeping a reference, so the count of 1 below is power's own.
    EXPECT_FALSE(m_Settings->SetTexture(KCRC32String("DiffuseColor"), power));
    EXPECT_FALSE(m_Settings->SetTexture(KCRC32String("Missing"), power));
    EXPECT_EQ(power.GetDescriptor()->GetRefCount(), 1u);
    EXPECT_EQ(m_Settings->GetHeldTextureCount(), 0u);
    EXPECT_EQ(m_Seam.m_Counts[power.GetDescriptor()->GetKey()], 0);
}

} // namespace
