// The WAV writer's file layout and its MS-ADPCM encoder against the host's
// decoder.
#include "wav/wav.h"

#include "host/audio/audio_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Reads four bytes, lowest first. The caller has to keep at + 4 within the buffer.
u32 Get32(const std::vector<u8>& b, size_t at)
{
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// Chunk ids in file order, with their sizes, walking the pad bytes.
std::vector<std::pair<std::string, u32>> Walk(const std::vector<u8>& b)
{
    std::vector<std::pair<std::string, u32>> chunks;
    // The first chunk follows the 12 bytes of "RIFF", the size and the form type.
    size_t at = 12;
    while (at + 8 <= b.size())
    {
        u32 size = Get32(b, at + 4);
        chunks.push_back({std::string(b.begin() + at, b.begin() + at + 4), size});
        // The 3-byte "junk" chunk takes 8 + 3 + 1 = 12 bytes, though its header says 3.
        at += 8 + size + (size & 1);
    }
    // A wrong size or a missing pad byte would leave the walk short of the end or past it.
    EXPECT_EQ(at, b.size());
    return chunks;
}
} // namespace

TEST(WavWriter, ChunkLayoutWithPadBytes)
{
    SWavSpec spec;
    spec.m_Channels = 2;
    spec.m_Bits = 8;
    spec.m_ListName = "odd";
    spec.m_OddChunkSize = 3;
    spec.m_LoopChunks = WAV_LOOP_SMPL | WAV_LOOP_WSMP | WAV_LOOP_LSMP;
    spec.m_LoopStart = 5;
    spec.m_LoopLength = 7;
    // Two stereo frames. The high bytes are 0x80, 0x7F, 0 and 1, which the offset of 128 turns
    // into the 0, 255, 128 and 129 checked below.
    std::vector<s16> samples = {-32768, 32767, 0, 256};
    std::vector<u8> b;
    ASSERT_TRUE(WavWrite(spec, samples, b));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Get32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    // LIST counts 4 for "INFO", 8 for the "INAM" header and 4 for the name "odd" with one byte
    // more.
    std::vector<std::pair<std::string, u32>> want = {{"fmt ", 16}, {"LIST", 16}, {"junk", 3}, {"smpl", 60},
                                                     {"wsmp", 36}, {"lsmp", 40}, {"data", 4}};
    EXPECT_EQ(Walk(b), want);
    // 8-bit PCM is unsigned: the high byte offset by 128.
    EXPECT_EQ(std::vector<u8>(b.end() - 4, b.end()), (std::vector<u8>{0, 255, 128, 129}));
    // Same samples, but a channel count the writer has to refuse.
    SWavSpec three;
    three.m_Channels = 3;
    EXPECT_FALSE(WavWrite(three, samples, b));
}

TEST(WavWriter, AdpcmBlocksDecodeToTheSignal)
{
    for (u16 channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const u16 blockAlign = 256;
        const u32 perBlock = AdpcmFramesPerBlock(channels, blockAlign);
        // Each channel has a 7-byte header that holds two frames, and the other bytes hold two
        // samples each: (256 - 7) * 2 + 2 = 500 in mono, (256 - 14) * 2 / 2 + 2 = 244 in stereo.
        ASSERT_EQ(perBlock, channels == 1 ? 500u : 244u);
        const u32 frames = perBlock * 3 + 37; // a short last block
        std::vector<s16> source = WavSine(frames, channels, 44100, 1000, 0.7);
        std::vector<u8> coded;
        ASSERT_TRUE(AdpcmEncode(source, channels, blockAlign, coded));
        // The last block codes 37 - 2 = 35 frames after its header. In stereo that is 35 bytes; in
        // mono 17 and a half, so one more byte is added.
        EXPECT_EQ(coded.size(), 3u * blockAlign + 7u * channels + (37u - 2u) * channels / 2 + (channels == 1));

        JxHost::Audio::WaveFormat f;
        f.m_Encoding = JxHost::Audio::Encoding::MsAdpcm;
        f.m_Channels = channels;
        f.m_Rate = 44100;
        f.m_Bits = 4;
        f.m_BlockAlign = blockAlign;
        f.m_FramesPerBlock = int(perBlock);
        f.m_CoefCount = 7;
        std::memcpy(f.m_Coef, kAdpcmCoefficients, sizeof(kAdpcmCoefficients));
        ASSERT_TRUE(JxHost::Audio::IsValidFormat(f));
        std::vector<s16> decoded;
        for (size_t at = 0; at < coded.size(); at += blockAlign)
        {
            // The last block is short, so the decoder is told how many bytes are really there.
            u32 bytes = u32(std::min<size_t>(blockAlign, coded.size() - at));
            std::vector<s16> block(perBlock * channels);
            int n = JxHost::Audio::DecodeAdpcmBlock(f, coded.data() + at, bytes, block.data());
            decoded.insert(decoded.end(), block.begin(), block.begin() + n * channels);
        }
        // Not an exact match: the half byte left over in mono may decode to one extra frame.
        ASSERT_GE(decoded.size(), source.size());
        // The first two frames of each block are stored as they are.
        EXPECT_EQ(decoded[0], source[0]);
        // The second frame of the second block, first channel.
        EXPECT_EQ(decoded[size_t(perBlock) * channels + 1 * channels], source[size_t(perBlock + 1) * channels]);
        double signal = 0, noise = 0;
        for (size_t i = 0; i < source.size(); ++i)
        {
            signal += double(source[i]) * source[i];
            noise += double(decoded[i] - source[i]) * (decoded[i] - source[i]);
        }
        // Above 30 dB the error's energy is less than a thousandth of the signal's.
        EXPECT_GT(10 * std::log10(signal / noise), 30.0);
    }
}

TEST(WavWriter, ClickTrackStartsEveryBeatOnItsFrame)
{
    // 128 beats a minute at 48 kHz: 22500 frames a beat; 7 beats at 44.1 kHz
    // and 100 beats a minute round each onset to the nearest frame.
    const struct
    {
        double m_Bpm;
        u32 m_Beats;
        u32 m_Rate;
    } cases[] = {{128, 8, 48000}, {100, 7, 44100}, {133, 5, 22050}};
    for (const auto& c : cases)
    {
        const std::vector<s16> clicks = WavClicks(c.m_Bpm, c.m_Beats, 2, c.m_Rate, 0.5);
        // Left unrounded. 133 beats a minute at 22050 Hz is 9947.37 frames, so the third beat is
        // due at 19895, where adding up rounded beats would give 19894.
        const double beatFrames = 60.0 * c.m_Rate / c.m_Bpm;
        ASSERT_EQ(clicks.size(), size_t(std::llround(beatFrames * c.m_Beats)) * 2);
        u32 onsets = 0;
        for (size_t f = 0; f < clicks.size() / 2; ++f)
        {
            // At amplitude 0.5 the peak is about 16383, just above this threshold.
            const bool loud = clicks[f * 2] > 16300; // only an onset reaches the peak
            EXPECT_EQ(clicks[f * 2], clicks[f * 2 + 1]);
            if (!loud)
                continue;
            // onsets is the number of beats seen so far, so a loud frame out of place or one too
            // many fails here, and a missing one in the count below.
            EXPECT_EQ(f, size_t(std::llround(beatFrames * onsets))) << c.m_Bpm;
            ++onsets;
        }
        EXPECT_EQ(onsets, c.m_Beats);
    }
}
