// The action codes of AVM1 byte code that the interpreter runs, and the kinds
// of values a Push carries. Codes from 0x80 up are followed by a 16-bit
// payload length; the others are one byte.
#pragma once

#include "host/base/host_types.h"

namespace JxHost
{
namespace Swf
{

enum class ActionCode : u8
{
    End = 0x00,
    // Timeline
    NextFrame = 0x04,
    PrevFrame = 0x05,
    Play = 0x06,
    Stop = 0x07,
    GotoFrame = 0x81,
    GotoLabel = 0x8C,
    GotoFrame2 = 0x9F,
    // Stack and constants
    Pop = 0x17,
    PushDuplicate = 0x4C,
    StackSwap = 0x4D,
    StoreRegister = 0x87,
    ConstantPool = 0x88,
    Push = 0x96,
    // Arithmetic (numbers) and bits
    Add = 0x0A,
    Subtract = 0x0B,
    Multiply = 0x0C,
    Divide = 0x0D,
    ToInteger = 0x18,
    Modulo = 0x3F,
    Add2 = 0x47,
    ToNumber = 0x4A,
    Increment = 0x50,
    Decrement = 0x51,
    BitAnd = 0x60,
    BitOr = 0x61,
    BitXor = 0x62,
    BitLShift = 0x63,
    BitRShift = 0x64,
    BitURShift = 0x65,
    // Comparison and logic
    Equals = 0x0E,
    Less = 0x0F,
    And = 0x10,
    Or = 0x11,
    Not = 0x12,
    Less2 = 0x48,
    Equals2 = 0x49,
    StrictEquals = 0x66,
    Greater = 0x67,
    // Strings
    StringEquals = 0x13,
    StringLength = 0x14,
    StringAdd = 0x21,
    StringLess = 0x29,
    ToString = 0x4B,
    StringGreater = 0x68,
    // Variables and properties
    GetVariable = 0x1C,
    SetVariable = 0x1D,
    Delete = 0x3A,
    Delete2 = 0x3B,
    DefineLocal = 0x3C,
    DefineLocal2 = 0x41,
    GetMember = 0x4E,
    SetMember = 0x4F,
    // Objects and methods
    CallFunction = 0x3D,
    NewObject = 0x40,
    InitArray = 0x42,
    InitObject = 0x43,
    TypeOf = 0x44,
    TargetPath = 0x45,
    Enumerate = 0x46,
    CallMethod = 0x52,
    NewMethod = 0x53,
    InstanceOf = 0x54,
    Enumerate2 = 0x55,
    Extends = 0x69,
    // Control flow
    Return = 0x3E,
    DefineFunction2 = 0x8E,
    Jump = 0x99,
    DefineFunction = 0x9B,
    If = 0x9D,
    // The player and its host
    Trace = 0x26,
    GetTime = 0x34,
    GetUrl = 0x83,
    GetUrl2 = 0x9A,
};

// The first code with a payload length.
constexpr unsigned kFirstActionWithPayload = 0x80;

enum class PushType : u8
{
    String = 0,
    Float = 1,
    Null = 2,
    Undefined = 3,
    Register = 4,
    Boolean = 5,
    Double = 6,
    Integer = 7,
    Constant8 = 8,
    Constant16 = 9,
};

} // namespace Swf
} // namespace JxHost
