// The wave reader over files made by the WAV writer: every variant the
// writer makes, the loop chunks, the xWMA packet table, and broken files
// (sizes that wrap or reach past the end, short records, foreign forms).
#include "jx_platform/sound/jx_wave_reader.h"

#include "wav/wav.h"

#include "jx_core/file/jx_file_memory.h"

#include "test_common/seed_corpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A reader over bytes held by the test.
struct SOpened
{
    // Opens the file over the bytes, then the reader over the file. The && stops at the first
    // failure, so m_Open is true only when both steps worked, and tests check it before they use
    // m_Reader.
    explicit SOpened(std::vector<u8> bytes) : m_Bytes(std::move(bytes))
    {
        // The reserve may move the bytes to a new block, so it has to come before the pointer is
        // taken.
        m_Bytes.reserve(m_Bytes.size() + 1);
        // data() of an empty vector may be null; the dummy byte gives a real address to go with
        // size 0.
        u8* data = m_Bytes.empty() ? &m_Dummy : m_Bytes.data();
        m_Open =
            m_File.OpenMemory(data, u32(m_Bytes.size()), u32(m_Bytes.size()), eRead, KFILE_FLAG_NATIVE, "test.wav") &&
            m_Reader.OpenStream(&m_File);
    }
    // Declared before m_File and m_Reader, so it is destroyed after them: the file works on these
    // bytes in place of a disk file. Don't change the vector once the constructor has run, as a
    // reallocation would move them.
    std::vector<u8> m_Bytes;
    u8 m_Dummy = 0;
    CKMemoryFile m_File;
    CKWaveReader m_Reader;
    bool m_Open = false;
};

// Returns a reference into the caller's chunks, so these must outlive the result. The first "data"
// chunk wins.
const std::vector<u8>& DataOf(const std::vector<SRiffChunk>& chunks)
{
    for (const SRiffChunk& c : chunks)
        if (c.m_Id == "data")
            return c.m_Data;
    // Static because a reference to it leaves the function.
    static const std::vector<u8> none;
    return none;
}

// Builds the 16-byte PCM record: tag at byte 0, channels at 2, rate at 4, bytes per second at 8,
// block align at 12, bits at 14. Tests patch bytes 0, 1, 12 and 13 by index, so the order must
// stay. One channel at 8000 gives 16000 bytes per second and block align 2.
std::vector<u8> Pcm16Format(u16 channels, u32 rate)
{
    std::vector<u8> f;
    WavPut16(f, KWAVE_FORMAT_PCM);
    WavPut16(f, channels);
    WavPut32(f, rate);
    WavPut32(f, rate * 2 * channels);
    WavPut16(f, 2 * channels);
    WavPut16(f, 16);
    return f;
}

std::vector<u8> Riff(const char* form, std::vector<SRiffChunk> chunks)
{
    return RiffWrite(form, chunks);
}

struct SVariant
{
    // Names the trace in one test and the seed file, with ".wav" added, in another, so it must be
    // unique and fit for a file name.
    const char* m_Name;
    SWavSpec m_Spec;
};

// The block align matters to the checks for ADPCM only; for PCM they work it out from channels and
// bits.
SWavSpec Spec(EWavEncoding encoding, u16 channels, u32 rate, u16 bits, u16 blockAlign = 256)
{
    SWavSpec s;
    s.m_Encoding = encoding;
    s.m_Channels = channels;
    s.m_Rate = rate;
    s.m_Bits = bits;
    s.m_BlockAlign = blockAlign;
    return s;
}

// Shared by the round trip test and the seed corpus: a change to an entry here also changes the
// bytes expected of its seed file.
std::vector<SVariant> Variants()
{
    std::vector<SVariant> v = {
        {"pcm8_mono", Spec(EWavEncoding::Pcm, 1, 11025, 8)},
        {"pcm16_mono", Spec(EWavEncoding::Pcm, 1, 22050, 16)},
        {"pcm16_stereo", Spec(EWavEncoding::Pcm, 2, 44100, 16)},
        {"pcm8_stereo_odd_rate", Spec(EWavEncoding::Pcm, 2, 7993, 8)},
        {"adpcm_mono", Spec(EWavEncoding::MsAdpcm, 1, 22050, 4, 256)},
        {"adpcm_stereo", Spec(EWavEncoding::MsAdpcm, 2, 44100, 4, 512)},
    };
    SVariant list = {"pcm16_list_odd", Spec(EWavEncoding::Pcm, 1, 32000, 16)};
    list.m_Spec.m_ListName = "a name of odd size";
    // RIFF pads a chunk of odd size to an even one. A reader that steps over the 5 bytes without
    // the pad looks for the next header one byte too early.
    list.m_Spec.m_OddChunkSize = 5;
    v.push_back(list);
    SVariant loops = {"pcm16_loops", Spec(EWavEncoding::Pcm, 1, 22050, 16)};
    loops.m_Spec.m_LoopChunks = WAV_LOOP_SMPL | WAV_LOOP_WSMP;
    loops.m_Spec.m_LoopStart = 100;
    loops.m_Spec.m_LoopLength = 300;
    v.push_back(loops);
    return v;
}
} // namespace

TEST(WaveReader, ReadsEveryWriterVariant)
{
    for (const SVariant& v : Variants())
    {
        SCOPED_TRACE(v.m_Name);
        const SWavSpec& s = v.m_Spec;
        // The odd count gives the 8-bit mono variant a data chunk of 1001 bytes, which needs a pad
        // byte that must not be counted in the data size.
        std::vector<s16> samples = WavSine(1001, s.m_Channels, s.m_Rate, 440, 0.5);
        std::vector<SRiffChunk> chunks;
        ASSERT_TRUE(WavMakeChunks(s, samples, chunks));
        SOpened o(RiffWrite("WAVE", chunks));
        ASSERT_TRUE(o.m_Open);
        SKWaveFormat f = {};
        ASSERT_TRUE(o.m_Reader.ReadFormat(&f));
        bool adpcm = s.m_Encoding == EWavEncoding::MsAdpcm;
        EXPECT_EQ(f.m_FormatTag, adpcm ? KWAVE_FORMAT_ADPCM : KWAVE_FORMAT_PCM);
        EXPECT_EQ(f.m_Channels, s.m_Channels);
        EXPECT_EQ(f.m_SamplesPerSec, s.m_Rate);
        EXPECT_EQ(f.m_BitsPerSample, adpcm ? 4 : s.m_Bits);
        // PCM block align is one frame in bytes: 2 channels of 16 bits give 2 * 16 / 8 = 4.
        EXPECT_EQ(f.m_BlockAlign, adpcm ? s.m_BlockAlign : s.m_Channels * s.m_Bits / 8);
        // The ADPCM record is 22 bytes up to the coefficients plus 4 for each pair: 22 + 7 * 4 =
        // 50.
        EXPECT_EQ(f.m_ByteCount, adpcm ? 50u : 16u);
        if (adpcm)
        {
            EXPECT_EQ(f.m_SamplesPerBlock, AdpcmFramesPerBlock(s.m_Channels, s.m_BlockAlign));
            ASSERT_EQ(f.m_CoefficientCount, 7);
            for (int i = 0; i < 7; ++i)
            {
                EXPECT_EQ(f.m_Coefficients[i][0], kAdpcmCoefficients[i][0]);
                EXPECT_EQ(f.m_Coefficients[i][1], kAdpcmCoefficients[i][1]);
            }
        }
        // The bytes expected are the writer's own encoded chunk, so ADPCM is compared block for
        // block and nothing is decoded.
        const std::vector<u8>& data = DataOf(chunks);
        ASSERT_EQ(o.m_Reader.GetDataSize(), data.size());
        // Eight spare bytes hold 0xEE, so a read that runs over the end of the chunk shows up as a
        // changed byte.
        std::vector<u8> read(data.size() + 8, 0xEE);
        ASSERT_TRUE(o.m_Reader.ReadData(u32(read.size()), read.data())); // larger than the chunk: the chunk only
        EXPECT_EQ(std::vector<u8>(read.begin(), read.begin() + data.size()), data);
        EXPECT_EQ(read[data.size()], 0xEE);
        // Reading nothing succeeds with a null buffer, even after the whole chunk has been read.
        EXPECT_TRUE(o.m_Reader.ReadData(0, nullptr));
    }
}

TEST(WaveReader, LoopsFromLsmpThenWsmp)
{
    struct SCase
    {
        const char* m_Name;
        u32 m_Chunks;
        bool m_Found;
    } cases[] = {
        {"wsmp", WAV_LOOP_WSMP, true},
        {"lsmp", WAV_LOOP_LSMP, true},
        {"smpl_is_not_read", WAV_LOOP_SMPL, false},
        {"none", 0, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        SWavSpec s;
        s.m_LoopChunks = c.m_Chunks;
        s.m_LoopStart = 64;
        s.m_LoopLength = 500;
        std::vector<u8> bytes;
        ASSERT_TRUE(WavWrite(s, WavSine(1000, 1, 22050, 300, 0.3), bytes));
        SOpened o(bytes);
        ASSERT_TRUE(o.m_Open);
        // Preset to 9 so the cases without a loop prove that GetLoop writes zeros and does not
        // just leave the values alone.
        u32 start = 9, length = 9;
        EXPECT_EQ(o.m_Reader.GetLoop(&start, &length), c.m_Found);
        EXPECT_EQ(start, c.m_Found ? 64u : 0u);
        EXPECT_EQ(length, c.m_Found ? 500u : 0u);
    }

    // "lsmp" wins over "wsmp"; a 36-byte "lsmp" (no room for the loop end at
    // byte 36) is not read past its end, and "wsmp" answers.
    std::vector<u8> lsmp(28, 0);
    // Follows 28 zero bytes, so the loop start 10 lands at byte 32 and the chunk is 36 bytes long.
    WavPut32(lsmp, 1);
    WavPut32(lsmp, 10);
    std::vector<u8> lsmpFull = lsmp;
    // Adds the loop end at byte 36. The end is inclusive: 10 to 19 is a length of 19 - 10 + 1 =
    // 10.
    WavPut32(lsmpFull, 19);
    std::vector<u8> wsmp;
    // A 20-byte header whose last word is the loop count 1, then a 16-byte loop record: its size,
    // type 0, start 7, length 3. That makes 36 bytes.
    for (u32 v : {20u, 0u, 0u, 0u, 1u, 16u, 0u, 7u, 3u})
        WavPut32(wsmp, v);
    std::vector<u8> data(64, 0);
    for (bool full : {true, false})
    {
        SOpened o(
            Riff("WAVE",
                 {{"fmt ", Pcm16Format(1, 8000)}, {"lsmp", full ? lsmpFull : lsmp}, {"wsmp", wsmp}, {"data", data}}));
        ASSERT_TRUE(o.m_Open);
        u32 start = 0, length = 0;
        ASSERT_TRUE(o.m_Reader.GetLoop(&start, &length));
        EXPECT_EQ(start, full ? 10u : 7u);
        EXPECT_EQ(length, full ? 10u : 3u);
    }
    // A "wsmp" whose header size puts the loop record past its end has no loop.
    std::vector<u8> badWsmp = wsmp;
    // The first byte is the low byte of the header size. With 40 the loop record would begin at
    // byte 40 of a 36-byte chunk.
    badWsmp[0] = 40;
    SOpened bad(Riff("WAVE", {{"fmt ", Pcm16Format(1, 8000)}, {"wsmp", badWsmp}, {"data", data}}));
    // A bad loop chunk does not stop the file from opening; only the loop query fails.
    ASSERT_TRUE(bad.m_Open);
    u32 start = 0, length = 0;
    EXPECT_FALSE(bad.m_Reader.GetLoop(&start, &length));
}

TEST(WaveReader, FormatRecordsByTag)
{
    // Makes a format record of exactly the given size: resize cuts the PCM record short or extends
    // it with zeros. The coefficient count at byte 20 is written only if the record reaches that
    // far, which keeps the index inside the vector.
    auto tagged = [](u16 tag, u32 size, u16 coefficients = 0)
    {
        std::vector<u8> f = Pcm16Format(1, 22050);
        f[0] = u8(tag);
        f[1] = u8(tag >> 8);
        f.resize(size, 0);
        if (size >= 22)
        {
            f[20] = u8(coefficients);
            f[21] = 0;
        }
        return f;
    };
    // The ADPCM cases follow 22 + 4 * count: 7 pairs need 50 bytes, so 46 fails. With 11 pairs all
    // 66 bytes are there and the read still fails, so the count itself is limited, and 10 pass.
    // The PCM and WMA cases read 16 bytes even when the chunk has 18.
    struct SCase
    {
        const char* m_Name;
        std::vector<u8> m_Format;
        bool m_Read;
        u32 m_Bytes;
    } cases[] = {
        {"pcm_14_bytes", tagged(1, 14), false, 0},
        {"pcm_15_bytes", tagged(1, 15), false, 0},
        {"pcm_16_bytes", tagged(1, 16), true, 16},
        {"pcm_18_bytes_reads_16", tagged(1, 18), true, 16},
        {"adpcm_no_coefficients", tagged(2, 22, 0), true, 22},
        {"adpcm_7_coefficients", tagged(2, 50, 7), true, 50},
        {"adpcm_7_coefficients_short_chunk", tagged(2, 46, 7), false, 0},
        {"adpcm_10_coefficients", tagged(2, 62, 10), true, 62},
        {"adpcm_11_coefficients", tagged(2, 66, 11), false, 0},
        {"adpcm_21_bytes", tagged(2, 21), false, 0},
        {"wma2", tagged(0x161, 18), true, 16},
        {"wma3", tagged(0x162, 16), true, 16},
        {"xma2_52_bytes", tagged(0x166, 52), true, 52},
        {"xma2_51_bytes", tagged(0x166, 51), false, 0},
        {"unknown_tag", tagged(3, 16), false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        SOpened o(Riff("WAVE", {{"fmt ", c.m_Format}, {"data", std::vector<u8>(16, 0)}}));
        // Opening succeeds for every record here, even a short or unknown one; refusing it is left
        // to ReadFormat.
        ASSERT_TRUE(o.m_Open);
        SKWaveFormat f = {};
        ASSERT_EQ(o.m_Reader.ReadFormat(&f), c.m_Read);
        // After a refused record the byte count must be 0.
        EXPECT_EQ(f.m_ByteCount, c.m_Bytes);
        SKWaveFormat ex = {};
        // This read depends on the chunk having 18 bytes and not on the tag: the 11-pair ADPCM
        // record passes here though ReadFormat refused it. It runs on the same reader, so it must
        // not depend on where the first read stopped.
        EXPECT_EQ(o.m_Reader.ReadFormatEx(&ex), c.m_Format.size() >= 18);
    }
}

TEST(WaveReader, BrokenFilesFail)
{
    std::vector<u8> data(32, 1);
    // Sets a declared size apart from the real body. The size is 64-bit, so 0xFFFFFFF8 is kept as
    // a positive number.
    auto sized = [&](const char* id, std::vector<u8> body, s64 size)
    {
        SRiffChunk c{id, std::move(body)};
        c.m_Size = size;
        return c;
    };
    // In the wrapping cases 8 + 0xFFFFFFF8 is 0 in 32 bits, so a walk without a check would stay
    // on the same chunk for ever. 0xFFFFFFF7 gets there only once its pad byte is added. Good "fmt
    // " and "data" chunks follow the junk, so the bad size alone makes the open fail.
    struct SCase
    {
        const char* m_Name;
        std::vector<u8> m_Bytes;
    } cases[] = {
        {"empty", {}},
        {"riff_header_only", {'R', 'I', 'F', 'F', 4, 0, 0, 0}},
        {"other_form", Riff("AVI ", {{"fmt ", Pcm16Format(1, 8000)}, {"data", data}})},
        {"no_format", Riff("WAVE", {{"data", data}})},
        {"no_data", Riff("WAVE", {{"fmt ", Pcm16Format(1, 8000)}})},
        // 8 + size wraps a 32-bit position back to the start of the chunk.
        {"wrapping_chunk",
         Riff("WAVE", {sized("junk", {}, 0xFFFFFFF8), {"fmt ", Pcm16Format(1, 8000)}, {"data", data}})},
        {"wrapping_odd_chunk",
         Riff("WAVE", {sized("junk", {}, 0xFFFFFFF7), {"fmt ", Pcm16Format(1, 8000)}, {"data", data}})},
        {"chunk_past_the_end",
         Riff("WAVE", {sized("junk", {1, 2, 3, 4}, 4000), {"fmt ", Pcm16Format(1, 8000)}, {"data", data}})},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        SOpened o(c.m_Bytes);
        EXPECT_FALSE(o.m_Open);
    }
}

TEST(WaveReader, DataPastTheEndCannotBeRead)
{
    SRiffChunk data{"data", std::vector<u8>(100, 7)};
    // The chunk claims 1000 bytes but has 100. Unlike a skipped chunk that reaches past the end,
    // this does not fail the open.
    data.m_Size = 1000;
    SOpened o(Riff("WAVE", {{"fmt ", Pcm16Format(1, 8000)}, data}));
    // The header is found (a stream reads its first bytes this way) but the
    // sample bytes are not there.
    ASSERT_TRUE(o.m_Open);
    EXPECT_EQ(o.m_Reader.GetDataSize(), 1000u);
    std::vector<u8> out(1000);
    EXPECT_FALSE(o.m_Reader.ReadData(1000, out.data()));
    // The failed read must leave the reader usable: the 100 bytes that exist can still be read.
    EXPECT_TRUE(o.m_Reader.ReadData(100, out.data()));
}

TEST(WaveReader, XwmaPacketTable)
{
    std::vector<u8> fmt = Pcm16Format(2, 44100);
    // Bytes 0 and 1 hold the tag low byte first: 0x0161.
    fmt[0] = 0x61;
    fmt[1] = 0x01;
    fmt[12] = 0xB5; // block align 2229
    fmt[13] = 0x08;
    std::vector<u8> dpds;
    for (u32 v : {4096u, 8192u, 12288u})
        WavPut32(dpds, v);
    // The data is 6692 bytes: three whole packets of 2229 and 5 bytes left over, which must not
    // count as a fourth.
    SOpened o(Riff("XWMA", {{"fmt ", fmt}, {"dpds", dpds}, {"data", std::vector<u8>(2229 * 3 + 5, 0)}}));
    ASSERT_TRUE(o.m_Open);
    EXPECT_TRUE(o.m_Reader.IsXwma());
    u32 count = 0, tableSize = 0;
    ASSERT_TRUE(o.m_Reader.GetPacketCount(&count, &tableSize));
    EXPECT_EQ(count, 3u);
    // In bytes: 3 entries of 4.
    EXPECT_EQ(tableSize, 12u);
    u32 table[3] = {};
    // A buffer smaller than the 12-byte table is refused, not filled in part.
    EXPECT_FALSE(o.m_Reader.ReadPacketTable(table, 8));
    ASSERT_TRUE(o.m_Reader.ReadPacketTable(table, sizeof(table)));
    EXPECT_EQ(table[2], 12288u);

    // Block align 0 has no packet count (no division by zero).
    fmt[12] = fmt[13] = 0;
    // The packet table is still present here, so the missing count comes from the block align
    // alone.
    SOpened zero(Riff("XWMA", {{"fmt ", fmt}, {"dpds", dpds}, {"data", std::vector<u8>(64, 0)}}));
    ASSERT_TRUE(zero.m_Open);
    EXPECT_FALSE(zero.m_Reader.GetPacketCount(&count, &tableSize));
    // A WAVE file without "dpds" has none either.
    SOpened wave(Riff("WAVE", {{"fmt ", Pcm16Format(1, 8000)}, {"data", std::vector<u8>(64, 0)}}));
    ASSERT_TRUE(wave.m_Open);
    EXPECT_FALSE(wave.m_Reader.GetPacketCount(&count, &tableSize));
}

TEST(WaveReader, OpensFilesByPath)
{
    char folder[KFILE_MAX_PATH];
    ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
    // No separator is added, so the folder name has to end with one.
    std::string path = std::string(folder) + "tone.wav";
    std::vector<u8> bytes;
    ASSERT_TRUE(WavWrite(SWavSpec(), WavSine(500, 1, 22050, 440, 0.5), bytes));
    CKFile* out = KFileOpen(path.c_str(), eWrite, KFILE_FLAG_RAW_PATH);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->Write(bytes.data(), u32(bytes.size())));
    // The writing file is gone before the reader opens the same path.
    delete out;
    CKWaveReader reader;
    // The same reader is used again below, so a failed open must leave it able to open another
    // file.
    EXPECT_FALSE(reader.Open((std::string(folder) + "missing.wav").c_str()));
    // Paths without a root resolve under the data root; this one is rooted.
    ASSERT_TRUE(reader.Open(path.c_str()));
    // 500 mono samples of 2 bytes, from the default spec.
    EXPECT_EQ(reader.GetDataSize(), 1000u);
    // Closed before the delete, since Windows may refuse to delete a file that is open.
    reader.Close();
    KFileDelete(path.c_str());
}

// The fuzz target's seeds are files of the writer. With JX_WRITE_WAVE_CORPUS
// set this test (re)writes them; otherwise it checks they are current.
TEST(WaveReader, SeedCorpusIsCurrent)
{
    std::string dir = std::string(JX_PLATFORM_SOURCE_DIR) + "/fuzz/wave_reader_corpus/";
    for (const SVariant& v : Variants())
    {
        std::vector<u8> bytes;
        ASSERT_TRUE(WavWrite(v.m_Spec, WavSine(300, v.m_Spec.m_Channels, v.m_Spec.m_Rate, 440, 0.5), bytes));
        JxTest::CheckOrWriteSeed(dir, std::string(v.m_Name) + ".wav", bytes, "JX_WRITE_WAVE_CORPUS");
    }
    // The shared variants have no "lsmp" chunk, so this seed adds one, with "wsmp" beside it.
    SWavSpec lsmp;
    lsmp.m_LoopChunks = WAV_LOOP_LSMP | WAV_LOOP_WSMP;
    lsmp.m_LoopStart = 10;
    lsmp.m_LoopLength = 20;
    std::vector<u8> bytes;
    ASSERT_TRUE(WavWrite(lsmp, WavSine(100, 1, 22050, 440, 0.5), bytes));
    JxTest::CheckOrWriteSeed(dir, "pcm16_lsmp.wav", bytes, "JX_WRITE_WAVE_CORPUS");
    std::vector<u8> dpds;
    WavPut32(dpds, 4096);
    std::vector<u8> fmt = Pcm16Format(1, 22050);
    fmt[0] = 0x61;
    fmt[1] = 0x01;
    JxTest::CheckOrWriteSeed(dir, "xwma.wav",
                             RiffWrite("XWMA", {{"fmt ", fmt}, {"dpds", dpds}, {"data", {1, 2, 3, 4}}}),
                             "JX_WRITE_WAVE_CORPUS");
    // Broken sizes: a chunk whose size wraps a 32-bit position, and one that
    // reaches past the end of the file.
    for (u32 size : {0xFFFFFFF8u, 4000u})
    {
        // The junk goes first, so the walk meets the bad size before it has found the format or
        // the data.
        SRiffChunk junk{"junk", {1, 2, 3, 4}};
        junk.m_Size = size;
        std::vector<u8> broken = RiffWrite("WAVE", {junk, {"fmt ", Pcm16Format(1, 8000)}, {"data", {0, 0}}});
        // The name depends on the size; a third size in the loop would need its own name or it
        // would share wrapping.wav.
        JxTest::CheckOrWriteSeed(dir, size == 4000u ? "past_end.wav" : "wrapping.wav", broken, "JX_WRITE_WAVE_CORPUS");
    }
}
