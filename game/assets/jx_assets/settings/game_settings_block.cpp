/*
 * Turns a settings element into two hash tables, one of encoded 64-bit values and one of owned
 * texts, and answers typed queries from them. Read classifies every setting twice, first to size
 * the tables and then to fill them. The getters look in the block itself and then climb through
 * the parents, which CGlobalSettings finds by id; the first block that has the key decides. Values
 * carry no type tag, so a getter decodes whatever bits are stored and the caller must ask for the
 * type the setting was written with.
 */
#include "jx_assets/settings/game_settings_block.h"

#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/ops/game_ops.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_node.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstring>

namespace game
{

namespace
{

enum ESettingKind
{
    eSettingNone,
    eSettingTyped,
    eSettingString,
};

struct SSettingHead
{
    ESettingKind m_Kind = eSettingNone;
    char m_Type[CSettingsBlock::MAX_TYPE_LENGTH + 1] = {};
};

// The type of a setting element; none for an unknown or over-long type name
// and for a setting without a usable name.
SSettingHead ReadSettingHead(const CKXmlNode& setting)
{
    SSettingHead head;
    char name[CSettingsBlock::MAX_NAME_LENGTH + 1];
    if (!setting.GetAttributeText("type", head.m_Type, sizeof head.m_Type) ||
        !setting.GetAttributeText("name", name, sizeof name) || name[0] == 0)
    {
        return head;
    }
    static const char* const stringKinds[] = {"string", "asset_list", "script", "rythm"};
    static const char* const typedKinds[] = {"float", "int", "bool", "id", "asset"};
    for (const char* kind : stringKinds)
    {
        if (std::strcmp(head.m_Type, kind) == 0)
        {
            head.m_Kind = eSettingString;
        }
    }
    for (const char* kind : typedKinds)
    {
        if (std::strcmp(head.m_Type, kind) == 0)
        {
            head.m_Kind = eSettingTyped;
        }
    }
    return head;
}

// The 0 is not reached from Read, which skips settings whose name ReadSettingHead could not read
// into a buffer of the same size.
u32 SettingKey(const CKXmlNode& setting)
{
    char name[CSettingsBlock::MAX_NAME_LENGTH + 1];
    return setting.GetAttributeText("name", name, sizeof name) ? KCRC32String(name) : 0;
}

// A setting without a value encodes as 0, which is still an entry and therefore hides the parent's
// value and the caller's default.
u32 EncodeTyped(const char* type, const CKStrUTF8* value)
{
    const char* text = value != nullptr ? value->GetText() : nullptr;
    if (text == nullptr)
    {
        return 0;
    }
    if (std::strcmp(type, "float") == 0)
    {
        const f32 f = KXmlValueFloat(text);
        u32 bits;
        // Copies the bit pattern, not the number: 1.0 is stored as 0x3F800000, and GetFloat
        // reverses the copy.
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    if (std::strcmp(type, "int") == 0)
    {
        return u32(KXmlValueInt(text));
    }
    if (std::strcmp(type, "bool") == 0)
    {
        return ParseSettingBool(text) ? 1 : 0;
    }
    if (std::strcmp(type, "id") == 0)
    {
        return StringToFourCC(text);
    }
    // Only asset is left here, since ReadSettingHead lets just five type names into the typed
    // table.
    return ParseAssetId(text);
}

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

u32 StringToFourCC(const char* text)
{
    return text != nullptr ? KXmlValueFourCC(text) : 0;
}

bool ParseSettingBool(const char* text)
{
    return text != nullptr && KXmlValueBool(text);
}

CSettingsBlock::~CSettingsBlock()
{
    ClearStrings();
}

// The table holds bare pointers, so the texts must be freed before the table is emptied or
// resized.
void CSettingsBlock::ClearStrings()
{
    for (auto& node : m_Strings)
    {
        delete[] node.m_Value;
    }
    m_Strings.Clear();
}

void CSettingsBlock::Clear()
{
    ClearStrings();
    m_Strings.Init(0, 0);
    m_Typed.Init(0, 0);
    m_ParentId = 0;
}

void CSettingsBlock::Read(const CKXmlNode& element)
{
    // Counts first, because the counts become the tables' limits: two floats, a string and an
    // unknown type give 2 and 1. A repeated name counts each time, as each occurrence takes an
    // entry.
    u32 typedCount = 0;
    u32 stringCount = 0;
    for (const CKXmlNode* s = element.GetChild("setting"); s != nullptr; s = s->GetNextSibling("setting"))
    {
        const ESettingKind kind = ReadSettingHead(*s).m_Kind;
        typedCount += kind == eSettingTyped ? 1 : 0;
        stringCount += kind == eSettingString ? 1 : 0;
    }
    char parent[MAX_PARENT_LENGTH + 1];
    if (element.GetAttributeText("default_settings", parent, sizeof parent))
    {
        m_ParentId = KCRC32String(parent);
    }
    ClearStrings();
    m_Typed.Init(typedCount, typedCount);
    m_Strings.Init(stringCount, stringCount);
    for (const CKXmlNode* s = element.GetChild("setting"); s != nullptr; s = s->GetNextSibling("setting"))
    {
        const SSettingHead head = ReadSettingHead(*s);
        if (head.m_Kind == eSettingNone)
        {
            continue;
        }
        CKStrUTF8 value;
        const bool hasValue = s->GetAttribute("value", value);
        const u32 key = SettingKey(*s);
        if (head.m_Kind == eSettingString)
        {
            char** slot = m_Strings.Insert(key);
            if (slot != nullptr)
            {
                *slot = CopyText(hasValue ? value.GetText() : "");
            }
            continue;
        }
        u64* slot = m_Typed.Insert(key);
        if (slot != nullptr)
        {
            *slot = EncodeTyped(head.m_Type, hasValue ? &value : nullptr);
        }
    }
}

void CSettingsBlock::CopyFrom(const CSettingsBlock& other)
{
    // Without this check ClearStrings would free the very texts about to be copied.
    if (&other == this)
    {
        return;
    }
    ClearStrings();
    m_Typed.Init(other.m_Typed.GetSize(), other.m_Typed.GetSize());
    m_Strings.Init(other.m_Strings.GetSize(), other.m_Strings.GetSize());
    // Inserting in reverse bucket order keeps the newest-first order of each
    // bucket: a key given twice still finds its later value.
    CKArray<const CKHashMap<u32, u64>::Node*> typed;
    for (const auto& node : other.m_Typed)
    {
        typed.PushBack(&node);
    }
    for (u32 i = typed.GetCount(); i-- > 0;)
    {
        *m_Typed.Insert(typed[i]->m_Key) = typed[i]->m_Value;
    }
    CKArray<const CKHashMap<u32, char*>::Node*> strings;
    for (const auto& node : other.m_Strings)
    {
        strings.PushBack(&node);
    }
    for (u32 i = strings.GetCount(); i-- > 0;)
    {
        *m_Strings.Insert(strings[i]->m_Key) = CopyText(strings[i]->m_Value);
    }
    m_ParentId = other.m_ParentId;
}

const char* CSettingsBlock::FindString(u32 key) const
{
    char* const* text = m_Strings.FindValue(key);
    return text != nullptr ? *text : nullptr;
}

// Looks in at most MAX_CHAIN blocks, this one included, and returns a pointer to what the block
// with the key holds, valid only while that block keeps its tables. Without a global instance only
// this block is searched.
template <class T, class Find> const T* CSettingsBlock::FindInChain(u32 key, Find find) const
{
    const CSettingsBlock* visited[MAX_CHAIN];
    u32 count = 0;
    const CGlobalSettings* global = CGlobalSettings::GetInstance();
    for (const CSettingsBlock* block = this; block != nullptr;)
    {
        if (const T* value = find(*block, key))
        {
            return value;
        }
        visited[count++] = block;
        // Checked right after the block is recorded, so count stays a valid index: once the 32nd
        // block is stored in visited[31], the search ends.
        if (count == MAX_CHAIN || block->m_ParentId == 0 || global == nullptr)
        {
            return nullptr;
        }
        const CSettingsBlock* next = global->FindBlock(block->m_ParentId);
        for (u32 i = 0; i < count; ++i)
        {
            // Recorded blocks are non-null, so once next becomes null it stays null. When A names
            // B and B names A, the second step finds A in visited and the search ends.
            next = visited[i] == next ? nullptr : next;
        }
        block = next;
    }
    return nullptr;
}

const u64* CSettingsBlock::FindTypedInChain(u32 key) const
{
    return FindInChain<u64>(key, [](const CSettingsBlock& b, u32 k) { return b.FindTyped(k); });
}

const char* CSettingsBlock::FindStringInChain(u32 key) const
{
    return FindInChain<char>(key, [](const CSettingsBlock& b, u32 k) { return b.FindString(k); });
}

bool CSettingsBlock::GetBool(u32 key, bool defaultValue) const
{
    const u64* value = FindTypedInChain(key);
    // Only the low byte decides: a stored 1 is true, a stored 256 is false.
    return value != nullptr ? (*value & 0xFF) != 0 : defaultValue;
}

f32 CSettingsBlock::GetFloat(u32 key, f32 defaultValue) const
{
    const u64* value = FindTypedInChain(key);
    if (value == nullptr)
    {
        return defaultValue;
    }
    const u32 bits = u32(*value);
    f32 f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

s32 CSettingsBlock::GetInt(u32 key, s32 defaultValue) const
{
    const u64* value = FindTypedInChain(key);
    // Narrowing to 32 bits first restores the sign: -1 is held as 0x00000000FFFFFFFF and comes
    // back as -1.
    return value != nullptr ? s32(u32(*value)) : defaultValue;
}

u64 CSettingsBlock::GetId(u32 key, u32 defaultLow, u32 defaultHigh) const
{
    const u64* value = FindTypedInChain(key);
    return value != nullptr ? *value : (u64(defaultHigh) << 32) | defaultLow;
}

// A text that is found still belongs to its block, so the caller must not free it or keep it
// beyond that block's next Read or Clear.
const char* CSettingsBlock::GetString(u32 key, const char* defaultValue) const
{
    const char* text = FindStringInChain(key);
    return text != nullptr ? text : defaultValue;
}

} // namespace game
