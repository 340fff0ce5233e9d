// The one element interface through which every structured data file is
// read: compiled documents (CKXmlNodeLite), text documents (CKXmlNodeRaw) and
// documents held by pugixml (CKXmlNodePugi).
//
// Names are given either as zero-terminated 8-bit (Latin-1) text or as a
// CKStrUTF8. Every attribute getter takes a default that it answers when the
// element has no such attribute. Elements answered by navigation belong to
// their document: callers never free them.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStrUTF8;
class CKStream;

class CKXmlNode
{
public:
    virtual ~CKXmlNode() {}

    virtual u32 GetAttributeCount() const = 0;

    // True and the value, or false when the element has no such attribute.
    virtual bool GetAttribute(const char* name, CKStrUTF8& value) const = 0;
    virtual bool GetAttribute(const CKStrUTF8& name, CKStrUTF8& value) const = 0;
    virtual s32 GetAttributeInt(const char* name, s32 defaultValue) const = 0;
    virtual s32 GetAttributeInt(const CKStrUTF8& name, s32 defaultValue) const = 0;
    virtual bool GetAttributeBool(const char* name, bool defaultValue) const = 0;
    virtual bool GetAttributeBool(const CKStrUTF8& name, bool defaultValue) const = 0;
    virtual u32 GetAttributeFourCC(const char* name, u32 defaultValue) const = 0;
    virtual u32 GetAttributeFourCC(const CKStrUTF8& name, u32 defaultValue) const = 0;
    virtual u32 GetAttributeHex(const char* name, u32 defaultValue) const = 0;
    virtual u32 GetAttributeHex(const CKStrUTF8& name, u32 defaultValue) const = 0;
    virtual f32 GetAttributeFloat(const char* name, f32 defaultValue) const = 0;
    virtual f32 GetAttributeFloat(const CKStrUTF8& name, f32 defaultValue) const = 0;
    // Copies the value as 8-bit text. False with an emptied buffer when the
    // attribute is missing; false with the buffer untouched when the value
    // and its terminator do not fit.
    virtual bool GetAttributeText(const char* name, char* buffer, u32 bufferSize) const = 0;
    virtual bool GetAttributeText(const CKStrUTF8& name, char* buffer, u32 bufferSize) const = 0;

    // The element's text (empty when it has none).
    virtual void GetValue(CKStrUTF8& value) const = 0;
    // The element's text as 8-bit text, code points above 255 becoming the
    // replacement; false when it does not fit.
    virtual bool GetValueText(char* buffer, u32 bufferSize, char replacement) const = 0;

    virtual CKXmlNode* GetChild(const char* name) const = 0;
    virtual CKXmlNode* GetChild(const CKStrUTF8& name) const = 0;
    virtual CKXmlNode* GetFirstChild() const = 0;
    virtual CKXmlNode* GetNextSibling(const char* name) const = 0;
    virtual CKXmlNode* GetNextSibling(const CKStrUTF8& name) const = 0;
    virtual CKXmlNode* GetNextSibling() const = 0;
    virtual CKXmlNode* GetNextSiblingSameName() const = 0;
    virtual u32 GetChildCount(const char* name) const = 0;
    virtual u32 GetChildCount(const CKStrUTF8& name) const = 0;
    virtual u32 GetChildCount() const = 0;

    // Reads a whole document from the stream into this element.
    virtual bool Load(CKStream* stream) = 0;

    // The index-th attribute's name or value as 8-bit text (the buffer is
    // emptied when the format keeps no names or the index is out of range).
    virtual void GetAttributeName(u32 index, char* buffer, u32 bufferSize) const = 0;
    virtual void GetAttributeValue(u32 index, char* buffer, u32 bufferSize) const = 0;
    virtual CKXmlNode* GetParent() const = 0;
    virtual void GetName(CKStrUTF8& name) const = 0;
    virtual bool IsComment() const = 0;
};

// The overrides of an element class: every function of the interface above,
// in its order. Each of the three element classes declares them all with
// this, under a comment on what its own answers differ in.
#define JX_XML_NODE_OVERRIDES                                                                                          \
    u32 GetAttributeCount() const override;                                                                            \
    bool GetAttribute(const char* name, CKStrUTF8& value) const override;                                              \
    bool GetAttribute(const CKStrUTF8& name, CKStrUTF8& value) const override;                                         \
    s32 GetAttributeInt(const char* name, s32 defaultValue) const override;                                            \
    s32 GetAttributeInt(const CKStrUTF8& name, s32 defaultValue) const override;                                       \
    bool GetAttributeBool(const char* name, bool defaultValue) const override;                                         \
    bool GetAttributeBool(const CKStrUTF8& name, bool defaultValue) const override;                                    \
    u32 GetAttributeFourCC(const char* name, u32 defaultValue) const override;                                         \
    u32 GetAttributeFourCC(const CKStrUTF8& name, u32 defaultValue) const override;                                    \
    u32 GetAttributeHex(const char* name, u32 defaultValue) const override;                                            \
    u32 GetAttributeHex(const CKStrUTF8& name, u32 defaultValue) const override;                                       \
    f32 GetAttributeFloat(const char* name, f32 defaultValue) const override;                                          \
    f32 GetAttributeFloat(const CKStrUTF8& name, f32 defaultValue) const override;                                     \
    bool GetAttributeText(const char* name, char* buffer, u32 bufferSize) const override;                              \
    bool GetAttributeText(const CKStrUTF8& name, char* buffer, u32 bufferSize) const override;                         \
    void GetValue(CKStrUTF8& value) const override;                                                                    \
    bool GetValueText(char* buffer, u32 bufferSize, char replacement) const override;                                  \
    CKXmlNode* GetChild(const char* name) const override;                                                              \
    CKXmlNode* GetChild(const CKStrUTF8& name) const override;                                                         \
    CKXmlNode* GetFirstChild() const override;                                                                         \
    CKXmlNode* GetNextSibling(const char* name) const override;                                                        \
    CKXmlNode* GetNextSibling(const CKStrUTF8& name) const override;                                                   \
    CKXmlNode* GetNextSibling() const override;                                                                        \
    CKXmlNode* GetNextSiblingSameName() const override;                                                                \
    u32 GetChildCount(const char* name) const override;                                                                \
    u32 GetChildCount(const CKStrUTF8& name) const override;                                                           \
    u32 GetChildCount() const override;                                                                                \
    bool Load(CKStream* stream) override;                                                                              \
    void GetAttributeName(u32 index, char* buffer, u32 bufferSize) const override;                                     \
    void GetAttributeValue(u32 index, char* buffer, u32 bufferSize) const override;                                    \
    CKXmlNode* GetParent() const override;                                                                             \
    void GetName(CKStrUTF8& name) const override;                                                                      \
    bool IsComment() const override;
