#include "CpsDataGen.h"

namespace cpsgen {

namespace {

// Slots 1..4 and 6..9 are textures.
bool IsTextureSlot(uint32_t slot) {
    return slot != 0 && slot != 5 && slot != 10;
}

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

} // namespace

Data Empty(uint32_t rows) {
    Data data;
    data.rows = rows;
    data.lists.resize(size_t(rows) * kProfessions * kTypes);
    data.records.push_back(Record{}); // id 0 is never valid
    return data;
}

uint32_t Header(uint32_t type, uint32_t profession, uint32_t fileMask, uint32_t flags) {
    return type << 22 | profession << 18 | flags | fileMask;
}

Record MakeRecord(uint32_t type, uint32_t profession, uint32_t fileMask, uint32_t* nextFileId,
                  uint32_t flags) {
    Record record;
    record.header = Header(type, profession, fileMask, flags);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (!(fileMask & (1u << slot)))
            continue;
        record.files.push_back(*nextFileId);
        *nextFileId += IsTextureSlot(slot) ? 2 : 1;
    }
    return record;
}

std::vector<uint8_t> Write(const Data& data) {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(data.rows));
    for (const auto& list : data.lists) {
        Put16(&out, uint32_t(list.size()));
        for (uint16_t id : list)
            Put16(&out, id);
    }
    for (const Record& record : data.records) {
        Put32(&out, record.header);
        for (uint32_t file : record.files)
            Put32(&out, file);
    }
    out.insert(out.end(), data.trailing.begin(), data.trailing.end());
    return out;
}

Data Default() {
    Data data = Empty(3);
    uint32_t next = kDefaultFirstFileId;
    auto add = [&](uint32_t row, uint32_t profession, uint32_t type, uint32_t mask,
                   uint32_t flags) {
        const uint32_t id = uint32_t(data.records.size());
        data.records.push_back(MakeRecord(type, profession, mask, &next, flags));
        if (row < data.rows)
            data.List(row, profession, type).push_back(uint16_t(id));
        return id;
    };
    // Geometries of both sexes with their primary and secondary textures.
    const uint32_t body = 0x1 | 0x2 | 0x8 | 0x20 | 0x40 | 0x100;
    for (uint32_t row = 0; row < data.rows; ++row) {
        for (uint32_t p = 1; p < kProfessions; ++p) {
            add(row, p, 1, 0x21, 0); // skeleton of each sex
            add(row, p, 2, 0x21, 0);
            add(row, p, 10, body, 0);
            add(row, p, 11, body, 0);
            add(row, p, 12, 0x1 | 0x2 | 0x20 | 0x40, 0);
            add(row, p, 13, 0x1 | 0x2 | 0x20 | 0x40, 0);
            for (uint32_t type : {3u, 4u, 5u, 6u})
                add(row, p, type, body, 0);
            add(row, p, 9, 0x1 | 0x2 | 0x20 | 0x40, 0);
        }
    }
    // Items: dyeable ones have masks; the last type's geometry serves both sexes.
    for (uint32_t p = 1; p < kProfessions; ++p) {
        for (uint32_t type = 14; type < 19; ++type)
            add(data.rows, p, type,
                0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200, 0);
        add(data.rows, p, 19, 0x400 | 0x2 | 0x4, 0x4000);
    }
    add(data.rows, 1, 15, 0x1 | 0x2, 0x20000); // a development item
    return data;
}

} // namespace cpsgen
