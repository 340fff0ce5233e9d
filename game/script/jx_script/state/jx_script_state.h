// The script state: one Lua 5.1 state with the engine allocator behind all of
// its memory, the reduced standard libraries, the bootstrap class model, the
// four host functions and the class tables of every registered class.
//
// Host functions and binding callbacks find their script state through the
// user data of the state's allocation function, which every thread of a Lua
// state (coroutines included) shares; CScriptStateMap keeps the registered
// main states as well, so that the number of live states is bounded.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/string/jx_string.h"
#include "jx_script/state/jx_script_block_pool.h"

#include <cstddef>

struct lua_State;
class CKFile;
namespace KMemory
{
class CAllocator;
}

namespace KScript
{

// The result of RunScriptString: nil, a boolean, a number or an owned text.
class CScriptValue
{
public:
    enum EType : s32
    {
        eNil = 0,
        eBoolean = 1,
        eNumber = 2,
        eString = 3,
    };

    CScriptValue() : m_Type(eNil) { m_Number = 0.0; }
    explicit CScriptValue(bool value) : m_Type(eBoolean) { m_Boolean = value; }
    explicit CScriptValue(f64 value) : m_Type(eNumber) { m_Number = value; }
    // Copies the text; null gives the shared empty text.
    explicit CScriptValue(const char* text);
    CScriptValue(const CScriptValue& other);
    CScriptValue& operator=(const CScriptValue& other);
    ~CScriptValue() { Release(); }

    EType GetType() const { return m_Type; }
    bool IsNil() const { return m_Type == eNil; }
    bool GetBoolean() const { return m_Type == eBoolean && m_Boolean; }
    f64 GetNumber() const { return m_Type == eNumber ? m_Number : 0.0; }
    // The empty text unless the value is a string.
    const char* GetString() const;
    void SetNil();

private:
    void Release();
    void CopyFrom(const CScriptValue& other);

    EType m_Type;
    union
    {
        bool m_Boolean;
        f64 m_Number;
        char* m_Text;
    };
};

class CScriptState
{
public:
    static constexpr u32 MAX_SCRIPT_FOLDERS = 16;
    static constexpr u32 MAX_LOADED_SCRIPTS = 512;
    static constexpr u32 MAX_FUNCTION_CACHE = 10000;

    // Creates and prepares the Lua state. Failures that leave no usable state
    // (no memory for the state, the state map full, an error while the
    // classes are created) go to the fatal path.
    explicit CScriptState(KMemory::CAllocator* allocator);
    ~CScriptState();
    CScriptState(const CScriptState&) = delete;
    CScriptState& operator=(const CScriptState&) = delete;

    // Closes the Lua state (its remaining objects are collected while the
    // state can still be found) and unregisters it.
    void Close();

    lua_State* GetLuaState() const { return m_L; }
    KMemory::CAllocator* GetAllocator() const { return m_Allocator; }
    s32 GetObjectTableRef() const { return m_ObjectTableRef; }
    s32 GetUserDataVarTableRef() const { return m_UserDataVarTableRef; }

    // Runs an open file as one chunk; true on success, which records the
    // file's normalised path in the loaded-script set. A null file fails.
    // The chunk's results are dropped.
    bool RunFile(CKFile* file);
    // True when a script of that path ran successfully through RunFile.
    bool IsScriptLoaded(const char* path) const;
    u32 GetLoadedScriptCount() const { return m_LoadedScripts.GetCount(); }

    // False when the list already holds MAX_SCRIPT_FOLDERS folders.
    bool AddScriptFolder(const char* folder);
    u32 GetScriptFolderCount() const { return m_ScriptFolders.GetCount(); }
    // Runs the first "<folder>/<name>" that exists, unless that path already
    // ran; later folders are not tried once one holds the name.
    void RunFileFromFolders(const char* name);

    // True when no flag is stored for the pair.
    bool IsFunctionAvailable(const char* first, const char* second) const;
    // Stores the flag unless one is stored; answers the stored flag.
    bool RecordFunctionAvailable(const char* first, const char* second, bool available);

    void CollectGarbage();

    // Bytes the Lua state holds, and an optional bound on them (0: none):
    // an allocation that would pass the bound fails as out of memory does.
    uptr GetMemoryUsed() const { return m_MemoryUsed; }
    void SetMemoryLimit(uptr bytes) { m_MemoryLimit = bytes; }

    // The script state that owns a Lua state or any of its threads.
    static CScriptState* FromLua(lua_State* L);
    // The Lua allocation function (user data: the script state). Blocks up
    // to CScriptBlockPool::MAX_BLOCK_SIZE come from the state's pool, bigger
    // ones from its allocator; a reallocation always moves the block. A
    // failed allocation answers null and keeps the old block; a shrink that
    // cannot get a new block answers the old one.
    static void* LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize);

private:
    bool Init();
    void* AllocBlock(uptr size);
    void FreeBlock(void* block, uptr size);

    lua_State* m_L;
    KMemory::CAllocator* m_Allocator;
    CScriptBlockPool m_Pool;
    uptr m_MemoryUsed;
    uptr m_MemoryLimit;
    CKArray<CKStr> m_ScriptFolders;
    CKHashMap<u32, u8> m_LoadedScripts;
    CKHashMap<u32, u8> m_FunctionCache;
    s32 m_ObjectTableRef;
    s32 m_UserDataVarTableRef;
};

// The process-wide map from main Lua states to script states: fixed storage of
// MAX_STATES nodes, never allocates.
class CScriptStateMap
{
public:
    static constexpr u32 MAX_STATES = 100;

    // False when the map is full.
    static bool Insert(lua_State* L, CScriptState* state);
    static CScriptState* Lookup(lua_State* L);
    static void Remove(lua_State* L);
    static u32 GetCount();
    // Bucket of a state: the one-at-a-time hash of the pointer's bytes.
    static u32 BucketOf(lua_State* L);
};

// Jenkins' one-at-a-time hash.
u32 OneAtATimeHash(const void* bytes, u32 length);

// Runs a chunk given as text; the out value gets its last result (nil on any
// error, for a table, and when it returned nothing). The stack of the state is
// as it was afterwards.
CScriptValue& RunScriptString(const char* text, CScriptState* state, CScriptValue& out);
// Loads an open file as one chunk named after the file and runs it. Answers
// the Lua status; the results, or the error message, stay on the stack. A null
// file answers LUA_ERRFILE and pushes nothing.
int RunScriptFile(CKFile* file, lua_State* L);

// The native object behind a Lua value: element 1 of a table when it is a
// userdata, the address of a userdata, else null.
void* GetObjectFromArgument(lua_State* L, int index);

typedef void (*LuaPrintCallback)(const char* text);
// One process-wide callback for print; null means none.
void SetLuaPrintCallback(LuaPrintCallback callback);
LuaPrintCallback GetLuaPrintCallback();
void DiscardLuaPrint(const char* text);

// The Lua side of the class model.
const char* GetBootstrapChunk();
// Makes a Lua class (newLuaClass) unless the global already holds a table;
// leaves the stack as it was.
void RegisterLuaClass(lua_State* L, const char* className, const char* baseClassName);
void EnsureLuaClass(lua_State* L, const char* className, const char* baseClassName);

} // namespace KScript
