// The guard of every thunk that acts on a level object: Lua holds plain
// addresses, which may name an object of another class (through Cast, a
// registry, a Lua parent that is not a native base) or an object already
// gone (an instance kept in the game's state outlives its level). An
// address is used only when it is an asset of the live asset manager whose
// class is, or derives from, the thunk's class.
#pragma once

#include "jx_script/binding/jx_script_binding.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"

#include <type_traits>

namespace KScript
{

// The asset at address, when it is in the live asset manager and IsA
// classId; null otherwise (the address is never dereferenced then).
game::CAsset* FindLiveAsset(const void* address, u32 classId);

// The check of a method that takes no argument.
inline bool NoArgument(lua_State* L)
{
    return lua_gettop(L) == 0;
}

template <class T> T* FindLiveAssetOf(const void* address)
{
    return static_cast<T*>(FindLiveAsset(address, T::CLASS_ID));
}

namespace Detail
{

// What a refused call leaves: false for a boolean answer, nil otherwise.
template <class R> inline void PushRefused(lua_State* L)
{
    if constexpr (std::is_same<R, bool>::value)
    {
        lua_pushboolean(L, 0);
    }
    else if constexpr (!std::is_void<R>::value)
    {
        lua_pushnil(L);
    }
}

template <class F> struct AssetResult;
template <class C, class R, class... A> struct AssetResult<R (*)(C*, A...)>
{
    using Type = R;
};

// The thunk of F(T* object, args...), run only on a live T.
template <class T, auto F> struct GuardedAssetMethod
{
    using S = ObjectSignature<decltype(F)>;
    static bool Check(lua_State* L) { return S::Check(L); }
    static int Call(lua_State* L, void* object)
    {
        T* asset = FindLiveAssetOf<T>(object);
        if (asset == nullptr)
        {
            PushRefused<typename AssetResult<decltype(F)>::Type>(L);
            return 1;
        }
        return S::template Call<F, T>(L, asset);
    }
};

} // namespace Detail

// Declares F(T* object, args...) as an instance method of an asset class.
template <class T, auto F> void AssetMethod(LuaDeclarer<T>& d, const char* name)
{
    using G = Detail::GuardedAssetMethod<T, F>;
    d.RawMethod(name, &G::Call, &G::Check);
}

} // namespace KScript
