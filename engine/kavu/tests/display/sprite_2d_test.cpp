// The screen-space sprite quad: corner geometry under rotation and transform,
// texture coordinates, the vertices handed to the batch, the texture size and
// the colour stream form.
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/texture_test_support.h"

#include "jx_core/file/jx_file_memory.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kavu;

namespace
{

// Checks the sprite quad by arithmetic, with one texture test that needs a manager and a render
// interface. Size, centre, rotation and transform reach the corner positions through an update,
// while texture coordinates land in the corners at once. BuildVertices then turns the corners into
// coloured vertices for a batch. Before rotation the corners are numbered 0 (-x, -y), 1 (+x, -y),
// 2 (-x, +y) and 3 (+x, +y), and the expected tables rely on that order.
constexpr f32 kPi = 3.14159265358979f;

// Rotation is in radians. m_Expected is indexed by corner number, so a turned quad keeps its
// indices and only the positions move.
struct SCornerCase
{
    const char* m_Name;
    f32 m_Width;
    f32 m_Height;
    f32 m_Rotation;
    CKVector2 m_Centre;
    CKVector2 m_Expected[4];
};

TEST(Sprite2D, CornersFollowSizeRotationAndCentre)
{
    // A quarter turn maps (x, y) to (-y, x): corner 0 of the 200 by 100 sprite starts at (-100,
    // -50) and lands on (50, -100).
    const SCornerCase cases[] = {
        {"default", 100, 100, 0, {0, 0}, {{-50, -50}, {50, -50}, {-50, 50}, {50, 50}}},
        {"quarter turn", 200, 100, kPi / 2, {0, 0}, {{50, -100}, {50, 100}, {-50, -100}, {-50, 100}}},
        {"moved", 10, 4, 0, {100, 20}, {{95, 18}, {105, 18}, {95, 22}, {105, 22}}},
        {"half turn", 10, 4, kPi, {0, 0}, {{5, 2}, {-5, 2}, {5, -2}, {-5, -2}}},
    };
    for (const SCornerCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        CSprite2D sprite;
        // The default row skips the setters, so it checks the size, angle and centre a new sprite
        // starts with.
        if (std::string(c.m_Name) != "default")
        {
            sprite.SetSize(c.m_Width, c.m_Height);
            sprite.SetRotation(c.m_Rotation);
            sprite.SetPosition(c.m_Centre);
        }
        sprite.UpdateCorners();
        EXPECT_FALSE(sprite.IsDirty());
        for (u32 i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(sprite.GetCorner(i).m_X, c.m_Expected[i].x, 1e-4f) << "corner " << i;
            EXPECT_NEAR(sprite.GetCorner(i).m_Y, c.m_Expected[i].y, 1e-4f) << "corner " << i;
        }
    }
}

TEST(Sprite2D, DefaultsCoverTheUnitTextureWithAutomaticBlendingAndWhite)
{
    CSprite2D sprite;
    const f32 uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sprite.GetCorner(i).m_U, uv[i][0]);
        EXPECT_EQ(sprite.GetCorner(i).m_V, uv[i][1]);
    }
    EXPECT_EQ(sprite.GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(sprite.GetBlendingMode(), -1);
    EXPECT_EQ(sprite.GetTexture().GetDescriptor(), nullptr);
    // A new sprite is dirty because its corner positions have not been worked out yet.
    EXPECT_TRUE(sprite.IsDirty());
}

TEST(Sprite2D, TransformAppliesAfterRotation)
{
    CSprite2D plain;
    plain.SetSize(200, 100);
    plain.SetRotation(kPi / 2);
    plain.UpdateCorners();

    CSprite2D moved = plain;
    CKMatrix4x3 translate;
    translate.SetTranslation(CKVector3(10, 20, 0));
    // The copy brings already computed corners with it, so setting the transform has to mark them
    // stale. Were the move applied before the rotation, (10, 20) would itself be turned and arrive
    // as (-20, 10).
    moved.SetTransform(translate);
    moved.UpdateCorners();
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(moved.GetCorner(i).m_X, plain.GetCorner(i).m_X + 10, 1e-4f);
        EXPECT_NEAR(moved.GetCorner(i).m_Y, plain.GetCorner(i).m_Y + 20, 1e-4f);
    }

    // Rows: x axis (0, 2), y axis (-1, 0): a scaled quarter turn of the matrix.
    CKMatrix4x3 turn;
    turn(0, 0) = 0;
    turn(0, 1) = 2;
    turn(1, 0) = -1;
    turn(1, 1) = 0;
    CSprite2D turned;
    turned.SetSize(10, 4);
    turned.SetTransform(turn);
    turned.UpdateCorners();
    // Corner 3 = (5, 2) -> (5 * 0 + 2 * -1, 5 * 2 + 2 * 0).
    EXPECT_NEAR(turned.GetCorner(3).m_X, -2, 1e-5f);
    EXPECT_NEAR(turned.GetCorner(3).m_Y, 10, 1e-5f);
}

TEST(Sprite2D, UVAndCornerRectsFillTheFourCorners)
{
    CSprite2D sprite;
    sprite.SetUVRect(CKVector2(0.25f, 0.5f), CKVector2(0.75f, 1.0f));
    const f32 uv[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sprite.GetCorner(i).m_U, uv[i][0]) << i;
        EXPECT_EQ(sprite.GetCorner(i).m_V, uv[i][1]) << i;
    }
    // Each argument is x, y, u, v. Corner 1 mixes the two: x and u from the second, y and v from
    // the first.
    sprite.SetCornerRect({1, 2, 0.1f, 0.2f}, {3, 4, 0.3f, 0.4f});
    EXPECT_EQ(sprite.GetCorner(1).m_X, 3);
    EXPECT_EQ(sprite.GetCorner(1).m_Y, 2);
    EXPECT_EQ(sprite.GetCorner(1).m_U, 0.3f);
    EXPECT_EQ(sprite.GetCorner(2).m_V, 0.4f);
    // Positions come from the size and centre again on the next update.
    sprite.UpdateCorners();
    EXPECT_EQ(sprite.GetCorner(1).m_X, 50);
    EXPECT_EQ(sprite.GetCorner(1).m_U, 0.3f);
}

TEST(Sprite2D, VerticesRunInStripOrderWithTheHalfPixelOffset)
{
    CSprite2D sprite;
    sprite.SetSize(4, 2);
    sprite.SetPosition(CKVector2(10, 10));
    sprite.SetColour(0x80FF0000u);
    SSpriteVertex v[4];
    // No UpdateCorners call comes first: BuildVertices has to bring the pending size and centre
    // into the corners itself.
    sprite.BuildVertices(v);
    // The vertices go round the quad, corners 0, 1, 3, 2, each shifted by -0.5 on both axes.
    // Corner 0 of a 4 by 2 sprite centred on (10, 10) is (8, 9), hence (7.5, 8.5).
    const f32 expected[4][4] = {{7.5f, 8.5f, 0, 0}, {11.5f, 8.5f, 1, 0}, {11.5f, 10.5f, 1, 1}, {7.5f, 10.5f, 0, 1}};
    for (u32 i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].m_X, expected[i][0]);
        EXPECT_EQ(v[i].m_Y, expected[i][1]);
        EXPECT_EQ(v[i].m_U, expected[i][2]);
        EXPECT_EQ(v[i].m_V, expected[i][3]);
        EXPECT_EQ(v[i].m_Colour, 0x80FF0000u);
    }
}

TEST(Sprite2D, ScaledCornersDoNotCompoundAndAreRecomputedAfterAChange)
{
    CSprite2D sprite;
    sprite.UpdateCornersScaled(2.0f, 0.5f);
    sprite.UpdateCornersScaled(2.0f, 0.5f);
    // Half of the default 100 is 50, scaled to 100 and 25. Scaling the already scaled corners
    // would have given 200 and 12.5.
    EXPECT_EQ(sprite.GetCorner(3).m_X, 100);
    EXPECT_EQ(sprite.GetCorner(3).m_Y, 25);
    // A draw after scaling uses the scaled corners.
    SSpriteVertex v[4];
    sprite.BuildVertices(v);
    EXPECT_EQ(v[2].m_X, 99.5f);
    sprite.SetPosition(CKVector2(0, 0));
    sprite.UpdateCorners();
    EXPECT_EQ(sprite.GetCorner(3).m_X, 50);
}

TEST(Sprite2D, SizeFromTextureTakesTheTexturesSizeAndKeepsAReference)
{
    texturetest::CRecordingFactory factory;
    CRecordingRenderInterface ri;
    {
        KavuDx9::CTextureManager manager;
        TTextureHandle handle;
        manager.CreateEmptyTexture("sprite_size", false, 64, 32, CTexture::eFormatARGB32, &handle);
        ASSERT_NE(handle.GetTexture(), nullptr);
        CSprite2D sprite;
        // An empty handle leaves the size as it was.
        sprite.SetSizeFromTexture(TTextureHandle());
        EXPECT_EQ(sprite.GetWidth(), 100);
        sprite.SetSizeFromTexture(handle);
        EXPECT_EQ(sprite.GetWidth(), 64);
        EXPECT_EQ(sprite.GetHeight(), 32);
        EXPECT_TRUE(sprite.IsDirty());

        // Counted after the first sprite has used the handle, so the checks below measure only
        // what the second sprite adds and gives back.
        const u32 before = handle.GetDescriptor()->GetRefCount();
        {
            CSprite2D textured;
            textured.SetTexture(handle);
            EXPECT_EQ(handle.GetDescriptor()->GetRefCount(), before + 1);
        }
        EXPECT_EQ(handle.GetDescriptor()->GetRefCount(), before);
    }
    // Runs the manager's deferred deletions while the render interface and the factory still
    // exist.
    ri.FlushGPU(true);
}

TEST(Sprite2D, ColoursStreamAsRedGreenBlueAlpha)
{
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(16, eReadWrite, KFILE_FLAG_NATIVE, "colour"));
    ASSERT_TRUE(WriteColorRGBA(&file, 0x80112233u));
    // The size counts the bytes written, not the 16 given to Create. The colour is held as ARGB,
    // so alpha 0x80 moves from the top byte to the end of the stream.
    ASSERT_EQ(file.GetFileSize(), 4u);
    EXPECT_EQ(file.GetData()[0], 0x11);
    EXPECT_EQ(file.GetData()[1], 0x22);
    EXPECT_EQ(file.GetData()[2], 0x33);
    EXPECT_EQ(file.GetData()[3], 0x80);
    ASSERT_TRUE(file.Seek(0));
    u32 colour = 0;
    ASSERT_TRUE(ReadColorRGBA(&file, &colour));
    EXPECT_EQ(colour, 0x80112233u);
    // Nothing left: the reader fails and leaves the colour alone.
    EXPECT_FALSE(ReadColorRGBA(&file, &colour));
    EXPECT_EQ(colour, 0x80112233u);
}

} // namespace
