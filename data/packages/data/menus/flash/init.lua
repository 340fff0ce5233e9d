-- The menus' boot script, run once when the game data is loaded.
menus = menus or {}
menus.booted = true

-- What the main menu's movie (main.swf) calls: the menu state and the menu
-- services through their Lua classes (nothing while they are not bound).
local function menuState()
    return game and game.CMenuState and game.CMenuState.GetInstance()
end
local function menuServices()
    return game and game.CDefaultLuaInterface and game.CDefaultLuaInterface.GetInstance()
end
-- The up and down keys walk the story's levels (story indexes 0..19), then
-- the catalogue's levels that no story step plays, by theme (0 for 'A') and
-- level index: those are offered as song selections only. The pick is a
-- place in that walk (nil: the start key continues the story); a picked
-- level is played alone, as a song selection.
menus.pick = nil
menus.storyLevels = 20
menus.songs = {{0, 3}, {0, 6}}
local function pickLevel(menu, i)
    if i < menus.storyLevels then
        return not menu:IsLevelLocked(i) and menu:SetStoryLevel(i)
    end
    local song = menus.songs[i - menus.storyLevels + 1]
    menu:SetWorld(song[1])
    menu:SetLevel(song[2])
    return true
end
function menus.Start()
    local menu = menuState()
    if menu then
        if menus.pick then
            menu:SetGameMode(1)
            pickLevel(menu, menus.pick)
        else
            menu:SetGameMode(0)
            menu:SetContinueWorldLevel()
        end
        menu:OnGameStart()
    end
end
function menus.Quit()
    local menu = menuState()
    if menu then
        menu:Quit()
    end
end
function menus.Section(section)
    local menu = menuState()
    if menu then
        menu:PlayBackgroundAnim(section)
        menu:StartMusic(section)
    end
end
-- step 1 or -1: the next level of that walk the player may pick, after or
-- before the pick (from the walk's start without one).
function menus.Move(step)
    local services = menuServices()
    if services then
        services:PlayMoveSFX()
    end
    local menu = menuState()
    if not menu or (step ~= 1 and step ~= -1) then
        return
    end
    local n = menus.storyLevels + #menus.songs
    local i = menus.pick or (step == 1 and n - 1 or 0)
    for _ = 1, n do
        i = (i + step) % n
        if pickLevel(menu, i) then
            menus.pick = i
            return
        end
    end
end
