// Movie container and tag reading: signatures, versions, compression and
// the damaged files a movie may arrive as.
#include "host/swf/tests/support/swf_test_util.h"

#include <gtest/gtest.h>

using namespace JxHost::Swf;
using namespace JxHost::Swf::TestSupport;

namespace
{

// A plain function pointer makes the movie bytes when the test runs, not during static
// initialisation, when the table itself is built. The lambdas in the table must therefore capture
// nothing, or they would not convert.
struct ParseCase
{
    const char* name;
    std::string (*make)();
    int frames; // 0: LoadMovie fails
};

// The version is the byte after the three signature letters, and it stays outside the compressed
// part, so this works on FWS and CWS movies alike. Takes a copy, which must hold at least four
// bytes.
std::string WithVersion(std::string bytes, int version)
{
    bytes[3] = char(version);
    return bytes;
}

// The frame count is that of the movie after loading, so a damaged movie that still yields whole
// frames expects those frames, and one that yields none expects 0.
const ParseCase kCases[] = {
    {"fws", [] { return Movie("timeline.swf"); }, 5},
    {"cws", [] { return Movie("timeline_cws.swf"); }, 5},
    {"version 8", [] { return WithVersion(Movie("timeline.swf"), 8); }, 5},
    {"version 9", [] { return WithVersion(Movie("timeline_cws.swf"), 9); }, 5},
    {"version 10", [] { return WithVersion(Movie("timeline.swf"), 10); }, 0},
    // Cut inside frame 1's action block: frame 0 remains.
    {"truncated fws", [] { return Movie("timeline_truncated.swf"); }, 1},
    {"truncated cws", [] { return Movie("timeline_cws.swf").substr(0, 120); }, 0},
    // The first RemoveObject2 (frame 3) claims more bytes than the file has.
    {"bad tag length", [] { return Movie("timeline_badlength.swf"); }, 3},
    // Frame counts of 65535 are not trusted; the constant pool count of
    // 65535 breaks frame 1's action block.
    {"huge counts", [] { return Movie("timeline_huge.swf"); }, 1},
    {"corrupt zlib",
     []
     {
         std::string b = Movie("timeline_cws.swf");
         // Starting at byte 10 leaves the 8-byte movie header and the 2-byte zlib header intact,
         // so the data is recognised as zlib and goes wrong only while being inflated. XOR with a
         // nonzero value changes each of the 20 bytes.
         for (std::size_t i = 10; i < 30; ++i)
             b[i] = char(b[i] ^ 0x5a);
         return b;
     },
     0},
    {"cws declares more than it holds",
     []
     {
         std::string b = Movie("timeline_cws.swf");
         // Bytes 4 to 7 hold the length, lowest byte first, so this declares 40 bytes more than
         // the stream yields. Nothing carries into byte 5, so the case needs a low byte below 216.
         b[4] = char(b[4] + 40);
         return b;
     },
     0},
    {"cws declaring 64 MiB, holding a few hundred bytes",
     []
     {
         std::string b = Movie("timeline_cws.swf");
         // With byte 7 set to 4 the length reads 0x04000000, which is exactly 64 MiB. The size
         // itself is the largest of the allowed ones here, and the load has to fail on the
         // shortage of data.
         b[4] = b[5] = b[6] = 0;
         b[7] = 0x04;
         return b;
     },
     0},
    {"cws over 64 MiB",
     []
     {
         std::string b = Movie("timeline_cws.swf");
         // Only the top byte changes, so the declared length is at least 0x10000000, or 256 MiB,
         // whatever the lower three bytes hold.
         b[7] = 0x10;
         return b;
     },
     0},
    {"header only", [] { return Movie("timeline.swf").substr(0, 20); }, 0},
    {"bad signature", [] { return "XWS" + Movie("timeline.swf").substr(3); }, 0},
    {"empty", [] { return std::string(); }, 0},
    {"no show frame", [] { return Movie("timeline.swf").substr(0, 84); }, 0},
};

class SwfParse : public ::testing::Test
{
protected:
    void SetUp() override { InstallHost(); }
    // The log callback is host-wide state, so it is taken out again after each test.
    void TearDown() override { Host::SetLog(nullptr); }

    // Reuses one file name for all inputs, which works only because each call makes a new player:
    // a player keeps the definition it loaded under a name and would answer with the previous
    // movie.
    int FramesOf(const std::string& bytes)
    {
        Files()["m.swf"] = bytes;
        Ref<Player> player = Player::Create();
        Ref<Root> root = player->LoadMovie("m.swf");
        if (!root)
            return 0;
        // Advancing by no time enters the first frame, so a damaged movie is also played and not
        // just read.
        root->Advance(0);
        return root->RootClip()->FrameCount();
    }
};

} // namespace

TEST_F(SwfParse, TableOfContainersAndDamage)
{
    // Stops before the table runs: with an empty movie the cases would index bytes that are not
    // there, and substr(3) would throw.
    ASSERT_FALSE(Movie("timeline.swf").empty()) << "test movies not built into " << JX_SWF_MOVIES;
    for (const ParseCase& c : kCases)
        EXPECT_EQ(FramesOf(c.make()), c.frames) << c.name;
}

TEST_F(SwfParse, HeaderFieldsAndBackground)
{
    Files()["m.swf"] = Movie("timeline_cws.swf");
    Ref<Player> player = Player::Create();
    Ref<Root> root = player->LoadMovie("m.swf");
    ASSERT_TRUE(root);
    MovieDef* def = root->Def();
    EXPECT_EQ(def->Version(), 8);
    EXPECT_FLOAT_EQ(def->FrameWidthPx(), 320);
    EXPECT_FLOAT_EQ(def->FrameHeightPx(), 240);
    EXPECT_FLOAT_EQ(def->FrameRate(), 30);
    EXPECT_EQ(def->Background().r, 0x10);
    EXPECT_EQ(def->Background().b, 0x30);
    // Labels resolve to zero-based frame indices, so "last" in a movie of five frames is 4. An
    // unknown label gives -1, which cannot be confused with frame 0.
    EXPECT_EQ(def->RootTimeline().FindLabel("middle"), 2);
    EXPECT_EQ(def->RootTimeline().FindLabel("last"), 4);
    EXPECT_EQ(def->RootTimeline().FindLabel("none"), -1);
}

TEST_F(SwfParse, BadTagIsLoggedAndEndsTheMovie)
{
    // Frames 0 to 2 come before the bad tag in frame 3 and stay usable. The call also has to come
    // first because it fills the log searched below.
    EXPECT_EQ(FramesOf(Movie("timeline_badlength.swf")), 3);
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.find("runs past the end") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Every prefix of a movie loads without harm, and a longer prefix never
// gives fewer frames.
TEST_F(SwfParse, EveryPrefixOfAMovie)
{
    std::string full = Movie("timeline.swf");
    ASSERT_FALSE(full.empty());
    int last = 0;
    // The bound is inclusive: n = 0 loads an empty file and the last pass loads the whole movie,
    // which is what makes the final check for 5 frames valid.
    for (std::size_t n = 0; n <= full.size(); ++n)
    {
        int frames = FramesOf(full.substr(0, n));
        ASSERT_GE(frames, last) << "prefix " << n;
        last = frames;
    }
    EXPECT_EQ(last, 5);
}

// Reading the version is separate from being able to play the movie: version 10 is reported as 10
// here, while LoadMovie refuses the same bytes in the table above. Anything without a readable
// signature and version gives -1.
TEST_F(SwfParse, SwfVersion)
{
    Files()["fws.swf"] = Movie("timeline.swf");
    Files()["cws.swf"] = WithVersion(Movie("timeline_cws.swf"), 6);
    Files()["v10.swf"] = WithVersion(Movie("timeline.swf"), 10);
    Files()["bad.swf"] = "GIF89a";
    Files()["short.swf"] = "FW";
    EXPECT_EQ(Player::SwfVersion("fws.swf"), 8);
    EXPECT_EQ(Player::SwfVersion("cws.swf"), 6);
    EXPECT_EQ(Player::SwfVersion("v10.swf"), 10);
    EXPECT_EQ(Player::SwfVersion("bad.swf"), -1);
    EXPECT_EQ(Player::SwfVersion("short.swf"), -1);
    EXPECT_EQ(Player::SwfVersion("/no/such/movie.swf"), -1);
    EXPECT_EQ(Player::SwfVersion(nullptr), -1);
    // Done last because the checks above read through the opener. The same name that gave 8 now
    // gives -1 and cannot be loaded either.
    Host::SetFileOpener(nullptr);
    EXPECT_EQ(Player::SwfVersion("fws.swf"), -1);
    Ref<Player> player = Player::Create();
    EXPECT_FALSE(player->LoadMovie("fws.swf"));
}

TEST(SwfTagReader, BitsAndBoundsChecks)
{
    // The first two bytes are 10100101 00001111, and bits are taken from the highest down. The
    // four bit reads use 3 + 5 + 4 + 4 = 16 bits, so the string read starts exactly at 'h'.
    const u8 bytes[] = {0xA5, 0x0F, 'h', 'i', 0, 'x'};
    TagReader r(bytes, sizeof(bytes));
    EXPECT_EQ(r.ReadUBits(3), 5u); // 101
    EXPECT_EQ(r.ReadSBits(5), 5);  // 00101
    EXPECT_EQ(r.ReadSBits(4), 0);  // 0000
    EXPECT_EQ(r.ReadSBits(4), -1); // 1111
    EXPECT_EQ(r.ReadString(), "hi");
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.ReadString(), ""); // no terminator before the end
    EXPECT_TRUE(r.Failed());
    // Four bytes are asked of a reader that has two. The read gives 0 rather than a partial value,
    // and the later one-byte read gives 0 too, although 0xA5 was never consumed.
    TagReader s(bytes, 2);
    EXPECT_EQ(s.ReadU32(), 0u);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ReadU8(), 0u) << "a failed reader stays failed";
}

namespace
{

// Counts over the whole process, so a test must set it to 0 before loading.
int g_FontLoads = 0;

// An engine-style loader: reads the id, lets the kit read the body, and
// refuses the second font.
void CountingFontLoader(TagReader& reader, const TagHeader& tag, MovieDef& def)
{
    int id = reader.ReadU16();
    Ref<Font> font = Font::CreateEmpty("");
    // The count is tested first, so for the second font the body is never read and the loader
    // fails with the reader just past the id.
    if (++g_FontLoads > 1 || !font->ReadDefinition(reader, tag))
    {
        reader.Fail();
        return;
    }
    // The local reference ends on return, yet the test still finds font 4 in the definition, so
    // the definition has to hold a reference of its own.
    def.AddFont(id, font.Get());
}

} // namespace

TEST_F(SwfParse, FontsAndUnknownTags)
{
    Files()["fonts.swf"] = Movie("fonts.swf");
    Ref<Player> player = Player::Create();
    Ref<Root> root = player->LoadMovie("fonts.swf");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Def()->RootTimeline().FrameCount(), 2);
    Font* buttons = root->Def()->GetFont(4);
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->Name(), "buttons");
    EXPECT_TRUE(buttons->Bold());
    EXPECT_FALSE(buttons->Italic());
    EXPECT_EQ(buttons->Codes(), (std::vector<u16>{32, 65, 66}));
    EXPECT_EQ(buttons->Advances(), (std::vector<s16>{240, 240, 240}));
    Font* title = root->Def()->GetFont(5);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Name(), "Title Face");
    EXPECT_TRUE(title->Italic());
    EXPECT_EQ(title->Codes(), (std::vector<u16>{'x', 0xE9}));
    EXPECT_EQ(root->Def()->GetFont(6), nullptr);
    // Adding null under an id in use empties that id, after which it looks the same as an id never
    // defined.
    root->Def()->AddFont(4, nullptr);
    EXPECT_EQ(root->Def()->GetFont(4), nullptr);
}

TEST_F(SwfParse, ReplacedTagLoaderAndItsFailure)
{
    Files()["fonts.swf"] = Movie("fonts.swf");
    g_FontLoads = 0;
    // The order matters: the replacement goes in before the standard loaders are registered, which
    // shows that registering leaves a code already taken alone.
    Host::SetTagLoader(75, &CountingFontLoader);
    Host::RegisterStandardTagLoaders(); // does not undo the replacement
    Ref<Player> player = Player::Create();
    Ref<Root> root = player->LoadMovie("fonts.swf");
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // counting loader would then serve later tests.
    Host::SetTagLoader(75, &LoadFontTag);
    ASSERT_TRUE(root);
    // Both font tags reached the loader, but the second failure ended the movie after one frame
    // instead of its usual two. Font 4 was added before that and stays; font 5 never got as far as
    // AddFont.
    EXPECT_EQ(g_FontLoads, 2);
    EXPECT_EQ(root->Def()->RootTimeline().FrameCount(), 1);
    ASSERT_TRUE(root->Def()->GetFont(4));
    EXPECT_EQ(root->Def()->GetFont(4)->Name(), "buttons");
    EXPECT_EQ(root->Def()->GetFont(5), nullptr);
}

TEST(SwfFont, MalformedDefinitionsFail)
{
    // flags, language, name length 9 with only 2 bytes of name.
    const u8 shortName[] = {0x84, 1, 9, 'a', 'b'};
    // one glyph, code table offset pointing past the end.
    const u8 badTable[] = {0x8C, 1, 1, 'f', 1, 0, 8, 0, 0, 0, 0xff, 0, 0, 0};
    TagHeader tag;
    tag.m_Code = 75;
    for (auto bytes : {std::vector<u8>(shortName, shortName + sizeof(shortName)),
                       std::vector<u8>(badTable, badTable + sizeof(badTable))})
    {
        // The reader works on the bytes of the loop's own copy, which lives until the end of the
        // pass.
        TagReader r(bytes.data(), bytes.size());
        Ref<Font> font = Font::CreateEmpty("");
        EXPECT_FALSE(font->ReadDefinition(r, tag));
    }
}
