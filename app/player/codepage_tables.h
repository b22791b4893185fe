// Byte-to-character tables of the legacy single-byte code pages subtitles come in.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vexo {

// The characters of bytes 0x80..0xFF, in order (entry 0 is byte 0x80).
using CodepageTable = std::array<char16_t, 128>;

struct CodepageEntry {
    std::u16string_view id;
    const CodepageTable *table;
};

// The thirteen legacy code pages, in the order the encoding pickers list them.
std::span<const CodepageEntry> codepageTables();

}  // namespace vexo
