// CKTextBitmapFont: glyphs cut from a hand-made texture, described by an XML
// descriptor (".xml" text or ".xmc" compiled) in the fonts folder. Drawn
// without effect: the texture's colours tinted by the text colour.
#pragma once

#include "ui/font/jx_text_font.h"

class CKXmlNode;

class CKTextBitmapFont : public CKTextFont
{
public:
    explicit CKTextBitmapFont(CKTextFontManager* manager) : CKTextFont(manager) {}
    ~CKTextBitmapFont() override;

    bool Load(const char* descriptorPath);
    bool IsTrueType() const override { return false; }

    // A record from one char element; false (nothing stored) when a value
    // does not fit the record or a factor is not a number.
    static bool ReadChar(CKTextGlyph& glyph, const CKXmlNode& element, s32 offsetY, f32 widthFactor, f32 heightFactor);
};

// Parses a descriptor of either form (compiled when the extension is "xmc");
// the node is deleted by the caller. Null when the file cannot be read.
CKXmlNode* KTextLoadFontDescriptor(const char* path);
