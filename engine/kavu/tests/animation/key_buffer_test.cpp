/*
 * Tests key buffers alone, without animations: finding the key for a time, sampling, saving and
 * loading, compressing, and splitting off components. Buffers are created by class tag, named,
 * filled in time order and registered with the fixture's manager, which then files them under a
 * key. The caller keeps an index cached between samples, and the search reads and updates it. Key
 * values are simple fractions of the key's time, so expected samples can be worked out by hand.
 * Compression swaps the object behind a key, so those tests look the buffer up again afterwards.
 */
#include "kavu/animation/kavu_animation_buffer.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

using namespace Kavu;

class KeyBuffers : public ::testing::Test
{
protected:
    // A registered buffer of that kind with keys at the given times, the
    // translation x of each key equal to its time / 100 and the float value
    // equal to its time / 10.
    CAnimationKeyBufferBase* Make(u32 tag, const char* name, std::initializer_list<u32> times)
    {
        // The key that RegisterBuffer returns is dropped, as callers work with the pointer. The
        // manager keeps the buffer, so callers do not delete it.
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(tag);
        EXPECT_NE(buffer, nullptr);
        buffer->SetName(name);
        for (u32 t : times)
        {
            SAnimationKeyValue v;
            v.m_Translation = CKVector3(f32(t) / 100.0f, 0.0f, 0.0f);
            v.m_Values[0] = f32(t) / 10.0f;
            EXPECT_TRUE(buffer->AppendKey(t, v));
        }
        m_Manager.RegisterBuffer(buffer);
        return buffer;
    }
    // Takes x out of a sample at once. The tests read each result before they sample again.
    static f32 X(CTransformerBase* t)
    {
        CKVector3 p;
        t->GetPosition(p);
        return p.x;
    }
    CAnimationKeyBufferManager m_Manager{256, 64};
};

TEST_F(KeyBuffers, FindKeyIndexScansForwardFallsBackAndWrapsTheCachedIndex)
{
    CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FLOAT);
    // Keys at 0, 100, up to 9900, so key i stands at i * 100 and an expected index can be read off
    // the time.
    for (u32 i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(buffer->AppendKey(i * 100, SAnimationKeyValue()));
    }
    m_Manager.RegisterBuffer(buffer);
    // The search starts from the cached index. A time equal to the next key's still belongs to the
    // interval before it: from index 1, time 200 gives 1, not 2. An index beyond the count is
    // reduced first: 103 % 100 = 3, which already fits time 350.
    struct SCase
    {
        const char* what;
        u32 cached;
        s32 time;
        u32 index;
        // Equals the found index except at or before the first key, where 0 is returned and the
        // cache keeps its old 40.
        u32 cachedAfter;
    } const cases[] = {
        {"forward a little", 0, 150, 1, 1},
        {"forward to a key time exactly", 1, 200, 1, 1},
        {"forward by several keys", 1, 650, 6, 6},
        {"backward falls back to the full scan", 60, 250, 2, 2},
        {"at the first key keeps the cache", 40, 0, 0, 40},
        {"before the first key keeps the cache", 40, -5, 0, 40},
        {"beyond the forward scan", 0, 5050, 50, 50},
        {"cache past the count is taken modulo", 103, 350, 3, 3},
        {"past the last key", 98, 20000, 99, 99},
    };
    for (const SCase& c : cases)
    {
        // A copy, because FindKeyIndex writes the index back through its argument.
        u32 cached = c.cached;
        EXPECT_EQ(buffer->FindKeyIndex(c.time, cached), c.index) << c.what;
        EXPECT_EQ(cached, c.cachedAfter) << c.what;
    }
}

TEST_F(KeyBuffers, SamplingHitsKeysExactlyAndInterpolatesBetweenThem)
{
    // The translations are 0, 1, 2, 2 and 4. Times outside 0 to 400 give the nearest end key's
    // value.
    CAnimationKeyBufferBase* full = Make(CLASS_TAG_KEY_FULL, "sample_full", {0, 100, 200, 200, 400});
    u32 cached = 0;
    EXPECT_FLOAT_EQ(X(full->Sample(-50, cached, true)), 0.0f);
    EXPECT_FLOAT_EQ(X(full->Sample(50, cached, true)), 0.5f);
    // The same value from the forward scan (x = 1) and from the full scan.
    EXPECT_FLOAT_EQ(X(full->Sample(100, cached, true)), 1.0f);
    // Key 4 stands at 400, past the time asked for, so the search cannot go forward from it and
    // has to scan from the start.
    cached = 4;
    EXPECT_FLOAT_EQ(X(full->Sample(100, cached, true)), 1.0f);
    // Equal times: between them the first one's value, then on.
    cached = 0;
    // Halfway from the second key at 200, with x 2, to the key at 400, with x 4.
    EXPECT_FLOAT_EQ(X(full->Sample(300, cached, true)), 3.0f);
    EXPECT_FLOAT_EQ(X(full->Sample(399, cached, false)), 2.0f) << "without interpolation: the key before";
    EXPECT_FLOAT_EQ(X(full->Sample(1000, cached, true)), 4.0f);

    CAnimationKeyBufferBase* single = Make(CLASS_TAG_KEY_FLOAT, "sample_single", {250});
    for (s32 t : {-100, 0, 250, 9999})
    {
        cached = 0;
        // For the float kind GetTime carries the key's value, not a time: 250 / 10 = 25, the same
        // before, at and after the only key.
        EXPECT_FLOAT_EQ(single->Sample(t, cached, true)->GetTime(), 25.0f) << t;
    }
}

TEST_F(KeyBuffers, ABufferWithoutKeysSamplesAsIdentity)
{
    for (u32 tag : {CLASS_TAG_KEY_FLOAT, CLASS_TAG_KEY_FLOAT4, CLASS_TAG_KEY_FULL, CLASS_TAG_KEY_TINY,
                    CLASS_TAG_KEY_TINY_COMP, CLASS_TAG_KEY_TINY_COMP_NO_TRANS, CLASS_TAG_KEY_TINY_COMP_TRANS_COMP})
    {
        CAnimationKeyBufferBase* empty =
            Make(tag, ("empty_" + std::to_string(tag)).c_str(), std::initializer_list<u32>{});
        // A previous sample of the kind must not show through.
        CAnimationKeyBufferBase* other = Make(tag, ("other_" + std::to_string(tag)).c_str(), {10, 20});
        // Out of range for both buffers. A search reduces the index modulo the key count, so a
        // buffer with no keys has to answer before it gets there, or it would divide by zero.
        u32 cached = 7;
        other->Sample(15, cached, false);
        CTransformerBase* t = empty->Sample(100, cached, true);
        CKVector3 p, s;
        CKQuaternion q;
        t->GetPosition(p);
        t->GetScale(s);
        t->GetRotation(q);
        EXPECT_EQ(p, CKVector3()) << tag;
        EXPECT_EQ(q, CKQuaternion()) << tag;
        EXPECT_FLOAT_EQ(t->GetTime(), 0.0f) << tag;
        // Starts at -1 so that the 0 checked below must have been written by GetKey.
        s32 time = -1;
        empty->GetKey(0, &time);
        EXPECT_EQ(time, 0) << tag;
        EXPECT_EQ(empty->GetDuration(), 0) << tag;
    }
}

class KeyBufferRecords : public KeyBuffers, public ::testing::WithParamInterface<bool>
{
};

TEST_P(KeyBufferRecords, KeysAreLittleEndianInEitherStreamOrderAndLoadBack)
{
    // Four different bytes in each time make the byte order visible: the first must be stored as
    // 04 03 02 01.
    CAnimationKeyBufferBase* buffer = Make(CLASS_TAG_KEY_FLOAT, "record", {0x01020304u, 0x05060708u});
    buffer->SetTranslationBox(CKVector3(1, 2, 3), CKVector3(4, 5, 6));
    KavuTest::SMemoryStream stream(GetParam());
    ASSERT_TRUE(buffer->Save(stream.Get()));
    const KavuTest::Bytes bytes = stream.GetBytes();
    ASSERT_GE(bytes.size(), 16u);
    // The record ends with its keys: two of eight bytes, a four-byte time and a four-byte float
    // each. The second time therefore starts at keys[8].
    const u8* keys = bytes.data() + bytes.size() - 16;
    EXPECT_EQ(keys[0], 0x04);
    EXPECT_EQ(keys[3], 0x01);
    EXPECT_EQ(keys[8], 0x08);

    CAnimationKeyBufferBase* loaded = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FLOAT);
    ASSERT_TRUE(loaded->Load(stream.Rewind()));
    ASSERT_EQ(loaded->GetCount(), 2u);
    EXPECT_EQ(loaded->GetKeyTime(1), 0x05060708u);
    EXPECT_EQ(loaded->GetTranslationMinimum(), CKVector3(1, 2, 3));
    EXPECT_EQ(loaded->GetTranslationExtent(), CKVector3(4, 5, 6));
    EXPECT_STREQ(loaded->GetName(), "record");

    // A count the stream cannot hold is refused and leaves no keys.
    KavuTest::Bytes cut(bytes.begin(), bytes.end() - 1);
    KavuTest::SReadStream shortStream(cut, GetParam());
    // Loads into the buffer that already holds two keys, so a refused load must also drop what was
    // there before.
    EXPECT_FALSE(loaded->Load(shortStream.Get()));
    EXPECT_EQ(loaded->GetCount(), 0u);
    // Not registered with the manager, so the test deletes it.
    delete loaded;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, KeyBufferRecords, ::testing::Values(false, true));

TEST_F(KeyBuffers, CompressionPicksTheKindByTheTranslationBoxDiagonal)
{
    struct SCase
    {
        const char* what;
        // Length of the translation box's diagonal, which picks the kind: zero, below 10, or 10
        // and above.
        f32 diagonal;
        u32 kind;
    } const cases[] = {
        {"no movement", 0.0f, CLASS_TAG_KEY_TINY_COMP_NO_TRANS},
        {"just inside the packed box", 9.99f, CLASS_TAG_KEY_TINY_COMP_TRANS_COMP},
        {"diagonal exactly 10", 10.0f, CLASS_TAG_KEY_TINY_COMP},
    };
    for (const SCase& c : cases)
    {
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
        const std::string name = std::string("compress_") + c.what;
        buffer->SetName(name.c_str());
        // Along x and y by 0.6 and 0.8 of the diagonal.
        for (u32 i = 0; i < 3; ++i)
        {
            SAnimationKeyValue v;
            const f32 f = f32(i) / 2.0f;
            // The box measures 0.6 d by 0.8 d by 0, whose diagonal is d * sqrt(0.36 + 0.64) = d.
            // For d = 10, x runs from -1 to 5 and y from 0 to 8. The constant -1 and 2 check that
            // a buffer without movement still keeps its position.
            v.m_Translation = CKVector3(0.6f * c.diagonal * f - 1.0f, 0.8f * c.diagonal * f, 2.0f);
            v.m_Rotation = CKQuaternion(0.0f, 0.0f, std::sin(f), std::cos(f));
            ASSERT_TRUE(buffer->AppendKey(i * 100, v));
        }
        const u32 key = m_Manager.RegisterBuffer(buffer);
        ASSERT_TRUE(m_Manager.CompressKeyBuffer(key)) << c.what;
        // Looked up again, because compression files a new object of another kind under the old
        // key.
        CAnimationKeyBufferBase* compressed = m_Manager.Find(key);
        ASSERT_NE(compressed, nullptr);
        EXPECT_EQ(compressed->GetClassTag(), c.kind) << c.what;
        EXPECT_STREQ(compressed->GetName(), name.c_str());
        ASSERT_EQ(compressed->GetCount(), 3u);
        SAnimationKeyValue last;
        compressed->DecodeKey(2, last);
        EXPECT_NEAR(last.m_Translation.x, 0.6f * c.diagonal - 1.0f, 0.01f) << c.what;
        EXPECT_NEAR(last.m_Translation.y, 0.8f * c.diagonal, 0.01f) << c.what;
        EXPECT_NEAR(last.m_Translation.z, 2.0f, 0.01f) << c.what;
        // The last key has f = 1, so its quaternion's z is sin(1), about 0.841.
        EXPECT_NEAR(last.m_Rotation.z, std::sin(1.0f), 0.001f) << c.what;
    }

    // A scaled buffer is left as it is.
    CAnimationKeyBufferBase* scaled = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
    scaled->SetName("compress_scaled");
    SAnimationKeyValue v;
    v.m_Scale = CKVector3(2, 2, 2);
    ASSERT_TRUE(scaled->AppendKey(0, v));
    const u32 key = m_Manager.RegisterBuffer(scaled);
    // A refused compression must leave the very same object under the key.
    EXPECT_FALSE(m_Manager.CompressKeyBuffer(key));
    EXPECT_EQ(m_Manager.Find(key), scaled);
}

TEST_F(KeyBuffers, ExtractChannelsMovesTheChosenComponentsIntoTheCompanion)
{
    CAnimationKeyBufferBase* root = Make(CLASS_TAG_KEY_FULL, "root", {100, 200});
    // Takes x out of the root's translation: the companion gets 200 / 100 = 2 and the root is left
    // with 0. Its times start again from zero, so 100 and 200 become 0 and 100.
    const u32 companion = root->ExtractChannels(0x1, 0x1);
    CAnimationKeyBufferBase* ext = m_Manager.Find(companion);
    ASSERT_NE(ext, nullptr);
    EXPECT_STREQ(ext->GetName(), "root_ext");
    ASSERT_EQ(ext->GetCount(), 2u);
    EXPECT_EQ(ext->GetKeyTime(0), 0u);
    EXPECT_EQ(ext->GetKeyTime(1), 100u);
    SAnimationKeyValue moved, left;
    ext->DecodeKey(1, moved);
    root->DecodeKey(1, left);
    EXPECT_FLOAT_EQ(moved.m_Translation.x, 2.0f);
    EXPECT_FLOAT_EQ(left.m_Translation.x, 0.0f);
    // With no bit set in the first argument there is nothing to split off, and the call returns
    // key 0.
    EXPECT_EQ(root->ExtractChannels(0, 0x1), 0u);
}

} // namespace
