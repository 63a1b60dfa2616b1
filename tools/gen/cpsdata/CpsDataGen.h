// Writes composite data files: the bytes of any layout a test wants, and a default
// data set in the shapes of the game's (three race rows; per profession skeletons,
// faces, hair, body parts and an emblem; items of every item type; one development
// item). No game composite data exists here, so tests, the offline servers' archive and
// the fuzz seeds are made from this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace cpsgen {

constexpr uint32_t kProfessions = 11;
constexpr uint32_t kTypes = 20;
constexpr uint32_t kSlots = 11;

struct Record {
    uint32_t header = 0;
    std::vector<uint32_t> files; // one per set header bit 0..10, lowest bit first
};

struct Data {
    uint32_t rows = 0; // written as one byte
    // rows x 11 x 20 lists, row first, then profession, then type.
    std::vector<std::vector<uint16_t>> lists;
    std::vector<Record> records; // record 0 first
    std::vector<uint8_t> trailing;

    std::vector<uint16_t>& List(uint32_t row, uint32_t profession, uint32_t type) {
        return lists[(size_t(row) * kProfessions + profession) * kTypes + type];
    }
};

Data Empty(uint32_t rows);
uint32_t Header(uint32_t type, uint32_t profession, uint32_t fileMask, uint32_t flags = 0);
// The record with files for every bit of the mask (consecutive ids from first; texture
// slots take two ids each: the half-size copy is the next id).
Record MakeRecord(uint32_t type, uint32_t profession, uint32_t fileMask, uint32_t* nextFileId,
                  uint32_t flags = 0);
std::vector<uint8_t> Write(const Data& data);

// The default data set. Its file ids start at kDefaultFirstFileId. The starter items of
// every chapter and profession (the item constants') are records of their profession
// and of item type kStarterFirstType + their starter type, each at its id.
constexpr uint32_t kDefaultFirstFileId = 0x30000;
constexpr uint32_t kStarterFirstType = 14;
Data Default();

struct StarterItem {
    uint32_t type;
    uint32_t profession;
};
// The starter items by composite id.
std::map<uint32_t, StarterItem> StarterItems();

} // namespace cpsgen
