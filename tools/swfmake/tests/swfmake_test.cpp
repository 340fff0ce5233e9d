// jxswfmake: movies written from .swft text read back through the dump;
// the action assembler against its disassembly; errors; fault injection.
#include "swfmake/swfmake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

using namespace JxSwfMake;

namespace
{

// Uses EXPECT, not ASSERT, so a failed build is reported with its error text and the test carries
// on with whatever bytes came back.
std::string Build(const std::string& source, const SOptions& options = SOptions())
{
    std::string bytes, error;
    EXPECT_TRUE(BuildMovie(source, options, &bytes, &error)) << error;
    return bytes;
}

// Pass expectOk as false for damaged movies; the text is returned either way, and holds the error
// message the tests look for.
std::string Dump(const std::string& bytes, bool expectOk = true)
{
    std::string text;
    EXPECT_EQ(DumpMovie(bytes, &text), expectOk) << text;
    return text;
}

// The dump without the "@offset " prefixes, one entry per line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        std::size_t at = line.find('@');
        // An @ counts as an offset only when nothing but spaces precede it, so the one in
        // "function f(a, b@2)" stays. The indent is kept: "  @12 End" becomes "  End".
        if (at != std::string::npos && line.find_first_not_of(' ') == at)
            line = line.substr(0, at) + line.substr(line.find(' ', at) + 1);
        lines.push_back(line);
    }
    return lines;
}

// Assembles and disassembles in one go, so a test compares text with text and needs no knowledge
// of the byte code.
std::vector<std::string> Disassembled(const std::vector<std::string>& source)
{
    std::string code, error, text;
    EXPECT_TRUE(AssembleActions(source, false, &code, &error)) << error;
    EXPECT_TRUE(DisassembleActions(code, "", &text)) << text;
    return Lines(text);
}

// Covers a nested sprite timeline, labels, placing, moving, replacing and both kinds of removal.
// The first main frame ends with show and the second with the end of the text; the dump must still
// count two.
const char* kMovie = R"(movie 640x480 fps 24 version 9 bg #ff8000ff
# a comment
sprite 7
  frame label inner  place 9 depth 1
  frame  move depth 1 x 1.5
end
frame label start
  place 7 depth 3 name menu x 100 y 50 alpha 0.5 blend add
  place 7 depth 4 scale 2 rotate 90 clipdepth 6 ratio 2
  tag 777 0102
show
frame
  replace 9 depth 3
  remove depth 4
  remove depth 3 id 7
)";

} // namespace

TEST(SwfMake, MovieTagsReadBackThroughTheDump)
{
    std::vector<std::string> lines = Lines(Dump(Build(kMovie)));
    // Distances come back in twips, 20 to the pixel: x 1.5 is 30 and x 100 is 2000. Scale 2 with
    // rotate 90 gives the matrix 0 -2; 2 0. The blend mode calls for PlaceObject3, and a remove
    // that names an id becomes RemoveObject instead of RemoveObject2. The length is taken from the
    // built movie, so it need not be edited when the source changes.
    std::vector<std::string> expected = {
        "movie FWS version 9 length " + std::to_string(Build(kMovie).size()) + " size 640x480 fps 24 frames 2",
        "SetBackgroundColor (9) len 3: #ff8000",
        "DefineSprite (39) len 33: id 7 frames 2",
        "  FrameLabel (43) len 6: \"inner\"",
        "  PlaceObject2 (26) len 5: depth 1 id 9",
        "  ShowFrame (1) len 0",
        "  PlaceObject2 (26) len 6: depth 1 move matrix [1 0 30; 0 1 0]",
        "  ShowFrame (1) len 0",
        "  End (0) len 0",
        "FrameLabel (43) len 6: \"start\"",
        "PlaceObject3 (70) len 27: depth 3 id 7 matrix [1 0 2000; 0 1 1000] cxform [1 1 1 0.5 0 0 0 0] name "
        "\"menu\" blend 8",
        "PlaceObject2 (26) len 17: depth 4 id 7 matrix [0 -2 0; 2 0 0] ratio 2 clipdepth 6",
        "Unknown (777) len 2",
        "ShowFrame (1) len 0",
        "PlaceObject2 (26) len 5: depth 3 move id 9",
        "RemoveObject2 (28) len 2: depth 4",
        "RemoveObject (5) len 4: id 7 depth 3",
        "ShowFrame (1) len 0",
        "End (0) len 0",
    };
    EXPECT_EQ(lines, expected);
}

// Checks twice: no tag may be dumped as unknown, and each listed code must turn up at least once.
TEST(SwfMake, DumpNamesEveryTagThePlayerReads)
{
    // A movie with every kind of tag the writer makes, and the shape tags
    // it does not make given raw.
    const char* source = R"(movie 64x64 fps 10 version 8 bg #102030ff
shape 1
  fill solid #ff0000ff
  rect 0 0 10 10
end
shape 2
  line 2 #00ff00ff caps round round
  rect 0 0 10 10
end
bitmap 3 lossless checker 4 4 #000000ff #ffffffff
bitmap 4 lossless2 checker 4 4 #000000ff #ffffff80
bitmap 5 jpeg checker 8 8 #000000ff #ffffffff
bitmap 6 jpeg3 checker 8 8 #000000ff #ffffff80
bitmap 7 jpeg1 checker 8 8 #000000ff #ffffffff
font 8 "Body" chars "ab"
text 9 font 8 size 12 "ab"
text 10 rgb font 8 size 12 "ab"
edittext 11 font 8 size 12 "hi"
tag 2 0100
tag 22 0100
frame label start
  place 1 depth 1 blend add
  place 2 depth 2
  actions
    stop
  end
frame
  remove depth 1
  remove depth 2 id 2
)";
    const std::string text = Dump(Build(source));
    EXPECT_EQ(text.find("Unknown ("), std::string::npos) << text;
    // Collects the number after each " (" in the dump. atoi stops at the closing parenthesis, and
    // the set folds repeated tags into one entry.
    std::set<int> codes;
    for (std::size_t at = text.find(" ("); at != std::string::npos; at = text.find(" (", at + 1))
        codes.insert(std::atoi(text.c_str() + at + 2));
    // The tags the player reads, bar DefineFont2 (the writer makes version-3 fonts).
    for (int code : {0, 1, 2, 5, 6, 8, 9, 11, 12, 20, 21, 22, 26, 28, 32, 33, 35, 36, 37, 43, 70, 75, 83})
        EXPECT_EQ(codes.count(code), 1u) << "no tag " << code << " in\n" << text;
}

TEST(SwfMake, CompressedMovieHasTheSameTags)
{
    SOptions compress;
    compress.m_Compress = true;
    std::string cws = Build(kMovie, compress);
    ASSERT_EQ(cws.substr(0, 3), "CWS");
    std::vector<std::string> plain = Lines(Dump(Build(kMovie))), packed = Lines(Dump(cws));
    // Equal sizes are required first, so that a missing tag shows up as a count and not as a long
    // list of differences.
    ASSERT_EQ(plain.size(), packed.size());
    EXPECT_EQ(packed[0].substr(0, 9), "movie CWS");
    // The first line is left out because it names the signature, FWS in one and CWS in the other.
    EXPECT_EQ(std::vector<std::string>(plain.begin() + 1, plain.end()),
              std::vector<std::string>(packed.begin() + 1, packed.end()));
}

// Each source in the assembler's canonical form disassembles to itself.
TEST(SwfMake, AssemblerRoundTrips)
{
    // The spelling must be exactly what the disassembler prints, down to the two-space indent
    // inside functions. 2147483648.0 is one past the largest signed 32-bit integer, and its .0 has
    // to survive the trip. Nested and unnamed functions check that each end closes the right body.
    const std::vector<std::vector<std::string>> cases = {
        {"push 1 -2 2147483648.0 1.5 f:0.5 \"s\" true false null undefined r:3", "pop"},
        {"L1:", "push \"x\"", "getvariable", "if L2", "jump L1", "L2:", "stop"},
        {"gotoframe 4", "gotoframe2 play", "gotoframe2 10", "gotolabel \"menu\"", "storeregister 2",
         "geturl \"FSCommand:quit\" \"\"", "settarget \"a/b\"", "nextframe", "prevframe", "play"},
        {"function f(a, b@2) regs 3 flags 256", "  push r:2", "  return", "end", "function (x)", "  L1:", "  jump L1",
         "end", "push \"f\"", "callmethod"},
        {"function outer()", "  function inner()", "    trace", "  end", "end", "typeof"},
    };
    for (const auto& source : cases)
    {
        std::vector<std::string> lines = Disassembled(source);
        // The pool record comes first when strings were pushed.
        if (!lines.empty() && lines[0].compare(0, 12, "constantpool") == 0)
            lines.erase(lines.begin());
        // The expected text is the source itself, so a new case needs no separate answer.
        std::vector<std::string> want;
        for (const std::string& s : source)
            want.push_back(s);
        EXPECT_EQ(lines, want);
    }
}

// The set and call macros have no opcode of their own and come back as the plain actions they
// expand to.
TEST(SwfMake, ConstantPoolAndMacros)
{
    std::vector<std::string> lines =
        Disassembled({"set title = \"Menu\"", "call lua_func(\"game.CLevel.GetInstance():Resume()\", 2, \"a,b\")",
                      "push \"title\" \"Menu\"", "function g()", "  push \"title\"", "end"});
    // The pool lists each string once, in the order the pushes first use it, and the body of g
    // shares it. The call pushes its arguments last to first, then their count 3, then the
    // function name; the pop drops the result.
    std::vector<std::string> expected = {
        "constantpool \"title\" \"Menu\" \"a,b\" \"game.CLevel.GetInstance():Resume()\" \"lua_func\"",
        "push \"title\" \"Menu\"",
        "setvariable",
        "push \"a,b\" 2 \"game.CLevel.GetInstance():Resume()\" 3 \"lua_func\"",
        "callfunction",
        "pop",
        "push \"title\" \"Menu\"",
        "function g()",
        "  push \"title\"",
        "end",
    };
    EXPECT_EQ(lines, expected);
}

// One byte can index strings 0 to 255, so s256 to s299 need the two-byte form.
TEST(SwfMake, PoolsBeyond256StringsUseWideIndices)
{
    std::vector<std::string> source;
    for (int i = 0; i < 300; ++i)
        source.push_back("push \"s" + std::to_string(i) + "\"");
    std::vector<std::string> lines = Disassembled(source);
    // One pool line plus 300 pushes, which puts s0 at index 1 and s299 at index 300. The ASSERT
    // guards those accesses.
    ASSERT_EQ(lines.size(), 301u);
    EXPECT_EQ(lines[1], "push \"s0\"");
    EXPECT_EQ(lines[300], "push \"s299\"");
}

TEST(SwfMake, ErrorsNameTheLine)
{
    struct Case
    {
        std::string source;
        std::string error;
    } cases[] = {
        {"frame", "line 1: movie header expected"},
        {"movie 10x10\nframe\n  wobble", "line 3: unknown command wobble"},
        {"movie 10x10\nplace 1", "line 2: depth expected"},
        {"movie 10x10\nplace 1 depth 1 x", "line 2: bad place field x"},
        {"movie 10x10\nsprite 3\n  frame", "sprite without end"},
        {"movie 10x10\nactions\n  stop", "actions without end"},
        {"movie 10x10\nactions\n  stop\n  frobnicate\nend", "line 4: unknown action: frobnicate"},
        {"movie 10x10\nactions\n  jump nowhere\nend", "unknown label: nowhere"},
        {"movie 10x10\nactions\n  a:\n  a:\nend", "line 4: label defined twice: a"},
        {"movie 10x10\nactions\n  push 1x\nend", "line 3: not a literal: 1x"},
        {"movie 10x10\nactions\n  push \"open\nend", "line 3: unterminated string"},
        {"movie 10x10\nactions\n  function f(\n  end\nend", "line 3: function needs name(args)"},
        {"movie 10x10\nactions\n  stop 3\nend", "line 3: stop takes 0 operand(s)"},
        {"movie 10x10\ntext 2 font 1 \"a\"", "line 2: text before a defined font"},
        {"movie 10x10\nfont 1 \"f\" chars \"a\"\ntext 2 font 1 \"ab\"", "line 3: character not in font 1"},
        {"movie 10x10\nedittext 3 align middle", "line 2: bad edittext field align"},
    };
    for (const Case& c : cases)
    {
        std::string bytes, error;
        // Each source has to fail, and fail for the stated reason, or a case could pass because of
        // some unrelated mistake in it.
        EXPECT_FALSE(BuildMovie(c.source, SOptions(), &bytes, &error)) << c.source;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.source << " gave: " << error;
    }
}

TEST(SwfMake, TextsReadBackThroughTheDump)
{
    // Text 2 gets its own advance and a second run, text 3 relies on the default size and advance,
    // and edittext 5 gives no fields at all.
    std::string bytes = Build(R"(movie 100x100
font 1 "Face" chars "ab"
text 2 rect 0 0 50 10 font 1 size 10 at 1 2 advance 3 "ab" size 20 "b"
text 3 rgb font 1 "a"
edittext 4 font 1 size 12 rect 1 2 30 40 var v html multiline wordwrap align center leading 2 "<b>hi</b>"
edittext 5
)");
    std::vector<std::string> lines = Lines(Dump(bytes));
    // The movie line and the font come first, so the four texts are at indices 2 to 5. Length 36
    // for text 2 is 12 bytes of header, 16 and 7 for its two runs, and the closing zero. The
    // second run is shorter as it repeats neither colour nor position.
    ASSERT_GE(lines.size(), 6u);
    // The advance holds until changed; the second record keeps the position.
    EXPECT_NE(
        lines[2].find("DefineText2 (33) len 36: id 2 [font 1 height 200 at 20 40 0+60 1+60] [font 1 height 400 1+60]"),
        std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3].substr(0, 16), "DefineText (11) ");
    // Size 12 is 240 twips, and half of that is the default advance, 120.
    EXPECT_NE(lines[3].find("[font 1 height 240 0+120]"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("id 4 rect 1 2 30 40 font 1 size 12 html multiline wordwrap var \"v\" \"<b>hi</b>\""),
              std::string::npos)
        << lines[4];
    // With no rect given, the box is 100 by 20 pixels.
    EXPECT_NE(lines[5].find("id 5 rect 0 0 100 20"), std::string::npos) << lines[5];
}

TEST(SwfMake, FaultInjection)
{
    // The action block comes before the remove, which lets the test damage a late tag and still
    // find the push in the dump.
    const std::string source = "movie 10x10\nsprite 2\n  frame\nend\nframe\n  place 2 depth 1\n  actions\n"
                               "    push \"a\"\n  end\nframe\n  remove depth 1\n";
    std::string full = Build(source);

    SOptions truncate;
    truncate.m_Truncate = 40;
    std::string cut = Build(source, truncate);
    EXPECT_EQ(cut.size(), 40u);
    // Truncation must cut the finished movie and change nothing before the cut.
    EXPECT_EQ(cut, full.substr(0, 40));
    EXPECT_NE(Dump(cut, false).find("error: tag at"), std::string::npos);

    SOptions badLength;
    // 28 is RemoveObject2, which this source produces once, from its last line.
    badLength.m_BadLengthTag = 28;
    std::string text = Dump(Build(source, badLength), false);
    EXPECT_NE(text.find("error: tag at"), std::string::npos);
    EXPECT_NE(text.find("push \"a\""), std::string::npos) << "the tags before it are intact";

    // 65535 is the largest 16-bit count. It must appear for both the movie and sprite 2, and the
    // constant pool must be reported as malformed instead of being read past its end.
    SOptions huge;
    huge.m_HugeCount = true;
    text = Dump(Build(source, huge), false);
    EXPECT_NE(text.find("frames 65535"), std::string::npos);
    EXPECT_NE(text.find("id 2 frames 65535"), std::string::npos);
    EXPECT_NE(text.find("error: malformed constantpool"), std::string::npos);
}

TEST(SwfMake, DumpRejectsWhatIsNotAMovie)
{
    EXPECT_EQ(Dump("", false), "error: not a SWF movie\n");
    // The explicit length 8 keeps the trailing zero bytes, where a plain C string would stop at
    // the first. The fourth byte is the version, here 10.
    EXPECT_EQ(Dump(std::string("FWS\x0a\x20\0\0\0", 8), false), "error: SWF version above 9\n");
    // A one-byte body cannot hold even the sprite's two-byte id.
    EXPECT_NE(Dump(Build("movie 10x10\ntag 39 0a\nframe\n"), false).find("error: malformed DefineSprite"),
              std::string::npos);
    std::string cws = Build("movie 10x10 compress\nframe\n");
    // The first eight bytes of a compressed movie are plain, so this cut leaves four bytes of the
    // zlib stream.
    EXPECT_NE(Dump(cws.substr(0, 12), false).find("short or corrupt"), std::string::npos);
}
