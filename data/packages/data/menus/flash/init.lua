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
-- The story index the up and down keys picked (nil: the start key continues
-- the story). A picked level is played alone, as a song selection.
menus.pick = nil
menus.storyLevels = 20
function menus.Start()
    local menu = menuState()
    if menu then
        if menus.pick then
            menu:SetGameMode(1)
            menu:SetStoryLevel(menus.pick)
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
-- step 1 or -1: the next unlocked level of the story that the catalogue
-- holds, after or before the pick (from the story's start without one).
function menus.Move(step)
    local services = menuServices()
    if services then
        services:PlayMoveSFX()
    end
    local menu = menuState()
    if not menu or (step ~= 1 and step ~= -1) then
        return
    end
    local n = menus.storyLevels
    local i = menus.pick or (step == 1 and n - 1 or 0)
    for _ = 1, n do
        i = (i + step) % n
        if not menu:IsLevelLocked(i) and menu:SetStoryLevel(i) then
            menus.pick = i
            return
        end
    end
end
