// Flare types from a "flares" block: defaults, clamping, skipped flares, the
// table bounds, the compiled fixture and the type names of property strings.
#include "tests/support/flare_test_support.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu_particles/flare/kavu_lens_flare.h"
#include "kavu_particles/flare/kavu_lens_flare_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace Kavu;
using flaretest::SXmlText;

namespace
{

constexpr f32 kPi = 3.14159265f;

// Tests feed XML text to a manager and read its descriptors back. Each test gets a new fixture, so
// the table starts empty; only a test that loads several times in one body has to clear it between
// loads.
class LensFlareConfig : public ::testing::Test
{
protected:
    // The manager after loading <flares>body</flares>.
    void Load(const std::string& body)
    {
        // The document lives only until Load returns, while the tests read the manager afterwards,
        // so nothing they check may still point into it.
        SXmlText doc("<flares>" + body + "</flares>");
        // A failed ASSERT only leaves this function, not the test, so callers wrap Load in
        // ASSERT_NO_FATAL_FAILURE to stop there too.
        ASSERT_TRUE(doc.m_Loaded);
        m_Manager.LoadConfig(&doc.m_Root);
    }
    const SLensFlareElement& FirstElement()
    {
        // The macros here are EXPECT because ASSERT needs a function that returns void. Index 0 is
        // the first descriptor in the table, so a caller that loads again must clear the old ones
        // first, or it would read a stale element.
        const CLensFlareDesc* desc = m_Manager.GetDescriptor(0);
        EXPECT_NE(nullptr, desc);
        EXPECT_EQ(1u, desc->GetElementCount());
        return desc->GetElement(0);
    }

    // Before the manager: its handles are released first.
    CTextureManager m_Textures;
    CRenderDataFactory m_Factory;
    CLensFlareManager m_Manager;
};

TEST_F(LensFlareConfig, MissingAttributesTakeTheirDefaults)
{
    // The sub element has no attributes at all, so every element value checked below is a default.
    // The lookup uses another case than the name in the text.
    ASSERT_NO_FATAL_FAILURE(Load("<flare name=\"plain\"><sub/></flare>"));
    const CLensFlareDesc* desc = m_Manager.FindDescriptor("PLAIN");
    ASSERT_NE(nullptr, desc);
    EXPECT_EQ(0, desc->m_Local);
    EXPECT_EQ(0.0f, desc->m_FadeStart);
    EXPECT_EQ(0.0f, desc->m_FadeEnd);
    EXPECT_EQ(0, desc->m_UseFilterTexture);
    EXPECT_EQ(200.0f, desc->m_FadeSpeed);
    const SLensFlareElement& e = FirstElement();
    EXPECT_EQ(0.0f, e.m_Position);
    EXPECT_EQ(0xFFFFFFFFu, e.m_Colour);
    EXPECT_EQ(0, e.m_Oriented);
    EXPECT_EQ(0.0f, e.m_Angle);
    EXPECT_FLOAT_EQ(0.1f, e.m_Size);
    // The scales default to one, not zero, because they are factors: a missing attribute must
    // leave the sprite's size as it is.
    for (f32 v : {e.m_ScaleIn, e.m_ScaleOut, e.m_ScaleX, e.m_ScaleY, e.m_CameraStartDistance, e.m_CameraStartScale,
                  e.m_CameraEndDistance, e.m_CameraEndScale})
    {
        EXPECT_EQ(1.0f, v);
    }
}

TEST_F(LensFlareConfig, OutOfRangeValuesAreClamped)
{
    struct Case
    {
        const char* m_Attribute;
        // A pointer to member lets one table drive checks on different fields; the loop applies it
        // to the freshly loaded element.
        f32 SLensFlareElement::*m_Field;
        f32 m_Expected;
    };
    // Each row sets one attribute. Angles are given in degrees, limited to a full turn either way
    // and stored in radians: 400 becomes 360, stored as 2 pi, while 90 is in range and becomes pi
    // / 2. Scale in and out stop at zero, but scale x and y may go down to -100. The last two rows
    // pass unchanged, so the camera distance and scale are not held to those limits.
    const Case cases[] = {
        {"pos=\"1.5\"", &SLensFlareElement::m_Position, 1.0f},
        {"pos=\"-2\"", &SLensFlareElement::m_Position, 0.0f},
        {"angle=\"400\"", &SLensFlareElement::m_Angle, 2.0f * kPi},
        {"angle=\"-400\"", &SLensFlareElement::m_Angle, -2.0f * kPi},
        {"angle=\"90\"", &SLensFlareElement::m_Angle, kPi / 2.0f},
        {"size=\"20\"", &SLensFlareElement::m_Size, 10.0f},
        {"size=\"-1\"", &SLensFlareElement::m_Size, 0.0f},
        {"scale_in=\"101\"", &SLensFlareElement::m_ScaleIn, 100.0f},
        {"scale_out=\"-3\"", &SLensFlareElement::m_ScaleOut, 0.0f},
        {"scale_x=\"-200\"", &SLensFlareElement::m_ScaleX, -100.0f},
        {"scale_y=\"150\"", &SLensFlareElement::m_ScaleY, 100.0f},
        {"scale_by_camera_dist_end_dist=\"5000\"", &SLensFlareElement::m_CameraEndDistance, 5000.0f},
        {"scale_by_camera_dist_start_scale=\"-7\"", &SLensFlareElement::m_CameraStartScale, -7.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Attribute);
        // Every round reuses the name "f" and reads descriptor 0, so the previous round's flare
        // has to go first.
        m_Manager.ClearDescriptors();
        ASSERT_NO_FATAL_FAILURE(Load(std::string("<flare name=\"f\"><sub ") + c.m_Attribute + "/></flare>"));
        EXPECT_NEAR(c.m_Expected, FirstElement().*c.m_Field, 1e-5f);
    }
    struct ColourCase
    {
        const char* m_Attribute;
        u32 m_Expected;
    };
    // Channels are limited to 0..255, default to 255 and are packed as alpha, red, green, blue
    // from the top byte. So red -4 gives 00, green 300 gives FF with blue 16 as 10, and alpha 128
    // with red 1 gives 80 and 01.
    const ColourCase colours[] = {
        {"red=\"-4\"", 0xFF00FFFFu},
        {"green=\"300\" blue=\"16\"", 0xFFFFFF10u},
        {"alpha=\"128\" red=\"1\"", 0x8001FFFFu},
    };
    for (const ColourCase& c : colours)
    {
        SCOPED_TRACE(c.m_Attribute);
        m_Manager.ClearDescriptors();
        ASSERT_NO_FATAL_FAILURE(Load(std::string("<flare name=\"f\"><sub ") + c.m_Attribute + "/></flare>"));
        EXPECT_EQ(c.m_Expected, FirstElement().m_Colour);
    }
}

TEST_F(LensFlareConfig, FlaresWithoutAUsableNameAreSkipped)
{
    // The longest accepted name has 63 characters. The first flare has no name and the second has
    // 64 characters; only the third fits, and its fade speed of 5 proves that it is the one kept.
    // An overlong name is dropped, not cut, or the second would have been stored as well.
    const std::string longest(63, 'a');
    ASSERT_NO_FATAL_FAILURE(Load("<flare><sub/></flare><flare name=\"" + longest + "b\"/><flare name=\"" + longest +
                                 "\" fade_speed=\"5\"/>"));
    ASSERT_EQ(1u, m_Manager.GetDescriptorCount());
    EXPECT_EQ(5.0f, m_Manager.GetDescriptor(0)->m_FadeSpeed);
    // The lookup by hash must find the same object, since containers store type hashes and not
    // names.
    EXPECT_EQ(m_Manager.GetDescriptor(0), m_Manager.FindDescriptor(KCRC32StringNoCase(longest.c_str())));
}

TEST_F(LensFlareConfig, TablesRefuseWhatIsBeyondTheirBounds)
{
    std::string body;
    // Three flares too many, each with two elements too many. Element k has pos k / 100, so a
    // value read back tells which element it was.
    for (u32 i = 0; i < CLensFlareManager::MAX_DESCRIPTORS + 3; ++i)
    {
        body += "<flare name=\"f" + std::to_string(i) + "\">";
        for (u32 k = 0; k < CLensFlareDesc::MAX_ELEMENTS + 2; ++k)
        {
            body += "<sub pos=\"" + std::to_string(k / 100.0) + "\"/>";
        }
        body += "</flare>";
    }
    ASSERT_NO_FATAL_FAILURE(Load(body));
    ASSERT_EQ(CLensFlareManager::MAX_DESCRIPTORS, m_Manager.GetDescriptorCount());
    // The excess is dropped from the end: f31 is still found and f32 is not. Element 15 of f31
    // reads 0.15, so the elements kept are the first ones, in file order.
    EXPECT_EQ(nullptr, m_Manager.FindDescriptor("f32"));
    const CLensFlareDesc* last = m_Manager.FindDescriptor("f31");
    ASSERT_NE(nullptr, last);
    ASSERT_EQ(CLensFlareDesc::MAX_ELEMENTS, last->GetElementCount());
    EXPECT_NEAR(0.15f, last->GetElement(15).m_Position, 1e-5f);
}

TEST_F(LensFlareConfig, CompiledFlaresFileLoadsItsTypesAndFilter)
{
    flaretest::SFixtureRoot root;
    ASSERT_TRUE(root.m_Found);
    // A file that cannot be found leaves the table empty, and the same manager can load another
    // one afterwards.
    m_Manager.LoadFlaresFile("missing.xmc");
    EXPECT_EQ(0u, m_Manager.GetDescriptorCount());
    m_Manager.LoadFlaresFile("flares.xmc");
    ASSERT_EQ(2u, m_Manager.GetDescriptorCount());
    const CLensFlareDesc* sun = m_Manager.FindDescriptor("sun");
    const CLensFlareDesc* local = m_Manager.FindDescriptor("Local");
    ASSERT_TRUE(sun != nullptr && local != nullptr);
    ASSERT_EQ(3u, sun->GetElementCount());
    EXPECT_EQ(1.0f, sun->GetElement(2).m_Position);
    EXPECT_EQ(0xFFFFFF40u, sun->GetElement(2).m_Colour);
    EXPECT_EQ(1, sun->GetElement(2).m_Oriented);
    EXPECT_NEAR(kPi / 2.0f, sun->GetElement(2).m_Angle, 1e-5f);
    // The descriptor is asserted first because the next line calls through it.
    ASSERT_NE(nullptr, sun->GetElement(0).m_Texture.GetDescriptor());
    EXPECT_STREQ("flare_sprite", sun->GetElement(0).m_Texture.GetDescriptor()->GetName());
    EXPECT_EQ(1, local->m_Local);
    EXPECT_EQ(1, local->m_UseFilterTexture);
    EXPECT_EQ(2.0f, local->m_FadeStart);
    EXPECT_EQ(8.0f, local->m_FadeEnd);
    EXPECT_EQ(50.0f, local->m_FadeSpeed);
    EXPECT_EQ(-1.0f, local->GetElement(0).m_ScaleX);
    // The filter texture reached the renderer (no ring: at once).
    const CLensFlareManagerRenderer* renderer = m_Manager.GetRenderer();
    EXPECT_TRUE(renderer->UsesFilterTexture());
    EXPECT_EQ(0.5f, renderer->GetCoefficient1());
    EXPECT_EQ(1.5f, renderer->GetCoefficient2());
    ASSERT_NE(nullptr, renderer->GetFilterTexture().GetDescriptor());
    EXPECT_STREQ("flare_filter", renderer->GetFilterTexture().GetDescriptor()->GetName());
    // The manager and its renderer must refer to the same texture, not to two loaded under one
    // name.
    EXPECT_EQ(renderer->GetFilterTexture().GetDescriptor(), m_Manager.GetFilterTexture().GetDescriptor());
    m_Manager.ClearDescriptors();
    EXPECT_EQ(0u, m_Manager.GetDescriptorCount());
}

TEST_F(LensFlareConfig, ALoadedConfigurationReachesTheManager)
{
    // The string is not const because OpenMemory is given a writable pointer to its characters.
    std::string text = "<config><flares><flare name=\"late\"/></flares></config>";
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(&text[0], u32(text.size()), u32(text.size()), eRead, 0, "config.xml"));
    CConfigManager* config = CConfigManager::GetInstance();
    ASSERT_NE(nullptr, config);
    ASSERT_TRUE(config->LoadXml(&file));
    // The test never calls LoadConfig itself: loading through the configuration manager alone must
    // bring the nested flares block to the living flare manager.
    EXPECT_NE(nullptr, m_Manager.FindDescriptor("late"));
}

TEST(LensFlareNaming, PropertyStringsNameTypesWithoutCase)
{
    struct Case
    {
        const char* m_Properties;
        bool m_Names;
        const char* m_Type;
    };
    // The value runs to the end of its line, whether that is CR LF, a bare LF or the end of the
    // string, and spaces around the equals sign are dropped. The key may follow other words on its
    // line. A key with nothing after it still counts as found, with an empty name; a misspelt key
    // does not.
    const Case cases[] = {
        {"lens_flare = Sun", true, "Sun"},
        {"lens_flare=sun", true, "sun"},
        {"NoShadows\r\nlens_flare=Sun\r\nCastShadows", true, "Sun"},
        {"lens_flare=Sun\nCastShadows", true, "Sun"},
        {"CastShadows lens_flare=", true, ""},
        {"lensflare=Sun", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Properties);
        // The buffer is left uninitialised on purpose of the check below: even when the function
        // returns false it must have written an empty string.
        char name[64];
        EXPECT_EQ(c.m_Names, GetLensFlareTypeName(c.m_Properties, name, sizeof name));
        EXPECT_STREQ(c.m_Type, name);
    }
    // The function keeps the case as written, so "Sun" and "sun" come out different and become one
    // type only through the hash that ignores case.
    char a[64], b[64];
    ASSERT_TRUE(GetLensFlareTypeName("lens_flare = Sun", a, sizeof a));
    ASSERT_TRUE(GetLensFlareTypeName("x\nlens_flare=sun\n", b, sizeof b));
    EXPECT_EQ(KCRC32StringNoCase(a), KCRC32StringNoCase(b));
}

} // namespace
