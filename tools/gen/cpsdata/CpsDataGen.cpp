#include "CpsDataGen.h"

#include "Kv/Const/ConstItem.h"

#include <map>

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

std::map<uint32_t, StarterItem> StarterItems() {
    std::map<uint32_t, StarterItem> items;
    for (uint32_t chapter = 1; chapter <= MISSION_CHAPTER_COUNT; ++chapter)
        for (uint32_t profession = 1; profession < kProfessions; ++profession)
            for (uint32_t kind = 0; kind < ITEM_STARTER_TYPES; ++kind)
                if (const uint32_t id = ConstItemGetStarter(chapter, profession, kind, nullptr))
                    items[id] = {kind + kStarterFirstType, profession};
    return items;
}

namespace {

// The character screens dress a new character in the starter items of its chapter and
// profession, by composite id: each gets a record of its profession there (a copy of
// that profession's item of its type), the records the set had move up past those ids
// (the lists follow them), and ids between them are empty records.
void PlaceStarters(Data* data) {
    const std::map<uint32_t, StarterItem> starters = StarterItems();
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> itemOf; // {type, profession} -> id
    for (uint32_t id = 1; id < data->records.size(); ++id) {
        const uint32_t header = data->records[id].header;
        if (!(header & 0x20000))
            itemOf.emplace(std::make_pair(header >> 22, (header >> 18) & 0xF), id);
    }
    std::vector<Record> records(1);
    // The record of the next id when a starter item takes it, else none.
    auto starterAt = [&](uint32_t id) -> const Record* {
        static const Record s_empty;
        const auto starter = starters.find(id);
        if (starter == starters.end())
            return nullptr;
        const auto item = itemOf.find({starter->second.type, starter->second.profession});
        return item != itemOf.end() ? &data->records[item->second] : &s_empty;
    };
    std::vector<uint32_t> moved(data->records.size());
    for (uint32_t id = 1; id < data->records.size(); ++id) {
        while (const Record* starter = starterAt(uint32_t(records.size())))
            records.push_back(*starter);
        moved[id] = uint32_t(records.size());
        records.push_back(data->records[id]);
    }
    const uint32_t end = starters.empty() ? 0 : starters.rbegin()->first + 1;
    while (records.size() < end) {
        const Record* starter = starterAt(uint32_t(records.size()));
        records.push_back(starter ? *starter : Record{});
    }
    for (std::vector<uint16_t>& list : data->lists)
        for (uint16_t& id : list)
            id = uint16_t(moved[id]);
    data->records = std::move(records);
}

} // namespace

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
    PlaceStarters(&data);
    add(data.rows, 1, 15, 0x1 | 0x2, 0x20000); // a development item, the last record
    return data;
}

} // namespace cpsgen
