/*
 * Runs the life of a script state, from its memory and libraries to its classes and chunks.
 * CScriptState::Init makes a Lua state whose allocator user data is the CScriptState itself,
 * enters it in the static state map and prepares it in two protected calls; PrepareState comes
 * before CreateClasses, which needs the tables made by the bootstrap text. Errors during this
 * setup end in Fatal. Later, RunScriptString and RunScriptFile compile chunks and call them under
 * lua_pcall. Close undoes the steps, Lua first and the block pool last. The map and the print
 * callback are shared by all states.
 */
#include "jx_script/state/jx_script_state.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_fatal.h"
#include "jx_script/state/jx_script_value.h"

#include <lua.hpp>

#include <cstring>

namespace KScript
{

namespace
{

// Empty text values point here instead of at a heap block; Release knows it by its address and
// does not free it.
char sEmptyText[1] = {0};
LuaPrintCallback sPrintCallback = nullptr;

// ---------------------------------------------------------------------------
// The state map: fixed nodes; links are index + 1 so zero means none and the
// static storage needs no constructor.

struct SStateNode
{
    lua_State* m_Key;
    CScriptState* m_Value;
    u32 m_Next;
};

struct SStateMapStorage
{
    SStateNode m_Nodes[CScriptStateMap::MAX_STATES];
    u32 m_Buckets[CScriptStateMap::MAX_STATES];
    // Head of the chain of removed nodes, linked through m_Next; Insert takes from it before it
    // touches m_Unused.
    u32 m_FreeList;
    u32 m_Unused; // nodes [m_Unused, MAX_STATES) were never taken
    u32 m_Count;
};

SStateMapStorage sStateMap = {};

// ---------------------------------------------------------------------------
// The Lua side of the class model.

const char kBootstrap[] = "gObjTable = {}\n"
                          "gUserDataVarTable = {}\n"
                          "\n"
                          "function newCClass()\n"
                          "    local new_class = {}\n"
                          "    new_class.__instmetatable = { __index = new_class }\n"
                          "    return new_class\n"
                          "end\n"
                          "\n"
                          "function newLuaClass(className, baseClass)\n"
                          "    local new_class = {}\n"
                          "    new_class.__classname = className\n"
                          "    new_class.__instmetatable = { __index = new_class }\n"
                          "    setmetatable(new_class, {})\n"
                          "    if nil ~= baseClass then\n"
                          "        setmetatable(new_class, { __index = baseClass })\n"
                          "        new_class.__instmetatable.__oldindex = new_class.__instmetatable.__index;\n"
                          "        new_class.__instmetatable.__index = baseClass.__instmetatable.__index;\n"
                          "        new_class.__instmetatable.__newindex = baseClass.__instmetatable.__newindex;\n"
                          "        getmetatable(new_class).__call = getmetatable(baseClass).__call;\n"
                          "    end\n"
                          "    return new_class\n"
                          "end\n";

// Calls the callback once per argument, with no separator or line end: print(1, 2) makes two
// calls, with "1" and then "2".
int LuaPrint(lua_State* L)
{
    int n = lua_gettop(L);
    // Stays at index n + 1 for the whole loop. It is looked up on each print, so a tostring
    // replaced by a script is the one used.
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    for (int i = 1; i <= n; ++i)
    {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (text == nullptr)
        {
            return luaL_error(L, "'tostring' must return a string to 'print'");
        }
        // The text belongs to the string on the stack, which is popped next, so a callback must
        // copy what it wants to keep.
        if (sPrintCallback != nullptr)
        {
            sPrintCallback(text);
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Message handler of RunScriptString: reads the error and reports nothing, so
// the error object becomes nil.
int LuaErrorHandler(lua_State* L)
{
    lua_tolstring(L, -1, nullptr);
    return 0;
}

// Registry key of the message handler, made while the state is prepared so
// that running a chunk needs no allocation outside a protected call.
char sErrorHandlerKey;

// Expects the error value on top of the stack. The message goes into a local buffer, since the
// error may be that memory ran out.
int LuaPanic(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    char message[512];
    KStrFormatN(message, sizeof(message), "script: unprotected Lua error: %s", text != nullptr ? text : "?");
    Fatal(message);
}

// The value at index as a string key for the global table.
void GetGlobal(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
}

// Acts only on two real strings; lua_type, unlike lua_isstring, turns numbers away.
// RegisterLuaClass restores the stack, so the value returned is the caller's last argument.
int HostRegisterLuaClass(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING)
    {
        RegisterLuaClass(L, lua_tostring(L, 1), lua_tostring(L, 2));
    }
    return 1;
}

// Takes a class table and an object, sets the object's metatable and calls the class's constructor
// on it. The stack is back at the arguments before each return, so a call with two arguments
// returns the object.
int HostCreateLuaObject(lua_State* L)
{
    if (!lua_istable(L, 1))
    {
        return 1;
    }
    lua_getfield(L, 1, "__classname");
    if (lua_type(L, -1) != LUA_TSTRING)
    {
        lua_pop(L, 1);
        return 1;
    }
    int nameIndex = lua_gettop(L);
    // Only tables and full userdata take a metatable of their own; any other
    // type would change the metatable of every value of that type.
    if (lua_istable(L, 2) || lua_type(L, 2) == LUA_TUSERDATA)
    {
        // A raw read of the globals by class name: the metatable is the table registered under
        // that name at this moment, which need not be the table passed as argument 1.
        lua_pushvalue(L, nameIndex);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1))
        {
            lua_setmetatable(L, 2);
        }
        else
        {
            lua_pop(L, 1);
        }
    }
    // The constructor is the field named like the class: for class Foo it is Foo.Foo(object).
    // lua_gettable follows __index, and an error in the constructor goes on to the caller, as
    // lua_call does not catch it.
    lua_pushvalue(L, nameIndex);
    lua_gettable(L, 1);
    if (lua_isfunction(L, -1))
    {
        lua_pushvalue(L, 2);
        lua_call(L, 1, 0);
    }
    else
    {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 1;
}

// Returns whatever is on top of the stack: the chunk's last result, the error value when it
// failed, or the caller's last argument when the file did not open or the chunk returned nothing.
int HostDoFile(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
    {
        return 1;
    }
    CKFile* file = KFileOpen(lua_tostring(L, 1), eRead, KFILE_FLAG_QUIET);
    if (file == nullptr)
    {
        return 1;
    }
    // On the calling thread, which may be a coroutine.
    RunScriptFile(file, L);
    file->Close();
    delete file;
    return 1;
}

// The result is a new table with the address as light userdata in slot 1, the form
// GetObjectFromArgument reads back, and the named class's __instmetatable as its metatable.
// Without such a metatable the result is nil.
int HostCast(lua_State* L)
{
    void* address = nullptr;
    if (lua_istable(L, 1))
    {
        address = GetObjectFromArgument(L, 1);
    }
    else if (lua_isnumber(L, 1))
    {
        address = reinterpret_cast<void*>(uptr(u64(LuaNumberToS64(lua_tonumber(L, 1)))));
    }
    else
    {
        lua_pushnil(L);
        return 1;
    }
    if (lua_type(L, 2) != LUA_TSTRING)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    int table = lua_gettop(L);
    lua_pushlightuserdata(L, address);
    lua_rawseti(L, table, 1);
    bool hasMetatable = false;
    lua_pushvalue(L, 2);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "__instmetatable");
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, -1);
            lua_setmetatable(L, table);
            hasMetatable = true;
        }
    }
    // The lookups left one or two values, depending on how far they got; either way the new table
    // is on top again.
    lua_settop(L, table);
    if (!hasMetatable)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

struct SLibrary
{
    const char* m_Name;
    lua_CFunction m_Open;
};

// The base library also brings in coroutine. The list opens neither io, os nor package, so require
// does not come from here.
const SLibrary kLibraries[] = {
    {"", luaopen_base},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
};

// Everything that can raise a Lua error while a state is prepared, run under
// lua_cpcall so that an error is reported instead of reaching the panic.
int PrepareState(lua_State* L)
{
    for (const SLibrary& library : kLibraries)
    {
        lua_pushcfunction(L, library.m_Open);
        lua_pushstring(L, library.m_Name);
        lua_call(L, 1, 0);
    }
    // Must follow the library loop, because the base library installs a print of its own.
    lua_pushcfunction(L, LuaPrint);
    lua_setfield(L, LUA_GLOBALSINDEX, "print");
    // The address of a static serves as a registry key that no string or number key can clash
    // with.
    lua_pushlightuserdata(L, &sErrorHandlerKey);
    lua_pushcfunction(L, LuaErrorHandler);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_settop(L, 0);
    if (luaL_loadstring(L, kBootstrap) == 0)
    {
        lua_pcall(L, 0, LUA_MULTRET, 0);
    }
    lua_settop(L, 0);
    lua_pushcfunction(L, HostRegisterLuaClass);
    lua_setfield(L, LUA_GLOBALSINDEX, "KLUA_REGISTER_LUA_CLASS");
    lua_pushcfunction(L, HostCreateLuaObject);
    lua_setfield(L, LUA_GLOBALSINDEX, "CreateLuaObject");
    lua_pushcfunction(L, HostDoFile);
    lua_setfield(L, LUA_GLOBALSINDEX, "DoFile");
    lua_pushcfunction(L, HostCast);
    lua_setfield(L, LUA_GLOBALSINDEX, "Cast");
    return 0;
}

// luaL_ref pops the table and keeps it alive in the registry, even if a script later assigns
// something else to the global. When the global is no table, the stack is restored and -1 stands
// for no reference.
int TakeTableRef(lua_State* L, const char* global)
{
    GetGlobal(L, global);
    if (lua_istable(L, -1))
    {
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
    return -1;
}

// Carries the references out of the protected call: lua_cpcall passes in a single pointer and
// discards what the function returns.
struct SClassCreation
{
    CScriptState* m_State;
    s32 m_ObjectTableRef;
    s32 m_UserDataVarTableRef;
};

int CreateClasses(lua_State* L)
{
    SClassCreation* creation = static_cast<SClassCreation*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    // The CScriptState members receive these references only after the protected call has
    // succeeded; while the classes are being created they still hold -1.
    creation->m_ObjectTableRef = TakeTableRef(L, "gObjTable");
    creation->m_UserDataVarTableRef = TakeTableRef(L, "gUserDataVarTable");
    CreateRegisteredClasses(L);
    lua_settop(L, 0);
    return 0;
}

// Files opened from disk carry their resolved path, so every path is resolved
// under the data root before it is normalised and hashed.
u32 ScriptPathHash(const char* path)
{
    char resolved[KFILE_MAX_PATH];
    char normalised[KFILE_MAX_PATH];
    if (!KFileResolvePath(path, 0, resolved, sizeof(resolved)) ||
        !KPathNormalize(resolved, normalised, sizeof(normalised), '\\'))
    {
        // Every path that fails here hashes as the empty text, so all such paths count as one
        // script.
        normalised[0] = '\0';
    }
    return KCRC32String(normalised);
}

} // namespace

// ---------------------------------------------------------------------------

CScriptValue::CScriptValue(const char* text) : m_Type(eString)
{
    m_Text = sEmptyText;
    if (text == nullptr || text[0] == '\0')
    {
        return;
    }
    // The copy ends at the first zero byte and includes the terminator: "abc" takes 4 bytes.
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(KMemory::Alloc(uptr(length + 1), 16));
    if (copy == nullptr)
    {
        KMemory::OutOfMemory(uptr(length + 1));
    }
    std::memcpy(copy, text, length + 1);
    m_Text = copy;
}

// Starts as nil because CopyFrom does not release an earlier value.
CScriptValue::CScriptValue(const CScriptValue& other) : m_Type(eNil)
{
    m_Number = 0.0;
    CopyFrom(other);
}

// The self test matters: Release would free the very text that CopyFrom is about to read.
CScriptValue& CScriptValue::operator=(const CScriptValue& other)
{
    if (this != &other)
    {
        Release();
        CopyFrom(other);
    }
    return *this;
}

// Never null: a value that is not a string answers the empty text. The pointer holds only until
// the value is changed or destroyed.
const char* CScriptValue::GetString() const
{
    return m_Type == eString ? m_Text : sEmptyText;
}

void CScriptValue::SetNil()
{
    Release();
}

// Leaves a nil behind, so a second call finds no text to free.
void CScriptValue::Release()
{
    if (m_Type == eString && m_Text != sEmptyText)
    {
        KMemory::Free(m_Text);
    }
    m_Type = eNil;
    m_Number = 0.0;
}

// The caller must have released the old value first, as nothing is freed here.
void CScriptValue::CopyFrom(const CScriptValue& other)
{
    switch (other.m_Type)
    {
    case eString:
        // Runs the text constructor over this object, which sets the type and makes a separate
        // copy; two values never share one heap text.
        new (this) CScriptValue(other.m_Text);
        break;
    case eBoolean:
        m_Type = eBoolean;
        m_Boolean = other.m_Boolean;
        break;
    case eNumber:
        m_Type = eNumber;
        m_Number = other.m_Number;
        break;
    default:
        m_Type = eNil;
        m_Number = 0.0;
        break;
    }
}

// ---------------------------------------------------------------------------

u32 OneAtATimeHash(const void* bytes, u32 length)
{
    const u8* p = static_cast<const u8*>(bytes);
    u32 h = 0;
    for (u32 i = 0; i < length; ++i)
    {
        // Each byte is spread upwards and then folded back before the next one is added. A single
        // byte of 1 takes h through 1, 1025 and 1041; no bytes at all give 0.
        h += p[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Hashes the bytes of the pointer, not what it points to, so Close may still remove a state that
// lua_close has already freed.
u32 CScriptStateMap::BucketOf(lua_State* L)
{
    return OneAtATimeHash(&L, sizeof(L)) % MAX_STATES;
}

// Puts the new node at the head of its bucket. A key already present is not looked for: Lookup
// would then find the newer entry. False means that all MAX_STATES nodes are in use.
bool CScriptStateMap::Insert(lua_State* L, CScriptState* state)
{
    SStateMapStorage& m = sStateMap;
    u32 node;
    if (m.m_FreeList != 0)
    {
        node = m.m_FreeList;
        m.m_FreeList = m.m_Nodes[node - 1].m_Next;
    }
    else if (m.m_Unused < MAX_STATES)
    {
        // The increment yields index + 1 directly: the first node taken is number 1 and lives in
        // m_Nodes[0].
        node = ++m.m_Unused;
    }
    else
    {
        return false;
    }
    u32 bucket = BucketOf(L);
    SStateNode& n = m.m_Nodes[node - 1];
    n.m_Key = L;
    n.m_Value = state;
    n.m_Next = m.m_Buckets[bucket];
    m.m_Buckets[bucket] = node;
    ++m.m_Count;
    return true;
}

// Matches the exact pointer given to Insert, which is the main thread of the state. A coroutine
// has a lua_State of its own and is not found; FromLua works for both.
CScriptState* CScriptStateMap::Lookup(lua_State* L)
{
    const SStateMapStorage& m = sStateMap;
    for (u32 node = m.m_Buckets[BucketOf(L)]; node != 0; node = m.m_Nodes[node - 1].m_Next)
    {
        if (m.m_Nodes[node - 1].m_Key == L)
        {
            return m.m_Nodes[node - 1].m_Value;
        }
    }
    return nullptr;
}

// link points at the bucket or at the m_Next that leads to the current node, so the first node is
// unlinked the same way as a later one. An unknown key changes nothing.
void CScriptStateMap::Remove(lua_State* L)
{
    SStateMapStorage& m = sStateMap;
    u32* link = &m.m_Buckets[BucketOf(L)];
    while (*link != 0)
    {
        u32 node = *link;
        SStateNode& n = m.m_Nodes[node - 1];
        if (n.m_Key == L)
        {
            *link = n.m_Next;
            // Overwrites m_Next with the free-list link, so the node has to be unlinked from its
            // bucket before this.
            n = SStateNode{nullptr, nullptr, m.m_FreeList};
            m.m_FreeList = node;
            --m.m_Count;
            return;
        }
        link = &n.m_Next;
    }
}

u32 CScriptStateMap::GetCount()
{
    return sStateMap.m_Count;
}

// ---------------------------------------------------------------------------

void SetLuaPrintCallback(LuaPrintCallback callback)
{
    sPrintCallback = callback;
}

LuaPrintCallback GetLuaPrintCallback()
{
    return sPrintCallback;
}

void DiscardLuaPrint(const char*) {}

const char* GetBootstrapChunk()
{
    return kBootstrap;
}

// Accepts an object table with userdata in slot 1, or the userdata itself, light or full. Anything
// else gives null. The raw read keeps a class's __index out of it.
void* GetObjectFromArgument(lua_State* L, int index)
{
    if (!lua_istable(L, index))
    {
        return lua_touserdata(L, index);
    }
    lua_rawgeti(L, index, 1);
    void* object = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return object;
}

// Leaves an existing global table of that name as it is, so a repeated call neither resets the
// class nor changes its base. The stack is restored on each normal return.
void RegisterLuaClass(lua_State* L, const char* className, const char* baseClassName)
{
    int top = lua_gettop(L);
    GetGlobal(L, className);
    bool exists = lua_istable(L, -1);
    lua_settop(L, top);
    if (exists)
    {
        return;
    }
    // Comes from the bootstrap text; without it no class is made.
    GetGlobal(L, "newLuaClass");
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    bool hasBase = baseClassName[0] != '\0';
    lua_pushstring(L, className);
    if (hasBase)
    {
        GetGlobal(L, baseClassName);
    }
    else
    {
        lua_pushnil(L);
    }
    // A base name with no global behind it passes nil here, and the class is then made without a
    // base. Errors go on to the caller, so this needs a protected call around it.
    lua_call(L, 2, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, className);
    if (hasBase)
    {
        GetGlobal(L, className);
        lua_getfield(L, -1, "__instmetatable");
        int metatable = lua_gettop(L);
        if (lua_istable(L, metatable))
        {
            // Slot 2 of a derived class's __instmetatable gets a table of its own, filled from the
            // base's slot 2. Since it is a copy, keys added for the derived class later do not
            // show up in the base. It stays empty when the base has none.
            lua_newtable(L);
            int marks = lua_gettop(L);
            GetGlobal(L, baseClassName);
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "__instmetatable");
                if (lua_istable(L, -1))
                {
                    lua_rawgeti(L, -1, 2);
                    if (lua_istable(L, -1))
                    {
                        lua_pushnil(L);
                        while (lua_next(L, -2) != 0)
                        {
                            // lua_next left key and value. Copying the key and moving it under the
                            // value gives key, key, value; lua_rawset takes the last two and
                            // leaves the key that lua_next needs to go on.
                            lua_pushvalue(L, -2);
                            lua_insert(L, -2);
                            lua_rawset(L, marks);
                        }
                    }
                }
            }
            lua_settop(L, marks);
            lua_rawseti(L, metatable, 2);
        }
    }
    lua_settop(L, top);
}

void EnsureLuaClass(lua_State* L, const char* className, const char* baseClassName)
{
    GetGlobal(L, className);
    bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!exists)
    {
        RegisterLuaClass(L, className, baseClassName);
    }
}

// ---------------------------------------------------------------------------

CScriptState::CScriptState(KMemory::CAllocator* allocator)
    : m_L(nullptr), m_Allocator(allocator != nullptr ? allocator : KMemory::GetCurrentAllocator()), m_Pool(m_Allocator),
      m_MemoryUsed(0), m_MemoryLimit(0), m_ScriptFolders(2, MAX_SCRIPT_FOLDERS), m_LoadedScripts(1, MAX_LOADED_SCRIPTS),
      m_FunctionCache(64, MAX_FUNCTION_CACHE), m_ObjectTableRef(-1), m_UserDataVarTableRef(-1)
{
    // The callback is common to all states, so making a state also replaces one set earlier. Print
    // output is dropped until a callback is set after construction.
    SetLuaPrintCallback(DiscardLuaPrint);
    Init();
}

// Finalizers run inside Close, so the maps and the folder list are released only after it.
CScriptState::~CScriptState()
{
    Close();
    m_FunctionCache.Release();
    m_LoadedScripts.Release();
    m_ScriptFolders.Free();
}

bool CScriptState::Init()
{
    lua_State* L = lua_newstate(LuaAlloc, this);
    if (L == nullptr)
    {
        Fatal("script: out of memory while creating a Lua state");
    }
    // Entered before any Lua code runs, so that code called during the setup can already find this
    // object through Lookup.
    if (!CScriptStateMap::Insert(L, this))
    {
        lua_close(L);
        Fatal("script: too many script states");
    }
    m_L = L;
    lua_atpanic(L, LuaPanic);
    if (lua_cpcall(L, PrepareState, nullptr) != 0)
    {
        // The failed lua_cpcall left its error value on top of the stack, where LuaPanic reads it.
        LuaPanic(L);
    }
    SClassCreation creation = {this, -1, -1};
    // A step multiplier of zero takes away the limit on the work of one collector step, so a step
    // that starts runs the cycle to its end.
    lua_gc(L, LUA_GCSETSTEPMUL, 0);
    if (lua_cpcall(L, CreateClasses, &creation) != 0)
    {
        const char* text = lua_tostring(L, -1);
        char message[512];
        KStrFormatN(message, sizeof(message), "script: cannot create the script classes: %s",
                    text != nullptr ? text : "?");
        Fatal(message);
    }
    m_ObjectTableRef = creation.m_ObjectTableRef;
    m_UserDataVarTableRef = creation.m_UserDataVarTableRef;
    return m_L != nullptr;
}

void CScriptState::Close()
{
    if (m_L == nullptr)
    {
        return;
    }
    // Finalizers may still call into the bindings here, so m_L and the map entry stay in place
    // until Lua has closed. Lua also hands its blocks back to the pool during this call.
    lua_close(m_L);
    CScriptStateMap::Remove(m_L);
    m_L = nullptr;
    m_Pool.Release();
}

// Coroutines share the allocator of their main state, so this works from any of its threads.
// Comparing the function first makes sure that the user data really is a CScriptState; a foreign
// Lua state gives null.
CScriptState* CScriptState::FromLua(lua_State* L)
{
    void* userData = nullptr;
    lua_Alloc alloc = lua_getallocf(L, &userData);
    return alloc == LuaAlloc ? static_cast<CScriptState*>(userData) : nullptr;
}

// Lua's single entry for making, resizing and freeing blocks. A resize always asks for a new
// block, even within one size class, and a null answer makes Lua raise its out of memory error.
void* CScriptState::LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize)
{
    CScriptState* state = static_cast<CScriptState*>(userData);
    // Without an old block there is nothing held, whatever oldSize says.
    const uptr held = block != nullptr ? uptr(oldSize) : 0;
    if (newSize == 0)
    {
        if (block != nullptr)
        {
            state->FreeBlock(block, held);
            state->m_MemoryUsed -= held;
        }
        return nullptr;
    }
    // Only growth is checked, and a limit of 0 means none. With a limit of 1000 and 900 in use,
    // growing a block from 100 to 250 would make 900 - 100 + 250 = 1050 and is refused.
    const bool overLimit =
        state->m_MemoryLimit != 0 && newSize > held && state->m_MemoryUsed - held + newSize > state->m_MemoryLimit;
    void* fresh = overLimit ? nullptr : state->AllocBlock(uptr(newSize));
    if (fresh == nullptr)
    {
        // Lua counts on a shrink never failing: the old block is big enough.
        return block != nullptr && newSize <= oldSize ? block : nullptr;
    }
    if (block != nullptr)
    {
        // Copies the smaller of the two sizes: growing from 40 to 80 copies 40 bytes, shrinking
        // from 80 to 40 also 40. The old block must stay until this is done.
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        state->FreeBlock(block, held);
    }
    // Counts the bytes Lua asked for; rounding to size classes and the unused rest of a chunk are
    // not included.
    state->m_MemoryUsed = state->m_MemoryUsed - held + newSize;
    return fresh;
}

void* CScriptState::AllocBlock(uptr size)
{
    return CScriptBlockPool::Serves(size) ? m_Pool.Alloc(size) : m_Allocator->Alloc(size, 16);
}

void CScriptState::FreeBlock(void* block, uptr size)
{
    // Uses the same test as AllocBlock, so the size alone picks the way back: 512 bytes go to the
    // pool, 513 to the allocator that owns the pointer.
    if (CScriptBlockPool::Serves(size))
    {
        m_Pool.Free(block, size);
        return;
    }
    KMemory::GetAllocatorOfPointer(block)->Free(block);
}

bool CScriptState::RunFile(CKFile* file)
{
    if (file == nullptr || m_L == nullptr)
    {
        return false;
    }
    int top = lua_gettop(m_L);
    int status = RunScriptFile(file, m_L);
    // Drops the chunk's results or its error value; the caller learns only whether it ran.
    lua_settop(m_L, top);
    if (status != 0)
    {
        return false;
    }
    // Reached only after a run without errors, so a script that failed does not count as loaded
    // and can be tried again. The answer is true even when no slot could be had for the record.
    u8* slot = m_LoadedScripts.Insert(ScriptPathHash(file->GetName()));
    if (slot != nullptr)
    {
        *slot = 1;
    }
    return true;
}

bool CScriptState::IsScriptLoaded(const char* path) const
{
    return m_LoadedScripts.Contains(ScriptPathHash(path));
}

bool CScriptState::AddScriptFolder(const char* folder)
{
    CKStr* slot = m_ScriptFolders.PushBack();
    if (slot == nullptr)
    {
        return false;
    }
    slot->Assign(folder);
    return true;
}

// Tries the folders in the order they were added.
void CScriptState::RunFileFromFolders(const char* name)
{
    for (u32 i = 0; i < m_ScriptFolders.GetCount(); ++i)
    {
        char path[KFILE_MAX_PATH];
        KStrFormat260(path, "%s/%s", m_ScriptFolders[i].GetText(), name);
        // A script that is already loaded ends the search too: neither it nor a file of the same
        // name in a later folder is run.
        if (IsScriptLoaded(path))
        {
            return;
        }
        if (!KFileExists(path))
        {
            continue;
        }
        // The first folder that has the file settles the matter, even when the file does not open
        // or its run fails.
        CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_QUIET);
        if (file != nullptr)
        {
            RunFile(file);
            file->Close();
            delete file;
        }
        return;
    }
}

// A pair that was never recorded counts as available, so only a stored 0 gives false. The key is
// the XOR of the two CRCs, which makes the order of the names irrelevant.
bool CScriptState::IsFunctionAvailable(const char* first, const char* second) const
{
    const u8* flag = m_FunctionCache.FindValue(KCRC32String(first) ^ KCRC32String(second));
    return flag == nullptr || *flag != 0;
}

// The first record for a pair stands: once false is stored, a later call with true still answers
// false.
bool CScriptState::RecordFunctionAvailable(const char* first, const char* second, bool available)
{
    u32 key = KCRC32String(first) ^ KCRC32String(second);
    if (const u8* stored = m_FunctionCache.FindValue(key))
    {
        return *stored != 0;
    }
    u8* slot = m_FunctionCache.Insert(key);
    if (slot == nullptr)
    {
        // With no slot to be had the answer is passed through and not remembered.
        return available;
    }
    *slot = available ? 1 : 0;
    return available;
}

void CScriptState::CollectGarbage()
{
    if (m_L != nullptr)
    {
        lua_gc(m_L, LUA_GCCOLLECT, 0);
    }
}

// ---------------------------------------------------------------------------

CScriptValue& RunScriptString(const char* text, CScriptState* state, CScriptValue& out)
{
    // Clears out first, so each early return and each failed run leaves nil. The text must not be
    // out's own string, which is freed here.
    out.SetNil();
    lua_State* L = state != nullptr ? state->GetLuaState() : nullptr;
    if (L == nullptr || text == nullptr)
    {
        return out;
    }
    int base = lua_gettop(L);
    // The handler has to lie below the chunk, because lua_pcall takes it by stack index and
    // removes only the function and its arguments.
    lua_pushlightuserdata(L, &sErrorHandlerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int handler = lua_gettop(L);
    bool ok = luaL_loadstring(L, text) == 0 && lua_pcall(L, 0, LUA_MULTRET, handler) == 0;
    lua_remove(L, handler);
    if (lua_gettop(L) > base)
    {
        // Looks at the last result only. lua_isnumber also accepts strings that read as numbers,
        // so a chunk returning "12" gives the number 12.
        if (lua_isnumber(L, -1))
        {
            out = CScriptValue(f64(lua_tonumber(L, -1)));
        }
        else if (lua_type(L, -1) == LUA_TBOOLEAN)
        {
            // A table, function or userdata matches no branch and leaves out as nil.
            out = CScriptValue(lua_toboolean(L, -1) != 0);
        }
        else if (ok && lua_isstring(L, -1))
        {
            // Needs ok, since a chunk that did not compile leaves its error message here as a
            // string. The value copies the text before the stack is cut back.
            out = CScriptValue(lua_tostring(L, -1));
        }
    }
    lua_settop(L, base);
    return out;
}

// Leaves the chunk's results, or one error value, on the stack for the caller to remove; a null
// file pushes nothing. The file stays open and belongs to the caller.
int RunScriptFile(CKFile* file, lua_State* L)
{
    if (file == nullptr)
    {
        return LUA_ERRFILE;
    }
    u32 size = file->GetSize();
    const char* buffer = nullptr;
    char* owned = nullptr;
    // Cached bytes are compiled in place, but only when they cover the whole file; otherwise the
    // file is read into a block of its own.
    if (file->IsMemoryFile() && file->GetBuffer() != nullptr && file->GetCacheBufferSize() >= size)
    {
        buffer = static_cast<const char*>(file->GetBuffer());
    }
    else
    {
        // The extra byte holds the terminator and keeps the request above zero for an empty file,
        // for which the read is skipped.
        owned = static_cast<char*>(KMemory::Alloc(uptr(size) + 1, 16));
        if (owned == nullptr)
        {
            lua_pushnil(L);
            return LUA_ERRMEM;
        }
        if (size != 0 && !file->Read(owned, size))
        {
            KMemory::Free(owned);
            lua_pushstring(L, "cannot read the script");
            return LUA_ERRFILE;
        }
        owned[size] = '\0';
        buffer = owned;
    }
    char chunkName[KPATH_MAX];
    KPathGetFileName(file->GetName(), chunkName);
    // The name is passed without a leading @, so Lua words its messages in the form [string
    // "name"]:line.
    int status = luaL_loadbuffer(L, buffer, size, chunkName);
    if (status == 0)
    {
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    }
    // Reached after script errors too, as the load and the protected call both answer with a
    // status instead of jumping out.
    if (owned != nullptr)
    {
        KMemory::Free(owned);
    }
    return status;
}

} // namespace KScript
