// Particle-system descriptions: curve sampling, the vocabulary's colours,
// curves and defaults, and the ".fir" point lists (both byte orders, and
// counts the file cannot hold).
#include "tests/support/system_test_support.h"

#include "jx_core/file/jx_file_memory.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace Kavu;
using namespace SystemTest;

namespace
{

// Appends the points in the order given and counts them in m_Count. The list must not be longer
// than m_Points.
SParticleCurve Curve(std::initializer_list<SParticleCurve::SPoint> points)
{
    SParticleCurve c;
    for (const auto& p : points)
        c.m_Points[c.m_Count++] = p;
    return c;
}

// Parses and loads in one statement, so the temporary document is gone before the settings are
// returned. A failed load is only recorded, since a fatal assertion needs a function returning
// void.
CParticleSystemSettings Loaded(const std::string& xml)
{
    CParticleSystemSettings s;
    EXPECT_TRUE(s.Load(ParseXml(xml).get()));
    return s;
}

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// comes back as an empty vector.
std::vector<u8> ReadFixture(const char* name)
{
    const char* dir = std::getenv("SYSTEM_FIXTURE_DIR");
    EXPECT_NE(dir, nullptr);
    std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/fx/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs LoadPointList over bytes in memory, with the flag telling the file whether its values need
// swapping. The bytes are taken by value, so the caller's vector stays as it was.
std::vector<CKVector3> PointsOf(std::vector<u8> bytes, bool big)
{
    CKMemoryFile file;
    // Taken before the extra zero is appended, so that byte lies outside the file's stated size.
    // It also keeps the vector from being empty when OpenMemory gets its pointer.
    const u32 size = u32(bytes.size());
    bytes.push_back(0);
    EXPECT_TRUE(file.OpenMemory(bytes.data(), size, size, eRead, big ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "p"));
    // A leftover point shows that loading replaces the list. If it appended, a good file would
    // give four points and a refused one would not come back empty.
    std::vector<CKVector3> points{CKVector3(9, 9, 9)};
    EXPECT_TRUE(CParticleSystemSettings::LoadPointList(points, &file));
    return points;
}

} // namespace

TEST(ParticleCurve, SamplesPiecewiseLinearlyFromTheOriginAndTowardOne)
{
    struct SCase
    {
        SParticleCurve m_Curve;
        f32 m_T;
        f32 m_Expected;
    };
    // Before its first point a curve rises from (0, 0), so {0.5, 1} at 0.25 gives 0.5. After its
    // last point it falls to 0 at x = 1, so the same curve at 0.75 gives 0.5 again. Between {0.2,
    // 1} and {0.6, 3}, 0.4 is halfway and gives 2.
    const SCase cases[] = {
        {Curve({{0.5f, 1.0f}}), 0.25f, 0.5f},
        {Curve({{0.5f, 1.0f}}), 0.5f, 1.0f},
        {Curve({{0.5f, 1.0f}}), 0.75f, 0.5f},
        {Curve({}), 0.3f, 0.0f},
        {Curve({{0.0f, 2.0f}, {1.0f, 4.0f}}), 0.25f, 2.5f},
        {Curve({{0.2f, 1.0f}, {0.6f, 3.0f}}), 0.4f, 2.0f},
    };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(CParticleSystemSettings::SampleCurve(c.m_Curve, c.m_T), c.m_Expected) << c.m_T;
}

TEST(ParticleSettings, ColoursKeepTheLowByteAndTheLastColourEnds)
{
    const CParticleSystemSettings red300 =
        Loaded("<p><particles><color red=\"300\" green=\"0\" blue=\"0\"/></particles></p>");
    // 300 is 0x12C, and only its low byte 0x2C is kept, not a value clamped to 0xFF. The top byte
    // is an opaque alpha.
    EXPECT_EQ(red300.m_StartColour, 0xFF2C0000u);
    const CParticleSystemSettings two = Loaded("<p><particles><color red=\"1\" green=\"2\" blue=\"3\"/>"
                                               "<color red=\"4\" green=\"5\" blue=\"6\"/></particles></p>");
    EXPECT_EQ(two.m_StartColour, 0xFF010203u);
    EXPECT_EQ(two.m_EndColour, 0xFF040506u);
    // With three colours the middle one is passed over: the first is the start and the last is the
    // end.
    const CParticleSystemSettings three =
        Loaded("<p><particles><color red=\"1\" green=\"2\" blue=\"3\"/><color red=\"4\" green=\"5\" blue=\"6\"/>"
               "<color red=\"7\" green=\"8\" blue=\"9\"/></particles></p>");
    EXPECT_EQ(three.m_StartColour, 0xFF010203u);
    EXPECT_EQ(three.m_EndColour, 0xFF070809u);
    // Without a gradient the two colours are its stops.
    ASSERT_EQ(three.m_GradientStopCount, 2u);
    EXPECT_EQ(three.m_GradientStops[1].m_Percent, 100.0f);
    EXPECT_EQ(three.m_GradientStops[1].m_Colour, 0xFF070809u);
}

TEST(ParticleSettings, CurvesTakeTheirPointsOrTheDefaultsOfTheScalars)
{
    std::string points;
    // Twenty points with x from 0 to 0.95, four more than a curve keeps.
    for (int i = 0; i < 20; ++i)
        points += "<point x=\"" + std::to_string(i / 20.0) + "\" y=\"1\"/>";
    const CParticleSystemSettings s = Loaded(
        "<p><emitter maxparticles=\"5\"/><particles rotation=\"90\" gravity=\"2\"><curve_alpha/>"
        "<curve_size_x noise=\"0.5\">" +
        points + "</curve_size_x><initial_rotation value=\"30\" type=\"Fixed\"/><speed value=\"3\"/></particles></p>");
    EXPECT_EQ(s.m_MaxParticles, 5u);
    EXPECT_EQ(s.m_AlphaCurve.m_Count, 0u); // present without points: empty, samples 0
    EXPECT_EQ(CParticleSystemSettings::SampleCurve(s.m_AlphaCurve, 0.5f), 0.0f);
    EXPECT_EQ(s.m_SizeXCurve.m_Count, PARTICLE_CURVE_POINTS); // points past 16 ignored
    EXPECT_EQ(s.m_SizeXNoise, 0.5f);
    // The rotation attribute fills two fields: the curve keeps 90 degrees and m_Rotation holds it
    // in radians, pi / 2. A default curve must be flat, and because sampling slopes from the
    // origin and down toward x = 1, that takes a point at both ends.
    EXPECT_FLOAT_EQ(CParticleSystemSettings::SampleCurve(s.m_RotationSpeedCurve, 0.3f), 90.0f);
    EXPECT_FLOAT_EQ(s.m_Rotation, 3.14159265f / 2.0f);
    EXPECT_FLOAT_EQ(CParticleSystemSettings::SampleCurve(s.m_GravityCurve, 0.7f), 2.0f);
    EXPECT_FLOAT_EQ(CParticleSystemSettings::SampleCurve(s.m_SpeedCurve, 0.7f), 3.0f);
    EXPECT_EQ(s.m_SpeedNoiseCurve.m_Count, 0u);
    EXPECT_EQ(s.m_InitialRotationMode, 1.0f); // "Fixed" is not "fixed": random
    // The type is compared with case, so only the lower-case word selects mode 0 here.
    EXPECT_EQ(Loaded("<p><particles><initial_rotation type=\"fixed\"/></particles></p>").m_InitialRotationMode, 0.0f);
}

TEST(ParticleSettings, AnEmptyRootLoadsWithNoParticlesAndANullRootFails)
{
    CParticleSystemSettings s;
    // A stale value, so the 0 expected below has to be written by Load itself.
    s.m_MaxParticles = 9;
    EXPECT_TRUE(s.Load(ParseXml("<p/>").get()));
    EXPECT_EQ(s.m_MaxParticles, 0u);
    EXPECT_EQ(s.m_SizeXCurve.m_Count, 2u); // no particles element: constructor curves stay
    EXPECT_FALSE(s.Load(nullptr));
}

TEST(ParticlePointList, ReadsEitherByteOrderAndRefusesCountsTheFileCannotHold)
{
    for (const char* name : {"single.fir", "single_big.fir"})
    {
        // The file's name decides the byte order. Both fixtures hold the same points, so one set
        // of expectations serves for the two.
        const std::vector<CKVector3> points = PointsOf(ReadFixture(name), std::strstr(name, "big") != nullptr);
        ASSERT_EQ(points.size(), 3u) << name;
        EXPECT_EQ(points[1], CKVector3(0, 2, 0));
        EXPECT_EQ(points[2], CKVector3(0, 0, 3));
    }
    std::vector<u8> claims = ReadFixture("single.fir");
    // Bytes 36 to 39 hold the count. Read in little-endian order they now say 0x0FFFFFFF, or
    // 268435455 points of 12 bytes each.
    claims[36] = 0xFF;
    claims[37] = 0xFF;
    claims[38] = 0xFF;
    claims[39] = 0x0F; // a count far past the 36 bytes that follow
    EXPECT_TRUE(PointsOf(claims, false).empty());
    std::vector<u8> cut = ReadFixture("single.fir");
    // The count still says 3 but only 32 of the 36 bytes are left. Two whole points would fit, yet
    // the list must be empty, not partly filled.
    cut.resize(cut.size() - 4);
    EXPECT_TRUE(PointsOf(cut, false).empty());
    // Ten bytes end before the count at offset 36. As in the cases above, LoadPointList still
    // returns true, which PointsOf checks, and leaves no points.
    EXPECT_TRUE(PointsOf(std::vector<u8>(10, 0), false).empty());
}
