// The picture chunk of a model file: its type, the chunk's header words and the picture
// offset at each bound.
#include "Kv/Composite/CpsUiImpostor.h"

#include "Base/Services/Riff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A chunked file of the type holding chunk `id` of the header words and then `tail`.
std::vector<uint8_t> CpsImpostorFile(uint32_t type, uint32_t id, std::vector<uint32_t> header,
                                     const std::vector<uint8_t>& tail) {
    HRiff riff = RiffCreate(type);
    TArray<uint8_t>* chunk = RiffChunkWrite(riff, id);
    chunk->Add(reinterpret_cast<const uint8_t*>(header.data()), uint32_t(4 * header.size()));
    chunk->Add(tail.data(), uint32_t(tail.size()));
    RiffChunkWriteEnd(riff, id);
    TArray<uint8_t> out;
    RiffSave(riff, &out);
    HandleClose(riff);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

TEST(CpsUiImpostorPicture, TheChunkHeaderDecides) {
    const std::vector<uint8_t> pic = {9, 8, 7, 6, 5};
    // Header 16 bytes + 5 picture bytes: offsets 16..20 lie inside the 21-byte chunk.
    const struct {
        const char* what;
        uint32_t type, id;
        std::vector<uint32_t> header;
        std::vector<uint8_t> tail, picture;
        bool found;
    } cases[] = {
        {"type 2", 2, 4003, {1, 77, 1, 16}, pic, pic, true},
        {"type 5", 5, 4003, {1, 0, 1, 16}, pic, pic, true},
        {"offset past a gap", 2, 4003, {1, 0, 1, 18}, pic, {7, 6, 5}, true},
        {"last byte", 2, 4003, {1, 0, 1, 20}, pic, {5}, true},
        {"offset at the chunk's end", 2, 4003, {1, 0, 1, 21}, pic, {}, false},
        {"offset inside the header", 2, 4003, {1, 0, 1, 15}, pic, {}, false},
        {"offset far out", 2, 4003, {1, 0, 1, 0xFFFFFFF0u}, pic, {}, false},
        {"first word 2", 2, 4003, {2, 0, 1, 16}, pic, {}, false},
        {"third word 0", 2, 4003, {1, 0, 0, 16}, pic, {}, false},
        {"another chunked type", 3, 4003, {1, 0, 1, 16}, pic, {}, false},
        {"another chunk", 2, 4002, {1, 0, 1, 16}, pic, {}, false},
        {"header cut short", 2, 4003, {1, 0, 1}, {16, 0, 0}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = CpsImpostorFile(c.type, c.id, c.header, c.tail);
        TArray<uint8_t> picture;
        picture.Add(uint8_t(0xEE));
        ASSERT_EQ(CompositeUiImpostorFindPicture(uint32_t(file.size()), file.data(), &picture), c.found);
        if (c.found) {
            ASSERT_EQ(picture.Count(), c.picture.size());
            EXPECT_EQ(std::memcmp(picture.Ptr(), c.picture.data(), c.picture.size()), 0);
        } else {
            EXPECT_EQ(picture.Count(), 1u);
        }
    }
    // Not a chunked file at all, and no bytes.
    const uint8_t text[] = "not a model file";
    TArray<uint8_t> picture;
    EXPECT_FALSE(CompositeUiImpostorFindPicture(sizeof(text), text, &picture));
    EXPECT_FALSE(CompositeUiImpostorFindPicture(0, text, &picture));
}

} // namespace
