/*
 * Keeps a linked list of class registrars and runs their callbacks with parents and enclosing
 * namespaces ahead of the classes that name them. SetClassRegistrars builds the list;
 * SortClassRegistrars then reorders it, makes a first m_Register pass without a Lua state and
 * links the parent infos that LuaClassIsA walks. CreateRegisteredClasses repeats the pass with a
 * real state, and ReleaseClassRegistrars runs the reset callbacks before releasing the function
 * map.
 */
#include "jx_script/binding/jx_script_registrar.h"

#include <cstring>

namespace KScript
{

namespace
{

constexpr u32 NAME_BUFFER = 256;
// Cyclic parent names can leave a loop in the m_Parent links, so LuaClassIsA gives up after this
// many classes.
constexpr u32 MAX_ANCESTORS = 256;

LuaClassRegistrar* sTail = nullptr;

struct SFunctionMapHolder
{
    CKHashMap<u32, LuaInheritFunction> m_Map;
};

SFunctionMapHolder& FunctionMapHolder()
{
    static SFunctionMapHolder holder;
    return holder;
}

u32 CountRegistrars()
{
    u32 n = 0;
    for (LuaClassRegistrar* r = GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        ++n;
    }
    return n;
}

// Swaps cur and other (other somewhere after cur, otherPrev its predecessor);
// prev precedes cur.
void SwapNodes(LuaClassRegistrar* prev, LuaClassRegistrar* cur, LuaClassRegistrar* otherPrev, LuaClassRegistrar* other)
{
    // With prev, A, B, C, D, swapping A and C gives prev, C, B, A, D. Both successors are saved
    // because the writes below overwrite them.
    LuaClassRegistrar* curNext = cur->m_Next;
    LuaClassRegistrar* otherNext = other->m_Next;
    prev->m_Next = other;
    if (otherPrev == cur)
    {
        // For neighbours curNext is other itself, so the general branch would link other to
        // itself.
        other->m_Next = cur;
    }
    else
    {
        other->m_Next = curNext;
        otherPrev->m_Next = cur;
    }
    cur->m_Next = otherNext;
}

// A later node naming a namespace that cur's name continues with "__".
bool FindEnclosingNamespace(LuaClassRegistrar* cur, const char* converted, LuaClassRegistrar** outPrev,
                            LuaClassRegistrar** out)
{
    size_t length = std::strlen(converted);
    if (length == 0)
    {
        return false;
    }
    for (LuaClassRegistrar *p = cur, *y = cur->m_Next; y != nullptr; p = y, y = y->m_Next)
    {
        if (y->m_LuaName == nullptr || y->m_LuaName[0] == '\0')
        {
            continue;
        }
        const char* at = std::strstr(converted, y->m_LuaName);
        size_t nameLength = std::strlen(y->m_LuaName);
        // "ui__Button" matches a node named "ui": 2 + 2 < 10, and two underscores follow. "ui__"
        // alone does not, as 4 < 4 fails.
        if (at != nullptr && nameLength + 2 < length && at[nameLength] == '_' && at[nameLength + 1] == '_')
        {
            *outPrev = p;
            *out = y;
            return true;
        }
    }
    return false;
}

bool FindParent(LuaClassRegistrar* cur, const char* parent, LuaClassRegistrar** outPrev, LuaClassRegistrar** out)
{
    for (LuaClassRegistrar *p = cur, *q = cur->m_Next; q != nullptr; p = q, q = q->m_Next)
    {
        if (q->m_LuaName != nullptr && std::strcmp(q->m_LuaName, parent) == 0)
        {
            *outPrev = p;
            *out = q;
            return true;
        }
    }
    return false;
}

void ResolveParents()
{
    char parent[NAME_BUFFER];
    for (LuaClassRegistrar* r = GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        if (r->m_Info == nullptr)
        {
            continue;
        }
        // Stays null when the parent name is missing, too long for the buffer or matches no other
        // node.
        r->m_Info->m_Parent = nullptr;
        LuaConvertClassName(r->m_ParentName, parent, sizeof(parent));
        for (LuaClassRegistrar* q = GetClassRegistrarList()->m_Next; q != nullptr && parent[0] != '\0'; q = q->m_Next)
        {
            if (q != r && q->m_LuaName != nullptr && std::strcmp(q->m_LuaName, parent) == 0)
            {
                r->m_Info->m_Parent = q->m_Info;
                break;
            }
        }
    }
}

} // namespace

bool LuaClassIsA(const LuaClassInfo* info, const LuaClassInfo* target)
{
    for (u32 steps = 0; info != nullptr && steps < MAX_ANCESTORS; ++steps, info = info->m_Parent)
    {
        if (info == target)
        {
            return true;
        }
    }
    return false;
}

// Turns "ui::Button" into "ui__Button". A null name, or one that does not fit with its terminator,
// gives an empty string rather than a cut one, and the callers here take that as no name. size
// must be at least 1.
void LuaConvertClassName(const char* name, char* out, u32 size)
{
    out[0] = '\0';
    if (name == nullptr)
    {
        return;
    }
    size_t length = std::strlen(name);
    if (length >= size)
    {
        return;
    }
    for (size_t i = 0; i <= length; ++i)
    {
        out[i] = name[i] == ':' ? '_' : name[i];
    }
}

// Returns a sentinel, not a class: real nodes start at its m_Next, so even the first has a
// predecessor for SwapNodes.
LuaClassRegistrar* GetClassRegistrarList()
{
    static LuaClassRegistrar sentinel = {};
    return &sentinel;
}

// Links the table's nodes in place without copying, so they must outlive the list, be non-null and
// appear only once; a repeat would break the chain or close it into a loop.
void SetClassRegistrars(LuaClassRegistrar* const* table, u32 count)
{
    LuaClassRegistrar* list = GetClassRegistrarList();
    list->m_Next = nullptr;
    sTail = nullptr;
    for (u32 i = 0; i < count; ++i)
    {
        LuaClassRegistrar* node = table[i];
        node->m_Next = nullptr;
        (sTail == nullptr ? list : sTail)->m_Next = node;
        sTail = node;
    }
}

void SortClassRegistrars()
{
    GetLuaClassFunctionMap().Init(16, 10000);
    // Each swap moves a parent (or namespace) forward; a cycle of parent names
    // would swap for ever, so a position that has swapped more often than
    // there are classes is left as it stands.
    const u32 limit = CountRegistrars() + 1;
    u32 swapsHere = 0;
    char converted[NAME_BUFFER];
    char parent[NAME_BUFFER];
    LuaClassRegistrar* prev = GetClassRegistrarList();
    LuaClassRegistrar* cur = prev->m_Next;
    // If A's parent is B and B's is C, the list A B C becomes B A C, then C A B; with C settled,
    // the next position swaps to give C B A.
    while (cur != nullptr)
    {
        LuaClassRegistrar* x = cur;
        LuaConvertClassName(x->m_LuaName, converted, sizeof(converted));
        bool advance = true;
        LuaClassRegistrar* otherPrev = nullptr;
        LuaClassRegistrar* other = nullptr;
        if (swapsHere < limit && FindEnclosingNamespace(cur, converted, &otherPrev, &other))
        {
            SwapNodes(prev, cur, otherPrev, other);
            cur = other;
            advance = false;
            ++swapsHere;
        }
        // x is still the node this pass began with, even if the namespace swap has put another in
        // cur, so its parent is sought behind the new cur.
        LuaConvertClassName(x->m_ParentName, parent, sizeof(parent));
        if (swapsHere < limit && parent[0] != '\0' && FindParent(cur, parent, &otherPrev, &other))
        {
            SwapNodes(prev, cur, otherPrev, other);
            cur = other;
            ++swapsHere;
            continue;
        }
        if (advance)
        {
            prev = cur;
            cur = cur->m_Next;
            swapsHere = 0;
        }
    }
    for (LuaClassRegistrar* r = GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        if (r->m_Register != nullptr)
        {
            r->m_Register(nullptr, "", 1);
        }
    }
    ResolveParents();
}

void ReleaseClassRegistrars()
{
    for (LuaClassRegistrar* r = GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        if (r->m_Reset != nullptr)
        {
            r->m_Reset(0);
        }
    }
    GetLuaClassFunctionMap().Release();
}

// Needs SortClassRegistrars to have run, since callbacks simply follow list order.
void CreateRegisteredClasses(lua_State* L)
{
    for (LuaClassRegistrar* r = GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        if (r->m_Register != nullptr)
        {
            r->m_Register(L, "", 0);
        }
    }
}

CKHashMap<u32, LuaInheritFunction>& GetLuaClassFunctionMap()
{
    return FunctionMapHolder().m_Map;
}

} // namespace KScript
