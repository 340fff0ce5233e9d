/*
 * Builds a font from an XML descriptor and the texture it names. Load parses the descriptor, turns
 * each char element into a packed glyph record through ReadChar, loads the page texture from the
 * descriptor's own folder and finally computes the extents. Elements without a usable code or with
 * values that do not fit are skipped, so one bad element does not fail the font. The descriptor
 * parser is shared with the font manager, which uses it to read font settings during its folder
 * scan.
 */
#include "ui/font/jx_text_bitmap_font.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_pugi.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
bool IsCompiled(const char* path)
{
    // Setting bit 0x20 folds ASCII upper case to lower, so "XMC" matches too; the zero check turns
    // down longer extensions.
    char extension[16];
    KPathGetExtension(path, extension, sizeof extension);
    return (extension[0] | 0x20) == 'x' && (extension[1] | 0x20) == 'm' && (extension[2] | 0x20) == 'c' &&
           extension[3] == 0;
}

// A factor product truncated toward zero, when it is a number inside the
// field's range.
bool Scaled(s32 value, f32 factor, s32 low, s32 high, s32* out)
{
    // The range is tested before the cast because converting an out-of-range or NaN double to s32
    // is undefined; the negated form makes NaN fail. With low 0, -0.5 passes and becomes 0; with
    // high 1023, 1023.9 becomes 1023 and 1024.0 fails.
    const f64 product = f64(value) * f64(factor);
    if (!(product > f64(low) - 1.0 && product < f64(high) + 1.0))
    {
        return false;
    }
    *out = s32(product);
    return *out >= low && *out <= high;
}
} // namespace

CKXmlNode* KTextLoadFontDescriptor(const char* path)
{
    std::unique_ptr<CKFile> file(KFileOpen(path, eRead, KFILE_FLAG_QUIET));
    if (file == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<CKXmlNode> root;
    if (IsCompiled(path))
    {
        root.reset(new CKXmlNodeLite());
    }
    else
    {
        root.reset(new CKXmlNodePugi());
    }
    // Ownership passes to the caller only on success; a node that failed to load is deleted here.
    return root->Load(file.get()) ? root.release() : nullptr;
}

CKTextBitmapFont::~CKTextBitmapFont() = default;

bool CKTextBitmapFont::ReadChar(CKTextGlyph& glyph, const CKXmlNode& element, s32 offsetY, f32 widthFactor,
                                f32 heightFactor)
{
    s32 width = 0, height = 0, x = 0, y = 0;
    if (!Scaled(element.GetAttributeInt("w", 16), widthFactor, 0, CKTextGlyph::MAX_SIZE, &width) ||
        !Scaled(element.GetAttributeInt("h", 16), heightFactor, 0, CKTextGlyph::MAX_SIZE, &height) ||
        !Scaled(element.GetAttributeInt("x", 0), widthFactor, 0, CKTextGlyph::MAX_PAGE_X, &x) ||
        !Scaled(element.GetAttributeInt("y", 0), heightFactor, 0, CKTextGlyph::MAX_PAGE_Y, &y))
    {
        return false;
    }
    CKTextGlyph made;
    // The width doubles as the advance, a signed field, so a scaled width of 600 is refused
    // although the width field alone could hold 1023. The left bearing is 0 and offsetY becomes
    // the top bearing.
    if (width > CKTextGlyph::MAX_SIGNED || !made.Set(width, height, 0, offsetY, width) || !made.SetPage(x, y))
    {
        return false;
    }
    glyph = made;
    return true;
}

bool CKTextBitmapFont::Load(const char* descriptorPath)
{
    std::unique_ptr<CKXmlNode> root(KTextLoadFontDescriptor(descriptorPath));
    if (root == nullptr)
    {
        return false;
    }
    const u32 count = root->GetChildCount("char");
    m_Glyphs.Init(count + 1, count + 1);
    const CKXmlNode* settings = root->GetChild("settings");
    f32 widthFactor = 1.0f, heightFactor = 1.0f;
    s32 offsetY = 0;
    char textureName[KFILE_MAX_PATH] = {0};
    if (settings != nullptr)
    {
        widthFactor = settings->GetAttributeFloat("mapping_width_factor", 1.0f);
        heightFactor = settings->GetAttributeFloat("mapping_height_factor", 1.0f);
        m_ForceNoShadow = settings->GetAttributeBool("force_no_shadow", false) ? 1 : 0;
        offsetY = settings->GetAttributeInt("offset_y", 0);
        settings->GetAttributeText("texture_name", textureName, sizeof textureName);
    }
    for (const CKXmlNode* element = root->GetChild("char"); element != nullptr;
         element = element->GetNextSiblingSameName())
    {
        const s32 code = element->GetAttributeInt("code", -1);
        if (code == -1)
        {
            continue;
        }
        CKTextGlyph glyph;
        if (!ReadChar(glyph, *element, offsetY, widthFactor, heightFactor))
        {
            continue;
        }
        // A repeated code overwrites the earlier record, so the last element wins.
        CKTextGlyph* slot = m_Glyphs.FindValue(u32(code));
        slot = slot != nullptr ? slot : m_Glyphs.Insert(u32(code));
        if (slot != nullptr)
        {
            *slot = glyph;
        }
    }
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        char folder[KFILE_MAX_PATH];
        KPathGetDirectory(descriptorPath, folder, sizeof folder);
        char path[KFILE_MAX_PATH * 2];
        const u32 length = u32(std::strlen(folder));
        const bool separated = length != 0 && KPathIsSeparator(folder[length - 1]);
        KStrFormatN(path, sizeof path, "%s%s%s", folder, separated || length == 0 ? "" : "/", textureName);
        textures->LoadTexture(path, &m_Page);
    }
    // Must follow the last insertion, since it stores pointers into the glyph table.
    ComputeExtents();
    return true;
}
