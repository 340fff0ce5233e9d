// The game data loaded once, on the loading thread of the first switch, and
// the pieces of it that are used elsewhere: the language index of a code
// and the markup that turns action names in texts into key glyphs.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

// The language index of a code ("pl" reads as "po", index 13); 0 for a code
// the table does not list. *code may be rewritten ("pl" -> "po").
s32 LanguageIndexOfCode(char* code);

// The title and tip font of the front-end states.
constexpr const char* TITLE_FONT = "Bad Mofo_black";

// "common/localization/<code>.lng".
void LocalizationPathOf(const char* code, char* out, u32 outSize);

// The glyph of the key bound to an action, as the input manager gives it
// (installed by it; without one the glyph is empty).
typedef void (*FKeyGlyph)(s32 action, char* out, u32 outSize);
void SetKeyGlyphSource(FKeyGlyph source);

// The text for a markup tag naming an action: the action's key glyph in the
// button font (size 30, or 15 for the "_SMALL" names); empty for any other
// tag. Tags compare exactly; the text is cut to 255 characters.
void ButtonGlyphMarkup(const char* tag, char* out, u32 outSize);

// Loads the global settings and the asset descriptions (installed by the
// asset library; without one nothing is loaded). Called by the game-data
// loading on the loading thread, before any level.
typedef void (*FAssetDataLoader)();
void SetAssetDataLoader(FAssetDataLoader loader);

// Points the platform's texts (its dialogs, the save warning) at the text
// manager's loaded languages; the lookup answers nothing while there is no
// text manager.
void InstallPlatformTextLookup();

} // namespace game
