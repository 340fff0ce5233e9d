// MS-ADPCM and PCM formats: hand-worked blocks decode sample-exact, corrupt
// headers decode to silence or are refused, nothing reads past a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_test_util.h"

using namespace audio_test;

namespace
{

// The format's standard seven coefficient pairs.
WaveFormat Adpcm(int channels, int blockAlign, int coefs = 7)
{
    static const s16 kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    WaveFormat f;
    f.m_Encoding = Encoding::MsAdpcm;
    f.m_Channels = channels;
    f.m_Rate = 22050;
    f.m_Bits = 4;
    f.m_BlockAlign = blockAlign;
    f.m_FramesPerBlock = 2 + (blockAlign - 7 * channels) * 2 / channels;
    f.m_CoefCount = coefs;
    for (int i = 0; i < coefs && i < 7; ++i)
        f.m_Coef[i][0] = kCoef[i][0], f.m_Coef[i][1] = kCoef[i][1];
    return f;
}

void Put16(std::vector<u8>& b, int v)
{
    b.push_back(static_cast<u8>(v & 0xFF));
    b.push_back(static_cast<u8>((v >> 8) & 0xFF));
}

// Mono block: predictor 1 (512, -256), delta 16, s1 100, s2 50, codes 1 7 8 F.
//   p = (100·512 − 50·256) >> 8 = 150,  s = 150 + 16 = 166,   delta 16
//   p = (166·512 − 100·256) >> 8 = 232, s = 232 + 7·16 = 344, delta 614·16 >> 8 = 38
//   p = (344·512 − 166·256) >> 8 = 522, s = 522 − 8·38 = 218, delta 768·38 >> 8 = 114
//   p = (218·512 − 344·256) >> 8 = 92,  s = 92 − 114 = −22,   delta 230·114 >> 8 = 102
std::vector<u8> MonoBlock(int pred = 1)
{
    std::vector<u8> b{static_cast<u8>(pred)};
    Put16(b, 16);
    Put16(b, 100);
    Put16(b, 50);
    b.push_back(0x17);
    b.push_back(0x8F);
    return b;
}
const s16 kMonoExpect[6] = {50, 100, 166, 344, 218, -22};

TEST(Adpcm, MonoBlockIsSampleExact)
{
    const WaveFormat f = Adpcm(1, 9);
    ASSERT_TRUE(IsValidFormat(f));
    ASSERT_EQ(f.m_FramesPerBlock, 6);
    auto blk = MonoBlock();
    std::vector<s16> out(6, 1234);
    ASSERT_EQ(DecodeAdpcmBlock(f, blk.data(), static_cast<u32>(blk.size()), out.data()), 6);
    EXPECT_EQ(out, std::vector<s16>(kMonoExpect, kMonoExpect + 6));
}

TEST(Adpcm, StereoAlternatesAndClamps)
{
    // Both channels predictor 0 (256, 0): p = s1. Left delta 16, s1 1000, s2 900;
    // right delta 1000, s1 32000, s2 31000. Byte 0x17: left +1, right +7.
    //   left 1000 + 16 = 1016; right 32000 + 7·1000 clamps to 32767.
    const WaveFormat f = Adpcm(2, 15);
    ASSERT_EQ(f.m_FramesPerBlock, 3);
    std::vector<u8> b{0, 0};
    Put16(b, 16);
    Put16(b, 1000);
    Put16(b, 1000);
    Put16(b, 32000);
    Put16(b, 900);
    Put16(b, 31000);
    b.push_back(0x17);
    std::vector<s16> out(6);
    ASSERT_EQ(DecodeAdpcmBlock(f, b.data(), static_cast<u32>(b.size()), out.data()), 3);
    const std::vector<s16> want{900, 31000, 1000, 32000, 1016, 32767};
    EXPECT_EQ(out, want);
}

TEST(Adpcm, PlaysThroughTheMixerWithAShortLastBlock)
{
    // Two whole blocks and a last one of 8 bytes (header + one byte: 4 frames).
    const WaveFormat f = Adpcm(1, 9);
    std::vector<u8> data;
    for (int i = 0; i < 2; ++i)
    {
        auto blk = MonoBlock();
        data.insert(data.end(), blk.begin(), blk.end());
    }
    auto last = MonoBlock();
    last.resize(8);
    data.insert(data.end(), last.begin(), last.end());
    EXPECT_EQ(FrameCount(f, static_cast<u32>(data.size())), 16u);
    WaveFormat f48 = f;
    f48.m_Rate = 48000;
    auto m = PullMixer(1);
    SourceVoice* s = m->CreateSource(f48, 2, {}, false);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Submit(Whole(data)));
    s->Start();
    auto out = PullInts(*m, 20);
    std::vector<int> want;
    for (int k = 0; k < 2; ++k)
        want.insert(want.end(), kMonoExpect, kMonoExpect + 6);
    want.insert(want.end(), kMonoExpect, kMonoExpect + 4);
    want.resize(20, 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(s->GetState().m_Ended, 1u);
}

TEST(Adpcm, CorruptDataNeverOverreads)
{
    // Predictor index 9 with 7 coefficients: the block is silence.
    const WaveFormat f = Adpcm(1, 9);
    auto bad = MonoBlock(9);
    std::vector<s16> out(6, 77);
    // Exact-size heap copies let the sanitizer catch any read past the end.
    std::vector<u8> exact(bad);
    ASSERT_EQ(DecodeAdpcmBlock(f, exact.data(), static_cast<u32>(exact.size()), out.data()), 6);
    for (auto v : out)
        EXPECT_EQ(v, 0);
    // Truncated blocks: each yields only what its bytes hold.
    auto good = MonoBlock();
    for (u32 n = 0; n <= good.size(); ++n)
    {
        std::vector<u8> part(good.begin(), good.begin() + n);
        const int want = n < 7 ? 0 : 2 + static_cast<int>(n - 7) * 2;
        EXPECT_EQ(DecodeAdpcmBlock(f, part.data(), n, out.data()), want) << n;
    }
    // Formats that cannot hold their own blocks are refused.
    WaveFormat g = Adpcm(1, 9);
    g.m_BlockAlign = 6;
    EXPECT_FALSE(IsValidFormat(g));
    g = Adpcm(1, 9);
    g.m_FramesPerBlock = 7;
    EXPECT_FALSE(IsValidFormat(g));
    g = Adpcm(1, 9, 0);
    EXPECT_FALSE(IsValidFormat(g));
    g = Adpcm(1, 9);
    g.m_CoefCount = 11;
    EXPECT_FALSE(IsValidFormat(g));
    g = Adpcm(2, 15);
    g.m_Channels = 3;
    EXPECT_FALSE(IsValidFormat(g));
    auto m = PullMixer(1);
    WaveFormat badFmt = Adpcm(1, 9);
    badFmt.m_BlockAlign = 6;
    EXPECT_EQ(m->CreateSource(badFmt, 2, {}, false), nullptr);
    // A buffer shorter than a block header holds no frame.
    SourceVoice* s = m->CreateSource(Adpcm(1, 9), 2, {}, false);
    std::vector<u8> tiny(3, 0);
    EXPECT_FALSE(s->Submit(Whole(tiny)));
}

TEST(Pcm, EverySampleSizeConverts)
{
    struct Case
    {
        int m_Bits;
        std::vector<u8> m_Bytes;
        float m_Expect[2];
    };
    const Case cases[] = {
        {8, {0x00, 0xC0}, {-1.0f, 0.5f}},
        {16, {0x00, 0x80, 0x00, 0x40}, {-1.0f, 0.5f}},
        {24, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
        {32, {0, 0, 0, 0x80, 0, 0, 0, 0x40}, {-1.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        WaveFormat f;
        f.m_Encoding = Encoding::Pcm;
        f.m_Channels = 2;
        f.m_Rate = 48000;
        f.m_Bits = c.m_Bits;
        f.m_BlockAlign = 2 * c.m_Bits / 8;
        ASSERT_TRUE(IsValidFormat(f)) << c.m_Bits;
        float out[2];
        ConvertPcmFrame(f, c.m_Bytes.data(), 0, out);
        EXPECT_EQ(out[0], c.m_Expect[0]) << c.m_Bits;
        EXPECT_EQ(out[1], c.m_Expect[1]) << c.m_Bits;
    }
    WaveFormat fl;
    fl.m_Encoding = Encoding::Float;
    fl.m_Channels = 1;
    fl.m_Rate = 48000;
    fl.m_Bits = 32;
    fl.m_BlockAlign = 4;
    const float v = -0.375f;
    float out;
    ConvertPcmFrame(fl, reinterpret_cast<const u8*>(&v), 0, &out);
    EXPECT_EQ(out, v);
    fl.m_Bits = 12;
    EXPECT_FALSE(IsValidFormat(fl));
}

TEST(Pcm, BlocksConvertAsFrameByFrame)
{
    // Every sample value of 16 bits, then bytes of a counting pattern for the
    // other sizes; runs that end inside and on a vector's width, and starts
    // past the first frame.
    struct Case
    {
        Encoding m_Encoding;
        int m_Channels;
        int m_Bits;
        int m_BlockAlign;
    };
    const Case cases[] = {
        {Encoding::Pcm, 1, 16, 2}, {Encoding::Pcm, 2, 16, 4}, {Encoding::Pcm, 6, 16, 12},  {Encoding::Pcm, 2, 8, 2},
        {Encoding::Pcm, 2, 24, 6}, {Encoding::Pcm, 1, 32, 4}, {Encoding::Float, 2, 32, 8},
    };
    for (const Case& c : cases)
    {
        WaveFormat f;
        f.m_Encoding = c.m_Encoding;
        f.m_Channels = c.m_Channels;
        f.m_Rate = 48000;
        f.m_Bits = c.m_Bits;
        f.m_BlockAlign = c.m_BlockAlign;
        ASSERT_TRUE(IsValidFormat(f)) << c.m_Bits;
        const u32 frames = 65536 / u32(c.m_Channels) + 3;
        std::vector<u8> bytes(std::size_t(frames) * u32(c.m_BlockAlign));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = c.m_Bits == 16 ? u8(i % 2 == 0 ? (i / 2) & 0xFF : (i / 2) >> 8) : u8(i * 37 + 11);
        if (c.m_Encoding == Encoding::Float)
            for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
            {
                const float v = float(i % 1000) / 500.0f - 1.0f;
                std::memcpy(&bytes[i], &v, 4);
            }
        for (u32 first : {0u, 1u, 5u})
            for (u32 count : {0u, 1u, 7u, 8u, 17u, frames - 5})
            {
                std::vector<float> block(std::size_t(count) * u32(c.m_Channels) + 1, 99.0f);
                ConvertPcmFrames(f, bytes.data(), first, count, block.data());
                std::vector<float> single(block.size(), 99.0f);
                for (u32 i = 0; i < count; ++i)
                    ConvertPcmFrame(f, bytes.data(), first + i, &single[std::size_t(i) * u32(c.m_Channels)]);
                ASSERT_EQ(std::memcmp(block.data(), single.data(), block.size() * sizeof(float)), 0)
                    << c.m_Bits << " bits, " << c.m_Channels << " channels, align " << c.m_BlockAlign << ", frames "
                    << first << "+" << count;
            }
    }
}

} // namespace
