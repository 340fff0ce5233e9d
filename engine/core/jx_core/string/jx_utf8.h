// UTF-8 codec.
//
// Sequences have 1 to 6 bytes (the original, pre-2003 form of UTF-8), chosen
// by the lead byte: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4,
// 111110xx 5, 1111110x 6; any other lead byte is invalid.
#pragma once

#include "jx_core/base/jx_types.h"

// The code point that stands for a malformed sequence or an unpaired UTF-16
// surrogate.
constexpr u32 KUTF8_REPLACEMENT_CHAR = 0xFFFD;
// The longest sequence KUTF8Encode writes.
constexpr u32 KUTF8_MAX_SEQUENCE = 6;

// Bytes of the sequence that the lead byte announces: 1 to 6, or 0 for a byte
// that cannot start a sequence (a continuation byte, 0xFE, 0xFF).
u32 KUTF8SequenceLength(u8 leadByte);

// Bytes needed to encode a code point: 1 to 6; 0 for values with the top bit
// set, which have no encoding.
u32 KUTF8EncodedSize(u32 codePoint);

// Decodes the sequence at text. Answers the code point and, in *length, the
// bytes it took. At the end of the text (a zero byte, or available == 0) the
// answer is 0 with length 0. A malformed sequence (invalid lead byte, missing
// or wrong continuation byte, sequence cut by the end of the text) answers
// U+FFFD and takes the bytes up to the first one that does not belong to it
// (at least 1), so a decoder never reads beyond a terminator or beyond
// `available` bytes. Overlong forms are decoded as they stand; KUTF8IsValid
// rejects them.
u32 KUTF8Decode(const char* text, u32* length, u32 available = 0xFFFFFFFFu);

// Writes the encoding of a code point to out (room for KUTF8EncodedSize bytes,
// at most 6) and answers the byte count; 0 and nothing written for a value
// with the top bit set. No terminator is written.
u32 KUTF8Encode(u32 codePoint, char* out);

// Code points in the first byteCount bytes, counted as KUTF8Decode steps
// through them (a zero byte inside the block counts as one character).
u32 KUTF8CountChars(const char* text, u32 byteCount);

// Strict check of a block: every lead byte announces 1 to 6 bytes, every
// sequence ends inside the block, every continuation byte is 10xxxxxx and no
// value is encoded longer than it needs.
bool KUTF8IsValid(const void* bytes, u32 length);
