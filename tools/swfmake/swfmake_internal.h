// Shared pieces of swfmake: tokens, byte and bit writers, tag framing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace JxSwfMake
{

struct SToken
{
    std::string m_Text;
    bool m_Quoted = false;
};

// Whitespace-separated tokens; "..." is one token (\" \\ \n \t \xHH escapes).
bool Tokenize(const std::string& line, std::vector<SToken>* out, std::string* error);
std::string Quote(const std::string& text);
std::string Trim(const std::string& text);

class CByteWriter
{
public:
    void U8(unsigned v) { m_Bytes.push_back(char(v & 0xff)); }
    void U16(unsigned v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(std::uint32_t v)
    {
        U16(v & 0xffff);
        U16(v >> 16);
    }
    void String(const std::string& s)
    {
        m_Bytes += s;
        U8(0);
    }
    void Bytes(const std::string& s) { m_Bytes += s; }
    std::string& Data() { return m_Bytes; }

private:
    std::string m_Bytes;
};

class CBitWriter
{
public:
    void Bits(std::uint32_t value, int count);
    void Flush();
    const std::string& Data()
    {
        Flush();
        return m_Bytes;
    }
    static int SignedBits(std::int32_t v);

private:
    std::string m_Bytes;
    std::uint32_t m_Acc = 0;
    int m_Count = 0;
};

// Pixels to twips, rounded.
std::int32_t Twips(double px);
// A whole finite decimal number; false on anything else.
bool ParseNumber(const std::string& s, double* out);
// "#RRGGBBAA".
bool ParseColor(const std::string& s, std::uint32_t* rgba);

// Record header and body; long form when asked or needed.
std::string Tag(int code, const std::string& body, bool longForm = false);

// The lines between "shape ID" and "end" as one DefineShape3/4 body.
bool BuildShapeTag(const std::vector<std::string>& lines, int id, int* code, std::string* body, std::string* error);
// "bitmap ID KIND ..." from the token after "bitmap": the tags it makes.
bool BuildBitmapTags(const std::vector<SToken>& t, std::size_t k, std::vector<std::pair<int, std::string>>* tags,
                     std::string* error);

// UTF-8 to code points of the basic plane; false on a malformed sequence.
bool DecodeUtf8(const std::string& s, std::vector<unsigned>* out);
// "text ID ..." from the token after "text": a DefineText2 (DefineText with
// rgb) body; fonts: the code table of each font defined so far.
bool BuildTextTag(const std::vector<SToken>& t, std::size_t k, const std::map<int, std::vector<unsigned>>& fonts,
                  int* code, std::string* body, std::string* error);
// "edittext ID ..." from the token after "edittext": a DefineEditText body.
bool BuildEditTextTag(const std::vector<SToken>& t, std::size_t k, std::string* body, std::string* error);

} // namespace JxSwfMake
