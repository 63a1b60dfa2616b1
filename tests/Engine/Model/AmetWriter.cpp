/*
 * Builds small effects files in memory for the tests, and supplies a log recorder and a set of
 * file procedures that open nothing. A test fills in a description, or takes one of the two ready
 * ones, and the writer lays it out as a 76-byte header followed by blocks. Blocks are appended
 * first and the fields that refer to them are patched afterwards, so places are passed around as
 * byte positions, which stay good when the buffer grows. The recorder's lines live in one shared
 * list, so only one recorder should be alive at a time.
 */
#include "AmetWriter.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"

#include <cstring>

namespace {

class CAmetOut {
public:
    std::vector<uint8_t> b;

    // Pads with zeros to a multiple of four before appending, so a 13-byte name gets three zeros
    // once another block follows. An empty block is allowed: its position is then the current end,
    // where the next block will start.
    uint32_t Put(const void* data, size_t bytes) {
        while (b.size() % 4)
            b.push_back(0);
        uint32_t at = uint32_t(b.size());
        const auto* p = static_cast<const uint8_t*>(data);
        b.insert(b.end(), p, p + bytes);
        return at;
    }
    uint32_t Words(const std::vector<uint32_t>& words) {
        return Put(words.data(), 4 * words.size());
    }
    uint32_t Text(const std::u16string& text) {
        return Put(text.c_str(), 2 * (text.size() + 1));
    }
    void Word(uint32_t at, uint32_t value) { std::memcpy(&b[at], &value, 4); }
    // Offsets count from the field that holds them, not from the start of the file: the header
    // field at 20, pointing to keys at 76, stores 56. The field must already be inside the buffer.
    void Point(uint32_t field, uint32_t target) { Word(field, target - field); }
    // A table of offsets, each to its own target.
    uint32_t Table(const std::vector<uint32_t>& targets) {
        // The slots are reserved first because each offset depends on the position of its own
        // slot.
        uint32_t at = Words(std::vector<uint32_t>(targets.size(), 0));
        for (size_t i = 0; i < targets.size(); ++i)
            Point(at + 4 * uint32_t(i), targets[i]);
        return at;
    }
};

// Gathers one member of every item into an array of words, as the file keeps members in parallel
// arrays. The cast keeps a negative value's bits: -3 becomes 0xFFFFFFFD.
template <class T, class F> std::vector<uint32_t> AmetColumn(const std::vector<T>& items, F f) {
    std::vector<uint32_t> out;
    for (const T& item : items)
        out.push_back(uint32_t(f(item)));
    return out;
}

} // namespace

// Nothing is sorted or checked here. Keys and materials must be given in ascending order for the
// lookups to find them, and indices go out as they are, so a description can also produce a file
// that is refused.
std::vector<uint8_t> AmetWrite(const AmetTestFile& file, AmetTestLayout* layout) {
    CAmetOut o;
    o.b.resize(76, 0);
    o.Word(0, 0x54454D41);
    o.Word(4, 1);
    o.Word(12, file.flags);
    // Bit 0 chooses ids or names for materials, replacements and textures together, so the vectors
    // of that form are the ones to fill.
    const bool ids = file.flags & 1;
    uint32_t effects = uint32_t(file.effects.size());
    o.Word(16, effects);
    o.Point(20, o.Words(AmetColumn(file.effects, [](const AmetTestEffect& e) { return e.key; })));
    std::vector<uint32_t> records;
    for (const AmetTestEffect& e : file.effects) {
        uint32_t r = o.Put(std::vector<uint8_t>(28, 0).data(), 28);
        o.Word(r, e.flags);
        o.Word(r + 4, uint32_t(e.layers.size()));
        records.push_back(r);
        const auto& l = e.layers;
        o.Point(r + 8, o.Words(AmetColumn(l, [](const AmetTestLayer& x) { return x.op; })));
        o.Point(r + 12, o.Words(AmetColumn(l, [](const AmetTestLayer& x) { return x.kind; })));
        o.Point(r + 16, o.Words(AmetColumn(l, [](const AmetTestLayer& x) { return x.index; })));
        o.Point(r + 20, o.Words(AmetColumn(l, [](const AmetTestLayer& x) { return x.flags; })));
        o.Point(r + 24, o.Words(AmetColumn(l, [](const AmetTestLayer& x) { return x.array; })));
    }
    o.Point(28, o.Table(records));
    uint32_t materials = uint32_t(ids ? file.materialIds.size() : file.materialNames.size());
    o.Word(32, materials);
    if (ids) {
        o.Point(36, o.Words(file.materialIds));
    } else {
        std::vector<uint32_t> texts;
        for (const std::u16string& name : file.materialNames)
            texts.push_back(o.Text(name));
        o.Point(36, o.Table(texts));
    }
    std::vector<uint32_t> tables;
    for (uint32_t e = 0; e < effects; ++e) {
        uint32_t table = o.Put(std::vector<uint8_t>(32 * size_t(materials), 0).data(), 32 * size_t(materials));
        tables.push_back(table);
        for (uint32_t j = 0; j < materials; ++j) {
            // An effect or material without a given entry gets a default one, which keeps the
            // table at 32 bytes per material.
            AmetTestEntry entry;
            if (e < file.entries.size() && j < file.entries[e].size())
                entry = file.entries[e][j];
            uint32_t at = table + 32 * j;
            if (ids)
                o.Word(at, entry.replacementId);
            else
                o.Point(at, o.Text(entry.replacementText));
            o.Word(at + 4, uint32_t(entry.textures.size()));
            o.Point(at + 8, o.Words(AmetColumn(entry.textures, [](auto& t) { return t.first; })));
            o.Point(at + 12, o.Words(AmetColumn(entry.textures, [](auto& t) { return t.second; })));
            o.Word(at + 16, uint32_t(entry.consts.size()));
            o.Point(at + 20, o.Words(AmetColumn(entry.consts, [](auto& k) { return k.name; })));
            o.Point(at + 24, o.Words(AmetColumn(entry.consts, [](auto& k) { return k.kind; })));
            o.Point(at + 28, o.Words(AmetColumn(entry.consts, [](auto& k) { return k.value; })));
        }
    }
    o.Point(40, o.Table(tables));
    std::vector<uint32_t> names;
    for (const std::string& name : file.constNames)
        names.push_back(o.Put(name.c_str(), name.size() + 1));
    o.Point(48, o.Table(names));
    if (ids) {
        o.Word(52, uint32_t(file.textureIds.size()));
        o.Point(56, o.Words(file.textureIds));
    } else {
        o.Word(52, uint32_t(file.textureNames.size()));
        std::vector<uint32_t> texts;
        for (const std::u16string& name : file.textureNames)
            texts.push_back(o.Text(name));
        o.Point(56, o.Table(texts));
    }
    o.Word(60, uint32_t(file.colors.size()));
    o.Point(64, o.Words(file.colors));
    std::vector<uint32_t> values;
    for (const auto& v : file.constValues)
        for (float f : v) {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            values.push_back(w);
        }
    o.Point(72, o.Words(values));
    while (o.b.size() % 4)
        o.b.push_back(0);
    // The load accepts only a size word below the byte count, so this is the length less one, set
    // once nothing more is appended.
    o.Word(8, uint32_t(o.b.size()) - 1);
    if (layout) {
        layout->records = records;
        layout->entryTables = tables;
    }
    return o.b;
}

// Layers read op, kind, index, flags, array; an entry's textures are source and index, its
// constants name, kind and value. The constant of kind 9 is there to be skipped by the check.
AmetTestFile AmetTestIds() {
    AmetTestFile f;
    f.flags = 1;
    // Effect 1: a colour layer and a texture layer, effect colour; 0x0302: one
    // projected texture layer.
    f.effects = {{1, 0x1, {{0, 0, 1, 0, 0}, {5, 1, 0, 0x1, -3}}}, {0x0302, 0x2, {{3, 1, 1, 0, 0}}}};
    f.materialIds = {0x100, 0x200};
    f.entries = {{{0x900, u"", {{1, 1}, {2, 0}}, {{0, 3, 0}, {1, 4, 2}, {0, 9, 0}}}, {0, u"", {}, {}}},
                 {{0, u"", {}, {}}, {0x902, u"", {{2, 0}}, {}}}};
    f.constNames = {"mdlGlowColor", "mdlGlowAnim"};
    f.constValues = {{{0.25f, 0.5f, 0.75f, 1.0f}}};
    f.textureIds = {0x500, 0x501};
    f.colors = {0xFF112233, 0x80FFFFFF};
    return f;
}

// The capital T matters: a search for the lower-case name reaches this material by folded order,
// then fails the exact match.
AmetTestFile AmetTestNames() {
    AmetTestFile f;
    f.flags = 0;
    f.effects = {{1, 0, {{0, 1, 0, 0, 0}}}};
    // Ascending with A-Z folded.
    f.materialNames = {u"chars\\a.amat", u"props\\Tree.amat"};
    f.entries = {{{0, u"fx\\ghost.amat", {{1, 0}}, {}}, {0, u"", {}, {}}}};
    f.textureNames = {u"fx\\ghost.dds"};
    return f;
}

namespace {

std::vector<std::pair<uint32_t, std::string>> s_ametTestLog;

// The sink gets no context argument, hence the shared list. Characters outside ASCII become '?',
// so tests can search plain strings.
void AmetTestSink(uint32_t severity, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += char(*text < 0x80 ? *text : '?');
    s_ametTestLog.push_back({severity, line});
}

} // namespace

CAmetTestLog::CAmetTestLog() {
    s_ametTestLog.clear();
    LogAddSink(AmetTestSink);
}

CAmetTestLog::~CAmetTestLog() {
    LogRemoveSink(AmetTestSink);
}

const std::vector<std::pair<uint32_t, std::string>>& CAmetTestLog::Lines() const {
    return s_ametTestLog;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
uint32_t CAmetTestLog::Count(const std::string& text) const {
    uint32_t n = 0;
    for (const auto& line : s_ametTestLog)
        n += line.second.find(text) != std::string::npos;
    return n;
}

namespace {

// Every open fails, whatever the path, so the tests don't depend on image files on disk.
void* AmetTestOpen(const char16_t*, uint32_t) {
    return nullptr;
}
bool AmetTestReady(void*) {
    return true;
}
const void* AmetTestLock(void*, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void AmetTestUnlock(void*, const void*) {}
void AmetTestWrite(void*, const void*, uint32_t) {}
void AmetTestClose(void*) {}

} // namespace

const GrFileProcs* AmetTestNoFiles() {
    // Static, so the pointer stays valid while the table is installed.
    static const GrFileProcs procs = {AmetTestOpen,  AmetTestReady, AmetTestLock,
                                      AmetTestUnlock, AmetTestWrite, AmetTestClose};
    return &procs;
}
