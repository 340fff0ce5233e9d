// The ".lng" writer of jxlng, also linked by the tests for edge-case files:
// texts with their variants in, the file's words out (flags, id mask, kept
// count, record count, used code points, sorted records, pool), optionally
// with one injected fault.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxLng
{

struct SVariant
{
    std::string m_Text;
    u32 m_Key = 0;
    bool m_Variables = false;
    bool m_Kept = true;
};

struct SText
{
    u32 m_Id = 0;
    std::vector<SVariant> m_Variants;
};

struct SSource
{
    u32 m_Flags = 1;
    std::vector<SText> m_Texts;
};

struct SFaults
{
    // Bytes kept of the finished file; -1 keeps them all.
    s64 m_Truncate = -1;
    // 'V', 'N', 'M' or 'P': that count no longer matches the file.
    char m_BadCount = 0;
    // The first kept variant points past the pool.
    bool m_BadOffset = false;
};

// The file of the source; records sorted by id, the pool in record order.
std::vector<u8> Build(const SSource& source, const SFaults& faults = SFaults());
// <texts flags="1"><text id="0x..."><variant key="0" vars="false"
// kept="true">text</variant>...</text>...</texts>
bool ParseXml(const std::string& xml, SSource* out, std::string* error);
// A listing of any bytes read as a ".lng" file; reading stops at the first
// count the bytes cannot hold.
std::string Dump(const u8* bytes, size_t size);

} // namespace JxLng
