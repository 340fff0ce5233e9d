// Drawing: the tessellation of fills (area and coverage), the power-of-two
// vertex scale, and the calls a displayed movie makes on the renderer
// (fills, colour transforms, bitmap and gradient matrices, blend modes,
// caps and joins, masks), bitmaps decoded or emptied when corrupt.
#include "host/swf/swf_shape.h"
#include "host/swf/tests/support/swf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace JxHost::Swf;
using namespace JxHost::Swf::TestSupport;

namespace
{

// Carries a size and no pixels; the width in the recorded calls tells bitmaps apart.
class TestBitmap : public Bitmap
{
public:
    TestBitmap(int w, int h) : m_W(w), m_H(h) {}
    int Width() const override { return m_W; }
    int Height() const override { return m_H; }

private:
    int m_W, m_H;
};

// Writes renderer calls as short strings, so a test can compare order and arguments as text. Some
// arguments go in only in part: a matrix gives its x scale and x offset, a colour transform its
// red pair, a line colour its green. The whole matrices of bitmap fills are kept in
// m_BitmapMatrices.
class DrawRecorder : public RecordingRenderer
{
public:
    Bitmap* CreateBitmapRgb(int w, int h, const u8*) override { return Made("rgb", w, h); }
    Bitmap* CreateBitmapRgba(int w, int h, const u8*) override { return Made("rgba", w, h); }
    Bitmap* CreateBitmapEmpty() override { return Made("empty", 0, 0); }
    void SetMatrix(const Matrix& m) override
    {
        m_Matrix = m;
        m_Calls.push_back("matrix " + Num(m.m_M[0][0]) + " " + Num(m.m_M[0][2]));
    }
    void SetColorTransform(const ColorTransform& cx) override
    {
        m_ColorTransform = cx;
        m_Calls.push_back("cxform " + Num(cx.m_Mult[0]) + " " + Num(cx.m_Add[0]));
    }
    void SetFillColor(int side, Rgba c, int blend) override
    {
        m_Calls.push_back("fill " + std::to_string(side) + " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                          std::to_string(c.b) + "," + std::to_string(c.a) + " blend " + std::to_string(blend));
    }
    void SetFillBitmap(int side, Bitmap* b, const Matrix& m, int wrap, int blend) override
    {
        // Grows in step with the "bitmap" entries of m_Calls, so entry i here belongs to result i
        // of Matching("bitmap") as long as neither list is cleared.
        m_BitmapMatrices.push_back(m);
        // -1 marks a null bitmap, as opposed to the width 0 of an empty one.
        m_Calls.push_back("bitmap " + std::to_string(side) + " " + std::to_string(b ? b->Width() : -1) + " wrap " +
                          std::to_string(wrap) + " blend " + std::to_string(blend));
    }
    void DisableFill() override { m_Calls.push_back("nofill"); }
    void SetLineColor(Rgba c) override { m_Calls.push_back("linecolor " + std::to_string(c.g)); }
    void SetLineWidth(float w) override { m_Calls.push_back("width " + Num(w)); }
    void SetStartCap(int c) override { m_Calls.push_back("startcap " + std::to_string(c)); }
    void SetJoin(int j) override { m_Calls.push_back("join " + std::to_string(j)); }
    void SetEndCap(int c) override { m_Calls.push_back("endcap " + std::to_string(c)); }
    void SetNoClose(bool n) override { m_Calls.push_back(std::string("noclose ") + (n ? "1" : "0")); }
    void DisableLine() override { m_Calls.push_back("noline"); }
    // The vertices are dropped; what the triangles cover is tested on the mesh itself.
    void DrawTriangleList(const s16*, int n) override { m_Calls.push_back("triangles " + std::to_string(n)); }
    void DrawLineStrip(const s16* xy, int n) override
    {
        // n counts points, so twice as many coordinates are read.
        std::string s = "strip";
        for (int i = 0; i < n * 2; ++i)
            s += " " + std::to_string(xy[i]);
        m_Calls.push_back(s);
    }
    void BeginMask() override { m_Calls.push_back("beginmask"); }
    void EndMask() override { m_Calls.push_back("endmask"); }
    void DisableMask() override { m_Calls.push_back("disablemask"); }

    static std::string Num(float v)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%g", double(v));
        return buf;
    }
    // Gives the calls that begin with prefix, in call order. A trailing space in prefix closes a
    // number: "matrix 2 " does not match "matrix 20 0".
    std::vector<std::string> Matching(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : m_Calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    Matrix m_Matrix;
    ColorTransform m_ColorTransform;
    std::vector<Matrix> m_BitmapMatrices;
    std::vector<std::string> m_Made;

private:
    Bitmap* Made(const char* kind, int w, int h)
    {
        // Logs the creation, which lets a test count how often a bitmap was made and not just how
        // often it was drawn.
        m_Made.push_back(std::string(kind) + " " + std::to_string(w) + "x" + std::to_string(h));
        return new TestBitmap(w, h);
    }
};

class SwfDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallHost();
        Host::SetRenderer(&m_Renderer);
    }
    // The host must let go of the renderer before the fixture, which holds it as a member, is
    // destroyed.
    void TearDown() override { Host::SetRenderer(nullptr); }

    // Loads a built movie and brings it to its first frame. The result is null when loading fails,
    // so callers assert it first. The player is kept in the fixture, where it outlives this call.
    Ref<Root> Load(const std::string& name)
    {
        Files()[name] = Movie(name);
        m_Player = Player::Create();
        Ref<Root> root = m_Player->LoadMovie(name.c_str());
        if (root)
            root->Advance(0);
        return root;
    }
    ShapeDef* Shape(Root* root, int id)
    {
        CharacterDef* cd = root->Def()->GetCharacter(id);
        // The kind is checked before the downcast; another kind or an unknown id gives null.
        return cd && cd->GetKind() == CharacterDef::eShape ? static_cast<ShapeDef*>(cd) : nullptr;
    }

    DrawRecorder m_Renderer;
    Ref<Player> m_Player;
};

// Pixels² covered by a fill style's triangles.
double Area(const ShapeMesh& mesh, std::size_t style)
{
    // Adds up half the cross product of two edges for each triangle, six numbers at a time. fabs
    // makes the winding irrelevant, and overlapping triangles count twice, so a spot filled double
    // shows up as too much area.
    double sum = 0;
    const std::vector<s16>& v = mesh.m_Fills[style];
    for (std::size_t i = 0; i + 5 < v.size(); i += 6)
        sum += std::fabs(double(v[i + 2] - v[i]) * (v[i + 5] - v[i + 1]) -
                         double(v[i + 4] - v[i]) * (v[i + 3] - v[i + 1])) /
               2;
    // m_Scale turns mesh units into twips, and 20 twips make a pixel, hence 400 to a square pixel:
    // a 200 by 100 rectangle at scale 1 is two triangles of 4,000,000 each, and 8,000,000 / 400 is
    // 20,000.
    return sum * mesh.m_Scale * mesh.m_Scale / 400.0;
}

bool Covered(const ShapeMesh& mesh, std::size_t style, double px, double py)
{
    // Takes the point from pixels to mesh units: 2990 at scale 2 becomes 29900.
    double x = px * 20 / mesh.m_Scale, y = py * 20 / mesh.m_Scale;
    const std::vector<s16>& v = mesh.m_Fills[style];
    for (std::size_t i = 0; i + 5 < v.size(); i += 6)
    {
        double d[3];
        for (int k = 0; k < 3; ++k)
        {
            double ax = v[i + k * 2], ay = v[i + k * 2 + 1];
            // Modulo 6 leads the third edge back to the first corner.
            double bx = v[i + (k * 2 + 2) % 6], by = v[i + (k * 2 + 3) % 6];
            d[k] = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        }
        // Three cross products of one sign mean inside, whichever way the triangle winds. Zero
        // fits both signs, so a point on an edge counts as covered.
        if ((d[0] >= 0 && d[1] >= 0 && d[2] >= 0) || (d[0] <= 0 && d[1] <= 0 && d[2] <= 0))
            return true;
    }
    return false;
}

} // namespace

TEST_F(SwfDraw, TessellatedFillsMatchTheShapeAreaAndCoverage)
{
    Ref<Root> root = Load("shapes.swf");
    ASSERT_TRUE(root);
    const double kPi = 3.14159265358979323846;
    // Regular pentagram, outer radius 100: the points and the middle.
    double inner = 100 * std::cos(2 * kPi / 5) / std::cos(kPi / 5);
    // Ten triangles from the centre to a point and a notch, each half of 100 * inner * sin(36°).
    // inner is about 38.2, so the star covers about 11226.
    double star = 5 * 100 * inner * std::sin(kPi / 5);
    // The area alone would not notice a fill in the wrong place, so each shape also has points to
    // probe, many of them close to an edge. Shape 3 is a square with a square hole: (50, 50) lies
    // in the hole, and the area is 10000 - 2500.
    struct Case
    {
        int id;
        double area;
        std::vector<std::pair<double, double>> inside, outside;
    } cases[] = {
        {1, 200.0 * 100, {{11, 11}, {209, 109}, {100, 60}}, {{9, 50}, {211, 50}, {100, 111}}},
        {2, 100.0 * 40 + 40 * 60, {{20, 80}, {90, 20}}, {{70, 70}, {41, 99}}},
        {3, 100.0 * 100 - 50 * 50, {{10, 10}, {90, 90}, {24, 50}}, {{50, 50}, {26, 74}}},
        {4, star, {{100, 100}, {100, 10}, {170, 75}}, {{100, 190}, {30, 30}}},
        // The triangle below the chord plus 2/3 of the one the control point makes.
        {5, 200.0 * 200 / 2 + 2.0 / 3 * 200 * 200 / 2, {{150, 150}, {10, 190}}, {{190, 190}, {199, 199}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        ShapeDef* shape = Shape(root.Get(), c.id);
        ASSERT_NE(shape, nullptr);
        const ShapeMesh& mesh = shape->Mesh();
        ASSERT_EQ(mesh.m_Fills.size(), 1u);
        EXPECT_EQ(mesh.m_Fills[0].size() % 6, 0u);
        // One percent leaves room for curves cut into straight pieces and for vertices rounded to
        // whole mesh units.
        EXPECT_NEAR(Area(mesh, 0), c.area, c.area * 0.01);
        for (auto p : c.inside)
            EXPECT_TRUE(Covered(mesh, 0, p.first, p.second)) << p.first << "," << p.second;
        for (auto p : c.outside)
            EXPECT_FALSE(Covered(mesh, 0, p.first, p.second)) << p.first << "," << p.second;
    }
}

TEST_F(SwfDraw, SegmentsInAnyOrderAndDirectionGiveTheSameFill)
{
    // A square drawn as four loose edges, one reversed with its sides
    // swapped, and a zero-height edge: the sweep needs no contour linking.
    std::vector<Segment> segments = {
        {0, 2000, 0, 0, 0, 1},       {2000, 2000, 2000, 0, 1, 0}, {0, 0, 2000, 0, 0, 1},
        {0, 2000, 2000, 2000, 1, 0}, {500, 500, 900, 500, 1, 0},
    };
    // The second argument is the number of styles. Style numbers in a segment start at 1, with 0
    // for no fill, so style 1 comes back at index 0.
    std::vector<std::vector<float>> fills = TessellateFills(segments, 1);
    ASSERT_EQ(fills.size(), 1u);
    double area = 0;
    for (std::size_t i = 0; i + 5 < fills[0].size(); i += 6)
    {
        const float* v = &fills[0][i];
        // These vertices are floats in the segments' own units, so no mesh scale enters the sum.
        area += std::fabs(double(v[2] - v[0]) * (v[5] - v[1]) - double(v[4] - v[0]) * (v[3] - v[1])) / 2;
    }
    EXPECT_NEAR(area, 2000.0 * 2000, 1);
    // Styles beyond the table and non-finite points draw nothing.
    std::vector<Segment> bad = {{0, 0, 0, 100, 5, 0}, {NAN, 0, 10, 100, 1, 0}, {100, 0, 100, 100, 0, 1}};
    // The third segment is valid but stands alone, so it encloses nothing.
    EXPECT_TRUE(TessellateFills(bad, 1)[0].empty());
}

TEST_F(SwfDraw, AShapeBeyondSixteenBitsIsScaledByAPowerOfTwo)
{
    Ref<Root> root = Load("shapes.swf");
    ASSERT_TRUE(root);
    const ShapeMesh& mesh = Shape(root.Get(), 6)->Mesh();
    // 3000 pixels are 60000 twips, beyond the 32767 that an s16 can hold; halved, they are 30000
    // and fit.
    EXPECT_EQ(mesh.m_Scale, 2.0f);
    EXPECT_NEAR(Area(mesh, 0), 3000.0 * 100, 300);
    EXPECT_TRUE(Covered(mesh, 0, 2990, 50));
    EXPECT_EQ(Shape(root.Get(), 1)->Mesh().m_Scale, 1.0f);
    // With an identity placement the recorded x scale is the mesh scale alone: the matrix given to
    // the renderer has to undo the halving.
    root->RootClip()->ChildAtDepth(6)->SetMatrix(Matrix());
    m_Renderer.m_Calls.clear();
    root->Display();
    EXPECT_EQ(m_Renderer.Matching("matrix 2 ").size(), 1u);
}

TEST_F(SwfDraw, FillsGoRawWithTheTransformAndBlendModes)
{
    Ref<Root> root = Load("draw.swf");
    ASSERT_TRUE(root);
    root->Display();
    const std::vector<std::string>& c = m_Renderer.m_Calls;
    // Depth 1: x 50, red multiplier 0.5 and offset 10; the colour unchanged.
    ASSERT_GE(c.size(), 6u);
    // c[0] is the begin call. The 50 pixels arrive as 1000 twips.
    EXPECT_EQ(c[1], "matrix 1 1000");
    EXPECT_EQ(c[2], "cxform 0.5 10");
    // Red stays 255 although its multiplier is 0.5: the transform went out in the call before, and
    // applying it to the colour as well would count it twice.
    EXPECT_EQ(c[3], "fill 0 255,0,0,128 blend 0");
    EXPECT_EQ(c[4], "triangles 6");
    EXPECT_EQ(c[5], "nofill");
    // Depths 5-8: PlaceObject3 bytes 1, 3, 8 and a child of an "add" clip.
    std::vector<std::string> fills = m_Renderer.Matching("fill 0 255,0,0,128");
    ASSERT_EQ(fills.size(), 6u);
    // The recorded mode is the byte less one: 1 gives 0, 3 gives 2 and 8 gives 7.
    EXPECT_EQ(fills[1], "fill 0 255,0,0,128 blend 0");
    EXPECT_EQ(fills[2], "fill 0 255,0,0,128 blend 2");
    EXPECT_EQ(fills[3], "fill 0 255,0,0,128 blend 7");
    // The child's fill carries the mode of the clip around it.
    EXPECT_EQ(fills[4], "fill 0 255,0,0,128 blend 7");
}

TEST_F(SwfDraw, BitmapAndGradientMatricesMapIntoTheirPixels)
{
    Ref<Root> root = Load("draw.swf");
    ASSERT_TRUE(root);
    root->Display();
    // Drawn a second time so that the count of gradients made, further down, can show reuse.
    root->Display();
    std::vector<std::string> bitmaps = m_Renderer.Matching("bitmap");
    ASSERT_GE(m_Renderer.m_BitmapMatrices.size(), 3u);
    EXPECT_EQ(bitmaps[0], "bitmap 0 16 wrap 1 blend 0");
    // Scale 2: the shape's 32-pixel corner is the bitmap's far corner.
    float x = 0, y = 0;
    // 640 twips map to 16, so one bitmap pixel spans 40 twips, or two pixels of the shape.
    m_Renderer.m_BitmapMatrices[0].Transform(32 * 20, 32 * 20, &x, &y);
    EXPECT_NEAR(x, 16, 1e-3);
    EXPECT_NEAR(y, 16, 1e-3);
    m_Renderer.m_BitmapMatrices[0].Transform(0, 0, &x, &y);
    EXPECT_NEAR(x, 0, 1e-3);
    EXPECT_NEAR(y, 0, 1e-3);
    // The radial gradient's square (±16384 around the shape's centre, 50
    // pixels wide) onto its 64×64 bitmap, clamped.
    EXPECT_EQ(bitmaps[1], "bitmap 0 64 wrap 1 blend 0");
    // The centre, 25 pixels in, lands on 32, half of the bitmap's 64.
    m_Renderer.m_BitmapMatrices[1].Transform(25 * 20, 25 * 20, &x, &y);
    EXPECT_NEAR(x, 32, 0.01);
    EXPECT_NEAR(y, 32, 0.01);
    m_Renderer.m_BitmapMatrices[1].Transform(50 * 20, 0, &x, &y);
    EXPECT_NEAR(x, 64, 0.01);
    EXPECT_NEAR(y, 0, 0.01);
    // Baked once for the definition, however often it is placed and drawn.
    int gradients = 0;
    for (const std::string& m : m_Renderer.m_Made)
        gradients += m == "rgba 64x64";
    EXPECT_EQ(gradients, 1);
    EXPECT_GE(m_Renderer.Matching("bitmap 0 64").size(), 6u);
}

TEST_F(SwfDraw, LinesCarryTheirCapsJoinsAndWidths)
{
    Ref<Root> root = Load("draw.swf");
    ASSERT_TRUE(root);
    root->Display();
    const std::vector<std::string>& c = m_Renderer.m_Calls;
    auto at = std::find(c.begin(), c.end(), "linecolor 255");
    ASSERT_NE(at, c.end());
    std::vector<std::string> got(at, std::min(at + 16, c.end()));
    // The settings come before the strip they apply to and are sent anew for each line, while
    // noline follows once after both. Strips hold twips: 0 0 1000 0 1000 1000 runs 50 pixels
    // right, then 50 down.
    std::vector<std::string> want = {
        "linecolor 255", "width 40", "startcap 0", "join 1", "endcap 1", "noclose 0", "strip 0 0 1000 0 1000 1000",
        "linecolor 0",   "width 1",  "startcap 2", "join 2", "endcap 2", "noclose 1", "strip 0 1200 1000 1200",
        "noline"};
    // Cut to the expected length, so that calls after noline do not matter.
    got.resize(want.size());
    EXPECT_EQ(got, want);
}

TEST_F(SwfDraw, MaskDrawsFirstAndCoversTheDepthsUpToItsClipDepth)
{
    Ref<Root> root = Load("draw.swf");
    ASSERT_TRUE(root);
    root->Display();
    std::vector<std::string> order;
    // Keeps fills, strips and mask calls, cut to their first two words. A call without a space
    // stays whole: the inner find gives npos, npos + 1 wraps to 0, and the outer find gives npos
    // again.
    for (const std::string& c : m_Renderer.m_Calls)
        if (c.compare(0, 4, "fill") == 0 || c.compare(0, 6, "bitmap") == 0 || c.compare(0, 5, "strip") == 0 ||
            c.find("mask") != std::string::npos)
            order.push_back(c.substr(0, c.find(' ', c.find(' ') + 1)));
    auto begin = std::find(order.begin(), order.end(), "beginmask");
    ASSERT_NE(begin, order.end());
    std::vector<std::string> got(begin, std::min(begin + 9, order.end()));
    // The mask's own shape is drawn between beginmask and endmask, the two bitmap fills that
    // follow are clipped by it, and what comes after disablemask is drawn free of it.
    std::vector<std::string> want = {"beginmask",   "fill 0",  "endmask", "bitmap 0", "bitmap 0",
                                     "disablemask", "strip 0", "strip 0", "bitmap 0"};
    EXPECT_EQ(got, want);
}

TEST_F(SwfDraw, BitmapsDecodeAndCorruptOnesBecomeEmpty)
{
    Ref<Root> root = Load("draw.swf");
    ASSERT_TRUE(root);
    // A width of 0 marks a corrupt bitmap, for which no pixels are compared. The fourth byte of
    // first counts only where alpha is true.
    struct Case
    {
        int id, w;
        bool alpha;
        u8 first[4];
    } cases[] = {
        {20, 16, true, {255, 255, 255, 255}},
        {21, 16, false, {255, 0, 0, 0}},
        {22, 16, true, {255, 0, 0, 255}},
        {23, 16, false, {0, 255, 0, 0}},
        {24, 8, false, {255, 255, 255, 0}},
        {30, 0, false, {}},
        {31, 0, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        CharacterDef* cd = root->Def()->GetCharacter(c.id);
        ASSERT_TRUE(cd && cd->GetKind() == CharacterDef::eBitmap);
        auto* b = static_cast<BitmapDef*>(cd);
        EXPECT_EQ(b->Width(), c.w);
        if (!c.w)
            continue;
        EXPECT_EQ(b->HasAlpha(), c.alpha);
        // Pixels take three bytes without alpha and four with it. The tolerance of 8 allows for
        // lossy decoding.
        for (int k = 0; k < (c.alpha ? 4 : 3); ++k)
            EXPECT_NEAR(b->Pixels()[std::size_t(k)], c.first[k], 8) << k;
    }
    // 50% alpha is stored premultiplied and read back straight.
    auto* lossless = static_cast<BitmapDef*>(root->Def()->GetCharacter(20));
    // Byte offset of the ninth pixel in the first row, at 4 bytes each; its alpha is byte 35.
    std::size_t second = 8 * 4;
    EXPECT_EQ(lossless->Pixels()[second + 3], 128);
    // Drawing a fill of a corrupt bitmap hands the renderer an empty one.
    root->Display();
    EXPECT_EQ(m_Renderer.Matching("bitmap 0 0 wrap 0").size(), 2u);
    // One empty bitmap for each of the two corrupt definitions, 30 and 31.
    EXPECT_EQ(std::count(m_Renderer.m_Made.begin(), m_Renderer.m_Made.end(), "empty 0x0"), 2);
}

// Tries the whole array, its first two bytes, and a null pointer with length 0. The three calls
// share rgb, so the last check shows that none of them left pixels behind.
TEST_F(SwfDraw, CorruptJpegDataNeverDecodes)
{
    std::vector<u8> rgb;
    int w = 0, h = 0;
    const u8 junk[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x03};
    EXPECT_FALSE(DecodeJpeg(junk, sizeof(junk), &w, &h, &rgb));
    EXPECT_FALSE(DecodeJpeg(junk, 2, &w, &h, &rgb));
    EXPECT_FALSE(DecodeJpeg(nullptr, 0, &w, &h, &rgb));
    EXPECT_TRUE(rgb.empty());
}
