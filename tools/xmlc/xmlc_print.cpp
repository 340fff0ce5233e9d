/*
 * Turns a loaded compiled XML tree back into indented UTF-8 text. Nodes and attributes carry only
 * name hashes, so a table built from the optional dictionary maps each hash back to a name, or to
 * a hex placeholder when there is no match. The tree is walked depth first with an explicit stack,
 * on which a node with children is seen twice: once for its opening tag, once for its closing tag.
 */
#include "xmlc/xmlc.h"

#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_str.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
// Escapes both quote kinds, so one routine serves attributes and text. Bytes of multi-byte UTF-8
// sequences match no case and pass through unchanged.
void AppendEscaped(std::string& out, const char* text)
{
    for (const char* p = text; *p; ++p)
    {
        switch (*p)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += *p;
            break;
        }
    }
}

void AppendLatin1AsUTF8(std::string& out, const char* latin1)
{
    // A Latin-1 byte needs at most two bytes in UTF-8, plus one for the terminator: the single
    // byte E9 becomes C3 A9, in a buffer of 3.
    std::string utf8(std::strlen(latin1) * 2 + 1, '\0');
    KXmlLatin1ToUTF8(latin1, &utf8[0], u32(utf8.size()));
    AppendEscaped(out, utf8.c_str());
}

class CNames
{
public:
    explicit CNames(const std::vector<std::string>* dictionary)
    {
        if (!dictionary)
            return;
        for (const std::string& name : *dictionary)
        {
            std::string latin1(name.size() + 1, '\0');
            KXmlUTF8ToLatin1(name.c_str(), u32(name.size()), &latin1[0], u32(latin1.size()), '_');
            // The hash is taken over the Latin-1 form, but the UTF-8 spelling is stored for
            // output. If two names share a hash, emplace keeps the earlier one.
            m_Names.emplace(KXmlHashName(latin1.c_str()), name);
        }
    }
    void Append(std::string& out, u32 hash) const
    {
        auto it = m_Names.find(hash);
        if (it != m_Names.end())
        {
            out += it->second;
            return;
        }
        char text[16];
        // Hash 0x1A2B gives x00001A2B; the leading letter keeps it a legal XML name.
        std::snprintf(text, sizeof(text), "x%08X", hash);
        out += text;
    }

private:
    std::unordered_map<u32, std::string> m_Names;
};

void AppendTabs(std::string& out, size_t depth)
{
    out.append(depth, '\t');
}
} // namespace

void XmlcPrint(const CKXmlNodeLite& root, std::string& out, const std::vector<std::string>* dictionary)
{
    out.clear();
    if (!root.IsLoaded())
        return;
    const CNames names(dictionary);
    // An explicit stack: a compiled file may nest as deep as it has nodes.
    struct SFrame
    {
        const CKXmlNodeLite* m_Node;
        size_t m_Depth;
        bool m_Open;
    };
    std::vector<SFrame> stack{{&root, 0, false}};
    if (root.GetNameHash() == 0 && root.GetChildCount() == 0 && root.GetAttributeCount() == 0 && !root.GetRawValue())
    {
        // A document without nodes.
        return;
    }
    while (!stack.empty())
    {
        SFrame& f = stack.back();
        const CKXmlNodeLite* n = f.m_Node;
        const size_t depth = f.m_Depth;
        if (f.m_Open)
        {
            AppendTabs(out, depth);
            out += "</";
            names.Append(out, n->GetNameHash());
            out += ">\n";
            stack.pop_back();
            continue;
        }
        AppendTabs(out, depth);
        out += '<';
        names.Append(out, n->GetNameHash());
        for (u32 a = 0; a < n->GetAttributeCount(); ++a)
        {
            out += ' ';
            names.Append(out, n->GetAttributeNameHash(a));
            out += "=\"";
            AppendLatin1AsUTF8(out, n->GetAttributeRawValue(a));
            out += '"';
        }
        const char* value = n->GetRawValue();
        const CKXmlNodeLite* child = static_cast<const CKXmlNodeLite*>(n->GetFirstChild());
        if (!child)
        {
            // A null value gives <a/>, an empty but non-null one <a></a>.
            if (value)
            {
                out += '>';
                AppendEscaped(out, value);
                out += "</";
                names.Append(out, n->GetNameHash());
                out += ">\n";
            }
            else
                out += "/>\n";
            stack.pop_back();
            continue;
        }
        out += ">\n";
        if (value)
        {
            AppendTabs(out, depth + 1);
            AppendEscaped(out, value);
            out += '\n';
        }
        // Must be set before the pushes below, which may reallocate the stack and leave f
        // dangling.
        f.m_Open = true;
        // Push the children in reverse so that the first is printed first.
        std::vector<const CKXmlNodeLite*> children;
        for (const CKXmlNode* c = child; c; c = c->GetNextSibling())
            children.push_back(static_cast<const CKXmlNodeLite*>(c));
        // The test runs before the decrement, so the unsigned index stops cleanly: three children
        // give 2, 1, 0.
        for (size_t i = children.size(); i-- > 0;)
            stack.push_back({children[i], depth + 1, false});
    }
}
