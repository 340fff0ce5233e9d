// swfmake: builds SWF movies from a line-based text format (".swft") and
// prints movies back as tags and disassembled actions.
//
//   movie 1280x720 fps 30 version 8 [compress] [bg #rrggbbaa]
//   sprite ID ... end              a clip with frames of its own
//   frame [label NAME] [command]   starts a frame (the open one is shown)
//   show                           ends the frame
//   label NAME
//   place ID depth D [name N] [x X] [y Y] [scale S] [scalex S] [scaley S]
//         [rotate DEG] [alpha A] [cxform MR MG MB MA AR AG AB AA]
//         [clipdepth D] [ratio R] [blend normal|multiply|add|N]
//   move depth D [same fields]     replace ID depth D [same fields]
//   remove depth D [id ID]
//   font ID "name" [bold] [italic] chars "..." [advance PX]   (DefineFont3,
//                                  empty glyph shapes; the advance is at an
//                                  em of 1024 pixels)
//   text ID [rect X Y W H] [rgb] {font FID | size PX | color C | at X Y |
//        advance PX | "chars"}     DefineText2 (DefineText with rgb): each
//                                  string one record in the style so far,
//                                  glyphs advance PX apart (default size / 2)
//   edittext ID [font FID] [size PX] [color C] [rect X Y W H] [var NAME]
//        [html] [multiline] [wordwrap] [password] [readonly]
//        [align left|right|center|justify] [margins L R] [indent PX]
//        [leading PX] ["initial text"]   DefineEditText
//   tag CODE [HEX BYTES]           any other tag, as given
//   actions ... end                one action block (see AssembleActions)
//
// Sizes are pixels (20 twips each), colours #rrggbbaa.
#pragma once

#include <string>
#include <vector>

namespace JxSwfMake
{

struct SOptions
{
    bool m_Compress = false;  // CWS whatever the source says
    long m_Truncate = -1;     // cut the written file to this many bytes
    int m_BadLengthTag = -1;  // the first tag of this code claims more bytes than it has
    bool m_HugeCount = false; // frame and constant-pool counts of 65535
};

bool BuildMovie(const std::string& source, const SOptions& options, std::string* out, std::string* error);

// Actions, one a line: a mnemonic with its operands ("push 1 \"a\" true
// null undefined r:2", "gotoframe 3", "gotolabel \"x\"", "jump L", "if L",
// "storeregister 1", "geturl \"u\" \"t\""), "NAME:" labels,
// "function name(a, b@1) [regs N] [flags N] ... end" (DefineFunction2; b in
// register 1), "call f(args)" and "set var = literal". Pushed strings go
// into one constant pool at the start of the block.
bool AssembleActions(const std::vector<std::string>& lines, bool hugeCount, std::string* out, std::string* error);

// Tags and disassembled actions; false (with an "error:" line at the end)
// for a malformed movie.
bool DumpMovie(const std::string& bytes, std::string* out);
// The records of one action block, in the assembler's syntax.
bool DisassembleActions(const std::string& block, const std::string& indent, std::string* out);

} // namespace JxSwfMake
