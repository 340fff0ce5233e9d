// game.CActivableManager, game.CMetronomeManager and
// game.CVideoSpriteActorManager: one family over (registry class, element
// class, getter name). Each has the static GetInstance, the element getter
// by asset reference and by position (the latter bound last, so a number or
// a numeric text reads as a position) and GetCount. Positions outside
// 0 .. count - 1 give nil. The registry is resolved as the live one.
#pragma once

#include "jx_script_classes/asset/script_assets.h"
#include "jx_script_classes/asset/script_metronome.h"
#include "jx_script_classes/asset/script_video_sprite_actor.h"

#include "jx_assets/level/game_level_registries.h"

#include "jx_app/ops/game_ops.h"

namespace KScript
{

// Holds no state: each registry's LuaClass forwards LiveObject and Declare here and adds only its
// names. TRegistry must offer GetInstance, Get and GetCount, and TElement must be a class with a
// Lua binding, which need not be the C++ class of the element.
template <class TRegistry, class TElement> struct RegistryBinding
{
    static TRegistry* LiveObject() { return TRegistry::GetInstance(); }

    static void Declare(LuaDeclarer<TRegistry>& d, const char* getter)
    {
        d.template StaticMethod<&TRegistry::GetInstance>("GetInstance");
        // Keep this before the ByPosition line: a number passes OneText as well, so with the two
        // swapped it would be taken for a reference.
        d.RawMethod(getter, &ByReference, &OneText);
        d.RawMethod(getter, &ByPosition, &OneNumber);
        d.RawMethod("GetCount", &Count, &NoArgument);
    }

    // lua_isstring also accepts numbers, so this check alone does not tell a reference from a
    // position.
    static bool OneText(lua_State* L) { return lua_gettop(L) == 1 && lua_isstring(L, 1) != 0; }
    // lua_isnumber accepts text that converts to a number: "12" passes, "abc" does not and is left
    // to OneText.
    static bool OneNumber(lua_State* L) { return lua_gettop(L) == 1 && lua_isnumber(L, 1) != 0; }
    static bool NoArgument(lua_State* L) { return lua_gettop(L) == 0; }

    // Any asset the reference names, whatever its class, as a TElement.
    static int ByReference(lua_State* L, void*)
    {
        const char* text = lua_tolstring(L, 1, nullptr);
        const game::CAssetManager* manager = game::CAssetManager::GetInstance();
        game::CAsset* asset = nullptr;
        // lua_tolstring gives null for a value that is neither string nor number; that, like a
        // missing manager, ends in nil.
        if (text != nullptr && manager != nullptr)
        {
            // The search runs over the asset manager, not the registry, so an asset that the
            // registry does not hold is found too. Its class is tested later, by the guard of the
            // method called on it.
            asset = manager->FindByNetworkId(game::ParseAssetId(text), 0);
        }
        PushAsElement(L, asset);
        return 1;
    }
    static int ByPosition(lua_State* L, void* object)
    {
        // Going through the signed and then the unsigned 64-bit type keeps a negative position
        // defined: -1 becomes 4294967295, which lies past the end and gives nil.
        const u32 position = u32(u64(LuaNumberToS64(lua_tonumber(L, 1))));
        // The cast is unchecked: object has to be the registry that the binding resolved for this
        // class.
        PushAsElement(L, static_cast<TRegistry*>(object)->Get(position));
        return 1;
    }
    static int Count(lua_State* L, void* object)
    {
        lua_pushnumber(L, lua_Number(static_cast<TRegistry*>(object)->GetCount()));
        return 1;
    }
    static void PushAsElement(lua_State* L, game::CAsset* asset)
    {
        if (asset == nullptr)
        {
            lua_pushnil(L);
            return;
        }
        // The address pushed is that of the CAsset, not one cast to TElement, because
        // FindLiveAsset compares it with the CAsset pointers of the manager.
        LuaBinding<TElement>::PushAddress(L, asset);
    }
};

} // namespace KScript

template <> struct KScript::LuaClass<game::CActivableManager>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CActivableManager";
    static constexpr const char* kParent = "";
    using Family = RegistryBinding<game::CActivableManager, game::CAssetActivable>;
    static game::CActivableManager* LiveObject() { return Family::LiveObject(); }
    static void Declare(LuaDeclarer<game::CActivableManager>& d) { Family::Declare(d, "GetActivable"); }
};

// The element is SMetronomeBinding, the key under which game.CAssetMetronome is declared, so what
// the getter returns carries that class's methods.
template <> struct KScript::LuaClass<game::CMetronomeManager>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CMetronomeManager";
    static constexpr const char* kParent = "";
    using Family = RegistryBinding<game::CMetronomeManager, SMetronomeBinding>;
    static game::CMetronomeManager* LiveObject() { return Family::LiveObject(); }
    static void Declare(LuaDeclarer<game::CMetronomeManager>& d) { Family::Declare(d, "GetMetronome"); }
};

template <> struct KScript::LuaClass<game::CVideoSpriteActorManager>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CVideoSpriteActorManager";
    static constexpr const char* kParent = "";
    using Family = RegistryBinding<game::CVideoSpriteActorManager, SVideoSpriteActorBinding>;
    static game::CVideoSpriteActorManager* LiveObject() { return Family::LiveObject(); }
    static void Declare(LuaDeclarer<game::CVideoSpriteActorManager>& d) { Family::Declare(d, "GetVideoSpriteActor"); }
};
