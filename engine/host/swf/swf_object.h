// Script objects the interpreter makes: arrays, functions written in the
// movie, and the scripted side of edit text fields.
#pragma once

#include "host/swf/swf_clip.h"
#include "host/swf/swf_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

struct ActionBlock;

// Elements live in a vector; "length" and the canonical index names
// ("0", "1", ...) read and write them.
class ArrayObject : public Object
{
public:
    // Far beyond any menu: a script setting a[1e9] must not allocate it.
    static constexpr std::size_t kMaxLength = 1u << 20;

    ArrayObject() = default;

    bool GetMember(const std::string& name, Value& out) override;
    bool SetMember(const std::string& name, const Value& value) override;
    bool DeleteMember(const std::string& name) override;
    void ClearMembers() override;
    std::string DisplayString() const override;

    std::vector<Value>& Elements() { return m_Elements; }
    const std::vector<Value>& Elements() const { return m_Elements; }
    void SetLength(std::size_t n) { m_Elements.resize(std::min(n, kMaxLength)); }
    std::string Join(const std::string& separator) const;

    // Index of a canonical array index name, or -1.
    static long IndexOf(const std::string& name);

private:
    std::vector<Value> m_Elements;
};

// Scopes a function sees besides its own locals: the activations of the
// functions around it, innermost first.
struct Scope
{
    Ref<Object> m_Locals;
    std::shared_ptr<const Scope> m_Outer;
};

// Code of one action block with the offsets that start a record, so a
// branch into the middle of one is seen.
struct Code
{
    std::shared_ptr<const ActionBlock> m_Block;
    std::vector<bool> m_Starts; // one entry per byte, plus the end

    static std::shared_ptr<const Code> Make(std::shared_ptr<const ActionBlock> block);
    bool IsStart(std::size_t offset) const { return offset < m_Starts.size() && m_Starts[offset]; }
};

// A function defined by DefineFunction or DefineFunction2 and the scope it
// closes over.
class ScriptFunction : public Object
{
public:
    enum Flags
    {
        ePreloadThis = 0x01,
        eSuppressThis = 0x02,
        ePreloadArguments = 0x04,
        eSuppressArguments = 0x08,
        ePreloadSuper = 0x10,
        eSuppressSuper = 0x20,
        ePreloadRoot = 0x40,
        ePreloadParent = 0x80,
        ePreloadGlobal = 0x100,
    };
    struct Param
    {
        int m_Reg = 0; // 0: a local variable
        std::string m_Name;
    };

    std::string m_Name;
    std::shared_ptr<const Code> m_Code;
    std::size_t m_Begin = 0, m_End = 0; // body, in the block's bytes
    bool m_Version2 = false;
    int m_Registers = 4;
    int m_Flags = 0;
    std::vector<Param> m_Params;
    std::shared_ptr<const Scope> m_Scope;
    std::shared_ptr<const std::vector<std::string>> m_Pool;
    Ref<Object> m_Target; // the timeline it was defined on

    bool IsFunction() const override { return true; }
    void Invoke(NativeCall& call) override;
    void ClearMembers() override;
};

// The scripted side of an edit text field: "text", "htmlText" and
// "_visible". The field's display (layout, drawing) derives from it and
// hears about every change through TextChanged.
class TextField : public Character
{
public:
    TextField(Root* root, Clip* parent, int id, bool html);

    bool IsEditText() const override { return true; }
    bool IsHtml() const { return m_Html; }
    // The source as set: HTML when SourceIsHtml.
    const std::string& Source() const { return m_Source; }
    bool SourceIsHtml() const { return m_SourceIsHtml; }
    std::string Text() const;
    std::string HtmlText() const;
    void SetText(const std::string& text);
    // On a field that is not HTML the markup is kept as plain text.
    void SetHtmlText(const std::string& html);

    bool GetMember(const std::string& name, Value& out) override;
    bool SetMember(const std::string& name, const Value& value) override;

protected:
    virtual void TextChanged() {}

private:
    bool m_Html;
    bool m_SourceIsHtml = false;
    std::string m_Source;
};

} // namespace Swf
} // namespace JxHost
