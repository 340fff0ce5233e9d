// Text encodings of files and 16-bit texts.
//
// Text files are read with encoding detection: UTF-16 with a byte-order mark,
// UTF-8 with or without mark, otherwise Latin-1 (each byte one code point).
#pragma once

#include "jx_core/base/jx_types.h"

enum EKTextEncoding : u32
{
    eTextEncodingInvalid = 0,
    eTextEncodingLatin1 = 1,
    eTextEncodingUTF8 = 2,
    eTextEncodingUTF16LE = 3,
    eTextEncodingUTF16BE = 4,
};

// Detects the encoding of a block of text bytes:
// 1. at least 2 bytes starting FF FE: UTF-16 little-endian, FE FF: UTF-16
//    big-endian, the text after the mark; an odd length with either mark is
//    invalid;
// 2. at least 3 bytes starting EF BB BF: UTF-8 when the rest is valid UTF-8
//    (the text after the mark), otherwise invalid;
// 3. otherwise UTF-8 when the whole block is valid UTF-8, else Latin-1.
// textStart and textLength (optional) receive the byte offset and byte count
// of the text behind any mark (the whole block when invalid).
EKTextEncoding KDetectTextEncoding(const void* bytes, u32 length, u32* textStart = nullptr, u32* textLength = nullptr);

// One code point of a 16-bit text of `available` units: a high surrogate
// followed by a low one gives the supplementary code point (2 units); a
// surrogate without its partner gives U+FFFD (1 unit); anything else is the
// unit itself. *unitsTaken gets 0 when available is 0.
u32 KUTF16Decode(const char16_t* units, u32 available, u32* unitsTaken);

// Length of a zero-terminated 16-bit text in units.
u32 KUTF16Length(const char16_t* text);
