// The sprite effect value commands: every value type reaching an effect's
// parameter block through the typed setters, with a ring and without.
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_display.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/display_test_support.h"
#include "tests/support/effect_test_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Counts the references effect parameters hold per texture key.
class CCountingKeys final : public Kavu::ITextureSeam
{
public:
    void AddRef(u32 key) override { ++m_Count[key]; }
    void Release(u32 key) override { --m_Count[key]; }
    // No device texture is ever handed out, because nothing is drawn here; the tests look only at
    // the counts and at the bytes in the block.
    void* GetDeviceTexture(u32) override { return nullptr; }
    // An entry starts at zero the first time its key is touched, so a release without a matching
    // add shows up as a negative count.
    std::map<u32, int> m_Count;
};

// An effect with one parameter of every value type and no shaders.
std::vector<u8> ValueEffectRecord()
{
    // The fields have to follow the order in which the effect's Load reads them; SetUp asserts
    // that Load accepts the result.
    EffectTest::Writer w;
    w.U32(17);
    w.Named(EffectTest::kTagResource, "values.fx");
    struct SParameter
    {
        const char* m_Name;
        u16 m_Type;
        u32 m_Bytes; // of the first element in the record
    };
    // Bones has a size of 0, so the record carries no starting value for it, yet the test still
    // sets and reads back the whole matrix.
    const SParameter parameters[] = {
        {"Flag", Kavu::PARAM_BOOL, 1},     {"Count", Kavu::PARAM_INT, 4},       {"Level", Kavu::PARAM_FLOAT, 4},
        {"Map", Kavu::PARAM_TEXTURE, 4},   {"Offset", Kavu::PARAM_VECTOR2, 8},  {"Normal", Kavu::PARAM_VECTOR3, 12},
        {"Tint", Kavu::PARAM_VECTOR4, 16}, {"Bones", Kavu::PARAM_MATRIX4X3, 0}, {"Transform", Kavu::PARAM_MATRIX4, 64}};
    // The count comes from the table itself, so a new row needs no second edit here.
    w.U32(u32(sizeof(parameters) / sizeof(parameters[0])));
    w.U32(0);
    for (const SParameter& p : parameters)
    {
        w.Str(p.m_Name);
        w.U16(p.m_Type);
        w.U16(1);
        for (u32 i = 0; i < p.m_Bytes; ++i)
        {
            w.U8(0);
        }
    }
    w.U32(0); // switches
    w.U32(0);
    w.U8(1);
    for (int list = 0; list < 5; ++list)
    {
        w.U32(0); // shaders, samplers, trees, passes
    }
    return w.bytes;
}

// Holds one registered effect and a display. The tests set values through the display and read the
// result straight from the effect's binding.
class HdEffectValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the effect is loaded, so that references taken from then on are counted
        // in m_Keys. The seam is global and points into this fixture, so TearDown has to take it
        // out again.
        Kavu::SetTextureSeam(&m_Keys);
        m_Effects.reset(new Kavu::CMaterialEffectManager(16, Kavu::SBuiltInEffects()));
        m_Effects->InitializeResources();
        std::vector<u8> record = ValueEffectRecord();
        CKMemoryFile file;
        // The file reads from the record's buffer, so the vector has to stay alive until Close.
        file.OpenMemory(record.data(), u32(record.size()), u32(record.size()), eRead, KFILE_FLAG_NATIVE, "");
        Kavu::CEffect* effect = new Kavu::CEffect();
        ASSERT_TRUE(effect->Load(&file));
        file.Close();
        m_Id = m_Effects->RegisterEffect(effect);
        m_Effect = m_Effects->Get(m_Id);
        ASSERT_TRUE(m_Display.Init(0));
    }
    void TearDown() override
    {
        // The effects go while the seam is still installed, so whatever texture references they
        // give up are still counted in m_Keys.
        m_Effects.reset();
        Kavu::SetTextureSeam(nullptr);
    }

    // The bytes of a parameter in the effect's block.
    std::vector<u8> Block(const char* name, u32 bytes)
    {
        // Parameters are found by the CRC of their name. An unknown name gives an empty vector, so
        // a comparison with expected bytes fails instead of reading through null.
        const Kavu::CParameter* p = m_Effect->GetMergedSettings().FindByHash(KCRC32String(name));
        if (p == nullptr)
        {
            return {};
        }
        const u8* at = m_Effect->GetBinding()->GetValue(*p);
        return std::vector<u8>(at, at + bytes);
    }
    // Copies the value as it lies in memory, which is the form the block is compared in. For
    // example 0.25f gives the four bytes of 0x3E800000. It suits only plain types without padding.
    template <class T> static std::vector<u8> Bytes(const T& value)
    {
        const u8* at = reinterpret_cast<const u8*>(&value);
        return std::vector<u8>(at, at + sizeof(T));
    }

    // Destroyed last: released textures then go at once, not to a render
    // interface's deferred list.
    Kavu::CTextureManager m_Textures;
    KavuHD::CRenderInterface m_Ri;
    CCountingKeys m_Keys;
    std::unique_ptr<Kavu::CMaterialEffectManager> m_Effects;
    // Not owned here: it is fetched from the manager in SetUp and must not be used once TearDown
    // has reset the manager.
    Kavu::CEffect* m_Effect = nullptr;
    u32 m_Id = 0;
    // Declared last and so destroyed first, while the render interface and the texture manager
    // still exist.
    KavuHD::CDisplay m_Display;
};

// Each value is set twice, first queued in a command ring and then directly, and each time the
// block is cleared beforehand and its bytes compared afterwards.
TEST_F(HdEffectValues, EveryValueTypeReachesTheParameterBlock)
{
    Kavu::TTextureHandle map;
    m_Textures.GetTextureHandle("valuemap", &map);
    ASSERT_NE(nullptr, map.GetDescriptor());
    const u32 mapKey = map.GetDescriptor()->GetKey();
    CKMatrix4x3 bones;
    CKMatrix4 transform;
    // Every element differs (0.5 to 11.5), so a missing, swapped or transposed element changes the
    // bytes.
    for (u32 i = 0; i < 12; ++i)
    {
        bones.m[i] = f32(i) + 0.5f;
    }
    for (u32 i = 0; i < 16; ++i)
    {
        transform.m[i] = f32(i) * 2.0f;
    }
    struct SCase
    {
        const char* m_Name;
        std::function<void(KavuHD::CDisplay&, u32)> m_Set;
        std::vector<u8> m_Expected;
    };
    // The setter is given the int 3 and the expectation is built from a u32; both have the same
    // four bytes.
    const u32 three = 3;
    const SCase cases[] = {
        {"Flag", [](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, char(1)); }, Bytes(char(1))},
        {"Count", [](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, 3); }, Bytes(three)},
        {"Level", [](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, 0.25f); }, Bytes(0.25f)},
        {"Map", [&](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, map); }, Bytes(mapKey)},
        {"Offset", [](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, CKVector2(1, 2)); },
         Bytes(CKVector2(1, 2))},
        {"Normal", [](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, CKVector3(0, 0, 1)); },
         Bytes(CKVector3(0, 0, 1))},
        {"Tint", [](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, CKVector4(1, 0.5f, 0, 1)); },
         Bytes(CKVector4(1, 0.5f, 0, 1))},
        {"Bones", [&](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, bones); }, Bytes(bones)},
        {"Transform", [&](KavuHD::CDisplay& d, u32 h) { d.SetSpriteWithEffectValue(h, transform); }, Bytes(transform)},
    };
    // One section spans both rounds, so each setter in the loops works on the effect m_Id.
    m_Display.BeginSpriteWithEffect(m_Id);
    for (const bool withRing : {true, false})
    {
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.m_Name << (withRing ? " with a ring" : " without a ring"));
            const std::vector<u8> zero(c.m_Expected.size(), 0);
            const u32 hash = KCRC32String(c.m_Name);
            // Clears what the previous round left. Without this the round without a ring would
            // find the expected bytes already there and pass even if the setter did nothing.
            m_Effect->SetValue(hash, zero.data(), u32(zero.size()));
            // Cleared after the zeroing, so that the flag checked at the end of the round can only
            // come from the setter under test.
            m_Effect->GetBinding()->SetDirty(false);
            if (withRing)
            {
                // While the ring exists the setter only queues its command. The block has to stay
                // zero until Drain runs the command and returns its name.
                displaytest::CCommandRing ring;
                c.m_Set(m_Display, hash);
                EXPECT_EQ(zero, Block(c.m_Name, u32(zero.size()))) << "applied before the ring ran";
                EXPECT_EQ(ring.Drain(), (std::vector<std::string>{"CDisplayRenderCommandSetSpriteWithEffectValue"}));
            }
            else
            {
                c.m_Set(m_Display, hash);
            }
            EXPECT_EQ(c.m_Expected, Block(c.m_Name, u32(zero.size())));
            EXPECT_TRUE(m_Effect->GetBinding()->IsDirty());
        }
    }
    m_Display.EndSpriteWithEffect();
    // The block's key holds one reference (the zeroing above wrote past the
    // setter), and a new texture gives back the old one's.
    EXPECT_EQ(2, m_Keys.m_Count[mapKey]);
    Kavu::TTextureHandle other;
    m_Textures.GetTextureHandle("othermap", &other);
    m_Display.BeginSpriteWithEffect(m_Id);
    // The block still holds mapKey from the last round. This call replaces it with the other
    // texture's key, and the empty handle in the next call gives that key up again, so its count
    // goes 0, 1, 0 and the block ends as four zero bytes.
    m_Display.SetSpriteWithEffectValue(KCRC32String("Map"), other);
    m_Display.SetSpriteWithEffectValue(KCRC32String("Map"), Kavu::TTextureHandle());
    m_Display.EndSpriteWithEffect();
    EXPECT_EQ(0, m_Keys.m_Count[other.GetDescriptor()->GetKey()]);
    EXPECT_EQ(std::vector<u8>(4, 0), Block("Map", 4));
}

TEST_F(HdEffectValues, UnknownHashesAndEffectsChangeNothing)
{
    // A copy of the whole block, so a stray write into any other parameter would show as well.
    const std::vector<u8> before = m_Effect->GetBinding()->GetBlock();
    m_Effect->GetBinding()->SetDirty(false);
    displaytest::CCommandRing ring;
    m_Display.BeginSpriteWithEffect(m_Id);
    m_Display.SetSpriteWithEffectValue(KCRC32String("NoSuchParameter"), CKVector4(1, 1, 1, 1));
    // Both the float and the texture key take four bytes, so a check of the size alone would let
    // 1.0f through as the key 0x3F800000.
    m_Display.SetSpriteWithEffectValue(KCRC32String("Map"), 1.0f); // a float is no texture
    m_Display.EndSpriteWithEffect();
    // Outside a section the value has no effect to go to.
    m_Display.SetSpriteWithEffectValue(KCRC32String("Tint"), CKVector4(1, 1, 1, 1));
    // Drain has to come before the comparisons: until the queued commands have run, an unchanged
    // block would prove nothing.
    EXPECT_EQ(3u, ring.Drain().size());
    EXPECT_EQ(before, m_Effect->GetBinding()->GetBlock());
    EXPECT_FALSE(m_Effect->GetBinding()->IsDirty());
}

} // namespace
