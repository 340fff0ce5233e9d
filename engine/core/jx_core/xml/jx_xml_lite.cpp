#include "jx_core/xml/jx_xml_lite.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_digits_private.h"
#include "jx_core/xml/jx_xml_str.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
// Names and values are read 16 bytes at a time, which may pass their end
// but never their 4 KB page; the sanitizers see that as an overrun.
#if !JX_SANITIZED
#define JX_XML_WIDE_READS 1
#endif
#endif

namespace
{
char* AllocPool(u32 size)
{
    return static_cast<char*>(KMemory::Alloc(size, 16));
}

void FreeTable(void* block)
{
    KMemory::Free(block);
}

#ifdef JX_XML_WIDE_READS
// Readers ask the same few attribute names over and over. Each thread keeps
// the hashes of recent short names, keyed by where the name lies and checked
// against its bytes: an entry answers only for a name of the same text, so a
// reused buffer is hashed again. A name and its terminator are read as one
// 16-byte block, which never runs past the name's 4 KB page (the sanitizers
// see such reads as overruns, so their builds always hash).
struct alignas(32) SNameCacheEntry
{
    __m128i m_Bytes; // the name, its terminator, then zeros
    u32 m_Hash;
};

// Two entries per slot, the newer first: a few names sharing a slot all stay.
struct alignas(64) SNameCacheSlot
{
    SNameCacheEntry m_Ways[2];
};

constexpr u32 kNameCacheSlots = 64;                      // the slot is the top 6 bits of a product
thread_local SNameCacheSlot tNameCache[kNameCacheSlots]; // zero: the empty name, hash 0

alignas(16) const u8 kKeepBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

__attribute__((always_inline)) inline bool SameBytes(__m128i a, __m128i b)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
}

// The bytes of a name shorter than 16 up to its terminator, those after it
// cleared, and its slot; false when the name is null, longer, or lies too
// near the end of its page for one read.
__attribute__((always_inline)) inline bool NameBytes(const char* name, __m128i& bytes, SNameCacheSlot*& slot)
{
    const uptr at = reinterpret_cast<uptr>(name);
    if (name == nullptr || (at & 4095) > 4096 - 16)
    {
        return false;
    }
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
    const u32 zeros = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
    if (zeros == 0)
    {
        return false;
    }
    const u32 length = u32(__builtin_ctz(zeros));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepBytes + 16 - length));
    bytes = _mm_and_si128(block, keep);
    // Names given as literals may lie a byte or two apart: the slot comes from
    // every bit of the address.
    slot = &tNameCache[(u64(at) * 0x9E3779B97F4A7C15ull) >> 58];
    return true;
}

// The remembered hash of the name; false when there is none.
__attribute__((always_inline)) inline bool CachedNameHash(const char* name, u32& hash)
{
    __m128i bytes;
    SNameCacheSlot* slot;
    if (!NameBytes(name, bytes, slot))
    {
        return false;
    }
    if (SameBytes(slot->m_Ways[0].m_Bytes, bytes))
    {
        hash = slot->m_Ways[0].m_Hash;
        return true;
    }
    if (SameBytes(slot->m_Ways[1].m_Bytes, bytes))
    {
        hash = slot->m_Ways[1].m_Hash;
        return true;
    }
    return false;
}

// Hashes the name, remembering the hash of a short one.
__attribute__((noinline)) u32 HashNameSlow(const char* name)
{
    u32 hash;
    if (CachedNameHash(name, hash))
    {
        return hash;
    }
    hash = KXmlHashName(name);
    __m128i bytes;
    SNameCacheSlot* slot;
    if (NameBytes(name, bytes, slot))
    {
        slot->m_Ways[1] = slot->m_Ways[0];
        slot->m_Ways[0].m_Bytes = bytes;
        slot->m_Ways[0].m_Hash = hash;
    }
    return hash;
}
#else

inline bool CachedNameHash(const char* name, u32& hash)
{
    hash = KXmlHashName(name);
    return true;
}

u32 HashNameSlow(const char* name)
{
    return KXmlHashName(name);
}
#endif

__attribute__((always_inline)) inline u32 HashName(const char* name)
{
    u32 hash;
    return CachedNameHash(name, hash) ? hash : HashNameSlow(name);
}

// A getter asked for a name the cache does not answer, kept out of line so
// that the common path saves no registers.
template <class Type, Type (*Rule)(const char*)>
__attribute__((noinline)) Type GetUncached(const CKXmlNodeLite& element, const char* name, Type defaultValue)
{
    const char* v = element.FindAttributeRawValue(HashNameSlow(name));
    return v ? Rule(v) : defaultValue;
}

// A CKStrUTF8 name as 8-bit text (255 characters at most, '_' for code
// points above 255), hashed. False when it does not fit.
bool HashName(const CKStrUTF8& name, u32& hash)
{
    char buffer[256];
    if (!KXmlStrToLatin1(name, buffer, sizeof(buffer), '_'))
        return false;
    hash = KXmlHashName(buffer);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// CData

CKXmlNodeLite::CData::CData() : m_PoolSize(0), m_Pool(nullptr), m_NodeCount(0), m_AttributeCount(0) {}

CKXmlNodeLite::CData::~CData()
{
    // The element objects were detached by the loading element's Unload.
    m_Elements.Free();
    FreeTable(m_Pool);
}

bool CKXmlNodeLite::CData::Read(CKStream* stream)
{
    u32 nodeCount = 0, attributeCount = 0, poolSize = 0;
    if (!KStreamReadU32(stream, &nodeCount) || !KStreamReadU32(stream, &attributeCount) ||
        !KStreamReadU32(stream, &poolSize))
        return false;
    if (nodeCount > kXmlLiteMaxNodes)
        return false;
    // Never allocate more than the stream can fill.
    const u64 needed =
        u64(nodeCount) * sizeof(SKXmlLiteNode) + u64(attributeCount) * sizeof(SKXmlLiteAttribute) + u64(poolSize);
    if (needed > stream->GetRemainingSize())
        return false;

    m_Nodes.AllocateZeroed(nodeCount);
    m_NodeCount = nodeCount;
    if (nodeCount && !stream->Read(m_Nodes.GetData(), nodeCount * u32(sizeof(SKXmlLiteNode))))
        return false;
    m_Attributes.AllocateZeroed(attributeCount);
    m_AttributeCount = attributeCount;
    if (attributeCount && !stream->Read(m_Attributes.GetData(), attributeCount * u32(sizeof(SKXmlLiteAttribute))))
        return false;
    m_PoolSize = poolSize;
    if (poolSize)
    {
        m_Pool = AllocPool(poolSize);
        if (!stream->Read(m_Pool, poolSize))
            return false;
    }
    return Validate();
}

bool CKXmlNodeLite::CData::AttributeValuesInPool() const
{
    if (m_AttributeCount && m_PoolSize == 0)
        return false;
    // One pass without early exits over the largest table.
    const SKXmlLiteAttribute* attributes = m_Attributes.GetData();
    bool outside = false;
    u32 a = 0;
#if defined(__x86_64__)
    // Two records at a time; offsets compared unsigned by flipping their
    // sign bits; the hash lanes are dropped at the end.
    const __m128i flip = _mm_set1_epi32(s32(0x80000000u));
    const __m128i last = _mm_xor_si128(_mm_set1_epi32(s32(m_PoolSize - 1)), flip);
    __m128i over = _mm_setzero_si128();
    for (; a + 2 <= m_AttributeCount; a += 2)
    {
        const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attributes + a));
        over = _mm_or_si128(over, _mm_cmpgt_epi32(_mm_xor_si128(pair, flip), last));
    }
    outside = (_mm_movemask_ps(_mm_castsi128_ps(over)) & 0xA) != 0;
#endif
    for (; a < m_AttributeCount; ++a)
        outside |= attributes[a].m_ValueOffset >= m_PoolSize;
    return !outside;
}

bool CKXmlNodeLite::CData::Validate() const
{
    // Every text of the pool ends inside it.
    if (m_PoolSize && m_Pool[m_PoolSize - 1] != 0)
        return false;
    if (!AttributeValuesInPool())
        return false;
    if (m_NodeCount == 0)
        return true;
    if (m_Nodes[0].m_Parent != 0)
        return false;
    for (u32 i = 0; i < m_NodeCount; ++i)
    {
        const SKXmlLiteNode& n = m_Nodes[i];
        if (n.m_Parent >= m_NodeCount)
            return false;
        // A node without attributes never reads the attribute table, so
        // its first attribute index may be anything.
        if (n.m_AttributeCount && u64(n.m_FirstAttribute) + n.m_AttributeCount > m_AttributeCount)
            return false;
        if (n.m_ValueOffset != kXmlLiteNoValue && n.m_ValueOffset >= m_PoolSize)
            return false;
        if (n.m_ChildCount)
        {
            // The root is nobody's child, and every child names this node as
            // its parent: navigation from the root only ever meets a tree.
            if (n.m_FirstChild == 0 || u32(n.m_FirstChild) + n.m_ChildCount > m_NodeCount)
                return false;
            for (u32 c = n.m_FirstChild; c < u32(n.m_FirstChild) + n.m_ChildCount; ++c)
                if (c == i || m_Nodes[c].m_Parent != i)
                    return false;
        }
    }
    return true;
}

void CKXmlNodeLite::CData::CreateElements()
{
    // Built in place once: element objects never move.
    m_Elements.ResetWithCount(m_NodeCount, m_NodeCount, m_NodeCount);
    // Each element holds a reference: taken together, not one atomic step
    // per element.
    const SKXmlLiteNode* nodes = m_Nodes.GetData();
    const SKXmlLiteAttribute* attributes = m_Attributes.GetData();
    for (u32 i = 0; i < m_Elements.GetCount(); ++i)
    {
        CKXmlNodeLite& e = m_Elements[i];
        e.m_Data = this;
        e.m_Index = i;
        e.m_AttributeCount = nodes[i].m_AttributeCount;
        e.m_Attributes = e.m_AttributeCount ? attributes + nodes[i].m_FirstAttribute : nullptr;
    }
    m_RefCount.fetch_add(s32(m_Elements.GetCount()), std::memory_order_relaxed);
}

void CKXmlNodeLite::CData::ReleaseElements()
{
    // Each element holds a reference; dropping the last one frees this data,
    // so the caller keeps its own reference until afterwards. An element
    // that has since loaded a document of its own keeps that one.
    s32 released = 0;
    for (u32 i = 0; i < m_Elements.GetCount(); ++i)
    {
        if (m_Elements[i].m_Data == this)
        {
            m_Elements[i].m_Data = nullptr;
            m_Elements[i].m_Attributes = nullptr;
            m_Elements[i].m_AttributeCount = 0;
            ++released;
        }
    }
    m_RefCount.fetch_sub(released, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// CKXmlNodeLite

CKXmlNodeLite::CKXmlNodeLite() : m_Data(nullptr), m_Attributes(nullptr), m_Index(0), m_AttributeCount(0) {}

CKXmlNodeLite::~CKXmlNodeLite()
{
    Unload();
}

void CKXmlNodeLite::Attach(CData* data, u32 index)
{
    m_Data = data;
    m_Index = index;
    data->AddRef();
}

void CKXmlNodeLite::BindAttributes()
{
    const SKXmlLiteNode* n = Node();
    m_AttributeCount = n ? n->m_AttributeCount : 0;
    m_Attributes = m_AttributeCount ? m_Data->m_Attributes.GetData() + n->m_FirstAttribute : nullptr;
}

void CKXmlNodeLite::Detach()
{
    CData* data = m_Data;
    m_Data = nullptr;
    m_Index = 0;
    m_Attributes = nullptr;
    m_AttributeCount = 0;
    if (data)
        data->Release();
}

void CKXmlNodeLite::Unload()
{
    if (!m_Data)
        return;
    // Only the loading element releases the element table; an element of the
    // table being destroyed with its data has already been detached.
    const CKArray<CKXmlNodeLite>& elements = m_Data->m_Elements;
    if (!(this >= elements.GetData() && this < elements.GetData() + elements.GetCount()))
        m_Data->ReleaseElements();
    Detach();
}

bool CKXmlNodeLite::Load(CKStream* stream)
{
    Unload();
    if (!stream)
        return false;
    u32 version = 0;
    if (!KStreamReadU32(stream, &version) || version != kXmlLiteVersion)
        return false;
    CData* data = new CData();
    Attach(data, 0);
    if (!data->Read(stream))
    {
        Unload();
        return false;
    }
    data->CreateElements();
    BindAttributes();
    return true;
}

bool CKXmlNodeLite::Save(CKStream* stream) const
{
    if (!stream || !m_Data)
        return false;
    const CData& d = *m_Data;
    bool ok = KStreamWriteU32(stream, kXmlLiteVersion) && KStreamWriteU32(stream, d.m_NodeCount) &&
              KStreamWriteU32(stream, d.m_AttributeCount) && KStreamWriteU32(stream, d.m_PoolSize);
    // The tables are little-endian in every file, as Load takes them.
    for (u32 i = 0; ok && i < d.m_NodeCount; ++i)
    {
        const SKXmlLiteNode& n = d.m_Nodes[i];
        u8 record[20];
        const u32 words[] = {n.m_NameHash, n.m_FirstAttribute, n.m_ValueOffset};
        const u16 halves[] = {n.m_Parent, n.m_ChildCount, n.m_FirstChild, n.m_AttributeCount};
        for (u32 b = 0; b < 4; ++b)
            record[b] = u8(words[0] >> (8 * b));
        for (u32 h = 0; h < 4; ++h)
        {
            record[4 + 2 * h] = u8(halves[h]);
            record[5 + 2 * h] = u8(halves[h] >> 8);
        }
        for (u32 b = 0; b < 4; ++b)
        {
            record[12 + b] = u8(words[1] >> (8 * b));
            record[16 + b] = u8(words[2] >> (8 * b));
        }
        ok = stream->Write(record, sizeof(record));
    }
    for (u32 a = 0; ok && a < d.m_AttributeCount; ++a)
    {
        u8 record[8];
        for (u32 b = 0; b < 4; ++b)
        {
            record[b] = u8(d.m_Attributes[a].m_NameHash >> (8 * b));
            record[4 + b] = u8(d.m_Attributes[a].m_ValueOffset >> (8 * b));
        }
        ok = stream->Write(record, sizeof(record));
    }
    if (ok && d.m_PoolSize)
        ok = stream->Write(d.m_Pool, d.m_PoolSize);
    return ok;
}

const SKXmlLiteNode* CKXmlNodeLite::Node() const
{
    if (!m_Data || m_Index >= m_Data->m_NodeCount)
        return nullptr;
    return &m_Data->m_Nodes[m_Index];
}

CKXmlNodeLite* CKXmlNodeLite::Element(u32 index) const
{
    return &m_Data->m_Elements[index];
}

u32 CKXmlNodeLite::GetNameHash() const
{
    const SKXmlLiteNode* n = Node();
    return n ? n->m_NameHash : 0;
}

u32 CKXmlNodeLite::GetAttributeCount() const
{
    const SKXmlLiteNode* n = Node();
    return n ? n->m_AttributeCount : 0;
}

u32 CKXmlNodeLite::GetAttributeNameHash(u32 index) const
{
    const SKXmlLiteNode* n = Node();
    if (!n || index >= n->m_AttributeCount)
        return 0;
    return m_Data->m_Attributes[n->m_FirstAttribute + index].m_NameHash;
}

const char* CKXmlNodeLite::GetAttributeRawValue(u32 index) const
{
    const SKXmlLiteNode* n = Node();
    if (!n || index >= n->m_AttributeCount)
        return nullptr;
    const SKXmlLiteAttribute& a = m_Data->m_Attributes[n->m_FirstAttribute + index];
    if (a.m_ValueOffset >= m_Data->m_PoolSize)
        return nullptr;
    return m_Data->m_Pool + a.m_ValueOffset;
}

// The first attribute of the element with that name hash, or null; an
// offset outside the pool counts as a missing attribute.
__attribute__((always_inline)) inline const char* CKXmlNodeLite::FindValue(u32 nameHash) const
{
    for (u32 i = 0; i < m_AttributeCount; ++i)
    {
        if (m_Attributes[i].m_NameHash == nameHash)
        {
            const u32 offset = m_Attributes[i].m_ValueOffset;
            return offset < m_Data->m_PoolSize ? m_Data->m_Pool + offset : nullptr;
        }
    }
    return nullptr;
}

const char* CKXmlNodeLite::FindAttributeRawValue(u32 nameHash) const
{
    return FindValue(nameHash);
}

const char* CKXmlNodeLite::GetRawValue() const
{
    const SKXmlLiteNode* n = Node();
    if (!n || n->m_ValueOffset == kXmlLiteNoValue || n->m_ValueOffset >= m_Data->m_PoolSize)
        return nullptr;
    return m_Data->m_Pool + n->m_ValueOffset;
}

CKXmlNodeLite* CKXmlNodeLite::GetChildByHash(u32 nameHash) const
{
    const SKXmlLiteNode* n = Node();
    if (!n || n->m_ChildCount == 0)
        return nullptr;
    for (u32 c = n->m_FirstChild; c < u32(n->m_FirstChild) + n->m_ChildCount; ++c)
        if (m_Data->m_Nodes[c].m_NameHash == nameHash)
            return Element(c);
    return nullptr;
}

CKXmlNodeLite* CKXmlNodeLite::GetNextSiblingByHash(u32 nameHash) const
{
    const SKXmlLiteNode* n = Node();
    if (!n || m_Index == 0)
        return nullptr;
    const SKXmlLiteNode& p = m_Data->m_Nodes[n->m_Parent];
    const u32 end = u32(p.m_FirstChild) + p.m_ChildCount;
    if (m_Index < p.m_FirstChild || m_Index >= end)
        return nullptr;
    for (u32 s = m_Index + 1; s < end; ++s)
        if (m_Data->m_Nodes[s].m_NameHash == nameHash)
            return Element(s);
    return nullptr;
}

u32 CKXmlNodeLite::GetChildCountByHash(u32 nameHash) const
{
    const SKXmlLiteNode* n = Node();
    if (!n)
        return 0;
    u32 count = 0;
    for (u32 c = n->m_FirstChild; c < u32(n->m_FirstChild) + n->m_ChildCount; ++c)
        if (m_Data->m_Nodes[c].m_NameHash == nameHash)
            ++count;
    return count;
}

bool CKXmlNodeLite::GetAttribute(const char* name, CKStrUTF8& value) const
{
    const char* v = FindValue(HashName(name));
    if (!v)
        return false;
    KXmlStrAssignLatin1(value, v);
    return true;
}

bool CKXmlNodeLite::GetAttribute(const CKStrUTF8& name, CKStrUTF8& value) const
{
    u32 hash;
    const char* v = HashName(name, hash) ? FindAttributeRawValue(hash) : nullptr;
    if (!v)
        return false;
    KXmlStrAssignLatin1(value, v);
    return true;
}

#define JX_XML_LITE_GETTER(Type, Name, Rule)                                                                           \
    Type CKXmlNodeLite::Name(const char* name, Type defaultValue) const                                                \
    {                                                                                                                  \
        u32 hash;                                                                                                      \
        if (!CachedNameHash(name, hash))                                                                               \
            return GetUncached<Type, Rule>(*this, name, defaultValue);                                                 \
        const char* v = FindValue(hash);                                                                               \
        return v ? Rule(v) : defaultValue;                                                                             \
    }                                                                                                                  \
    Type CKXmlNodeLite::Name(const CKStrUTF8& name, Type defaultValue) const                                           \
    {                                                                                                                  \
        u32 hash;                                                                                                      \
        const char* v = HashName(name, hash) ? FindAttributeRawValue(hash) : nullptr;                                  \
        return v ? Rule(v) : defaultValue;                                                                             \
    }

JX_XML_LITE_GETTER(s32, GetAttributeInt, KXmlValueInt)
JX_XML_LITE_GETTER(bool, GetAttributeBool, KXmlValueBool)
JX_XML_LITE_GETTER(u32, GetAttributeFourCC, KXmlValueFourCC)
JX_XML_LITE_GETTER(u32, GetAttributeHex, KXmlValueHex)
JX_XML_LITE_GETTER(f32, GetAttributeFloat, KXmlValueFloat)
#undef JX_XML_LITE_GETTER

namespace
{
#ifdef JX_XML_WIDE_READS
// Copies 1 to 16 bytes.
__attribute__((always_inline)) inline void CopyShort(char* to, const char* from, u32 size)
{
    if (size >= 8)
    {
        u64 head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    }
    else if (size >= 4)
    {
        u32 head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    }
    else
    {
        for (u32 i = 0; i < size; ++i)
            to[i] = from[i];
    }
}
#endif

bool CopyAttributeText(const char* v, char* buffer, u32 bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    if (!v)
    {
        buffer[0] = 0;
        return false;
    }
#ifdef JX_XML_WIDE_READS
    // A value shorter than 16 bytes is measured from one read within its page
    // and copied with its terminator by two overlapping moves.
    const uptr at = reinterpret_cast<uptr>(v);
    if ((at & 4095) <= 4096 - 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        const u32 zeros = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
        if (zeros != 0)
        {
            const u32 size = u32(__builtin_ctz(zeros)) + 1;
            if (size > bufferSize)
                return false;
            CopyShort(buffer, v, size);
            return true;
        }
    }
#endif
    return KXmlCopyText(v, u32(std::strlen(v)), buffer, bufferSize);
}
} // namespace

bool CKXmlNodeLite::GetAttributeText(const char* name, char* buffer, u32 bufferSize) const
{
    if (!buffer || bufferSize == 0)
        return false;
    return CopyAttributeText(FindValue(HashName(name)), buffer, bufferSize);
}

bool CKXmlNodeLite::GetAttributeText(const CKStrUTF8& name, char* buffer, u32 bufferSize) const
{
    if (!buffer || bufferSize == 0)
        return false;
    u32 hash;
    return CopyAttributeText(HashName(name, hash) ? FindAttributeRawValue(hash) : nullptr, buffer, bufferSize);
}

void CKXmlNodeLite::GetValue(CKStrUTF8& value) const
{
    const char* v = GetRawValue();
    KXmlStrBorrowUTF8(value, v ? v : "", v ? u32(std::strlen(v)) : 0);
}

bool CKXmlNodeLite::GetValueText(char* buffer, u32 bufferSize, char replacement) const
{
    const char* v = GetRawValue();
    if (!v)
        v = "";
    return KXmlUTF8ToLatin1(v, u32(std::strlen(v)), buffer, bufferSize, replacement);
}

CKXmlNode* CKXmlNodeLite::GetChild(const char* name) const
{
    return GetChildByHash(HashName(name));
}

CKXmlNode* CKXmlNodeLite::GetChild(const CKStrUTF8& name) const
{
    u32 hash;
    return HashName(name, hash) ? GetChildByHash(hash) : nullptr;
}

CKXmlNode* CKXmlNodeLite::GetFirstChild() const
{
    const SKXmlLiteNode* n = Node();
    if (!n || n->m_ChildCount == 0)
        return nullptr;
    return Element(n->m_FirstChild);
}

CKXmlNode* CKXmlNodeLite::GetNextSibling(const char* name) const
{
    return GetNextSiblingByHash(HashName(name));
}

CKXmlNode* CKXmlNodeLite::GetNextSibling(const CKStrUTF8& name) const
{
    u32 hash;
    return HashName(name, hash) ? GetNextSiblingByHash(hash) : nullptr;
}

CKXmlNode* CKXmlNodeLite::GetNextSibling() const
{
    const SKXmlLiteNode* n = Node();
    if (!n || m_Index == 0)
        return nullptr;
    const SKXmlLiteNode& p = m_Data->m_Nodes[n->m_Parent];
    const u32 end = u32(p.m_FirstChild) + p.m_ChildCount;
    if (m_Index < p.m_FirstChild || m_Index + 1 >= end)
        return nullptr;
    return Element(m_Index + 1);
}

CKXmlNode* CKXmlNodeLite::GetNextSiblingSameName() const
{
    const SKXmlLiteNode* n = Node();
    return n ? GetNextSiblingByHash(n->m_NameHash) : nullptr;
}

u32 CKXmlNodeLite::GetChildCount(const char* name) const
{
    return GetChildCountByHash(HashName(name));
}

u32 CKXmlNodeLite::GetChildCount(const CKStrUTF8& name) const
{
    u32 hash;
    return HashName(name, hash) ? GetChildCountByHash(hash) : 0;
}

u32 CKXmlNodeLite::GetChildCount() const
{
    const SKXmlLiteNode* n = Node();
    return n ? n->m_ChildCount : 0;
}

void CKXmlNodeLite::GetAttributeName(u32, char* buffer, u32 bufferSize) const
{
    if (buffer && bufferSize)
        buffer[0] = 0;
}

void CKXmlNodeLite::GetAttributeValue(u32, char* buffer, u32 bufferSize) const
{
    if (buffer && bufferSize)
        buffer[0] = 0;
}

CKXmlNode* CKXmlNodeLite::GetParent() const
{
    return nullptr;
}

void CKXmlNodeLite::GetName(CKStrUTF8&) const {}

bool CKXmlNodeLite::IsComment() const
{
    return false;
}
