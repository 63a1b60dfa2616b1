// Writes model effects files ("AMET") for the tests and the fuzz seeds from a
// description: the header, then every array and record 4-aligned behind it, each
// pointer a self-relative offset. field() gives the file position of a header field or
// of a record's field, for tests that break one offset or count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct AmetTestLayer {
    uint32_t op = 0, kind = 1, index = 0, flags = 0;
    int32_t array = 0;
};
struct AmetTestEffect {
    uint32_t key = 1, flags = 0;
    std::vector<AmetTestLayer> layers;
};
struct AmetTestConst {
    uint32_t name = 0, kind = 3, value = 0;
};
struct AmetTestEntry {
    uint32_t replacementId = 0;
    std::u16string replacementText;
    std::vector<std::pair<uint32_t, uint32_t>> textures; // {source, index}
    std::vector<AmetTestConst> consts;
};
struct AmetTestFile {
    uint32_t flags = 1; // names are archive file ids
    std::vector<AmetTestEffect> effects;
    std::vector<uint32_t> materialIds;          // flags bit 0
    std::vector<std::u16string> materialNames;  // without it
    std::vector<std::vector<AmetTestEntry>> entries; // [effect][material]
    std::vector<std::string> constNames;
    std::vector<std::array<float, 4>> constValues;
    std::vector<uint32_t> textureIds;
    std::vector<std::u16string> textureNames;
    std::vector<uint32_t> colors;
};

// Positions of what the writer laid out, for tests that break them.
struct AmetTestLayout {
    std::vector<uint32_t> records;       // each layer record
    std::vector<uint32_t> entryTables;   // each effect's first material entry
};

std::vector<uint8_t> AmetWrite(const AmetTestFile& file, AmetTestLayout* layout = nullptr);
// A small file of each kind: ids (two effects, keys 1 and 0x0302, two materials) and
// names (one effect, key 1, two material paths).
AmetTestFile AmetTestIds();
AmetTestFile AmetTestNames();

// Log lines with their severity while it lives.
class CAmetTestLog {
public:
    CAmetTestLog();
    ~CAmetTestLog();
    CAmetTestLog(const CAmetTestLog&) = delete;
    CAmetTestLog& operator=(const CAmetTestLog&) = delete;
    // {severity, text as ASCII}
    const std::vector<std::pair<uint32_t, std::string>>& Lines() const;
    // The lines that contain the text.
    uint32_t Count(const std::string& text) const;
};

struct GrFileProcs;
// Image file procedures under which no file exists (textures named by the tables stay
// placeholders without touching the archive).
const GrFileProcs* AmetTestNoFiles();
