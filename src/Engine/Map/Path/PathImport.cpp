// The Bloated Path chunk: header, start points (skipped), planes, prop layers,
// obstacle grid, checksum, end. Every index read from the file is checked before it
// becomes a reference; a bad one fails the import.
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MsChunk.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// These are the sizes of records in the file, which are packed and differ from the in-memory
// structs. A trapezoid's 44 bytes are four 4-byte neighbour indexes, two 2-byte portal indexes and
// six floats; a portal's 9 are four 2-byte fields and a flag byte.
constexpr uint32_t PATH_HEADER_BYTES = 12;
constexpr uint32_t PATH_CHUNK_HEADER_BYTES = 5;
constexpr uint32_t PATH_PLANE_HEADER_BYTES = 32;
constexpr uint32_t PATH_TRAPEZOID_BYTES = 44;
constexpr uint32_t PATH_X_NODE_BYTES = 16;
constexpr uint32_t PATH_Y_NODE_BYTES = 12;
constexpr uint32_t PATH_PORTAL_BYTES = 9;
constexpr uint32_t PATH_INDEX_NONE = 0xFFFFFFFF;
// Node references share one 32-bit number space, split by these bases, so a reference carries both
// the node kind and its index: 0x40000003 is Y node 3, 0x80000000 is sink 0.
constexpr uint32_t PATH_FIRST_X_NODE_INDEX = 0;
constexpr uint32_t PATH_FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t PATH_FIRST_SINK_NODE_INDEX = 0x80000000;

// The numbers do not give the order in the file. A plane's sub-chunks are read as 0, 11, 1, 2, 3,
// 4, 5, 6, 10, 9, and the outer ones as 8, 12, 13, 14, 255.
enum : uint32_t {
    PATH_TAG_PLANE_HEADER = 0,
    PATH_TAG_VERTICES = 1,
    PATH_TAG_TRAPEZOIDS = 2,
    PATH_TAG_ROOT = 3,
    PATH_TAG_X_NODES = 4,
    PATH_TAG_Y_NODES = 5,
    PATH_TAG_SINK_NODES = 6,
    PATH_TAG_PLANES = 8,
    PATH_TAG_PORTALS = 9,
    PATH_TAG_PORTAL_LIST = 10,
    PATH_TAG_SEEDS = 11,
    PATH_TAG_PROP_LAYERS = 12,
    PATH_TAG_OBSTACLES = 13,
    PATH_TAG_CHECKSUM = 14,
    PATH_TAG_END = 255,
};

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment; the
// 9-byte portal records put many fields at odd addresses.
uint16_t IPathImportU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t IPathImportU32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the bit pattern unchanged, so NaN and infinity come through; a caller that needs finite
// values has to test for them, as the trapezoid loop does.
float IPathImportF32(const uint8_t* p) {
    uint32_t bits = IPathImportU32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// A sub-chunk's payload: [data, data + bytes).
struct PathImportChunk {
    // Points into the caller's import buffer and owns nothing, so whatever must outlive the import
    // has to be copied out.
    const uint8_t* data;
    uint32_t bytes;
};

// Reads a Bloated sub-chunk of the tag whose payload holds at least `need` bytes.
bool IPathImportChunk(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint64_t need,
                      PathImportChunk* chunk) {
    uint32_t bytes = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &bytes))
        return false;
    // A payload longer than `need` is accepted. The cursor then moves by the stored length, not by
    // `need`, so surplus bytes are stepped over and the next sub-chunk is still found.
    if (bytes < need)
        return false;
    chunk->data = *cursor;
    chunk->bytes = bytes;
    *cursor += bytes;
    return true;
}

struct PathVertex {
    float x, y;
};

// The portal hash of one import: key other plane << 16 | portal id.
struct PathPortalKey : THashKeyVal<uint32_t> {
    // The link sits inside the key, so the hash only chains keys together; their memory belongs to
    // PathImporter::keyBlocks and must not move while they are linked.
    THashLink<PathPortalKey> m_link;
    PathPortal* portal;
};
using PathPortalHash = THash<PathPortalKey, THashKeyVal<uint32_t>>;

// The state that passes from step to step and from plane to plane during one import. It lives only
// as long as the reading does: the finished path keeps no pointer to it.
struct PathImporter {
    PathState* path;
    const uint8_t* cursor;
    const uint8_t* end;
    // Never reset between planes, so trapezoid ids run from 0 without gaps over the whole path,
    // and the final value is the total that sizes PathState::nodes.
    uint32_t trapezoidId = 0;
    // Incremented before use, so the first node gets id 1 and no node gets 0.
    uint32_t nodeId = 0;
    PathPortalHash portalHash{LinkOffset<PathPortalKey>(&PathPortalKey::m_link), 8, 1u << 20};
    TArray<PathPortalKey*> keyBlocks;
    // Scratch space refilled for each plane. Nodes copy the coordinates they need, so overwriting
    // it does not disturb planes already read.
    TArray<PathVertex> vertices{1024};

    ~PathImporter() {
        // The keys must leave the hash before their blocks are freed. The hash member is destroyed
        // after this body has run, and would otherwise still be linked to freed memory.
        portalHash.UnlinkAll();
        for (PathPortalKey* block : keyBlocks)
            MemFree(block);
    }
};

// A child or root reference: none, or an index into one of the plane's node arrays.
bool IPathImportNodeRef(const PathMap& map, uint32_t ref, const PathNodeHeader** node) {
    // Tested first because 0xFFFFFFFF would otherwise fall into the sink range. Only the address
    // of the target is taken, so a reference may name a node that has not been filled in yet; the
    // plane's counts and arrays must be set before the call. For example, 0x40000003 passes only
    // if the plane has at least 4 Y nodes.
    if (ref == PATH_INDEX_NONE) {
        *node = nullptr;
    } else if (ref < PATH_FIRST_Y_NODE_INDEX) {
        if (ref - PATH_FIRST_X_NODE_INDEX >= map.xNodeCount)
            return false;
        *node = &map.xNodes[ref - PATH_FIRST_X_NODE_INDEX].header;
    } else if (ref < PATH_FIRST_SINK_NODE_INDEX) {
        if (ref - PATH_FIRST_Y_NODE_INDEX >= map.yNodeCount)
            return false;
        *node = &map.yNodes[ref - PATH_FIRST_Y_NODE_INDEX].header;
    } else {
        if (ref - PATH_FIRST_SINK_NODE_INDEX >= map.sinkNodeCount)
            return false;
        *node = &map.sinkNodes[ref - PATH_FIRST_SINK_NODE_INDEX].header;
    }
    return true;
}

// As with nodes, only the index is checked and the address taken, so a trapezoid can name a
// neighbour that comes later in the list.
bool IPathImportTrapezoidRef(const PathMap& map, uint32_t index, const PathTrapezoid** trapezoid) {
    if (index == PATH_INDEX_NONE) {
        *trapezoid = nullptr;
        return true;
    }
    if (index >= map.trapezoidCount)
        return false;
    *trapezoid = &map.trapezoids[index];
    return true;
}

// Hands out the next `count` elements of the plane's block and moves on to the next multiple of 8:
// three 12-byte elements take 36 bytes and advance by 40. Nothing is constructed or cleared, so
// the caller has to fill in every element. With a count of 0 the result is merely the position of
// the next array and must not be read.
template <class T> T* IPathImportCarve(uint8_t** at, uint32_t count) {
    T* first = reinterpret_cast<T*>(*at);
    *at += (uint64_t(count) * sizeof(T) + 7) & ~uint64_t(7);
    return first;
}

// Reads one plane's ten sub-chunks in their fixed order. The arrays are all carved before any
// record is read, because records refer to each other by address. On failure the plane is left
// half filled; its block is already stored in the map, so PathDestroy can free it.
bool IPathImportPlane(PathImporter* im, uint32_t planeIndex, uint32_t planeCount) {
    PathMap& map = im->path->staticData->map[planeIndex];
    // A reference, not a copy: each read moves the importer's own cursor, which is how the next
    // plane starts where this one ends.
    const uint8_t*& cursor = im->cursor;
    const uint8_t* end = im->end;
    PathImportChunk chunk;

    // 0: the counts. Every record needs its bytes in what is left of the data, so no
    // count can size a block the file does not back.
    if (!IPathImportChunk(&cursor, end, PATH_TAG_PLANE_HEADER, PATH_PLANE_HEADER_BYTES, &chunk))
        return false;
    uint32_t counts[8];
    for (uint32_t i = 0; i < 8; ++i)
        counts[i] = IPathImportU32(chunk.data + 4 * i);
    const uint32_t seedCount = counts[0], vertexCount = counts[1];
    map.seedCount = seedCount;
    map.trapezoidCount = counts[2];
    map.xNodeCount = counts[3];
    map.yNodeCount = counts[4];
    map.sinkNodeCount = counts[5];
    map.portalCount = counts[6];
    map.portalTrapezoidCount = counts[7];
    // Summed in 64 bits because a 32-bit product could wrap and pass the test: 100,000,000
    // trapezoids of 44 bytes are 4,400,000,000, which would become 105,032,704.
    uint64_t fileBytes = uint64_t(seedCount) * 8 + uint64_t(vertexCount) * 8 +
                         uint64_t(map.trapezoidCount) * PATH_TRAPEZOID_BYTES +
                         uint64_t(map.xNodeCount) * PATH_X_NODE_BYTES +
                         uint64_t(map.yNodeCount) * PATH_Y_NODE_BYTES +
                         uint64_t(map.sinkNodeCount) * 4 + uint64_t(map.portalTrapezoidCount) * 4 +
                         uint64_t(map.portalCount) * PATH_PORTAL_BYTES;
    if (fileBytes > uint64_t(end - cursor))
        return false;
    // Portal indexes are u16 with 0xFFFF for none; ids must stay within u32.
    if (map.portalCount > PATH_PORTAL_NONE ||
        uint64_t(im->trapezoidId) + map.trapezoidCount > 0xFFFFFFFFu ||
        uint64_t(im->nodeId) + map.xNodeCount + map.yNodeCount + map.sinkNodeCount >= 0xFFFFFFFFu)
        return false;

    // Must round exactly as IPathImportCarve does, since the block is sized with this and divided
    // with that; a mismatch would let the last arrays run past the end.
    auto round = [](uint64_t bytes) { return (bytes + 7) & ~uint64_t(7); };
    uint64_t blockBytes = round(uint64_t(seedCount) * sizeof(PathSeedPoint)) +
                          round(uint64_t(map.trapezoidCount) * sizeof(PathTrapezoid)) +
                          round(uint64_t(map.xNodeCount) * sizeof(PathXNode)) +
                          round(uint64_t(map.yNodeCount) * sizeof(PathYNode)) +
                          round(uint64_t(map.sinkNodeCount) * sizeof(PathSinkNode)) +
                          round(uint64_t(map.portalTrapezoidCount) * sizeof(PathTrapezoid*)) +
                          round(uint64_t(map.portalCount) * sizeof(PathPortal));
    // A 32-bit build cannot address what a huge (if well-formed) plane would need.
    if (blockBytes > SIZE_MAX / 2)
        return false;
    // One allocation holds all of the plane's arrays, so a single free releases them. An empty
    // plane still gets 8 bytes.
    map.block = MemAlloc(size_t(blockBytes ? blockBytes : 8));
    auto* at = static_cast<uint8_t*>(map.block);
    map.seeds = IPathImportCarve<PathSeedPoint>(&at, seedCount);
    map.trapezoids = IPathImportCarve<PathTrapezoid>(&at, map.trapezoidCount);
    map.xNodes = IPathImportCarve<PathXNode>(&at, map.xNodeCount);
    map.yNodes = IPathImportCarve<PathYNode>(&at, map.yNodeCount);
    map.sinkNodes = IPathImportCarve<PathSinkNode>(&at, map.sinkNodeCount);
    map.portalTrapezoids = IPathImportCarve<const PathTrapezoid*>(&at, map.portalTrapezoidCount);
    map.portals = IPathImportCarve<PathPortal>(&at, map.portalCount);

    // 11: the seed points. The length field holds 16 per point but 8 follow: the size
    // comes from the count.
    if (end - cursor < ptrdiff_t(PATH_CHUNK_HEADER_BYTES) || cursor[0] != PATH_TAG_SEEDS)
        return false;
    cursor += PATH_CHUNK_HEADER_BYTES;
    // The earlier total was compared with the bytes left at that time; sub-chunk headers have used
    // some of them since, so the room is tested again.
    if (uint64_t(seedCount) * 8 > uint64_t(end - cursor))
        return false;
    for (uint32_t i = 0; i < seedCount; ++i)
        map.seeds[i] = {IPathImportF32(cursor + 8 * i), IPathImportF32(cursor + 8 * i + 4)};
    cursor += uint64_t(seedCount) * 8;

    // 1: vertices, only for the nodes below.
    if (!IPathImportChunk(&cursor, end, PATH_TAG_VERTICES, uint64_t(vertexCount) * 8, &chunk))
        return false;
    im->vertices.SetCount(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        im->vertices[i] = {IPathImportF32(chunk.data + 8 * i),
                           IPathImportF32(chunk.data + 8 * i + 4)};

    // 2: trapezoids. Their edges must be horizontal and left to right, as every query
    // assumes.
    if (!IPathImportChunk(&cursor, end, PATH_TAG_TRAPEZOIDS,
                          uint64_t(map.trapezoidCount) * PATH_TRAPEZOID_BYTES, &chunk))
        return false;
    for (uint32_t i = 0; i < map.trapezoidCount; ++i) {
        const uint8_t* p = chunk.data + uint64_t(i) * PATH_TRAPEZOID_BYTES;
        PathTrapezoid& t = map.trapezoids[i];
        t.id = im->trapezoidId++;
        // The file order is upper left, upper right, lower left, lower right. An index of none
        // gives a null neighbour and is not an error.
        if (!IPathImportTrapezoidRef(map, IPathImportU32(p), &t.upperLeft) ||
            !IPathImportTrapezoidRef(map, IPathImportU32(p + 4), &t.upperRight) ||
            !IPathImportTrapezoidRef(map, IPathImportU32(p + 8), &t.lowerLeft) ||
            !IPathImportTrapezoidRef(map, IPathImportU32(p + 12), &t.lowerRight))
            return false;
        t.portalLeft = IPathImportU16(p + 16);
        t.portalRight = IPathImportU16(p + 18);
        // Portals are read last, so only the count from the plane header can be used for the check
        // here.
        if ((t.portalLeft != PATH_PORTAL_NONE && t.portalLeft >= map.portalCount) ||
            (t.portalRight != PATH_PORTAL_NONE && t.portalRight >= map.portalCount))
            return false;
        t.topY = IPathImportF32(p + 20);
        t.bottomY = IPathImportF32(p + 24);
        t.topLeftX = IPathImportF32(p + 28);
        t.topRightX = IPathImportF32(p + 32);
        t.bottomLeftX = IPathImportF32(p + 36);
        t.bottomRightX = IPathImportF32(p + 40);
        // Written so that NaN fails too.
        if (!(t.bottomY <= t.topY && t.topLeftX <= t.topRightX &&
              t.bottomLeftX <= t.bottomRightX) ||
            !std::isfinite(t.topY) || !std::isfinite(t.bottomY) || !std::isfinite(t.topLeftX) ||
            !std::isfinite(t.topRightX) || !std::isfinite(t.bottomLeftX) ||
            !std::isfinite(t.bottomRightX))
            return false;
    }

    // 3: root type; the root is the first node of that kind (none when there is none).
    if (!IPathImportChunk(&cursor, end, PATH_TAG_ROOT, 1, &chunk))
        return false;
    // The nodes themselves follow in later sub-chunks; taking the address of the first one is
    // enough, since the arrays already have their final place.
    uint32_t rootType = chunk.data[0];
    if (rootType == PATH_X_NODE)
        map.root = map.xNodeCount ? &map.xNodes[0].header : nullptr;
    else if (rootType == PATH_Y_NODE)
        map.root = map.yNodeCount ? &map.yNodes[0].header : nullptr;
    else if (rootType == PATH_SINK_NODE)
        map.root = map.sinkNodeCount ? &map.sinkNodes[0].header : nullptr;
    else
        return false;

    // 4: X nodes (segment tests).
    if (!IPathImportChunk(&cursor, end, PATH_TAG_X_NODES,
                          uint64_t(map.xNodeCount) * PATH_X_NODE_BYTES, &chunk))
        return false;
    for (uint32_t i = 0; i < map.xNodeCount; ++i) {
        const uint8_t* p = chunk.data + uint64_t(i) * PATH_X_NODE_BYTES;
        PathXNode& n = map.xNodes[i];
        // Ids go to X nodes, then Y nodes, then sinks, and carry on into the next plane. A first
        // plane with 2 X nodes, 1 Y node and 1 sink uses 1 to 4, and the next plane starts at 5.
        n.header = {PATH_X_NODE, ++im->nodeId};
        uint32_t first = IPathImportU32(p), second = IPathImportU32(p + 4);
        if (first >= vertexCount || second >= vertexCount)
            return false;
        // The segment is kept as a start point and a direction instead of two vertex indexes: from
        // (2, 3) to (5, 7) gives x 2, y 3, dx 3, dy 4.
        n.x = im->vertices[first].x;
        n.y = im->vertices[first].y;
        n.dx = im->vertices[second].x - n.x;
        n.dy = im->vertices[second].y - n.y;
        // The right child comes before the left one in the file. Either may be none, which stores
        // null.
        if (!IPathImportNodeRef(map, IPathImportU32(p + 8), &n.right) ||
            !IPathImportNodeRef(map, IPathImportU32(p + 12), &n.left))
            return false;
    }

    // 5: Y nodes (point tests).
    if (!IPathImportChunk(&cursor, end, PATH_TAG_Y_NODES,
                          uint64_t(map.yNodeCount) * PATH_Y_NODE_BYTES, &chunk))
        return false;
    for (uint32_t i = 0; i < map.yNodeCount; ++i) {
        const uint8_t* p = chunk.data + uint64_t(i) * PATH_Y_NODE_BYTES;
        PathYNode& n = map.yNodes[i];
        n.header = {PATH_Y_NODE, ++im->nodeId};
        uint32_t vertex = IPathImportU32(p);
        if (vertex >= vertexCount)
            return false;
        n.x = im->vertices[vertex].x;
        n.y = im->vertices[vertex].y;
        if (!IPathImportNodeRef(map, IPathImportU32(p + 4), &n.above) ||
            !IPathImportNodeRef(map, IPathImportU32(p + 8), &n.below))
            return false;
    }

    // 6: sinks.
    if (!IPathImportChunk(&cursor, end, PATH_TAG_SINK_NODES, uint64_t(map.sinkNodeCount) * 4,
                          &chunk))
        return false;
    for (uint32_t i = 0; i < map.sinkNodeCount; ++i) {
        PathSinkNode& n = map.sinkNodes[i];
        n.header = {PATH_SINK_NODE, ++im->nodeId};
        uint32_t index = IPathImportU32(chunk.data + 4 * i);
        // A sink must have a trapezoid. PATH_INDEX_NONE gets no special case here and fails, being
        // at least as large as any count.
        if (index >= map.trapezoidCount)
            return false;
        n.trapezoid = &map.trapezoids[index];
    }

    // 10: the portal trapezoid list.
    if (!IPathImportChunk(&cursor, end, PATH_TAG_PORTAL_LIST,
                          uint64_t(map.portalTrapezoidCount) * 4, &chunk))
        return false;
    // This list has to be complete before the portals are read, because each portal takes a slice
    // of it.
    for (uint32_t i = 0; i < map.portalTrapezoidCount; ++i) {
        uint32_t index = IPathImportU32(chunk.data + 4 * i);
        if (index >= map.trapezoidCount)
            return false;
        map.portalTrapezoids[i] = &map.trapezoids[index];
    }

    // 9: portals, paired through the hash whichever plane comes first.
    if (!IPathImportChunk(&cursor, end, PATH_TAG_PORTALS,
                          uint64_t(map.portalCount) * PATH_PORTAL_BYTES, &chunk))
        return false;
    PathPortalKey* keys = nullptr;
    if (map.portalCount) {
        // One array of keys per plane, recorded in keyBlocks before the loop so that it is freed
        // even if a portal below fails.
        keys = static_cast<PathPortalKey*>(MemAlloc(sizeof(PathPortalKey) * map.portalCount));
        im->keyBlocks.Add(keys);
    }
    for (uint32_t i = 0; i < map.portalCount; ++i) {
        const uint8_t* p = chunk.data + uint64_t(i) * PATH_PORTAL_BYTES;
        PathPortal& portal = map.portals[i];
        uint32_t count = IPathImportU16(p), first = IPathImportU16(p + 2);
        uint32_t other = IPathImportU16(p + 4), id = IPathImportU16(p + 6);
        // The slice must lie inside the list: first 6 with count 3 needs at least 9 entries. The
        // limit on the other plane also keeps it within the upper 16 bits of the hash key.
        if (uint64_t(first) + count > map.portalTrapezoidCount || other >= planeCount)
            return false;
        portal.ownPlane = uint16_t(planeIndex);
        portal.otherPlane = uint16_t(other);
        portal.flags = p[8];
        portal.pair = nullptr;
        portal.trapezoidCount = count;
        portal.trapezoids = map.portalTrapezoids + first;
        // Looks for the opposite side, which registered itself under its own plane and the shared
        // id. Plane 1's portal to plane 2 with id 5 looks for 0x00020005, finds nothing and is
        // added as 0x00010005; plane 2's portal back looks for 0x00010005, and both pair pointers
        // are set. If no opposite side turns up, pair stays null. Searching before adding keeps a
        // portal from finding itself.
        THashKeyVal<uint32_t> wanted(other << 16 | id);
        if (PathPortalKey* found = im->portalHash.Find(wanted)) {
            // A second portal claiming a pair already made is a broken file.
            if (found->portal->pair)
                return false;
            found->portal->pair = &portal;
            portal.pair = found->portal;
        }
        PathPortalKey* key = new (&keys[i]) PathPortalKey;
        key->SetValue(planeIndex << 16 | id);
        key->portal = &portal;
        im->portalHash.Add(key);
    }
    return true;
}

bool IPathImportPlanes(PathImporter* im) {
    PathImportChunk chunk;
    if (!IPathImportChunk(&im->cursor, im->end, PATH_TAG_PLANES, 4, &chunk))
        return false;
    const uint8_t* planesEnd = chunk.data + chunk.bytes;
    uint32_t planeCount = IPathImportU32(chunk.data);
    // Each plane has at least its ten sub-chunk headers and its 32-byte header.
    if (uint64_t(planeCount) * (10 * PATH_CHUNK_HEADER_BYTES + PATH_PLANE_HEADER_BYTES) >
            chunk.bytes - 4 ||
        planeCount > 0x10000)
        return false;
    PathStaticData* data = im->path->staticData;
    data->map.SetCount(planeCount);
    // If a plane fails, PathDestroy still walks the whole array; zeroing gives the planes not yet
    // reached a null block instead of garbage.
    if (planeCount)
        std::memset(data->map.Ptr(), 0, data->map.Bytes());
    const uint8_t* outerEnd = im->end;
    // Reading the chunk moved the cursor past it, so it is set back to just after the plane count.
    // The end is narrowed as well, so that no plane can read into the chunks that follow.
    im->cursor = chunk.data + 4;
    im->end = planesEnd;
    for (uint32_t i = 0; i < planeCount; ++i) {
        if (!IPathImportPlane(im, i, planeCount))
            return false;
    }
    data->trapezoidCount = im->trapezoidId;
    // Continues after the chunk whatever the planes used, so bytes left over behind the last plane
    // are skipped. A failing plane returns with the range still narrowed, which matters to nobody
    // because PathImport then runs no further step.
    im->cursor = planesEnd;
    im->end = outerEnd;
    return true;
}

// Needs the planes, since it writes into their maps and checks its count against theirs.
bool IPathImportPropLayers(PathImporter* im) {
    PathImportChunk chunk;
    if (!IPathImportChunk(&im->cursor, im->end, PATH_TAG_PROP_LAYERS, 2, &chunk))
        return false;
    uint32_t propCount = IPathImportU16(chunk.data);
    PathStaticData* data = im->path->staticData;
    if (uint64_t(propCount) * 2 + 2 > chunk.bytes || propCount > data->map.Count())
        return false;
    if (data->map.Count()) {
        data->map[0].propIndex = -1;
        data->map[0].propLayer = -1;
    }
    // The file has an entry for plane 0 too, but it is passed over, as that plane was given -1
    // above.
    for (uint32_t plane = 1; plane < propCount; ++plane) {
        int32_t prop = IPathImportU16(chunk.data + 2 + 2 * plane);
        PathMap& map = data->map[plane];
        const PathMap& previous = data->map[plane - 1];
        map.propIndex = prop;
        // Counts planes in a run with the same prop: props 7, 7, 9 for planes 1 to 3 give layers
        // 0, 1, 0. A prop that returns after another one starts again at 0. The key added below
        // joins both numbers, so prop 7 with layer 1 is 0x00070001.
        map.propLayer = plane == 1 || prop != previous.propIndex ? 0 : previous.propLayer + 1;
        data->propLayers.Add({uint32_t(prop) << 16 | uint32_t(map.propLayer & 0xFFFF), plane});
    }
    return true;
}

bool IPathImportObstacles(PathImporter* im) {
    PathImportChunk chunk;
    if (!IPathImportChunk(&im->cursor, im->end, PATH_TAG_OBSTACLES, 6, &chunk))
        return false;
    uint32_t cols = IPathImportU16(chunk.data), rows = IPathImportU16(chunk.data + 2);
    uint32_t count = IPathImportU16(chunk.data + 4);
    uint64_t cells = uint64_t(cols) * rows;
    // The payload is 6 bytes of counts, 3 per cell and 12 per entry: a 2 by 2 grid with 5 entries
    // needs 6 + 12 + 60 = 78.
    if (6 + cells * 3 + uint64_t(count) * 12 > chunk.bytes)
        return false;
    PathObstacleGrid& grid = im->path->staticData->obstacles;
    // The entries follow the cells in the file but are loaded first, because cells keep pointers
    // into this array and it must have its final size by then.
    grid.entries.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = chunk.data + 6 + cells * 3 + uint64_t(i) * 12;
        grid.entries[i] = {IPathImportF32(p), IPathImportF32(p + 4), IPathImportF32(p + 8)};
    }
    grid.cells.SetCount(uint32_t(cells));
    for (uint32_t i = 0; i < cells; ++i) {
        const uint8_t* p = chunk.data + 6 + uint64_t(i) * 3;
        uint32_t n = p[0], first = IPathImportU16(p + 1);
        // An empty cell is checked as well, so its start may be at most one past the last entry.
        // Cells may share entries, as nothing here asks their slices to be separate.
        if (first + n > count)
            return false;
        grid.cells[i] = {n, grid.entries.Ptr() + first};
    }
    grid.cols = cols;
    grid.rows = rows;
    return true;
}

bool IPathImportChecksum(PathImporter* im) {
    PathImportChunk chunk;
    if (!IPathImportChunk(&im->cursor, im->end, PATH_TAG_CHECKSUM, 5, &chunk))
        return false;
    // Only the fifth byte is used: any nonzero value marks the path as out of sync, and the import
    // still succeeds.
    im->path->staticData->outOfSync = chunk.data[4] != 0;
    return true;
}

bool IPathImportEnd(PathImporter* im) {
    PathImportChunk chunk;
    // Requires the end tag but not that the data stops there, so bytes behind it are ignored.
    return IPathImportChunk(&im->cursor, im->end, PATH_TAG_END, 0, &chunk);
}

bool IPathImportHeader(PathImporter* im) {
    if (im->end - im->cursor < ptrdiff_t(PATH_HEADER_BYTES))
        return false;
    uint32_t magic = IPathImportU32(im->cursor), version = IPathImportU32(im->cursor + 4);
    uint32_t sequence = IPathImportU32(im->cursor + 8);
    im->cursor += PATH_HEADER_BYTES;
    // A fast-save sequence never belongs in a map file.
    return magic == PATH_MAGIC && version == PATH_VERSION && sequence != PATH_SEQUENCE_FAST_SAVE;
}

bool IPathImportSkip(PathImporter* im) {
    // Because this chunk is stepped over, an imported path gets no start points from the file;
    // PathCreate is what fills them.
    return MsChunkSkip(MAP_STAGE_BLOAT, &im->cursor, im->end);
}

// Both objects are built in place in MemAlloc memory, so they have to be taken down by explicit
// destructor calls and MemFree, as PathDestroy does, and not by delete. The result is not ready
// for use until IPathPrepareWorkspace has run.
PathState* IPathAlloc(const uint32_t guid[4]) {
    auto* data = new (MemAlloc(sizeof(PathStaticData))) PathStaticData;
    std::memcpy(data->guid, guid, sizeof(data->guid));
    auto* path = new (MemAlloc(sizeof(PathState))) PathState;
    path->staticData = data;
    return path;
}

// Call it once the planes and the trapezoid total are final, since both arrays take their size
// from them. The node array then has one slot for each trapezoid id, 0 to the total less one.
void IPathPrepareWorkspace(PathState* path) {
    const PathStaticData* data = path->staticData;
    path->planeFlags.SetCount(data->map.Count());
    for (uint32_t& flags : path->planeFlags)
        flags = 0;
    path->nodes.SetCount(data->trapezoidCount);
    for (PathNode*& node : path->nodes)
        node = nullptr;
    path->nodeCache.Init(512);
}

} // namespace

PathState* PathCreate(const uint32_t guid[4], uint32_t startCount,
                      const PathStartPoint* startPoints) {
    ASSERT_MSG(!startCount || startPoints, "!startCount || startPoints");
    PathState* path = IPathAlloc(guid);
    if (startCount)
        path->staticData->startPoints.Add(startPoints, startCount);
    IPathPrepareWorkspace(path);
    return path;
}

PathState* PathImport(const uint32_t guid[4], const void* bloatData, uint32_t bloatDataLength,
                      MsProgress* progress) {
    ASSERT_MSG(bloatData || !bloatDataLength, "bloatData || !bloatDataLength");
    PathState* path = IPathAlloc(guid);
    // Remembered so that a failed import can bring the caller's progress stack back to the height
    // it had on entry.
    uint32_t depth = progress->m_tasks.Count();
    bool ok;
    {
        // The inner scope ends the importer's life, and with it the hash and its keys, before a
        // failed path is destroyed. Paired portals point at each other directly and do not need
        // the hash any more.
        PathImporter im;
        im.path = path;
        im.cursor = static_cast<const uint8_t*>(bloatData);
        im.end = im.cursor + bloatDataLength;
        struct Step {
            bool (*read)(PathImporter*);
            float share;
        };
        // The steps run in the order of the chunks in the file, each starting where the last one
        // left the cursor. The shares add up to 1, nearly all of it for the planes.
        static const Step s_pathImportSteps[] = {
            {IPathImportHeader, 0},        {IPathImportSkip, 0},      {IPathImportPlanes, 0.9f},
            {IPathImportPropLayers, 0.1f}, {IPathImportObstacles, 0}, {IPathImportChecksum, 0},
            {IPathImportEnd, 0},
        };
        // Null data, which the assertion allows only with a length of 0, runs no step and makes
        // the import return null.
        ok = bloatData != nullptr;
        for (const Step& step : s_pathImportSteps) {
            if (!ok)
                break;
            progress->Push(step.share);
            ok = step.read(&im);
            if (ok)
                progress->Pop();
        }
    }
    if (!ok) {
        // The failed step's range is dropped unreported.
        progress->m_tasks.Shrink(depth);
        PathDestroy(path);
        return nullptr;
    }
    IPathPrepareWorkspace(path);
    return path;
}

// Also takes down a path whose import failed halfway. The plane blocks must be freed before the
// static data is destroyed, because the array that holds their pointers goes with it. The
// reference count must have dropped to zero by now.
void PathDestroy(PathState* path) {
    ASSERT_MSG(path, "path");
    PathSetDebug(path, false, 0);
    PathStaticData* data = path->staticData;
    ASSERT_MSG(!data->refCount, "!m_refCount");
    for (PathMap& map : data->map)
        MemFree(map.block);
    data->~PathStaticData();
    MemFree(data);
    path->~PathState();
    MemFree(path);
}
