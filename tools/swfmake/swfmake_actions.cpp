/*
 * Translates between lines of action text and the binary action records of a SWF movie. Assembling
 * goes line by line: a CAssembler turns lines into items, notes labels, and fills in branch
 * distances once all item sizes are known, while a nested assembler handles each function body.
 * The string pool is shared by the whole block and can only be written after the code has been
 * assembled, though it stands first in the output. Disassembling walks the records once to find
 * their bounds and branch targets, then again to print them in the same syntax.
 */
#include "swfmake.h"
#include "swfmake_internal.h"

#include "host/swf/swf_stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace JxSwfMake
{

namespace
{

// Serves both directions, name to code and code to name. Codes from 0x80 up carry a length and a
// payload in the file; lower ones are a single byte.
struct SOpcode
{
    const char* m_Name;
    int m_Code;
};

// Actions without operands (and those whose operands the assembler writes).
const SOpcode kOpcodes[] = {
    {"nextframe", 0x04},
    {"prevframe", 0x05},
    {"play", 0x06},
    {"stop", 0x07},
    {"togglequality", 0x08},
    {"stopsounds", 0x09},
    {"add", 0x0A},
    {"subtract", 0x0B},
    {"multiply", 0x0C},
    {"divide", 0x0D},
    {"equals", 0x0E},
    {"less", 0x0F},
    {"and", 0x10},
    {"or", 0x11},
    {"not", 0x12},
    {"stringequals", 0x13},
    {"stringlength", 0x14},
    {"stringextract", 0x15},
    {"pop", 0x17},
    {"toint", 0x18},
    {"getvariable", 0x1C},
    {"setvariable", 0x1D},
    {"settarget2", 0x20},
    {"stringadd", 0x21},
    {"getproperty", 0x22},
    {"setproperty", 0x23},
    {"clonesprite", 0x24},
    {"removesprite", 0x25},
    {"trace", 0x26},
    {"startdrag", 0x27},
    {"enddrag", 0x28},
    {"stringless", 0x29},
    {"throw", 0x2A},
    {"castop", 0x2B},
    {"implementsop", 0x2C},
    {"random", 0x30},
    {"mbstringlength", 0x31},
    {"chartoascii", 0x32},
    {"asciitochar", 0x33},
    {"gettime", 0x34},
    {"mbstringextract", 0x35},
    {"mbchartoascii", 0x36},
    {"mbasciitochar", 0x37},
    {"delete", 0x3A},
    {"delete2", 0x3B},
    {"definelocal", 0x3C},
    {"callfunction", 0x3D},
    {"return", 0x3E},
    {"modulo", 0x3F},
    {"newobject", 0x40},
    {"definelocal2", 0x41},
    {"initarray", 0x42},
    {"initobject", 0x43},
    {"typeof", 0x44},
    {"targetpath", 0x45},
    {"enumerate", 0x46},
    {"add2", 0x47},
    {"less2", 0x48},
    {"equals2", 0x49},
    {"tonumber", 0x4A},
    {"tostring", 0x4B},
    {"pushduplicate", 0x4C},
    {"stackswap", 0x4D},
    {"getmember", 0x4E},
    {"setmember", 0x4F},
    {"increment", 0x50},
    {"decrement", 0x51},
    {"callmethod", 0x52},
    {"newmethod", 0x53},
    {"instanceof", 0x54},
    {"enumerate2", 0x55},
    {"bitand", 0x60},
    {"bitor", 0x61},
    {"bitxor", 0x62},
    {"bitlshift", 0x63},
    {"bitrshift", 0x64},
    {"biturshift", 0x65},
    {"strictequals", 0x66},
    {"greater", 0x67},
    {"stringgreater", 0x68},
    {"extends", 0x69},
    {"gotoframe", 0x81},
    {"geturl", 0x83},
    {"storeregister", 0x87},
    {"constantpool", 0x88},
    {"waitforframe", 0x8A},
    {"settarget", 0x8B},
    {"gotolabel", 0x8C},
    {"waitforframe2", 0x8D},
    {"definefunction2", 0x8E},
    {"try", 0x8F},
    {"with", 0x94},
    {"push", 0x96},
    {"jump", 0x99},
    {"geturl2", 0x9A},
    {"definefunction", 0x9B},
    {"if", 0x9D},
    {"call", 0x9E},
    {"gotoframe2", 0x9F},
};

// Returns -1 for an unknown name, which callers must test before using the result as a code.
int CodeOf(const std::string& name)
{
    for (const SOpcode& op : kOpcodes)
        if (name == op.m_Name)
            return op.m_Code;
    return -1;
}

// A code outside the table still gets a printable name: 0x16 becomes "action_0x16". CodeOf does
// not know such names, so they do not assemble again.
std::string NameOf(int code)
{
    for (const SOpcode& op : kOpcodes)
        if (op.m_Code == code)
            return op.m_Name;
    char buf[16];
    std::snprintf(buf, sizeof(buf), "action_0x%02x", code);
    return buf;
}

// A payload given with a code below 0x80 is dropped, as those records have no length field. The
// length has 16 bits, so the caller must keep the payload to 65535 bytes. A jump with two operand
// bytes becomes 99 02 00 and then the two bytes.
std::string Record(int code, const std::string& payload)
{
    CByteWriter w;
    w.U8(code);
    if (code >= 0x80)
    {
        w.U16(unsigned(payload.size()));
        w.Bytes(payload);
    }
    return w.Data();
}

// m_String counts only for eString. m_Number holds numbers, a register's index, or 1 and 0 for a
// bool; null and undefined use neither.
struct SLiteral
{
    enum EKind
    {
        eString,
        eFloat,
        eNull,
        eUndefined,
        eRegister,
        eBool,
        eDouble,
        eInt,
    } m_Kind = eUndefined;
    std::string m_String;
    double m_Number = 0;
};

bool ParseLiteral(const SToken& t, SLiteral* out, std::string* error)
{
    const std::string& s = t.m_Text;
    // Quoting is tested first so that "true" or "12" in quotes stays a string.
    if (t.m_Quoted)
    {
        out->m_Kind = SLiteral::eString;
        out->m_String = s;
        return true;
    }
    if (s == "true" || s == "false")
    {
        out->m_Kind = SLiteral::eBool;
        out->m_Number = s == "true";
        return true;
    }
    if (s == "null" || s == "undefined")
    {
        out->m_Kind = s == "null" ? SLiteral::eNull : SLiteral::eUndefined;
        return true;
    }
    bool isRegister = s.compare(0, 2, "r:") == 0, isFloat = s.compare(0, 2, "f:") == 0;
    std::string number = isRegister || isFloat ? s.substr(2) : s;
    char* end = nullptr;
    double d = std::strtod(number.c_str(), &end);
    // strtod must have used the whole text: "12x" stops at the x and is refused, and so is a bare
    // "r:" with nothing after it.
    if (number.empty() || *end != 0)
    {
        *error = "not a literal: " + s;
        return false;
    }
    // The spelling picks the kind for a plain number: 5 is an int, 5.0 and 1e3 are doubles, and
    // 3000000000 is a double because it exceeds 32 signed bits. The "n" in the search below sends
    // inf and nan to double as well.
    out->m_Number = d;
    if (isRegister)
    {
        if (d < 0 || d > 255 || d != std::floor(d))
        {
            *error = "bad register: " + s;
            return false;
        }
        out->m_Kind = SLiteral::eRegister;
    }
    else if (isFloat)
        out->m_Kind = SLiteral::eFloat;
    else if (number.find_first_of(".eEn") == std::string::npos && d >= -2147483648.0 && d <= 2147483647.0)
        out->m_Kind = SLiteral::eInt;
    else
        out->m_Kind = SLiteral::eDouble;
    return true;
}

// Splits "a, \"b,c\", 3" at commas outside quotes.
std::vector<std::string> SplitArgs(const std::string& text)
{
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        // An escaped character is copied with its backslash, so \" does not end the quoted part
        // and the escape is still there when the argument is tokenized later.
        if (quoted && c == '\\' && i + 1 < text.size())
        {
            cur += c;
            cur += text[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
        {
            parts.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Empty text gives no arguments, so "f()" has none, but once a comma was seen the last part
    // counts even if empty: "a," gives two.
    if (!Trim(cur).empty() || !parts.empty())
        parts.push_back(Trim(cur));
    return parts;
}

// One unit of code (a block or a function body) with its own labels.
class CAssembler
{
public:
    // The pool and its counters are held by reference, so the assemblers of nested functions add
    // to the same pool as the block around them. The referenced objects must outlive the
    // assembler.
    CAssembler(std::vector<std::string>& pool, std::map<std::string, int>& poolIndex, std::size_t& poolBytes)
        : m_Pool(pool), m_PoolIndex(poolIndex), m_PoolBytes(poolBytes)
    {
    }

    // Reads lines from i on. For a function body it stops with i on the closing "end" line; at the
    // top level it runs to the last line. An assembler serves one unit only, since its items and
    // labels are not cleared.
    bool Assemble(const std::vector<std::string>& lines, std::size_t& i, bool inFunction, std::string* out,
                  std::string* error);

private:
    // A piece of finished output, usually one record but also a whole function body. Only the two
    // distance bytes of a branch change later, so sizes are final from the start.
    struct SItem
    {
        std::string m_Bytes;
        std::string m_Label; // a branch to it when not empty
        int m_Line = 0;
    };

    bool Line(const std::vector<std::string>& lines, std::size_t& i, std::string* error);
    bool Push(const std::vector<SLiteral>& values, std::string* error);
    void Emit(const std::string& bytes) { m_Items.push_back({bytes, std::string(), 0}); }
    int PoolSlot(const std::string& s);

    std::vector<std::string>& m_Pool;
    std::map<std::string, int>& m_PoolIndex;
    std::size_t& m_PoolBytes;
    std::vector<SItem> m_Items;
    std::map<std::string, std::size_t> m_Labels; // label -> item index
};

// Returns the slot of an equal string already in the pool, else adds it. A result of -1 means the
// pool is full and the caller must write the string itself.
int CAssembler::PoolSlot(const std::string& s)
{
    auto it = m_PoolIndex.find(s);
    if (it != m_PoolIndex.end())
        return it->second;
    // The pool record is limited to 64 KiB; what does not fit is pushed inline.
    if (m_Pool.size() >= 65535 || m_PoolBytes + s.size() + 1 > 60000)
        return -1;
    // Each string costs its length plus a terminating zero: "abc" counts 4. With at most 60000
    // such bytes and a 2-byte count, the pool record stays within its 16-bit length.
    m_PoolBytes += s.size() + 1;
    m_Pool.push_back(s);
    return m_PoolIndex[s] = int(m_Pool.size() - 1);
}

// Writes all values into a single push record, each as a type byte and its data. The last value
// ends on top of the stack, so the order matters to callers.
bool CAssembler::Push(const std::vector<SLiteral>& values, std::string* error)
{
    CByteWriter w;
    for (const SLiteral& v : values)
    {
        switch (v.m_Kind)
        {
        case SLiteral::eString:
        {
            int slot = PoolSlot(v.m_String);
            if (slot < 0)
            {
                w.U8(0);
                w.String(v.m_String);
            }
            else if (slot < 256)
            {
                // Slots up to 255 use type 8 with one byte; from 256 on type 9 with two bytes is
                // needed.
                w.U8(8);
                w.U8(unsigned(slot));
            }
            else
            {
                w.U8(9);
                w.U16(unsigned(slot));
            }
            break;
        }
        case SLiteral::eFloat:
        {
            float f = float(v.m_Number);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            w.U8(1);
            w.U32(bits);
            break;
        }
        case SLiteral::eNull:
            w.U8(2);
            break;
        case SLiteral::eUndefined:
            w.U8(3);
            break;
        case SLiteral::eRegister:
            w.U8(4);
            w.U8(unsigned(v.m_Number));
            break;
        case SLiteral::eBool:
            w.U8(5);
            w.U8(v.m_Number != 0);
            break;
        case SLiteral::eDouble:
        {
            // The high half goes first, unlike a plain 64-bit little-endian value: 1.0, bits
            // 3FF00000 00000000, is written as the word 3FF00000 and then 0.
            std::uint64_t bits;
            std::memcpy(&bits, &v.m_Number, 8);
            w.U8(6);
            w.U32(std::uint32_t(bits >> 32));
            w.U32(std::uint32_t(bits));
            break;
        }
        case SLiteral::eInt:
            w.U8(7);
            w.U32(std::uint32_t(std::int32_t(v.m_Number)));
            break;
        }
    }
    if (w.Data().size() > 65535)
    {
        *error = "push too long";
        return false;
    }
    Emit(Record(0x96, w.Data()));
    return true;
}

// The literals start at token index from, so push passes 1 to leave out its own mnemonic. On
// failure the vectors may hold part of the line.
bool ParseTokens(const std::string& line, std::vector<SToken>* tokens, std::vector<SLiteral>* literals,
                 std::size_t from, std::string* error)
{
    if (!Tokenize(line, tokens, error))
        return false;
    for (std::size_t k = from; k < tokens->size(); ++k)
    {
        SLiteral lit;
        if (!ParseLiteral((*tokens)[k], &lit, error))
            return false;
        literals->push_back(lit);
    }
    return true;
}

// Handles the line at i and adds its items or label. Only "function" moves i: it ends on the
// function's "end" line, which the loop in Assemble then steps over.
bool CAssembler::Line(const std::vector<std::string>& lines, std::size_t& i, std::string* error)
{
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == '#' || line.compare(0, 2, "//") == 0)
        return true;
    // A label holds no space, which keeps a push of a string ending in a colon from being taken
    // for one. It stores the index of the next item to be added, so it can also stand after the
    // last one.
    if (line.back() == ':' && line.find(' ') == std::string::npos)
    {
        std::string label = line.substr(0, line.size() - 1);
        if (m_Labels.count(label))
        {
            *error = "label defined twice: " + label;
            return false;
        }
        m_Labels[label] = m_Items.size();
        return true;
    }
    // An opening bracket ends the mnemonic as a blank does, so the space before the bracket is
    // optional.
    std::string op = line.substr(0, line.find_first_of(" \t("));
    std::string rest = Trim(line.substr(op.size()));
    if (op == "call" || op == "function")
    {
        // The first opening and the last closing bracket are used, so an argument string may
        // contain brackets of its own.
        std::size_t open = rest.find('('), close = rest.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
        {
            *error = op + " needs name(args)";
            return false;
        }
        std::string name = Trim(rest.substr(0, open));
        std::vector<std::string> args = SplitArgs(rest.substr(open + 1, close - open - 1));
        std::string tail = Trim(rest.substr(close + 1));
        if (op == "call")
        {
            std::vector<SLiteral> values;
            // Arguments are pushed last to first, then their count, then the name: call f(1, 2)
            // pushes 2, 1, 2, "f". The player takes the name and count off the top and then meets
            // the first argument.
            for (auto it = args.rbegin(); it != args.rend(); ++it)
            {
                std::vector<SToken> t;
                if (!Tokenize(*it, &t, error))
                    return false;
                SLiteral lit;
                if (t.size() != 1 || !ParseLiteral(t[0], &lit, error))
                {
                    *error = "bad argument: " + *it;
                    return false;
                }
                values.push_back(lit);
            }
            SLiteral count, fn;
            count.m_Kind = SLiteral::eInt;
            count.m_Number = double(args.size());
            fn.m_Kind = SLiteral::eString;
            fn.m_String = name;
            values.push_back(count);
            values.push_back(fn);
            if (!Push(values, error))
                return false;
            // The call leaves its return value on the stack; the pop after it discards that, so a
            // call line leaves the stack as it was.
            Emit(Record(0x3D, ""));
            Emit(Record(0x17, ""));
            return true;
        }
        // Four registers is also the value the disassembler leaves unprinted; change both
        // together, or a dump would assemble to something else.
        int registers = 4, flags = 0;
        std::vector<SToken> t;
        if (!Tokenize(tail, &t, error))
            return false;
        for (std::size_t k = 0; k + 1 < t.size(); k += 2)
        {
            if (t[k].m_Text == "regs")
                registers = std::atoi(t[k + 1].m_Text.c_str());
            else if (t[k].m_Text == "flags")
                flags = int(std::strtol(t[k + 1].m_Text.c_str(), nullptr, 0));
        }
        CByteWriter w;
        w.String(name);
        w.U16(unsigned(args.size()));
        w.U8(unsigned(registers));
        w.U16(unsigned(flags));
        for (const std::string& a : args)
        {
            // "b@1" writes register 1 and the name b. Without an @ the register is 0, meaning the
            // parameter is passed as a named variable, and substr with npos keeps the whole text.
            std::size_t at = a.find('@');
            w.U8(at == std::string::npos ? 0 : unsigned(std::atoi(a.c_str() + at + 1)));
            w.String(Trim(a.substr(0, at)));
        }
        std::string body;
        // A separate assembler gives the body its own labels, so a branch cannot cross the
        // function's border and the same label may be used in several functions.
        CAssembler inner(m_Pool, m_PoolIndex, m_PoolBytes);
        // Steps past the function line itself; without it the inner assembler would read the
        // header again.
        ++i;
        if (!inner.Assemble(lines, i, true, &body, error))
            return false;
        if (body.size() > 65535)
        {
            *error = "function body too long";
            return false;
        }
        // The body's size is in the header, but the body follows the record and is not part of the
        // record's own length. It is added as an item of its own so that branches across the
        // function in the outer code count its bytes.
        w.U16(unsigned(body.size()));
        Emit(Record(0x8E, w.Data()));
        Emit(body);
        return true;
    }
    if (op == "set")
    {
        // The first equals sign divides the line, so a string literal may contain others.
        std::size_t eq = rest.find('=');
        if (eq == std::string::npos)
        {
            *error = "set needs var = literal";
            return false;
        }
        std::vector<SToken> t;
        if (!Tokenize(rest.substr(eq + 1), &t, error))
            return false;
        SLiteral var, value;
        var.m_Kind = SLiteral::eString;
        var.m_String = Trim(rest.substr(0, eq));
        if (t.size() != 1 || !ParseLiteral(t[0], &value, error))
        {
            *error = "set needs one literal";
            return false;
        }
        // The name has to lie beneath the value, because setvariable takes the value from the top
        // and then the name.
        if (!Push({var, value}, error))
            return false;
        Emit(Record(0x1D, ""));
        return true;
    }
    std::vector<SToken> tokens;
    if (!Tokenize(line, &tokens, error))
        return false;
    // Counts tokens without the mnemonic, so n operands need n + 1 tokens.
    auto needArgs = [&](std::size_t n)
    {
        if (tokens.size() == n + 1)
            return true;
        *error = op + " takes " + std::to_string(n) + " operand(s)";
        return false;
    };
    if (op == "push")
    {
        std::vector<SLiteral> values;
        tokens.clear();
        return ParseTokens(line, &tokens, &values, 1, error) && Push(values, error);
    }
    if (op == "jump" || op == "if")
    {
        if (!needArgs(1))
            return false;
        SItem item;
        // The distance is unknown until all sizes are, so two zero bytes hold its place. The
        // record is 5 bytes long from the start, and filling it in shifts nothing.
        item.m_Bytes = Record(op == "jump" ? 0x99 : 0x9D, std::string(2, '\0'));
        item.m_Label = tokens[1].m_Text;
        m_Items.push_back(item);
        return true;
    }
    CByteWriter w;
    if (op == "gotoframe" || op == "storeregister" || op == "geturl2" || op == "gotoframe2")
    {
        if (op == "gotoframe2" && tokens.size() > 3)
        {
            *error = "gotoframe2 takes [play] [bias]";
            return false;
        }
        if (op != "gotoframe2" && !needArgs(1))
            return false;
        long v = tokens.size() > 1 ? std::strtol(tokens[1].m_Text.c_str(), nullptr, 0) : 0;
        if (op == "gotoframe")
            w.U16(unsigned(v));
        else if (op == "gotoframe2")
        {
            // gotoframe2 [play] [bias N]
            bool play = false;
            // Negative stands for no bias, so a bias of 0 is still written.
            long bias = -1;
            for (std::size_t k = 1; k < tokens.size(); ++k)
                if (tokens[k].m_Text == "play")
                    play = true;
                else
                    bias = std::strtol(tokens[k].m_Text.c_str(), nullptr, 0);
            // Flag 1 means play, flag 2 that a bias follows. The bias is a bare number:
            // "gotoframe2 play 10" writes flags 3 and then 10 in 16 bits.
            w.U8((play ? 1 : 0) | (bias >= 0 ? 2 : 0));
            if (bias >= 0)
                w.U16(unsigned(bias));
        }
        else
            w.U8(unsigned(v));
        Emit(Record(CodeOf(op), w.Data()));
        return true;
    }
    if (op == "gotolabel" || op == "settarget")
    {
        if (!needArgs(1))
            return false;
        w.String(tokens[1].m_Text);
        Emit(Record(CodeOf(op), w.Data()));
        return true;
    }
    if (op == "geturl")
    {
        if (!needArgs(2))
            return false;
        w.String(tokens[1].m_Text);
        w.String(tokens[2].m_Text);
        Emit(Record(0x83, w.Data()));
        return true;
    }
    int code = CodeOf(op);
    // A known code from 0x80 up that reaches this point, such as "with" or "try", needs operands
    // that no branch above writes, so it is refused like an unknown name.
    if (code < 0 || code >= 0x80)
    {
        *error = "unknown action: " + op;
        return false;
    }
    if (!needArgs(0))
        return false;
    Emit(Record(code, ""));
    return true;
}

bool CAssembler::Assemble(const std::vector<std::string>& lines, std::size_t& i, bool inFunction, std::string* out,
                          std::string* error)
{
    for (; i < lines.size(); ++i)
    {
        // Only a function body may be closed. Breaking without advancing i leaves it on "end",
        // where the outer loop's increment moves on to the next line.
        if (Trim(lines[i]) == "end")
        {
            if (inFunction)
                break;
            *error = "end without function";
            return false;
        }
        if (!Line(lines, i, error))
        {
            *error = "line " + std::to_string(i + 1) + ": " + *error;
            return false;
        }
    }
    if (inFunction && i >= lines.size())
    {
        *error = "function without end";
        return false;
    }
    // One entry more than there are items: the last is the total size, used by a label behind the
    // final item and as the end of a final branch.
    std::vector<std::size_t> offsets(m_Items.size() + 1, 0);
    for (std::size_t k = 0; k < m_Items.size(); ++k)
        offsets[k + 1] = offsets[k] + m_Items[k].m_Bytes.size();
    for (std::size_t k = 0; k < m_Items.size(); ++k)
    {
        SItem& item = m_Items[k];
        if (item.m_Label.empty())
            continue;
        auto it = m_Labels.find(item.m_Label);
        if (it == m_Labels.end())
        {
            *error = "unknown label: " + item.m_Label;
            return false;
        }
        // Distances count from the end of the branch record. A 5-byte jump at offset 0 to a label
        // in front of it gives 0 - 5 = -5; to the record right after it gives 0.
        long delta = long(offsets[it->second]) - long(offsets[k + 1]);
        if (delta < -32768 || delta > 32767)
        {
            *error = "branch too far: " + item.m_Label;
            return false;
        }
        // Bytes 0 to 2 are the action code and the record length, so the distance sits at 3 and 4,
        // low byte first: -5 becomes FB FF.
        item.m_Bytes[3] = char(delta & 0xff);
        item.m_Bytes[4] = char((delta >> 8) & 0xff);
    }
    out->clear();
    for (const SItem& item : m_Items)
        *out += item.m_Bytes;
    return true;
}

// 17 significant digits let a double be read back exactly. A whole number gets ".0" so that 5
// prints as 5.0 and assembles to a double again, not to an int.
std::string FormatNumber(double d)
{
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.17g", d);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

} // namespace

// The code is assembled first because that is what fills the pool; the pool record then goes in
// front. Branches are relative, so the shift does not disturb them. On failure out is left as it
// was.
bool AssembleActions(const std::vector<std::string>& lines, bool hugeCount, std::string* out, std::string* error)
{
    std::vector<std::string> pool;
    std::map<std::string, int> poolIndex;
    std::size_t poolBytes = 0;
    CAssembler top(pool, poolIndex, poolBytes);
    std::string code;
    std::size_t i = 0;
    if (!top.Assemble(lines, i, false, &code, error))
        return false;
    out->clear();
    if (!pool.empty())
    {
        CByteWriter w;
        // With hugeCount the record claims 65535 strings but holds only the real ones. A block
        // without pooled strings gets no pool record and so no false count.
        w.U16(hugeCount ? 65535 : unsigned(pool.size()));
        for (const std::string& s : pool)
            w.String(s);
        *out += Record(0x88, w.Data());
    }
    *out += code;
    // Action code 0 ends the block.
    out->push_back('\0');
    return true;
}

// Works in passes: record bounds, then branch targets, then printing, so that a label can be
// printed before a later branch to it. Text is appended to out, and a malformed block returns
// false after the records that could be printed.
bool DisassembleActions(const std::string& block, const std::string& indent, std::string* out)
{
    using JxHost::Swf::TagReader;
    const auto* data = reinterpret_cast<const std::uint8_t*>(block.data());
    // All positions are offsets from the start of the block. m_Body is the first byte after the
    // header, and m_Length is 0 for codes below 0x80.
    struct SRec
    {
        std::size_t m_Start, m_Body, m_Length;
        int m_Code;
    };
    std::vector<SRec> recs;
    TagReader r(data, block.size());
    bool bad = false;
    // A function's body is not inside its record, so the walk goes straight on through it and the
    // list stays flat. Code 0 ends the walk even if bytes follow.
    while (r.Remaining() > 0)
    {
        SRec rec{r.Tell(), 0, 0, r.ReadU8()};
        if (rec.m_Code == 0)
            break;
        rec.m_Length = rec.m_Code >= 0x80 ? r.ReadU16() : 0;
        rec.m_Body = r.Tell();
        if (!r.Skip(rec.m_Length))
        {
            // Records before the broken one are kept and printed; the error line follows at the
            // very end.
            bad = true;
            break;
        }
        recs.push_back(rec);
    }
    std::set<std::size_t> targets;
    for (const SRec& rec : recs)
        if ((rec.m_Code == 0x99 || rec.m_Code == 0x9D) && rec.m_Length >= 2)
        {
            // The reader covers the block from its start up to the end of the distance and then
            // skips to the record's body, so positions remain block offsets.
            TagReader b(data, rec.m_Body + 2);
            b.Skip(rec.m_Body);
            targets.insert(std::size_t(long(rec.m_Body + 2) + b.ReadS16()));
        }
    std::map<std::size_t, std::string> labels;
    // The set is sorted and without duplicates, so labels are numbered in the order of their
    // position and branches to one place share a label.
    for (std::size_t t : targets)
        labels[t] = "L" + std::to_string(labels.size() + 1);
    std::vector<std::string> pool;
    std::vector<std::size_t> functionEnds;
    std::string pad = indent;
    // Prints "end" for each function whose body stops at or before the given offset. Functions
    // that end at the same place are closed one after the other, innermost first, each taking two
    // spaces off the indent.
    auto closeFunctions = [&](std::size_t at)
    {
        while (!functionEnds.empty() && at >= functionEnds.back())
        {
            functionEnds.pop_back();
            pad = pad.substr(0, pad.size() - 2);
            *out += pad + "end\n";
        }
    };
    for (const SRec& rec : recs)
    {
        // Done before the label is printed, so a label right behind a function body appears after
        // its "end" and belongs to the outer code.
        closeFunctions(rec.m_Start);
        if (labels.count(rec.m_Start))
            *out += pad + labels[rec.m_Start] + ":\n";
        // Bounded by the end of this record, so a damaged operand cannot read on into the next
        // one.
        TagReader b(data, rec.m_Body + rec.m_Length);
        b.Skip(rec.m_Body);
        std::string line = NameOf(rec.m_Code);
        switch (rec.m_Code)
        {
        case 0x88:
        {
            // A new pool record replaces the previous pool, and later slots refer to the new
            // strings.
            pool.clear();
            int count = b.ReadU16();
            for (int k = 0; k < count && !b.Failed(); ++k)
            {
                pool.push_back(b.ReadString());
                if (!b.Failed())
                    line += " " + Quote(pool.back());
            }
            break;
        }
        case 0x96:
            while (b.Remaining() > 0 && !b.Failed())
            {
                int type = b.ReadU8();
                std::string v;
                switch (type)
                {
                case 0:
                    v = Quote(b.ReadString());
                    break;
                case 1:
                    v = "f:" + FormatNumber(b.ReadFloat());
                    break;
                case 2:
                    v = "null";
                    break;
                case 3:
                    v = "undefined";
                    break;
                case 4:
                    v = "r:" + std::to_string(b.ReadU8());
                    break;
                case 5:
                    v = b.ReadU8() ? "true" : "false";
                    break;
                case 6:
                    v = FormatNumber(b.ReadActionDouble());
                    break;
                case 7:
                    v = std::to_string(std::int32_t(b.ReadU32()));
                    break;
                case 8:
                case 9:
                {
                    std::size_t slot = type == 8 ? b.ReadU8() : b.ReadU16();
                    // A slot outside the current pool is printed by number, for example c:7, and
                    // is not treated as an error.
                    v = slot < pool.size() ? Quote(pool[slot]) : "c:" + std::to_string(slot);
                    break;
                }
                default:
                    // The size of an unknown type's data cannot be told, so the rest of the push
                    // is unreadable and the record is reported as malformed.
                    b.Fail();
                }
                if (!b.Failed())
                    line += " " + v;
            }
            break;
        case 0x99:
        case 0x9D:
        {
            // The same sum as in the target pass: the end of the branch plus its signed distance.
            // A 5-byte jump at offset 10 with distance -5 has its body at 13 and leads to 15 - 5 =
            // 10.
            long target = long(rec.m_Body + 2) + b.ReadS16();
            line += " " + (labels.count(std::size_t(target)) ? labels[std::size_t(target)] : std::to_string(target));
            break;
        }
        case 0x81:
            line += " " + std::to_string(b.ReadU16());
            break;
        case 0x87:
        case 0x9A:
            line += " " + std::to_string(b.ReadU8());
            break;
        case 0x9F:
        {
            int flags = b.ReadU8();
            if (flags & 1)
                line += " play";
            if (flags & 2)
                line += " " + std::to_string(b.ReadU16());
            break;
        }
        case 0x8B:
        case 0x8C:
            line += " " + Quote(b.ReadString());
            break;
        case 0x83:
            line += " " + Quote(b.ReadString());
            line += " " + Quote(b.ReadString());
            break;
        case 0x8E:
        {
            std::string name = b.ReadString();
            int params = b.ReadU16();
            int registers = b.ReadU8();
            int flags = b.ReadU16();
            // Replaces the action name, since the header is printed as the "function" line that
            // the assembler reads.
            line = "function " + name + "(";
            for (int k = 0; k < params && !b.Failed(); ++k)
            {
                int reg = b.ReadU8();
                line += (k ? ", " : "") + b.ReadString();
                if (reg)
                    line += "@" + std::to_string(reg);
            }
            line += ")";
            if (registers != 4)
                line += " regs " + std::to_string(registers);
            if (flags)
                line += " flags " + std::to_string(flags);
            std::size_t size = b.ReadU16();
            if (!b.Failed())
            {
                *out += pad + line + "\n";
                pad += "  ";
                // The body starts right after this record and runs for size bytes. closeFunctions
                // compares later record offsets with this end.
                functionEnds.push_back(rec.m_Body + rec.m_Length + size);
                // The line was already printed with the old indent, before the two spaces for the
                // body were added, so the common output below must be skipped.
                continue;
            }
            break;
        }
        default:
            // For records without a case of their own only the payload's size is shown.
            if (rec.m_Length)
                line += " (" + std::to_string(rec.m_Length) + " bytes)";
        }
        // A failed operand read stops the listing here, without closing functions that are still
        // open.
        if (b.Failed())
        {
            *out += pad + "error: malformed " + NameOf(rec.m_Code) + "\n";
            return false;
        }
        *out += pad + line + "\n";
    }
    // Closes functions whose body reaches the end of the block, as no further record comes to
    // trigger it.
    closeFunctions(block.size());
    if (bad)
        *out += pad + "error: action record runs past the end\n";
    return !bad;
}

} // namespace JxSwfMake
