// Texts, fonts and movies: the localisation files as the text database reads
// them, the font folder as the font manager scans it, and the names a
// movie gives (its fonts, the faces of its HTML texts, the text keys of its
// fields and of its scripts' constants).
#include "datacheck/datacheck_private.h"

#include "host/swf/swf_movie.h"
#include "host/swf/swf_stream.h"
#include "host/swf/swf_text.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <cstring>
#include <regex>

namespace JxDataCheck
{

namespace
{

// Paths are relative to the run folder and carry no closing slash; the code below puts the "/" in
// when it joins a file name.
constexpr const char* kLanguageFolder = "common/localization";
constexpr const char* kFontFolder = "common/fonts";
constexpr const char* kMovieFolder = "menus/flash";

// Reads one little-endian 32-bit word at *at and moves *at past it. On failure neither *at nor
// *value changes, and *at never ends up beyond the end of the bytes, which the size tests of
// ReadLanguageIds count on when they subtract it from the size.
bool ReadWord(const std::vector<u8>& bytes, size_t* at, u32* value)
{
    // The size is tested first because size() - 4 is unsigned and would wrap to a huge number for
    // a file of three bytes. In a file of 20 bytes, 16 is the last offset that passes.
    if (bytes.size() < 4 || *at > bytes.size() - 4)
    {
        return false;
    }
    *value = u32(bytes[*at]) | (u32(bytes[*at + 1]) << 8) | (u32(bytes[*at + 2]) << 16) | (u32(bytes[*at + 3]) << 24);
    *at += 4;
    return true;
}

// The ids of a .lng file and its id mask; false when it does not read.
bool ReadLanguageIds(const std::vector<u8>& bytes, u32* mask, std::set<u32>* ids)
{
    // The layout is five words (flags, mask, kept, count, codes), then codes words that are
    // stepped over, then count records. Flags and kept are read only to get past them.
    size_t at = 0;
    u32 flags, kept, count, codes;
    // The || chain reads the words in file order and has codes set before the last test uses it.
    // The product is made in 64 bits: 0x40000000 codes times 4 would be 0 in 32 bits and pass as
    // an empty table.
    if (!ReadWord(bytes, &at, &flags) || !ReadWord(bytes, &at, mask) || !ReadWord(bytes, &at, &kept) ||
        !ReadWord(bytes, &at, &count) || !ReadWord(bytes, &at, &codes) || u64(codes) * 4 > bytes.size() - at)
    {
        return false;
    }
    at += size_t(codes) * 4;
    for (u32 i = 0; i < count; ++i)
    {
        u32 id, variants;
        // A record is its id, the number of its variants and 8 bytes for each variant, so one with
        // 2 variants takes 8 + 16 = 24 bytes. Ids read before a broken record stay in the set;
        // ReadTexts throws the set away when the result is false.
        if (!ReadWord(bytes, &at, &id) || !ReadWord(bytes, &at, &variants) || u64(variants) * 8 > bytes.size() - at)
        {
            return false;
        }
        at += size_t(variants) * 8;
        ids->insert(id);
    }
    return true;
}

// Only the text is lower-cased, so end must be given in lower case: "MENU.LNG" ends with ".lng",
// but nothing ends with ".LNG".
bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && LowerText(text.substr(text.size() - n)) == end;
}

// What one movie names: fonts and text keys.
struct SMovieNames
{
    std::vector<std::pair<std::string, std::string>> m_Fonts; // (where, name)
    std::vector<std::pair<std::string, u32>> m_Texts;         // (where, id)
};

// Looks at one string in two ways: every face="..." in it adds a font, and a string that is a text
// key as a whole adds a text. Movie fields and script constants both come through here.
void StringNames(const std::string& where, const std::string& text, SMovieNames* names)
{
    static const std::regex face("face=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), face); it != std::sregex_iterator(); ++it)
    {
        names->m_Fonts.push_back({where, (*it)[1].str()});
    }
    // Exactly eight digits are wanted: "0x0012ABCD" is a key, "0x12AB" is not. Eight hex digits
    // fit in 32 bits, so neither stoul nor the cast can overflow.
    static const std::regex id("^0x([0-9A-Fa-f]{8})$");
    std::smatch match;
    if (std::regex_match(text, match, id))
    {
        names->m_Texts.push_back({where, u32(std::stoul(match[1].str(), nullptr, 16))});
    }
}

// The strings of an action block: its constant pools and pushed strings.
void ActionNames(const std::string& where, const u8* data, size_t size, SMovieNames* names)
{
    // Walks the action records. A code below 0x80 is a single byte; a higher one is followed by a
    // 16-bit little-endian length and that many bytes. In the SWF format a function's code comes
    // after its define record, not inside it, so this flat walk reaches the strings in functions
    // too.
    size_t at = 0;
    while (at < size && data[at] != 0)
    {
        const u8 code = data[at++];
        if (code < 0x80)
        {
            continue;
        }
        // A record cut short ends the walk without a message; the names found before it are kept.
        if (size - at < 2)
        {
            return;
        }
        const size_t length = size_t(data[at]) | (size_t(data[at + 1]) << 8);
        at += 2;
        if (length > size - at)
        {
            return;
        }
        const u8* body = data + at;
        // The count is stepped over and not used: the strings are read until the record's bytes
        // run out.
        size_t p = code == 0x88 ? 2 : 0; // a constant pool starts with its count
        if (code == 0x88 || code == 0x96)
        {
            while (p < length)
            {
                if (code == 0x96)
                {
                    // A push record holds several values, each a type byte and its data. Only type
                    // 0 is a string; the others are stepped over by width. For the bytes 07 05 00
                    // 00 00 00 61 00, type 7 moves p from 1 to 5, type 0 moves it to 6, and the
                    // string "a" ends at 8.
                    const u8 type = body[p++];
                    if (type != 0)
                    {
                        const size_t skip = type == 1                             ? 4
                                            : type == 6                           ? 8
                                            : type == 5 || type == 4 || type == 8 ? 1
                                            : type == 7                           ? 4
                                            : type == 9                           ? 2
                                                                                  : 0;
                        // A value cut short can take p beyond length; the loop's test then ends
                        // the record before anything more is read.
                        p += skip;
                        continue;
                    }
                }
                // The search stops at the record's end, so a string without its zero cannot run
                // into the next action. Leaving the loop early does no harm to the walk, since at
                // moves on by length and not by p.
                const void* end = std::memchr(body + p, 0, length - p);
                if (end == nullptr)
                {
                    break;
                }
                const size_t n = size_t(static_cast<const u8*>(end) - (body + p));
                StringNames(where, std::string(reinterpret_cast<const char*>(body + p), n), names);
                // The extra one steps over the closing zero, and it also keeps the loop moving
                // when the string is empty.
                p += n + 1;
            }
        }
        at += length;
    }
}

// Gathers the names of a tag list, and of the sprites in it by calling itself. Returns false when
// a tag header or body does not fit in what remains; names found up to there stay in names.
bool MovieTags(JxHost::Swf::TagReader& reader, SMovieNames* names, int depth)
{
    while (reader.Remaining() > 0)
    {
        JxHost::Swf::TagHeader tag;
        JxHost::Swf::TagReader body(nullptr, 0);
        // Each tag is read through a reader of its own, so a tag that is skipped or half read does
        // not upset the position of the next. The loop has no other step forward than Sub.
        if (!JxHost::Swf::ReadTagHeader(reader, &tag) || !reader.Sub(tag.m_Length, &body))
        {
            return false;
        }
        // The end tag finishes the list and whatever follows it is ignored. A list that simply
        // runs out without one also counts as read.
        if (tag.m_Code == 0)
        {
            return true;
        }
        // These are the DefineFont2 and DefineFont3 tags, which carry the font's name. The id
        // stands before the definition and has to be taken off first.
        if (tag.m_Code == 48 || tag.m_Code == 75)
        {
            const int id = body.ReadU16();
            JxHost::Swf::Ref<JxHost::Swf::Font> font = JxHost::Swf::Font::CreateEmpty("");
            if (font->ReadDefinition(body, tag) && !font->Name().empty())
            {
                names->m_Fonts.push_back({"font " + std::to_string(id), font->Name()});
            }
        }
        else if (tag.m_Code == 37)
        {
            const int id = body.ReadU16();
            JxHost::Swf::EditTextDef text;
            if (text.Read(body) && text.m_HasText)
            {
                const std::string where = "text field " + std::to_string(id);
                StringNames(where, text.m_InitialText, names);
                const std::string& t = text.m_InitialText;
                // A field's text may also be a key written as "x" and one to eight digits, so
                // "x1F" is text 0x1F. StringNames wants "0x" in front, so no string is taken as a
                // key by both patterns.
                static const std::regex key("^[xX]([0-9A-Fa-f]{1,8})$");
                std::smatch match;
                if (std::regex_match(t, match, key))
                {
                    names->m_Texts.push_back({where, u32(std::stoul(match[1].str(), nullptr, 16))});
                }
            }
        }
        else if (tag.m_Code == 12)
        {
            ActionNames("actions", body.Data() + body.Tell(), body.Remaining(), names);
        }
        else if (tag.m_Code == 39 && depth == 0)
        {
            const int id = body.ReadU16();
            body.ReadU16();
            (void)id;
            if (!MovieTags(body, names, depth + 1))
            {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// ---- texts -----------------------------------------------------------------------------------

void CCheck::ReadTexts()
{
    // Fills m_Texts, which CheckText looks in, so this has to run before any text is checked. A
    // file that does not read is reported once and left out; otherwise every key would be reported
    // as missing from it.
    for (const std::string& name : m_Files.ListFiles(kLanguageFolder))
    {
        if (!EndsWith(name, ".lng"))
        {
            continue;
        }
        const std::string path = std::string(kLanguageFolder) + "/" + name;
        std::vector<u8> bytes;
        // The first part is the file's id mask, the second its set of ids.
        std::pair<u32, std::set<u32>> ids;
        ++m_Result.m_Files;
        if (!m_Files.Read(path, &bytes) || !ReadLanguageIds(bytes, &ids.first, &ids.second))
        {
            Missing(path, "the texts", "the file does not read");
            continue;
        }
        m_Texts[path] = std::move(ids);
    }
    // With no language read, CheckText has nothing to loop over and reports nothing, so this one
    // message stands for all the texts.
    if (m_Texts.empty())
    {
        Missing(kLanguageFolder, "the texts", "no .lng file");
    }
}

// One reference is counted, but each language that lacks the text gives a message of its own.
void CCheck::CheckText(const std::string& file, const std::string& reference, u32 id)
{
    Counted();
    for (const auto& language : m_Texts)
    {
        // An id must share a bit with the file's mask as well as be listed. With a mask of
        // 0xFF000000, id 0x00000012 gives 0 and is missing even if the file lists it.
        if ((id & language.second.first) == 0 || language.second.second.count(id) == 0)
        {
            Missing(file, reference, "text " + HexText(id) + " is not in " + language.first);
        }
    }
}

// ---- fonts -----------------------------------------------------------------------------------

void CCheck::ReadFonts()
{
    // Fills m_Fonts with case-folded hashes of names, from outline faces and bitmap descriptors
    // alike; CheckFont needs it filled. The library stays null when FreeType does not start, and
    // the bitmap descriptors are still read then.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        library = nullptr;
    }
    for (const std::string& name : m_Files.ListFiles(kFontFolder))
    {
        const std::string path = std::string(kFontFolder) + "/" + name;
        if (EndsWith(name, ".ttf") && library != nullptr)
        {
            std::vector<u8> bytes;
            FT_Face face = nullptr;
            // FreeType does not copy the memory it is given, so bytes must stay alive and
            // unchanged until FT_Done_Face below.
            if (!m_Files.Read(path, &bytes) ||
                FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0)
            {
                Missing(path, "the font", "the face does not read");
                continue;
            }
            const std::string family = face->family_name != nullptr ? face->family_name : "";
            m_Fonts.insert(KCRC32StringNoCase(family.c_str()));
            const std::string style = face->style_name != nullptr ? face->style_name : "";
            // A face of family "Sample" and style "Bold" can be asked for as "Sample" or "Sample
            // Bold". Other styles, such as "Regular", add the family alone.
            if (style == "Bold" || style == "Italic" || style == "Bold Italic")
            {
                m_Fonts.insert(KCRC32StringNoCase((family + " " + style).c_str()));
            }
            FT_Done_Face(face);
        }
        else if (EndsWith(name, ".xml") || EndsWith(name, ".xmc"))
        {
            std::unique_ptr<CKXmlNode> root;
            // A compiled descriptor is loaded through m_Files, a plain one is parsed as text. Both
            // end in root, and a null root means that neither way worked.
            if (EndsWith(name, ".xmc"))
            {
                root = m_Files.LoadXml(path);
            }
            else if (std::unique_ptr<CKFile> text{KFileOpen(path.c_str(), eRead, KFILE_FLAG_QUIET)})
            {
                auto raw = std::make_unique<CKXmlNodeRaw>();
                if (raw->Load(text.get()))
                {
                    root = std::move(raw);
                }
                text->Close();
            }
            const CKXmlNode* settings = root != nullptr ? root->GetChild("settings") : nullptr;
            if (settings == nullptr)
            {
                Missing(path, "the bitmap font", "the descriptor does not read");
                continue;
            }
            // The descriptor's own name attribute is what a movie has to match, not its file name.
            // A font present in both forms is no trouble, as the set keeps one entry.
            m_Fonts.insert(KCRC32StringNoCase(Attribute(*settings, "name").c_str()));
        }
    }
    if (library != nullptr)
    {
        FT_Done_FreeType(library);
    }
}

void CCheck::CheckFont(const std::string& file, const std::string& reference, const std::string& name)
{
    Counted();
    if (m_Fonts.count(KCRC32StringNoCase(name.c_str())) == 0)
    {
        Missing(file, reference, "font \"" + name + "\" is no face or bitmap font of " + kFontFolder);
    }
}

// ---- movies ----------------------------------------------------------------------------------

void CCheck::CheckMenus()
{
    const SContext context = MenuContext();
    CheckCredits();
    for (const std::string& name : m_Files.ListFiles(kMovieFolder))
    {
        const std::string path = std::string(kMovieFolder) + "/" + name;
        if (EndsWith(name, ".swf"))
        {
            CheckMovie(context, path);
        }
        else if (EndsWith(name, ".lua"))
        {
            std::vector<u8> bytes;
            if (!m_Files.Read(path, &bytes))
            {
                continue;
            }
            ++m_Result.m_Files;
            const std::string text(bytes.begin(), bytes.end());
            // The pattern is not tied to the ends of the text, so keys are found anywhere in the
            // script; a shorter number such as 0xFF is left alone.
            static const std::regex id("0x([0-9A-Fa-f]{8})");
            for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
            {
                CheckText(path, "text key " + (*it)[0].str(), u32(std::stoul((*it)[1].str(), nullptr, 16)));
            }
        }
    }
}

void CCheck::CheckCredits()
{
    const char* file = "common/credits/credits.xmc";
    // A credits file that does not load is passed over without a message.
    std::unique_ptr<CKXmlNodeLite> root = m_Files.LoadXml(file);
    if (root == nullptr)
    {
        return;
    }
    ++m_Result.m_Files;
    for (const CKXmlNode* f = root->GetChild("font"); f != nullptr; f = f->GetNextSiblingSameName())
    {
        CheckFont(file, "font", Attribute(*f, "name"));
    }
    for (const CKXmlNode* c = root->GetChild("credit"); c != nullptr; c = c->GetNextSiblingSameName())
    {
        // A credit without an id, or with id 0, refers to no text and is not counted.
        if (const u32 id = c->GetAttributeHex("id", 0))
        {
            CheckText(file, "credit " + Attribute(*c, "id"), id);
        }
    }
}

void CCheck::CheckMovie(const SContext& context, const std::string& file)
{
    (void)context;
    std::vector<u8> bytes;
    if (!m_Files.Read(file, &bytes))
    {
        Missing(file, "the movie", "the file does not read");
        return;
    }
    ++m_Result.m_Files;
    JxHost::Swf::MovieHeader header;
    std::vector<std::uint8_t> body;
    std::size_t tags = 0;
    std::string error;
    // On success body holds the movie's bytes and tags the offset of the first tag in them, which
    // is why the reader skips that far before MovieTags starts.
    if (!JxHost::Swf::DecodeMovie(bytes.data(), bytes.size(), &header, &body, &tags, &error))
    {
        Missing(file, "the movie", "not a movie: " + error);
        return;
    }
    JxHost::Swf::TagReader reader(body.data(), body.size());
    reader.Skip(tags);
    SMovieNames names;
    // The check goes on after this message, so the names found before the broken tag are still
    // looked up.
    if (!MovieTags(reader, &names, 0))
    {
        Missing(file, "the movie", "a tag runs past the end");
    }
    for (const auto& font : names.m_Fonts)
    {
        CheckFont(file, font.first, font.second);
    }
    for (const auto& text : names.m_Texts)
    {
        CheckText(file, text.first, text.second);
    }
}

} // namespace JxDataCheck
