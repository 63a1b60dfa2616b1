/*
 * Converts lists of file names between a packed byte form and zero-terminated 16-bit text. The
 * bytes hold a four-byte signature, a version byte and then the names, low byte first, with no
 * closing empty name. The chunk reader passes its bytes to the plain reader, which checks the
 * header and each name, and adds the closing empty name only on success. The writer needs that
 * empty name to know where to stop.
 */
#include "Engine/Map/MapPath.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t MAP_PATH_HEADER_BYTES = 5;

uint32_t IMapPathLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void IMapPathLogName(const char16_t* name) {
    uint32_t id = ExtractArchiveFileId(name, nullptr);
    if (id)
        LogMsg(LOG_ERROR, u"MapPath: Invalid filename '%#08x'", id);
    else
        LogMsg(LOG_ERROR, u"MapPath: Invalid filename '%s'", name);
}

} // namespace

bool MapPathRead(uint32_t bytes, const void* data, TArray<char16_t>* names) {
    ASSERT_MSG(bytes, "dataLength");
    ASSERT_MSG(data, "data");
    ASSERT_MSG(names, "filenames");
    const auto* p = static_cast<const uint8_t*>(data);
    if (bytes < MAP_PATH_HEADER_BYTES) {
        LogMsg(LOG_ERROR, "MapPath: Invalid size");
        return false;
    }
    uint32_t signature = IMapPathLoad32(p);
    // Either signature leads to the same layout below; MapPathWrite writes only
    // MAP_PATH_SIGNATURE.
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid signature (expected %x, found %x)",
               MAP_PATH_SIGNATURE, signature);
        return false;
    }
    if (p[4] != MAP_PATH_VERSION) {
        LogMsg(LOG_ERROR, "MapPath: Invalid version (found %u, expected %u)", uint32_t(p[4]),
               MAP_PATH_VERSION);
        return false;
    }
    // The names start at an odd offset: read them unit by unit, never as an aligned
    // 16-bit text in place.
    uint32_t entry = names->Count();
    // An odd byte at the end is ignored: 10 bytes leave 5 after the header, so 2 units.
    uint32_t units = (bytes - MAP_PATH_HEADER_BYTES) / 2;
    const uint8_t* q = p + MAP_PATH_HEADER_BYTES;
    uint32_t start = 0;
    for (uint32_t i = 0; i < units; ++i) {
        char16_t unit = char16_t(q[2 * i] | q[2 * i + 1] << 8);
        names->Add(unit);
        if (unit)
            continue;
        uint32_t length = i - start;
        start = i + 1;
        if (length && length <= MAP_PATH_MAX_NAME)
            continue;
        // The zero is already added, so it sits at Count() - 1, and the name begins length units
        // before it.
        IMapPathLogName(names->Ptr() + names->Count() - 1 - length);
        // Names accepted earlier in this call go too; what the array held before stays.
        names->Shrink(entry);
        return false;
    }
    // A last name without its zero is dropped.
    names->Shrink(names->Count() - (units - start));
    return true;
}

void MapPathWrite(const char16_t* names, TArray<uint8_t>* out) {
    ASSERT_MSG(names, "filenames");
    ASSERT_MSG(out, "buffer");
    const uint8_t header[MAP_PATH_HEADER_BYTES] = {
        uint8_t(MAP_PATH_SIGNATURE), uint8_t(MAP_PATH_SIGNATURE >> 8),
        uint8_t(MAP_PATH_SIGNATURE >> 16), uint8_t(MAP_PATH_SIGNATURE >> 24),
        uint8_t(MAP_PATH_VERSION)};
    out->Add(header, MAP_PATH_HEADER_BYTES);
    // Stops at the empty name without writing it, since MapPathRead rejects a name of length 0.
    for (const char16_t* name = names; *name; name += StrLen(name) + 1) {
        uint32_t length = StrLen(name);
        if (length > MAP_PATH_MAX_NAME) {
            IMapPathLogName(name);
            ASSERT_MSG(false, "pathValid");
        }
        // Runs to length inclusive so that the name's zero is written too.
        for (uint32_t i = 0; i <= length; ++i) {
            out->Add(uint8_t(name[i]));
            out->Add(uint8_t(name[i] >> 8));
        }
    }
}

MapPathChunkResult MapPathReadChunk(HRiff riff, uint32_t depsId, TArray<char16_t>* names) {
    uint32_t depsBytes = 0;
    const void* deps = RiffChunkRead(riff, depsId, &depsBytes);
    if (!deps)
        return MAP_PATH_CHUNK_NONE;
    bool read = MapPathRead(depsBytes, deps, names);
    // The names are copied out by now, and the read must end whether or not they were valid.
    RiffChunkReadEnd(riff, depsId);
    if (!read)
        return MAP_PATH_CHUNK_CORRUPT;
    names->Add(u'\0');
    return MAP_PATH_CHUNK_READ;
}
