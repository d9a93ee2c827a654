// The opcodes as the bytes that stand in a stream, for writing expected streams in tests.
#pragma once

#include <cstdint>

#include "picopak/sprite/sprite_stream.h"

namespace picopak {

inline constexpr std::uint8_t TransparentRunByte = OpcodeByte(Opcode::TransparentRun);
inline constexpr std::uint8_t SolidRunByte = OpcodeByte(Opcode::SolidRun);
inline constexpr std::uint8_t LiteralRunByte = OpcodeByte(Opcode::LiteralRun);
inline constexpr std::uint8_t MaskedRunByte = OpcodeByte(Opcode::MaskedRun);
inline constexpr std::uint8_t EndOfRowByte = OpcodeByte(Opcode::EndOfRow);
inline constexpr std::uint8_t EndOfImageByte = OpcodeByte(Opcode::EndOfImage);

}  // namespace picopak
