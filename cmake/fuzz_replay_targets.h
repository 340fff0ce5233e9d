// The fuzz targets of the replay program: each target's name and its entry
// point (renamed from LLVMFuzzerTestOneInput). The build generates the table,
// ended by an entry of null pointers.
#pragma once

#include <cstddef>
#include <cstdint>

struct JxFuzzReplayTarget
{
    const char* m_Name;
    int (*m_Run)(const uint8_t* data, size_t size);
};

extern const JxFuzzReplayTarget g_JxFuzzReplayTargets[];
