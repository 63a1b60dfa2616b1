// The records of the terrain chunks near the camera, the manager that recycles them,
// and the scratch stacks lent to the terrain queries.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t CHUNK_SIZE_LOG2 = 5;
constexpr float XY_DIST = 96.0f;
constexpr float CHUNK_DIMS = 3072.0f;
constexpr uint32_t DIRECTIONS = 4;

enum : uint32_t {
    CHUNK_FLAG_UPGRADE_PENDING = 0x1,
    CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2,
    CHUNK_FLAG_AWAITING_MODELING = 0x4,
    CHUNK_FLAG_AWAITING_INSTALL = 0x8,
    CHUNK_FLAG_BUILT = 0x10,
    CHUNK_FLAG_BUILDING = 0x20,
    CHUNK_FLAG_LIGHTING = 0x40,
    CHUNK_FLAG_TEXTURING = 0x80,
    CHUNK_FLAG_DESTROYED = 0x100,
    CHUNK_FLAG_GEOMETRY_DIRTY = 0x200,
    CHUNK_FLAG_MODEL_HIGH_DETAIL = 0x400,
    CHUNK_FLAG_FIRST_TRIANGULATION = 0x800,
    CHUNK_FLAG_FORCE_RESELECT = 0x1000,
    CHUNK_FLAG_HIGH_DETAIL = 0x2000,
    CHUNK_FLAG_FULL_DETAIL = 0x4000,
    CHUNK_FLAG_GEOSET_HIGH = 0x8000,
    CHUNK_FLAG_MATERIAL_HIGH = 0x10000,
    CHUNK_FLAG_QUEUED_BUILD = 0x20000,
    CHUNK_FLAG_QUEUED_LIGHT = 0x40000,
    CHUNK_FLAG_QUEUED_PREDECIMATE = 0x80000,
    CHUNK_FLAG_QUEUED_TEXTURE = 0x100000,
};

// Sizes of the per-record blocks.
constexpr uint32_t TRN_FIELD_BLOCK_BYTES = 1023; // 341 u16 peaks, then 341 error bytes
constexpr uint32_t TRN_PEAK_COUNT = 341;
constexpr uint32_t TRN_BOX_MAP_BYTES = 684;
constexpr uint32_t TRN_QUERY_STACK_BYTES = 16376;
constexpr uint32_t TRN_QUERY_STACKS = 4;

struct TrnChunkCoord {
    uint32_t x, y;
};

// A chain block of the shared buffer: next block (0 none) and sixteen values.
struct TrnChainBlock {
    uint16_t next;
    uint16_t values[16];
};
static_assert(sizeof(TrnChainBlock) == 34);

// The chain-block allocator shared by every chunk's box trees.
class TrnChainBuffer {
public:
    void Init();
    void Destroy();
    // A new block (its next cleared); fewer than 65,535 blocks exist at any time.
    uint16_t Alloc();
    // Gives back the chain that starts at `head`.
    void FreeChain(uint16_t head);
    TrnChainBlock& Block(uint16_t index) { return m_blocks[index]; }
    uint32_t Count() const { return m_blocks.Count(); }
    uint16_t FreeHead() const { return m_freeHead; }

private:
    TArray<TrnChainBlock> m_blocks{65536};
    uint16_t m_freeHead = 0;
};

// A box selection of a chunk: its split map block (172 bytes of split bits, byte 0 0xFF,
// then the 4,096-bit triangle map) and the chain of its leaf boxes.
struct TrnBoxTree {
    uint8_t* map;      // TRN_BOX_MAP_BYTES, allocated with the record
    uint32_t leafCount;
    uint32_t hash;
    uint16_t chain;    // first chain block, 0 for none
    TrnChainBuffer* buffer;
    uint16_t inlineValues[4]; // the first four leaves; the rest in 16-value blocks
    uint16_t chainCurrent;    // last block of the chain
    uint16_t chainCount;

    void Init(TrnChainBuffer* chainBuffer);
    // Empties the selection; the chain is kept.
    void Reset();
    void CopyFrom(TrnBoxTree* rhs);
    void MoveChainFrom(TrnBoxTree* rhs);
    void SetFull();
    void MarkSplit(uint32_t box);
    bool Exists(uint32_t box) const;
    bool IsSplit(uint32_t box) const;
    // The existing box that holds `box`: itself or its nearest existing ancestor.
    uint32_t FindLeaf(uint32_t box) const;
    // Lists the existing unsplit boxes along the curve into the chain.
    void CollectLeaves();
    void FreeChain();
    void ChainAdd(uint16_t value);
    uint16_t ChainGet(uint32_t index) const;
    // Calls fn(box) for every chain value in order.
    template <class F>
    void ForEachLeaf(F fn) const {
        uint32_t count = chainCount;
        for (uint32_t i = 0; i < count && i < 4; ++i)
            fn(inlineValues[i]);
        uint32_t left = count > 4 ? count - 4 : 0;
        for (uint16_t block = chain; left; block = buffer->Block(block).next) {
            const TrnChainBlock& b = buffer->Block(block);
            uint32_t n = left < 16 ? left : 16;
            for (uint32_t i = 0; i < n; ++i)
                fn(b.values[i]);
            left -= n;
        }
    }
    uint8_t* TriMap() const { return map + 172; }
};

// A split list of one edge: a singly linked list of 32-bit values.
struct TrnSplitNode {
    uint32_t value;
    TrnSplitNode* next;
};
struct TrnSplitList {
    uint32_t count;
    TrnSplitNode* head;
};

// The shared pool of split-list nodes, taken in blocks of 32 and kept while any user
// other than the level-of-detail module's own four scratch lists is registered.
constexpr uint32_t TRN_SPLIT_POOL_BLOCK = 32;
constexpr uint32_t TRN_SPLIT_POOL_MODULE_USERS = 4;
void TrnSplitPoolRegister(uint32_t users);
// Frees the blocks when only the module's own users remain.
void TrnSplitPoolUnregister(uint32_t users);
uint32_t TrnSplitPoolUsers();
uint32_t TrnSplitPoolBlocks();
TrnSplitNode* TrnSplitNodeAlloc();
void TrnSplitNodeFree(TrnSplitNode* node);
void TrnSplitListAdd(TrnSplitList* list, uint32_t value);
// Gives every node back to the pool.
void TrnSplitListClear(TrnSplitList* list);

struct TrnTerrain;

// A border exchange owed: chunk (x, y) sends its splits towards `direction`.
struct TrnStitchJob {
    uint32_t x, y, direction;
};

struct TrnChunk {
    uint32_t x, y;
    float left, top; // world placement of the top-left corner
    TrnChunk* neighbours[DIRECTIONS];
    float scaledDistance;
    float corners[4]; // top-left, top-right, bottom-left, bottom-right
    uint8_t* m_errorField;
    uint32_t pendingIndexCount;
    uint32_t pendingVertexCount;
    uint16_t* pendingIndices;
    uint16_t* m_peakField;
    float rangeMaxZ, rangeMinZ;
    TrnBoxTree treeA, treeB;
    TrnBoxTree* installedTree;
    uint32_t flags;
    int32_t wantedTexLevel;
    int32_t buildTexLevel;
    uint32_t triangleCount;
    TrnSplitList splits[DIRECTIONS];
    uint8_t edgeFlags;
    uint8_t m_splitsToBeSent;
    HHandle geoset, pendingGeoset, material, pendingMaterial, model, texture, debugModel;
    TLink<TrnChunk> link;

    bool FlagTest(uint32_t flag) const { return (flags & flag) != 0; }
    bool ChunkIsBuilt() const { return FlagTest(CHUNK_FLAG_BUILT); }
    void SetCoord(const TrnChunkCoord& coord, const Rect2f& terrainRect);
    void SetCornerHeights(float topLeft, float topRight, float bottomLeft, float bottomRight);
    void SetPendingGeoset(HHandle geoset);
    void SetPendingMaterial(HHandle material);
    void SetTexture(HHandle texture);
    void LinkNeighbours(class TrnChunkMgr* mgr, const Coord2u& gridDims, const TrnChunkCoord& coord);

    // Level of detail (TrnLod.cpp, TrnTriangulate.cpp).
    // Detail class from the camera: TRN_DETAIL_* bits.
    uint32_t UpdateDetail(TrnTerrain* terrain, const Coord3f& camera);
    // Rebuilds selection A; a changed chunk and the neighbours it affects join the list.
    void SelectLod(const Coord3f& camera, TArray<TrnChunk*>* triangulationList);
    // Splits the bintrees of A's leaf boxes until no vertex lies inside a coarser edge,
    // records splits owed to neighbours and queues neighbours whose border lists changed.
    void Triangulate(const Coord2u& gridDims, TArray<TrnChunk*>* triangulationList,
                     TArray<TrnStitchJob>* stitchList);
    void RequestNeighbourSplits(TArray<TrnStitchJob>* stitchList);
    static void SendSplits(TrnChunk* sender, const Coord2u& gridDims, TrnChunk* receiver, uint32_t direction,
                           TArray<TrnStitchJob>* stitchList);
    // The pending index list of A's triangles (none for a high-detail chunk).
    void Model();
    // The chunk-edge model follows the terrain's edge-display switch (TrnChunkGeometry.cpp).
    void RefreshDebugModel(const TrnTerrain* terrain);
    // Pending geoset, material and index list become the drawn ones (TrnUpdate.cpp).
    void Install(const TrnTerrain* terrain);
};

class TrnChunkMgr {
public:
    TrnChunkMgr();
    ~TrnChunkMgr() { Destroy(); }
    TrnChunkMgr(const TrnChunkMgr&) = delete;
    TrnChunkMgr& operator=(const TrnChunkMgr&) = delete;

    // Cell dims, multiples of 32.
    void Init(const Coord2u& cellDims);
    void Destroy();
    TrnChunk* Get(const TrnChunkCoord& coord) const;
    TrnChunk* GetOrCreate(const TrnChunkCoord& coord);
    void Release(const TrnChunkCoord& coord);

    TrnChainBuffer m_chunkBuffer;
    TArray<TrnChunk*> m_chunks;
    Coord2u m_gridDims = {};
    TList<TrnChunk> m_free;

private:
    uint32_t IIndex(const TrnChunkCoord& coord) const;
    void IInitChunk(TrnChunk* chunk);
    void IFreeResources(TrnChunk* chunk);
    void IFreeRecord(TrnChunk* chunk);
};

struct TrnChunkRect {
    uint32_t x0, y0, x1, y1;
};

// Walks the chunk table slots of a half-open rectangle, row by row.
class TrnChunkIter {
public:
    TrnChunkIter(TrnChunkMgr* mgr, const TrnChunkRect& rect);
    bool Done() const { return m_coord.y >= m_rect.y1 || m_rect.x0 == m_rect.x1; }
    void Next();
    TrnChunk** Slot() const;
    const TrnChunkCoord& Coord() const { return m_coord; }

private:
    TrnChunkMgr* m_mgr;
    TrnChunkRect m_rect;
    TrnChunkCoord m_coord;
};

// Four 16,376-byte traversal stacks of the terrain queries, one holder each.
void* TrnQueryStackAcquire(uint32_t index);
void* TrnQueryStackGet(uint32_t index);
void TrnQueryStackRelease(uint32_t index);
