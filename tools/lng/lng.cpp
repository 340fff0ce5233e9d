/*
 * Converts between the forms of a localisation file: ParseXml turns XML into an SSource, Build
 * turns an SSource into the little-endian bytes of a ".lng" file, and Dump turns such bytes into a
 * readable listing. Build goes over the sorted texts twice, first to fill the pool and fix the
 * offsets, then to write the records, because the counts and code points come before the records
 * and the pool comes last. Dump reads the words in the same order with one cursor, so a change of
 * layout has to be made in both.
 */
#include "lng/lng.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace JxLng
{
namespace
{

// Flags in a variant's first word, whose low 23 bits (0x7FFFFF) hold the pool offset; a new flag
// must stay above those. A kept variant with variables at offset 2 gives 0x01800002.
constexpr u32 KEPT = 0x01000000u;
constexpr u32 VARIABLES = 0x00800000u;

void Put(std::vector<u8>& out, u32 value)
{
    for (u32 i = 0; i < 4; ++i)
    {
        out.push_back(u8(value >> (8 * i)));
    }
}

// Overwrites a word written earlier; its four bytes must already exist, since out is not grown
// here.
void PutAt(std::vector<u8>& out, size_t at, u32 value)
{
    for (u32 i = 0; i < 4; ++i)
    {
        out[at + i] = u8(value >> (8 * i));
    }
}

// Code points of a UTF-8 text; a malformed byte stands for itself.
void CollectCodePoints(const std::string& text, std::set<u32>& out)
{
    for (size_t i = 0; i < text.size();)
    {
        const u8 b = u8(text[i]);
        // The lead byte tells how many bytes follow, and the shift leaves only its payload bits.
        // For C3 A9 one byte follows, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
        u32 extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        u32 c = extra == 0 ? b : b & (0x3F >> extra);
        // A sequence that would run past the end of the text is not decoded: its lead byte goes in
        // alone and the scan moves on by one, which keeps text[i + k] in range.
        if (i + extra >= text.size() + (extra == 0 ? 1 : 0) && extra != 0)
        {
            extra = 0;
            c = b;
        }
        for (u32 k = 1; k <= extra; ++k)
        {
            c = c << 6 | (u8(text[i + k]) & 0x3F);
        }
        out.insert(c);
        i += 1 + extra;
    }
}

bool ReadU32(const u8* bytes, size_t size, size_t* at, u32* value)
{
    // With *at beyond size the subtraction wraps to a huge value, which the second test catches.
    // On failure neither the cursor nor the value changes.
    if (size - *at < 4 || *at > size)
    {
        return false;
    }
    *value = u32(bytes[*at]) | u32(bytes[*at + 1]) << 8 | u32(bytes[*at + 2]) << 16 | u32(bytes[*at + 3]) << 24;
    *at += 4;
    return true;
}

} // namespace

std::vector<u8> Build(const SSource& source, const SFaults& faults)
{
    std::vector<SText> texts = source.m_Texts;
    // Sorts a copy, so the source keeps its order. Texts of equal id stay in source order, since
    // Build itself does not refuse repeats.
    std::stable_sort(texts.begin(), texts.end(), [](const SText& a, const SText& b) { return a.m_Id < b.m_Id; });
    u32 mask = 0, kept = 0;
    std::set<u32> codePoints;
    std::string pool;
    std::vector<std::vector<u32>> offsets(texts.size());
    for (size_t t = 0; t < texts.size(); ++t)
    {
        mask |= texts[t].m_Id;
        for (const SVariant& v : texts[t].m_Variants)
        {
            // A dropped variant adds nothing to the pool but still gets an offset: the pool size
            // at that point, where the next kept text will begin.
            offsets[t].push_back(u32(pool.size()));
            if (v.m_Kept)
            {
                ++kept;
                CollectCodePoints(v.m_Text, codePoints);
                pool += v.m_Text;
                pool.push_back('\0');
            }
        }
    }
    std::vector<u8> out;
    Put(out, source.m_Flags);
    Put(out, mask);
    // Remembered so that the fault switch can patch this word and the two counts after it, at +4
    // and +8.
    const size_t countAt = out.size();
    Put(out, kept);
    Put(out, u32(texts.size()));
    Put(out, u32(codePoints.size()));
    for (u32 c : codePoints)
    {
        Put(out, c);
    }
    bool offsetBroken = false;
    for (size_t t = 0; t < texts.size(); ++t)
    {
        Put(out, texts[t].m_Id);
        Put(out, u32(texts[t].m_Variants.size()));
        for (size_t v = 0; v < texts[t].m_Variants.size(); ++v)
        {
            const SVariant& variant = texts[t].m_Variants[v];
            u32 offset = offsets[t][v];
            if (faults.m_BadOffset && variant.m_Kept && !offsetBroken)
            {
                // The pool's size is the first offset outside it.
                offset = u32(pool.size());
                offsetBroken = true;
            }
            Put(out, (variant.m_Kept ? KEPT : 0) | (variant.m_Variables ? VARIABLES : 0) | (offset & 0x7FFFFF));
            Put(out, variant.m_Key);
        }
    }
    const size_t poolAt = out.size();
    Put(out, u32(pool.size()));
    out.insert(out.end(), pool.begin(), pool.end());
    switch (faults.m_BadCount)
    {
    case 'V':
        PutAt(out, countAt, kept != 0 ? kept - 1 : 0xFFFFFFFFu);
        break;
    case 'N':
        PutAt(out, countAt + 4, u32(texts.size()) + 1);
        break;
    case 'M':
        // Times four bytes a code point this is 2^32, which is 0 in 32-bit arithmetic, so a reader
        // has to widen before it compares, as Dump does.
        PutAt(out, countAt + 8, 0x40000000u);
        break;
    case 'P':
        PutAt(out, poolAt, u32(pool.size()) + 16);
        break;
    default:
        break;
    }
    // Done last, so the cut applies to the finished file with its other faults in place. A length
    // at or beyond the file's size changes nothing.
    if (faults.m_Truncate >= 0 && size_t(faults.m_Truncate) < out.size())
    {
        out.resize(size_t(faults.m_Truncate));
    }
    return out;
}

// On failure *error gives the reason, and *out may already be reset and partly filled, so use it
// only when the result is true.
bool ParseXml(const std::string& xml, SSource* out, std::string* error)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    if (!parsed)
    {
        *error = std::string("XML: ") + parsed.description();
        return false;
    }
    const pugi::xml_node root = document.child("texts");
    if (!root)
    {
        *error = "no <texts> root";
        return false;
    }
    *out = SSource();
    // Base 0 takes decimal, 0x hexadecimal and leading-zero octal; a missing attribute reads as
    // "1".
    out->m_Flags = u32(std::strtoul(root.attribute("flags").as_string("1"), nullptr, 0));
    std::set<u32> ids;
    for (pugi::xml_node node : root.children("text"))
    {
        SText text;
        const char* id = node.attribute("id").as_string("");
        char* end = nullptr;
        text.m_Id = u32(std::strtoul(id, &end, 0));
        // Refuses a missing or empty id, trailing characters, zero and repeats. The insert comes
        // last, so only ids that pass the other tests enter the set; "0x10" and "16" are both 16
        // and clash.
        if (*id == 0 || *end != 0 || text.m_Id == 0 || !ids.insert(text.m_Id).second)
        {
            *error = std::string("bad or repeated text id \"") + id + "\"";
            return false;
        }
        for (pugi::xml_node v : node.children("variant"))
        {
            SVariant variant;
            variant.m_Text = v.text().as_string();
            variant.m_Key = u32(std::strtoul(v.attribute("key").as_string("0"), nullptr, 0));
            variant.m_Variables = v.attribute("vars").as_bool(false);
            variant.m_Kept = v.attribute("kept").as_bool(true);
            text.m_Variants.push_back(variant);
        }
        out->m_Texts.push_back(text);
    }
    return true;
}

std::string Dump(const u8* bytes, size_t size)
{
    std::string out;
    char line[256];
    size_t at = 0;
    u32 flags, mask, kept, count, codes;
    if (!ReadU32(bytes, size, &at, &flags) || !ReadU32(bytes, size, &at, &mask) || !ReadU32(bytes, size, &at, &kept) ||
        !ReadU32(bytes, size, &at, &count) || !ReadU32(bytes, size, &at, &codes))
    {
        return "truncated header\n";
    }
    std::snprintf(line, sizeof line, "flags %u mask 0x%08X kept %u texts %u code points %u\n", flags, mask, kept, count,
                  codes);
    out += line;
    // Widened to 64 bits because codes * 4 could wrap to a small value and pass. After this check
    // the reads in the loop cannot fail, so their results are not tested.
    if (u64(codes) * 4 > size - at)
    {
        return out + "code points beyond the file\n";
    }
    out += "code points:";
    for (u32 i = 0; i < codes; ++i)
    {
        u32 c;
        ReadU32(bytes, size, &at, &c);
        std::snprintf(line, sizeof line, " %X", c);
        out += line;
    }
    out += "\n";
    struct SPair
    {
        u32 g, key;
    };
    // Records are gathered first and listed later, because the texts they point to sit in the pool
    // after the last record.
    std::vector<std::pair<u32, std::vector<SPair>>> records;
    for (u32 i = 0; i < count; ++i)
    {
        u32 id, n;
        // A record count that is too high ends here, when the bytes run out. Each variant takes 8
        // bytes: the offset word and the key.
        if (!ReadU32(bytes, size, &at, &id) || !ReadU32(bytes, size, &at, &n) || u64(n) * 8 > size - at)
        {
            return out + "records beyond the file\n";
        }
        records.push_back({id, {}});
        for (u32 v = 0; v < n; ++v)
        {
            SPair p;
            ReadU32(bytes, size, &at, &p.g);
            ReadU32(bytes, size, &at, &p.key);
            records.back().second.push_back(p);
        }
    }
    u32 poolSize;
    if (!ReadU32(bytes, size, &at, &poolSize) || poolSize > size - at)
    {
        return out + "pool beyond the file\n";
    }
    const char* pool = reinterpret_cast<const char*>(bytes + at);
    for (const auto& r : records)
    {
        std::snprintf(line, sizeof line, "text 0x%08X\n", r.first);
        out += line;
        for (const SPair& p : r.second)
        {
            const u32 offset = p.g & 0x7FFFFF;
            std::snprintf(line, sizeof line, "  key %u%s%s @%u ", p.key, (p.g & KEPT) ? "" : " dropped",
                          (p.g & VARIABLES) ? " vars" : "", offset);
            out += line;
            if ((p.g & KEPT) != 0 && offset < poolSize)
            {
                // The terminator has to lie inside the pool before std::string may read up to it;
                // otherwise the read could leave the buffer.
                const void* nul = std::memchr(pool + offset, 0, poolSize - offset);
                out += nul != nullptr ? "\"" + std::string(pool + offset) + "\"" : "(unterminated)";
            }
            else if ((p.g & KEPT) != 0)
            {
                out += "(outside the pool)";
            }
            out += "\n";
        }
    }
    return out;
}

} // namespace JxLng
