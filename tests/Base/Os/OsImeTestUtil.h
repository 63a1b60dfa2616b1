// Builders of the input method manager's data for the input-method tests: candidate
// lists, candidate-block strings and version resources.
#pragma once

#include "Base/Os/OsImeBlock.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <string>
#include <vector>

// A CANDIDATELIST with the given strings and header words.
inline std::vector<uint8_t> ImeTestList(const std::vector<std::u16string>& strings, uint32_t selection,
                                 uint32_t pageStart, uint32_t pageSize) {
    uint32_t header = 24 + 4 * uint32_t(strings.size());
    std::vector<uint8_t> list(header);
    std::vector<uint32_t> offsets;
    for (const std::u16string& s : strings) {
        offsets.push_back(uint32_t(list.size()));
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.c_str());
        list.insert(list.end(), bytes, bytes + (s.size() + 1) * 2);
    }
    uint32_t words[6] = {uint32_t(list.size()), 0, uint32_t(strings.size()), selection, pageStart, pageSize};
    MemCopy(list.data(), words, sizeof(words));
    MemCopy(list.data() + 24, offsets.data(), offsets.size() * 4);
    return list;
}

inline std::vector<std::u16string> ImeTestCandidates(uint32_t count) {
    std::vector<std::u16string> strings;
    for (uint32_t i = 0; i < count; ++i)
        strings.push_back(u"c" + std::u16string(1, char16_t(u'A' + i % 26)));
    return strings;
}

// The strings of a candidate block.
inline std::vector<std::u16string> ImeTestBlockStrings(const void* block) {
    ImeCandidateHeader header;
    MemCopy(&header, block, sizeof(header));
    std::vector<std::u16string> strings;
    auto* at = reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(block) + sizeof(header));
    for (uint32_t i = 0; i < header.strings; ++i) {
        strings.emplace_back(at);
        at += strings.back().size() + 1;
    }
    return strings;
}

// A version resource {VS_VERSION_INFO with the fixed info, VarFileInfo\Translation}
// of file version `versionMs` and the language.
inline std::vector<uint8_t> ImeTestVersionBlock(uint32_t versionMs, uint16_t language) {
    std::vector<uint8_t> block(200, 0);
    auto put16 = [&](uint32_t at, uint16_t v) { MemCopy(block.data() + at, &v, 2); };
    auto put32 = [&](uint32_t at, uint32_t v) { MemCopy(block.data() + at, &v, 4); };
    auto key = [&](uint32_t at, const char* text) {
        for (uint32_t i = 0; text[i]; ++i)
            put16(at + 6 + 2 * i, uint16_t(text[i]));
    };
    put16(0, 200);
    put16(2, 52);
    key(0, "VS_VERSION_INFO");
    put32(40, 0xFEEF04BD);
    put32(48, versionMs);
    put16(92, 200 - 92);
    key(92, "VarFileInfo");
    put16(124, 200 - 124);
    put16(126, 4);
    key(124, "Translation");
    put16(156, language);
    return block;
}
