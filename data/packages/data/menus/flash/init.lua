-- The menus' boot script, run once when the game data is loaded.
menus = menus or {}
menus.booted = true
