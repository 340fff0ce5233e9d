// The XML compiler: text XML documents to compiled ".xmc" documents, and the
// reverse view of a compiled document as indented text.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

class CKXmlNodeLite;

struct SXmlcOptions
{
    // Writes the version and the three counts big-endian (the tables stay
    // little-endian), for readers that load through a byte-swapped stream.
    bool m_SwappedHeader = false;
};

// Compiles a text XML document (UTF-16 or UTF-8 with their marks, UTF-8, or
// Latin-1 when the bytes are not UTF-8) into the bytes
// of a ".xmc" file. Elements are numbered breadth first, so that every
// element's children are consecutive; names are the CRC-32 of their 8-bit
// (Latin-1) form; attribute values are stored as Latin-1 (a value with a
// character beyond Latin-1 is an error); an element's text is its longest
// text run trimmed of white space, as the engine's text reader takes it,
// stored as UTF-8. Comments and declarations are dropped. False with a
// message on a parse error, a document without an element, more than 65,536
// elements or an attribute value that Latin-1 cannot hold.
bool XmlcCompile(const void* text, size_t size, std::vector<u8>& out, std::string& error,
                 const SXmlcOptions& options = SXmlcOptions());

// Prints a loaded compiled document as indented text: element and attribute
// names as their hashes (x1A2B3C4D), values as escaped UTF-8 text, one tab
// per level. Names whose hash is in the dictionary are printed as text.
void XmlcPrint(const CKXmlNodeLite& root, std::string& out, const std::vector<std::string>* dictionary = nullptr);

// Every element and attribute name of a text document (for the dictionary).
bool XmlcCollectNames(const void* text, size_t size, std::vector<std::string>& names);

// A name of lower-case letters, starting with prefix, whose CRC-32 is
// target: for data that must carry names known only by their hash. False
// when none was found (not expected for a prefix of printable text).
bool XmlcFindNameForHash(u32 target, const std::string& prefix, std::string& name);
