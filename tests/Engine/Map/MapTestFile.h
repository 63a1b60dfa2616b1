// Map files built chunk by chunk for the map file's tests.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "mapgen/MapGen.h"

#include <vector>

// Owns a RIFF handle that collects chunks in the order they are added; Bytes turns them into a
// file image for the parser.
class CMapTestFile {
public:
    explicit CMapTestFile(uint32_t fileType = 3) : m_riff(RiffCreate(fileType)) {}
    ~CMapTestFile() { HandleClose(m_riff); }
    // The destructor closes the handle, so a copy would close it a second time.
    CMapTestFile(const CMapTestFile&) = delete;
    CMapTestFile& operator=(const CMapTestFile&) = delete;

    // RiffChunkWrite hands out the chunk's own array to fill, and RiffChunkWriteEnd must follow
    // with the same id.
    void Add(uint32_t id, const TArray<uint8_t>& payload) {
        TArray<uint8_t>* out = RiffChunkWrite(m_riff, id);
        out->Add(payload.Ptr(), payload.Count());
        RiffChunkWriteEnd(m_riff, id);
    }
    void Add(uint32_t id, const std::vector<uint8_t>& payload) {
        TArray<uint8_t>* out = RiffChunkWrite(m_riff, id);
        out->Add(payload.data(), uint32_t(payload.size()));
        RiffChunkWriteEnd(m_riff, id);
    }
    // The names run together, each ending in a zero, and an empty name ends the list.
    void Names(uint32_t id, const char16_t* names) {
        MapPathWrite(names, RiffChunkWrite(m_riff, id));
        RiffChunkWriteEnd(m_riff, id);
    }
    // A valid Header and Map Parameters (6144 square, the level given) in the stage.
    void Basics(uint32_t stage, uint32_t level = 3) {
        TArray<uint8_t> payload;
        MapGenHeader(MAP_HEADER_VERSION, &payload);
        Add(MapChunkId(stage, MAP_CHUNK_KIND_DATA, MAP_CHUNK_HEADER), payload);
        // The buffer is reused, so the header's bytes are cleared before the parameters go in.
        payload.Shrink(0);
        const uint32_t guid[4] = {1, 2, 3, 4};
        // The level sits in the top byte: 3 becomes 0x03000000.
        MapGenParams({-3072, -3072, 3072, 3072}, level << 24, guid, &payload);
        Add(MapChunkId(stage, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PARAMS), payload);
    }
    // The reference is to a member that each call rebuilds, so use it before the next call and
    // while this object lives.
    const TArray<uint8_t>& Bytes() {
        m_bytes.Shrink(0);
        RiffSave(m_riff, &m_bytes);
        return m_bytes;
    }

private:
    HRiff m_riff;
    TArray<uint8_t> m_bytes;
};
