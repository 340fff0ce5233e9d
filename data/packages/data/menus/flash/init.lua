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
function menus.Start()
    local menu = menuState()
    if menu then
        menu:SetGameMode(0)
        menu:SetContinueWorldLevel()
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
function menus.Move()
    local services = menuServices()
    if services then
        services:PlayMoveSFX()
    end
end
