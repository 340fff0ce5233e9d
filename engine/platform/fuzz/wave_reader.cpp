// Fuzz target: the wave reader over arbitrary bytes. Whatever opens must
// answer every query within the bytes it was given.
#include "jx_platform/sound/jx_wave_reader.h"

#include "jx_core/file/jx_file_memory.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above 1 MiB are skipped, which also keeps size well within u32 for the casts below.
    if (size > (1u << 20))
        return 0;
    std::vector<u8> bytes(data, data + size);
    // The spare byte gives data() real storage to point at even for an empty input; the file is
    // still opened with size, so the reader is not offered it.
    bytes.push_back(0);
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, KFILE_FLAG_NATIVE, "fuzz.wav"))
        return 0;
    CKWaveReader reader;
    if (!reader.OpenStream(&file))
        return 0;
    SKWaveFormat format = {};
    if (reader.ReadFormat(&format) && format.m_ByteCount > KWAVE_FORMAT_MAX_BYTES)
        std::abort();
    reader.ReadFormatEx(&format);
    u32 dataSize = reader.GetDataSize();
    if (dataSize <= size)
    {
        std::vector<u8> samples(dataSize + 1);
        reader.ReadData(dataSize, samples.data());
    }
    else
    {
        // The claimed data is longer than the whole input, so this buffer only needs room for what
        // the input could supply, and a read of the full claim must fail.
        std::vector<u8> samples(size + 1);
        if (reader.ReadData(dataSize, samples.data()))
            std::abort(); // more bytes than the file holds
    }
    u32 start = 0, length = 0;
    reader.GetLoop(&start, &length);
    u32 count = 0, tableSize = 0;
    // A table claimed larger than the input is never allocated.
    if (reader.GetPacketCount(&count, &tableSize) && tableSize <= size)
    {
        std::vector<u8> table(tableSize + 1);
        reader.ReadPacketTable(table.data(), tableSize);
    }
    return 0;
}
