/*
 * Compiles short XML effects in memory and checks the bytes that come out against offsets worked
 * out by hand. The local Compile and Error wrap the compiler for input that must succeed and input
 * that must fail, while U32At and Le let expected values be written as numbers instead of bytes.
 * The layout tests walk a running offset through the output in file order, so a field that changes
 * size shifts the checks after it. Their closing size checks also catch bytes left over at the
 * end.
 */
#include "pyro/pyro_writer.h"

#include "test_common/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// A failed compile is recorded with the compiler's message, but the test goes on with whatever
// bytes came back, because EXPECT does not stop it.
std::vector<u8> Compile(const std::string& xml, const std::string& dir = ".")
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(JxPyro::Compile(xml, dir, JxPyro::EOutput::File, &bytes, &error)) << error;
    return bytes;
}

// Requires failure and an empty byte vector, so a mistake found halfway through an effect must not
// leave partial output behind.
std::string Error(const std::string& xml)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_FALSE(JxPyro::Compile(xml, ".", JxPyro::EOutput::File, &bytes, &error));
    EXPECT_TRUE(bytes.empty());
    return error;
}

// Fields after names and one-byte flags fall on odd offsets, so the word is copied out instead of
// read through a cast pointer. The caller must keep at + 4 within the vector.
u32 U32At(const std::vector<u8>& b, size_t at)
{
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Low byte first: Le({5}) gives 05 00 00 00.
std::vector<u8> Le(std::initializer_list<u32> words)
{
    std::vector<u8> out;
    for (u32 w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(w >> (8 * i)));
    return out;
}
} // namespace

// An empty effect is 8 bytes of magic and version, a 16-byte empty scene and two zero counts, 32
// in total. The rest is trailer: none at 0x15000, 4 bytes at 0x16000 and 0x22FFF, 52 bytes from
// 0x24000 on.
TEST(PyroWriter, EmptyEffectCarriesTheTrailerItsVersionAsks)
{
    struct SCase
    {
        const char* version;
        size_t size;
    };
    for (SCase c :
         {SCase{"0x15000", 32}, SCase{"0x16000", 36}, SCase{"0x22FFF", 36}, SCase{"0x24000", 84}, SCase{"0x28000", 84}})
    {
        std::vector<u8> b = Compile(std::string("<pyro version=\"") + c.version + "\"/>");
        ASSERT_EQ(b.size(), c.size) << c.version;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PYRO");
        EXPECT_EQ(U32At(b, 4), u32(std::stoul(c.version, nullptr, 16)));
    }
}

TEST(PyroWriter, BitmapFramesCarryNamesOrTheBytesOfTheFileTheyName)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pyro_writer_test";
    std::filesystem::create_directories(dir);
    std::vector<u8> png = ImageFixtures::MakePNG({}, std::vector<ImageFixtures::Rgba>(6, {255, 128, 0, 255}));
    {
        // The inner scope closes the stream, so the PNG is fully on disk before Compile opens it.
        std::ofstream out(dir / "spark.png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    std::vector<u8> b = Compile(R"(<pyro version="0x27002"><bitmap id="9" name="bm" loops="2" rate="5" grid="1"
        columns="4" rows="2"><frame external="1" texture="t" width="8" height="4"/>
        <frame file="spark.png" width="1" height="2"/></bitmap></pyro>)",
                                dir.string());
    std::filesystem::remove_all(dir);
    // Header, the empty scene, one bitmap.
    size_t at = 8 + 16;
    EXPECT_EQ(U32At(b, at), 1u);
    at += 4;
    EXPECT_EQ(U32At(b, at), 2u); // frames
    at += 4;
    EXPECT_EQ(b[at], 2);
    // Names carry a one-byte length and no terminator, so "bm" takes three bytes.
    EXPECT_EQ(std::string(b.begin() + s64(at) + 1, b.begin() + s64(at) + 3), "bm");
    at += 3;
    EXPECT_EQ(U32At(b, at), 9u);
    at += 4;
    // The named frame: flag, name, size.
    EXPECT_EQ(U32At(b, at), 1u);
    EXPECT_EQ(b[at + 4], 1);
    EXPECT_EQ(b[at + 5], 't');
    at += 6 + 8;
    // The embedded frame: flag 0, the PNG's bytes.
    EXPECT_EQ(U32At(b, at), 0u);
    EXPECT_EQ(U32At(b, at + 4), u32(png.size()));
    EXPECT_TRUE(std::equal(png.begin(), png.end(), b.begin() + s64(at) + 8));
    // Flag and size words, the PNG itself, then the frame's width and height.
    at += 8 + png.size() + 8;
    // Loops, rate, five one-byte flags (grid last), columns and rows.
    EXPECT_EQ(U32At(b, at), 2u);
    EXPECT_EQ(std::vector<u8>(b.begin() + s64(at) + 8, b.begin() + s64(at) + 13), std::vector<u8>({0, 0, 0, 0, 1}));
    EXPECT_EQ(U32At(b, at + 13), 4u);
    EXPECT_EQ(U32At(b, at + 17), 2u);
    // Rows end at 21; the next list's zero count and the 52-byte trailer finish the file.
    EXPECT_EQ(b.size(), at + 21 + 4 + 52);
}

TEST(PyroWriter, SceneRecordsFollowTheirLayout)
{
    std::vector<u8> b = Compile(R"(<pyro version="0x24000"><scene>
        <material id="5"><map2 values="1 2 3 4 5" image="3"/></material>
        <object id="2"><vertices>0 0 0 1 0 0 0 1 0</vertices><faces>0 1 2</faces></object>
        <instance id="4" object="2" scale="1 2 3"/></scene></pyro>)");
    size_t at = 8;
    EXPECT_EQ(U32At(b, at), 0u); // images
    EXPECT_EQ(U32At(b, at + 4), 1u);
    EXPECT_EQ(U32At(b, at + 8), 5u);
    at += 12 + 13 * 4;
    EXPECT_EQ(U32At(b, at), 0u); // no first map
    EXPECT_EQ(U32At(b, at + 4), 1u);
    // The map's five values are stored as integers, not floats, with the image number behind them.
    EXPECT_EQ(std::vector<u8>(b.begin() + s64(at) + 8, b.begin() + s64(at) + 32), Le({1, 2, 3, 4, 5, 3}));
    at += 32;
    EXPECT_EQ(std::vector<u8>(b.begin() + s64(at), b.begin() + s64(at) + 12), Le({1, 1, 2}));
    // Name (1 byte), matrix, 3 vertices, 1 face, no channels, material 0.
    at += 12 + 1 + 48;
    EXPECT_EQ(U32At(b, at), 3u);
    at += 4 + 36;
    // One face, its indices 0 1 2, no channels, material 0.
    EXPECT_EQ(std::vector<u8>(b.begin() + s64(at), b.begin() + s64(at) + 24), Le({1, 0, 1, 2, 0, 0}));
    at += 24;
    EXPECT_EQ(std::vector<u8>(b.begin() + s64(at), b.begin() + s64(at) + 12), Le({1, 4, 2}));
    // The instance takes 24 bytes, the 12 just checked and 12 more, followed by two zero counts
    // and the trailer.
    EXPECT_EQ(b.size(), at + 24 + 8 + 52);
}

TEST(PyroWriter, MistakesAreNamedAndWriteNothing)
{
    // One below the lowest version accepted, so the boundary itself is tested.
    EXPECT_NE(Error("<pyro version=\"0x14FFF\"/>").find("outside 0x15000..0x28000"), std::string::npos);
    EXPECT_NE(Error("<effect version=\"0x28000\"/>").find("<pyro>"), std::string::npos);
    EXPECT_NE(Error("<pyro version=\"0x28000\"><emitter><curve of=\"E21\"/></emitter></pyro>")
                  .find("unknown emitter curve \"E21\""),
              std::string::npos);
    EXPECT_NE(Error("<pyro version=\"0x28000\"><emitter tint=\"1 1\"/></pyro>").find("tint needs 4 numbers"),
              std::string::npos);
    EXPECT_NE(Error("<pyro version=\"0x28000\"><emitter shape=\"box\"/></pyro>").find("shape is not"),
              std::string::npos);
    // Again one below the limit: 0x27000 must refuse what 0x27001 allows.
    EXPECT_NE(Error("<pyro version=\"0x27000\"><bitmap><frame external=\"1\"/></bitmap></pyro>")
                  .find("external frames need version 0x27001"),
              std::string::npos);
    EXPECT_NE(Error("<pyro version=\"0x28000\"><scene><image file=\"no/such.png\"/></scene></pyro>")
                  .find("cannot read the file"),
              std::string::npos);
    EXPECT_NE(Error("<pyro version=\"0x28000\"").find("XML error"), std::string::npos);
}
