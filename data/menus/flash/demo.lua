-- The Lua side of the demo menu (menus/flash/demo.swf): the text id of each
-- page's title, which the movie reads with lua_get, the page it shows
-- (lua_set) and the items confirmed on it (lua_func).
demo = {
    titles = { [0] = 0x01037001, [1] = 0x01037002 },
    page = 0,
    selections = {},
}

-- page and index as the movie counts them (from 0), label as it shows it.
function demo.Select(page, index, label)
    demo.selections[#demo.selections + 1] = string.format("%d:%d:%s", page, index, label)
    return #demo.selections
end
