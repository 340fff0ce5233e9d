// Reading 64 emitter records of 4 layers each from a host stream in memory
// (the library's file wrapper, archive and emitter reader), against a plain
// loop that reads the same bytes in 4-byte steps through the same stream
// interface. The ratio of the two times is the cost of the reader itself.
#include "pyro/emitter/jx_pyro_emitter.h"
#include "pyro/io/jx_pyro_file.h"
#include "pyro/pyro_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kEmitters = 64;

// Keeps a reference to the caller's vector, not a copy, so the bytes must outlive the stream. Only
// the position changes, which makes building a fresh stream cheap enough to do inside the timed
// loops.
class CMemoryStream : public PyroParticles::IPyroFileIO
{
public:
    explicit CMemoryStream(const std::vector<u8>& bytes) : m_Bytes(bytes) {}
    s32 Read(void* buffer, s32 count) override
    {
        // A read near the end is cut to the bytes that are left: with 10 bytes and the position at
        // 8, a request for 4 copies 2 and returns 2. At or past the end the difference is zero or
        // negative, and the call returns 0 without copying.
        s32 n = std::min<s32>(count, s32(m_Bytes.size()) - m_Position);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_Bytes.data() + m_Position, size_t(n));
        m_Position += n;
        return n;
    }
    s32 Write(const void*, s32) override { return 0; }
    s32 Seek(s32 offset, s32 origin) override
    {
        // Origin 0 counts from the start and 1 from the current position; other values count back
        // from the end. The result is not clamped: a position past the end simply makes the next
        // Read return 0.
        m_Position = origin == 0 ? offset : origin == 1 ? m_Position + offset : s32(m_Bytes.size()) - offset;
        return 0;
    }
    s32 Tell() override { return m_Position; }

private:
    const std::vector<u8>& m_Bytes;
    s32 m_Position = 0;
};

std::string LayerText(int i)
{
    // The filled-in text is a little over 500 characters, so it fits. snprintf would cut longer
    // text at 1023 characters and leave the XML without its closing tags, so enlarge the buffer
    // when adding curves.
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "<layer name=\"layer%d\" flags=\"0x20\" bitmap=\"1\">"
                  "<gradient><key t=\"0\" c=\"1 1 1 1\"/><key t=\"0.5\" c=\"1 0.5 0 1\"/><key t=\"1\"/></gradient>"
                  "<curve of=\"Life\"><key t=\"0\" v=\"40\"/><key t=\"10\" v=\"60\"/></curve>"
                  "<curve of=\"Number\" value=\"30\"/><curve of=\"Velocity\" value=\"100\"/>"
                  "<curve of=\"VisibilityOverLife\"><key t=\"0\" v=\"0\"/><key t=\"0.2\" v=\"1\"/>"
                  "<key t=\"0.8\" v=\"1\"/><key t=\"1\" v=\"0\"/></curve>"
                  "<curve of=\"SizeXOverLife\"><key t=\"0\" v=\"0.5\"/><key t=\"1\" v=\"2\"/></curve>"
                  "<meshes><mesh instance=\"1\" weight=\"2\"/></meshes></layer>",
                  i);
    return text;
}

// 64 copies of one record (its version word dropped) and the version.
const std::vector<u8>& Records(s32* version)
{
    static s32 sVersion = 0;
    // The lambda runs once, on the first call, and fills sVersion as well as the bytes. Later
    // calls return the same vector, so both benchmarks read identical data and the compile stays
    // out of their loops.
    static const std::vector<u8> bytes = []
    {
        std::string xml = "<pyro version=\"0x28000\"><emitter name=\"bench\" shape=\"3\">"
                          "<curve of=\"E1\" value=\"1\"/><curve of=\"ShapeWidth\" value=\"50\"/>";
        for (int i = 0; i < 4; ++i)
            xml += LayerText(i);
        xml += "</emitter></pyro>";
        std::vector<u8> record;
        std::string error;
        // Without a record neither benchmark has anything to read, so a compile error ends the
        // whole program with exit code 1.
        if (!JxPyro::Compile(xml, ".", JxPyro::EOutput::Record, &record, &error))
        {
            std::fprintf(stderr, "bench_pyro_read: %s\n", error.c_str());
            std::exit(1);
        }
        // The first 4 bytes of the compiled record are its version. They are kept apart because
        // Read takes the version as an argument, which is why the copies below start at byte 4.
        std::memcpy(&sVersion, record.data(), 4);
        std::vector<u8> all;
        for (int i = 0; i < kEmitters; ++i)
            all.insert(all.end(), record.begin() + 4, record.end());
        return all;
    }();
    *version = sVersion;
    return bytes;
}

void BM_ReadEmitters(benchmark::State& state)
{
    s32 version = 0;
    const std::vector<u8>& bytes = Records(&version);
    for (auto _ : state)
    {
        CMemoryStream stream(bytes);
        PyroParticles::CPyroFileIO file(&stream);
        Engine::CArchive ar(&file, false);
        // Creating and deleting the 64 emitters happens inside the loop, so their construction,
        // allocation and release count towards the reader's time.
        PyroParticles::CPyroParticleEmitter* emitters = new PyroParticles::CPyroParticleEmitter[kEmitters];
        for (int i = 0; i < kEmitters; ++i)
            emitters[i].Read(ar, version);
        // The records lie back to back, so a record read too short or too long shifts the ones
        // after it. Ending exactly at the last byte shows that the reader consumed what the
        // compiler wrote.
        if (ar.IsFailed() || stream.Tell() != s32(bytes.size()))
            state.SkipWithError("the records did not read back whole");
        benchmark::DoNotOptimize(emitters);
        delete[] emitters;
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
}
BENCHMARK(BM_ReadEmitters);

void BM_PlainReads(benchmark::State& state)
{
    s32 version = 0;
    const std::vector<u8>& bytes = Records(&version);
    // Rounded down so that each 4-byte read is filled completely and word is never summed
    // uninitialised.
    const size_t steps = bytes.size() / 4;
    for (auto _ : state)
    {
        CMemoryStream memory(bytes);
        PyroParticles::IPyroFileIO* stream = &memory;
        // Hides from the compiler which class the pointer refers to, so the reads remain virtual
        // calls as they are for the library. Without it the calls could be inlined and the
        // baseline would look too fast.
        benchmark::DoNotOptimize(stream);
        u32 sum = 0;
        for (size_t i = 0; i < steps; ++i)
        {
            u32 word;
            stream->Read(&word, 4);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
}
BENCHMARK(BM_PlainReads);
} // namespace

BENCHMARK_MAIN();
