// Distance, containment and overlap queries.
#include "jx_core/math/jx_geometry.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Brute-force minimum over a parameter grid, for cross-checking the exact
// region methods.
f32 GridSegmentSegment(const CKSegment& a, const CKSegment& b)
{
    // Starting value far above any squared distance the tests can produce: points drawn from -3 to
    // 3 are at most 108 apart squared. Every sample lies on its segment, so the result can only be
    // equal to or larger than the true minimum.
    f32 best = 1e30f;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 200; ++j)
        {
            // The divisor is a float on purpose: with integer division the fraction would stay 0
            // until i reaches 200. Both ends, 0 and 1, are sampled exactly.
            CKVector3 p = a.start + (a.end - a.start) * (i / 200.0f);
            CKVector3 q = b.start + (b.end - b.start) * (j / 200.0f);
            best = KMath::Min(best, (p - q).Dot(p - q));
        }
    return best;
}

// Returns the squared distance, like the function it is compared with.
f32 GridPointTriangle(const CKVector3& p, const CKTriangle& t)
{
    f32 best = 1e30f;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; i + j <= 200; ++j)
        {
            // The two fractions are weights along the edges leaving p[0]. The loop bound i + j <=
            // 200 keeps their sum at or below 1, so q never leaves the triangle, and i + j = 200
            // walks the edge from p[1] to p[2].
            CKVector3 q = t.p[0] + (t.p[1] - t.p[0]) * (i / 200.0f) + (t.p[2] - t.p[0]) * (j / 200.0f);
            best = KMath::Min(best, (p - q).Dot(p - q));
        }
    return best;
}

CKVector3 RandomPoint(std::mt19937& g)
{
    std::uniform_real_distribution<f32> d(-3.0f, 3.0f);
    // The order in which the three arguments are evaluated is unspecified, so a fixed seed repeats
    // the points for one compiler but not necessarily across compilers. The checks must therefore
    // hold for arbitrary points.
    return CKVector3(d(g), d(g), d(g));
}
} // namespace

TEST(GeometryQuery, PointToLineAndSegment)
{
    // The direction has length 2, so this fails if it is used without normalising. The line is the
    // x axis and the distance is sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ(KDistancePointLine(CKVector3(0, 3, 4), CKVector3(5, 0, 0), CKVector3(2, 0, 0)), 5.0f);
    // Zero direction: distance to the origin point.
    EXPECT_FLOAT_EQ(KDistancePointLine(CKVector3(3, 4, 0), CKVector3(0, 0, 0), CKVector3(0, 0, 0)), 5.0f);

    CKSegment s{CKVector3(0, 0, 0), CKVector3(10, 0, 0)};
    CKVector3 c;
    EXPECT_FLOAT_EQ(KDistancePointSegment(CKVector3(4, 3, 0), s, &c), 3.0f);
    EXPECT_EQ(c, CKVector3(4, 0, 0));
    // The foot of the perpendicular falls at x = -3, before the start, so the closest point clamps
    // to the start and the offsets 3 and 4 give 5. The point at x = 13 does the same at the other
    // end.
    EXPECT_FLOAT_EQ(KDistancePointSegment(CKVector3(-3, 4, 0), s, &c), 5.0f);
    EXPECT_EQ(c, s.start);
    EXPECT_FLOAT_EQ(KDistancePointSegment(CKVector3(13, 0, 4), s, &c), 5.0f);
    EXPECT_EQ(c, s.end);
    CKSegment point{CKVector3(1, 1, 1), CKVector3(1, 1, 1)};
    // With start equal to end there is no direction to project on. The closest-point argument is
    // optional and is left out here.
    EXPECT_FLOAT_EQ(KDistancePointSegment(CKVector3(1, 1, 3), point), 2.0f);
}

TEST(GeometryQuery, SegmentToSegmentMatchesBruteForce)
{
    struct Case
    {
        const char* name;
        CKSegment a, b;
        // For example, in "parallel apart" the nearest ends are (1,0,0) and (4,4,0), so the value
        // is 9 + 16 = 25.
        f32 expected; // squared
    };
    const Case cases[] = {
        {"crossing", {CKVector3(-1, 0, 0), CKVector3(1, 0, 0)}, {CKVector3(0, -1, 2), CKVector3(0, 1, 2)}, 4},
        {"parallel overlapping", {CKVector3(0, 0, 0), CKVector3(4, 0, 0)}, {CKVector3(1, 3, 0), CKVector3(6, 3, 0)}, 9},
        {"parallel apart", {CKVector3(0, 0, 0), CKVector3(1, 0, 0)}, {CKVector3(4, 4, 0), CKVector3(6, 4, 0)}, 25},
        {"end to end", {CKVector3(0, 0, 0), CKVector3(1, 0, 0)}, {CKVector3(2, 0, 0), CKVector3(2, 5, 0)}, 1},
        {"point and segment", {CKVector3(0, 2, 0), CKVector3(0, 2, 0)}, {CKVector3(-1, 0, 0), CKVector3(1, 0, 0)}, 4},
        {"two points", {CKVector3(0, 0, 0), CKVector3(0, 0, 0)}, {CKVector3(0, 0, 3), CKVector3(0, 0, 3)}, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(KDistanceSquaredSegmentSegment(c.a, c.b), c.expected, 1e-5f);
        // Swapping the segments must not change the distance. It also puts the zero-length segment
        // of "point and segment" in the second position.
        EXPECT_NEAR(KDistanceSquaredSegmentSegment(c.b, c.a), c.expected, 1e-5f);
    }
    EXPECT_FLOAT_EQ(KDistanceSegmentSegment(cases[0].a, cases[0].b), 2.0f);

    std::mt19937 g(5);
    for (int i = 0; i < 30; ++i)
    {
        CKSegment a{RandomPoint(g), RandomPoint(g)}, b{RandomPoint(g), RandomPoint(g)};
        f32 sa, sb;
        f32 d = KDistanceSquaredSegmentSegment(a, b, &sa, &sb);
        // The grid can only overestimate, so the exact result may exceed it by rounding alone.
        EXPECT_LE(d, GridSegmentSegment(a, b) + 1e-4f);
        // The other direction needs a wider margin because the closest points usually fall between
        // samples. The longest possible segment is about 10.4, which makes a step about 0.052.
        EXPECT_GE(d, GridSegmentSegment(a, b) - 0.05f);
        CKVector3 p = a.start + (a.end - a.start) * sa, q = b.start + (b.end - b.start) * sb;
        // The returned parameters must reproduce the returned distance, which ties sa to a and sb
        // to b; swapped outputs would fail here.
        EXPECT_NEAR((p - q).Dot(p - q), d, 1e-4f);
    }
}

TEST(GeometryQuery, PointToTriangleMatchesBruteForce)
{
    CKTriangle t{{CKVector3(0, 0, 0), CKVector3(4, 0, 0), CKVector3(0, 4, 0)}};
    CKVector3 c;
    // Face, each vertex region and each edge region.
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(1, 1, 2), t, &c), 4.0f);
    // The point is 2 above the face, so its projection keeps x and y.
    EXPECT_EQ(c, CKVector3(1, 1, 0));
    // Nearest is the corner at the origin: 1 + 1 = 2. The next two points fall to the corners
    // (4,0,0), with 4 + 1 = 5, and (0,4,0), with 3 squared.
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(-1, -1, 0), t), 2.0f);
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(6, -1, 0), t), 5.0f);
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(0, 7, 0), t), 9.0f);
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(2, -3, 0), t), 9.0f);
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(-2, 2, 0), t), 4.0f);
    // The sloping edge is x + y = 4. The point has the sum 6, so it lies 2 / sqrt(2) away, which
    // squares to 2.
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(3, 3, 0), t), 2.0f);
    // Degenerate triangle (all on a line): distance to the line segment.
    CKTriangle flat{{CKVector3(0, 0, 0), CKVector3(1, 0, 0), CKVector3(2, 0, 0)}};
    // The cross product of the edges is zero here, so a method that divides by the normal's length
    // would fail. The closest point is (1.5,0,0).
    EXPECT_FLOAT_EQ(KDistanceSquaredPointTriangle(CKVector3(1.5f, 2, 0), flat), 4.0f);

    // The limit is a plain distance, not a squared one, and a point exactly at the limit counts as
    // near.
    EXPECT_TRUE(KIsPointNearTriangle(CKVector3(1, 1, 2), t, 2.0f));
    EXPECT_FALSE(KIsPointNearTriangle(CKVector3(1, 1, 2), t, 1.99f));

    std::mt19937 g(9);
    for (int i = 0; i < 30; ++i)
    {
        CKTriangle r{{RandomPoint(g), RandomPoint(g), RandomPoint(g)}};
        CKVector3 p = RandomPoint(g);
        f32 d = KDistanceSquaredPointTriangle(p, r);
        EXPECT_LE(d, GridPointTriangle(p, r) + 1e-4f);
        EXPECT_GE(d, GridPointTriangle(p, r) - 0.05f);
    }
}

TEST(GeometryQuery, TwoDTrianglesAndSmallMeasures)
{
    CKVector2 a(0, 0), b(4, 0), c(0, 4);
    // Swapping the last two corners reverses the winding, and the answers must be the same for
    // both.
    for (bool flip : {false, true})
    {
        const CKVector2& q = flip ? c : b;
        const CKVector2& r = flip ? b : c;
        EXPECT_TRUE(KIsPointInTriangle2D(CKVector2(1, 1), a, q, r));
        EXPECT_TRUE(KIsPointInTriangle2D(CKVector2(2, 0), a, q, r)); // on an edge
        EXPECT_TRUE(KIsPointInTriangle2D(CKVector2(0, 0), a, q, r)); // a vertex
        EXPECT_FALSE(KIsPointInTriangle2D(CKVector2(3, 3), a, q, r));
        EXPECT_FALSE(KIsPointInTriangle2D(CKVector2(-0.1f, 1), a, q, r));
    }
    EXPECT_FLOAT_EQ(KTriangleArea2D(a, b, c), 8.0f);
    // The reversed winding still gives a positive area, unlike KCross2D below, which keeps its
    // sign: 1 * 4 - 2 * 3 = -2.
    EXPECT_FLOAT_EQ(KTriangleArea2D(a, c, b), 8.0f);
    EXPECT_FLOAT_EQ(KTriangleArea(CKVector3(0, 0, 1), CKVector3(0, 3, 1), CKVector3(0, 0, 5)), 6.0f);
    EXPECT_FLOAT_EQ(KManhattanDistance(CKVector3(1, 2, 3), CKVector3(-1, 5, 3)), 5.0f);
    EXPECT_FLOAT_EQ(KManhattanDistance(CKVector2(1, 2), CKVector2(-1, 5)), 5.0f);
    EXPECT_FLOAT_EQ(KCross2D(CKVector2(1, 2), CKVector2(3, 4)), -2.0f);
}

TEST(GeometryQuery, LineAndSphere)
{
    CKSphere s{CKVector3(5, 0, 0), 2.0f};
    f32 t0, t1;
    // Asserted rather than expected, because t0 and t1 are read next. They count in multiples of
    // the direction: the sphere is met at x = 3 and x = 7, and a direction of length 2 gives 1.5
    // and 3.5.
    ASSERT_TRUE(KIntersectLineSphere(CKVector3(0, 0, 0), CKVector3(2, 0, 0), s, t0, t1));
    EXPECT_FLOAT_EQ(t0, 1.5f);
    EXPECT_FLOAT_EQ(t1, 3.5f);
    ASSERT_TRUE(KIntersectLineSphere(CKVector3(0, 2, 0), CKVector3(1, 0, 0), s, t0, t1)); // touching
    EXPECT_FLOAT_EQ(t0, 5.0f);
    EXPECT_FLOAT_EQ(t1, 5.0f);
    EXPECT_FALSE(KIntersectLineSphere(CKVector3(0, 3, 0), CKVector3(1, 0, 0), s, t0, t1));
    // A zero direction describes no line, so the answer is false even though the point is the
    // sphere's centre.
    EXPECT_FALSE(KIntersectLineSphere(CKVector3(5, 0, 0), CKVector3(0, 0, 0), s, t0, t1));
}

TEST(GeometryQuery, OverlapsWithBoxesAndSpheres)
{
    CKAxisBox box{CKVector3(0, 0, 0), CKVector3(1, 1, 1)};
    struct TriCase
    {
        const char* name;
        CKTriangle t;
        bool overlap;
    };
    // The near misses have bounds that overlap the box, so comparing extents is not enough. For
    // example, the plane x + y + z = 3.3 passes the corner (1,1,1), whose sum is 3.
    const TriCase tris[] = {
        {"inside", {{CKVector3(-0.5f, 0, 0), CKVector3(0.5f, 0, 0), CKVector3(0, 0.5f, 0)}}, true},
        {"cuts through, corners outside", {{CKVector3(-5, -5, 0), CKVector3(5, -5, 0), CKVector3(0, 5, 0)}}, true},
        {"beside", {{CKVector3(2, 0, 0), CKVector3(3, 0, 0), CKVector3(2, 1, 0)}}, false},
        // Misses only along the triangle's plane normal.
        {"plane above a corner", {{CKVector3(3.3f, 0, 0), CKVector3(0, 3.3f, 0), CKVector3(0, 0, 3.3f)}}, false},
        // Misses only along an edge cross product.
        {"edge past a corner", {{CKVector3(2.2f, 0, -5), CKVector3(0, 2.2f, -5), CKVector3(0, 2.2f, 5)}}, false},
        {"touching a face", {{CKVector3(1, -3, -3), CKVector3(1, 3, -3), CKVector3(1, 0, 3)}}, true},
    };
    for (const TriCase& c : tris)
        EXPECT_EQ(KOverlapTriangleBox(c.t, box), c.overlap) << c.name;

    EXPECT_TRUE(KOverlapSegmentBox({CKVector3(-5, 0.5f, 0), CKVector3(5, 0.5f, 0)}, box));
    EXPECT_TRUE(KOverlapSegmentBox({CKVector3(0, 0, 0), CKVector3(0.1f, 0, 0)}, box));
    // The line extended backwards would meet the box, so this checks that the segment's ends are
    // respected.
    EXPECT_FALSE(KOverlapSegmentBox({CKVector3(2, 0, 0), CKVector3(5, 0, 0)}, box));
    // Here x + y = 2.2 all along the segment, while the corner reaches only 2. In the next case
    // the sum is 1.5, which cuts it.
    EXPECT_FALSE(KOverlapSegmentBox({CKVector3(2.2f, 0, 0), CKVector3(0, 2.2f, 0)}, box)); // passes the corner
    EXPECT_TRUE(KOverlapSegmentBox({CKVector3(1.5f, 0, 0), CKVector3(0, 1.5f, 0)}, box));  // clips the corner

    CKSphere sp{CKVector3(0, 2, 0), 1.0f};
    // Touching counts as overlap: the centre is exactly one radius from the line y = 1. At y = 0.9
    // the gap is 1.1.
    EXPECT_TRUE(KOverlapSphereSegment(sp, {CKVector3(-3, 1, 0), CKVector3(3, 1, 0)}));
    EXPECT_FALSE(KOverlapSphereSegment(sp, {CKVector3(-3, 0.9f, 0), CKVector3(3, 0.9f, 0)}));
    // The extended line runs through the centre, but the nearest end is 2 away.
    EXPECT_FALSE(KOverlapSphereSegment(sp, {CKVector3(2, 2, 0), CKVector3(5, 2, 0)}));
}

TEST(GeometryQuery, OrientedBoxes)
{
    CKOrientedBox a;
    // Centre and axes keep their defaults; the results below rely on a sitting at the origin with
    // world axes.
    a.halfSize = CKVector3(1, 1, 1);
    CKOrientedBox b = a;
    b.centre = CKVector3(1.9f, 0, 0);
    EXPECT_TRUE(KOverlapOrientedBoxes(a, b)); // parallel axes, face axes only
    b.centre = CKVector3(2.1f, 0, 0);
    EXPECT_FALSE(KOverlapOrientedBoxes(a, b));

    // b turned 45 degrees about z and about x: its edge reaches further along x.
    CKOrientedBox r;
    r.halfSize = CKVector3(1, 1, 1);
    const f32 h = 0.70710678f;
    r.axis[0] = CKVector3(h, h, 0);
    r.axis[1] = CKVector3(-h, h, 0);
    r.axis[2] = CKVector3(0, 0, 1);
    r.centre = CKVector3(2.3f, 0, 0);
    EXPECT_TRUE(KOverlapOrientedBoxes(a, r)); // 1 + sqrt(2) > 2.3
    // The reach along x is 1 + 1.414 = 2.414, so 2.5 leaves a gap.
    r.centre = CKVector3(2.5f, 0, 0);
    EXPECT_FALSE(KOverlapOrientedBoxes(a, r));

    // Separated only by an edge-edge axis: p turned 45 degrees about z shows
    // a vertical edge towards +x, q turned 45 degrees about y shows an edge
    // along y towards -x; only their cross product (the x axis) separates
    // them for centre distances between 2 sqrt(2) and about 3.83.
    CKOrientedBox p, q;
    p.halfSize = q.halfSize = CKVector3(1, 1, 1);
    p.axis[0] = CKVector3(h, h, 0);
    p.axis[1] = CKVector3(-h, h, 0);
    p.axis[2] = CKVector3(0, 0, 1);
    q.axis[0] = CKVector3(h, 0, -h);
    q.axis[1] = CKVector3(0, 1, 0);
    q.axis[2] = CKVector3(h, 0, h);
    q.centre = CKVector3(3.2f, 0, 0);
    // Repeats the face-axis half of the separating axis test by hand, to prove that this placement
    // really depends on an edge axis.
    bool faceSeparated = false;
    for (const CKOrientedBox* box : {&p, &q})
        for (const CKVector3& ax : box->axis)
        {
            f32 rp = 0, rq = 0;
            for (int i = 0; i < 3; ++i)
            {
                // A box's half extent along ax is the sum of its half sizes, each weighted by how
                // far its axis leans towards ax.
                rp += p.halfSize[i] * KMath::Fabs(p.axis[i].Dot(ax));
                rq += q.halfSize[i] * KMath::Fabs(q.axis[i].Dot(ax));
            }
            // On p's first axis the centres are 3.2 * 0.707 = 2.26 apart, while the radii add up
            // to 1 + 1.707 = 2.707, so this axis does not separate them.
            faceSeparated |= KMath::Fabs((q.centre - p.centre).Dot(ax)) > rp + rq;
        }
    ASSERT_FALSE(faceSeparated) << "fixture must need an edge axis";
    EXPECT_FALSE(KOverlapOrientedBoxes(p, q));
    // Now 2.6 is below 2 sqrt(2), about 2.83, so the edge axis no longer separates them either.
    q.centre = CKVector3(2.6f, 0, 0);
    EXPECT_TRUE(KOverlapOrientedBoxes(p, q));
}
