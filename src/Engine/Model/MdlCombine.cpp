// Model combining: gathering the files' parts into sets by material and visibility,
// vertex groups and seams, the bone remap, attachment points, visibility lists, and the
// combined materials, clouds, cloths and geosets.
#include "Engine/Model/MdlCombine.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Model/MdlModel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace MdlCombine {
struct CopyVertex;
// One distinct bone set inside one combined set. CombineFindGroup creates it with flags 0, and it
// gets an output number only if a vertex run or a cloth sets a flag; without one it is skipped in
// both the numbering and the group lists.
struct GroupData {
    uint32_t hash;
    uint32_t flags; // 0x1 vertices filed under it, 0x2 a cloth uses it
    // Stays MDL_NONE until Combine numbers the flagged groups, which has to wait for
    // CombineGroupSeams, since that step can empty groups and create new ones.
    // CombineWriteVertices then stores it in the vertices.
    uint32_t index;
    uint32_t transformCount;
    // Bone numbers of the source skeleton in ascending order. They are not rewritten when the
    // skeleton is packed; CombineGroupLists translates them through the remap on output.
    uint32_t transforms[MAX_TRANSFORM_IDS];
    CopyVertex* head;
    CopyVertex* tail;
};
struct SeamVertex;
// A run of neighbouring source vertices that share one group word, copied as one block. A seam
// vertex is cut out as a run of length 1, because it may move to another group or be merged away.
struct CopyVertex {
    CopyVertex* prev;
    CopyVertex* next;
    uint32_t vertexCount;
    // Points into the source file's geoset record, so the sources have to stay loaded until
    // CombineWriteVertices has copied the run.
    const uint8_t* vertex;
    uint32_t vertexIndex;
    // Position in the set's geoHdrs, geoGroups and vertexMaps, which run in parallel. It is not
    // the geoset's number within its file.
    uint32_t geosetIndex;
    // Set for the copy that heads a SeamCopyCmd. It stays null for plain runs and for seam copies
    // merged into another one, and CombineWriteVertices asserts the latter.
    SeamVertex* seamVert;
};
// Remembers that some vertex of the seam used this group. Merged vertices add an entry too, and
// the same group may appear twice, so CombineGroupSeams removes repeated bones itself.
struct SeamGroup {
    SeamGroup* next;
    GroupData* group;
};
struct SeamCopyCmd;
// One seam point, identified by its two key words across the gathered files and sets. It ties
// together the vertices that must end with the same position, normal and bones, so that the joined
// parts do not crack apart there.
struct SeamVertex {
    uint32_t key[2];
    SeamVertex* hashNext;
    float position[3];
    float normal[3];
    SeamCopyCmd* cmds;
    SeamCopyCmd* cmdsTail;
    SeamGroup* groups;
    SeamGroup* groupsTail;
};
// One vertex that will really be written for a seam point. A seam needs several of them when its
// vertices fall into different sets or differ in texture coordinates.
struct SeamCopyCmd {
    SeamCopyCmd* next;
    CopyVertex* copy;
    // The further copy vertices merged into it, linked through their next (they join no
    // group's list).
    CopyVertex* verts;
    CopyVertex* vertsTail;
    // The group whose list holds the copy at present. CombineGroupSeams has to update it on a
    // move, as it is the list the copy is unlinked from.
    GroupData* group;
    struct ComboSet* set;
};
} // namespace MdlCombine

using MdlCombine::CopyVertex;
using MdlCombine::GroupData;
using MdlCombine::SeamCopyCmd;
using MdlCombine::SeamGroup;
using MdlCombine::SeamVertex;

// One output bucket: everything that shares a material and a visibility track. Geosets and cloths
// are kept as pointers into the source files, while clouds, emitters and planes are copied in as
// raw bytes. If it has vertices, it becomes one geoset with three index levels.
struct MdlCombine::ComboSet {
    uint32_t hash;
    uint32_t mtlType;
    const CModelGeom* file;
    uint32_t srcMtl;                 // index into the source's layered or binary table
    uint32_t layerFirst, layerCount; // layered: its slice; binary: its textures
    uint32_t constFirst, constCount, paramFirst, paramCount;
    // MDL_NONE while sets are gathered. Combine numbers the layered sets first and the binary ones
    // after them, the same split by which CombineFindSet reads a file's material index.
    uint32_t mtlIndex;
    // Visibility track number plus one, so 0 means that no track lists the part. Track 0 is stored
    // as 1.
    uint32_t visIndex;
    uint32_t amatIndex;
    uint32_t texCoordSets;
    // Index into the combined texture path table, not the file's own name list, so equal paths
    // from different files compare equal. Sixteen places suffice: layered materials are held to 15
    // layers and binary ones to 16 textures.
    uint32_t texPathIndex[16];
    // The source's whole path word. Its low 7 bits index the file's names and are replaced on
    // output; the bits above them are carried over unchanged.
    uint32_t texPathByte[16];
    uint32_t texHash[16];
    uint32_t fvf, vertexSize, vertexCount;
    // Sums over the set's geosets, one per detail level. They size the index arrays, and equal
    // neighbouring sums make CombineBuildGeosets reuse the previous level's geoset.
    uint32_t indexCounts[3];
    TArray<const uint8_t*> geoHdrs;
    TArray<const uint8_t*> cloths;
    // Packed records held as bytes: 88 per cloud, 80 per emitter, 16 per plane. The number of
    // records is Count() divided by that size, so 176 bytes of clouds are two clouds.
    TArray<uint8_t> clouds, emitters, obPlanes;
    TArray<float> obDrags;
    TArray<uint32_t> obTypes;
    TArray<GroupData*> groups;
    // One list per entry of geoHdrs, turning the group word of a source vertex into its GroupData.
    // The lists are allocated with new and deleted by ~CombineTable.
    TArray<TArray<GroupData*>*> geoGroups;
    // One map per entry of geoHdrs, from source vertex number to combined vertex number.
    // CombineWriteVertices fills it and CombineWriteIndices reads it.
    TArray<TArray<uint32_t>*> vertexMaps;
    uint16_t* tris[3] = {}; // MemAlloc'd; handed over to the geosets
    uint8_t* verts = nullptr;
    // Can end below vertexCount, because merged seam vertices are counted there but not written.
    // The geoset is created with this number.
    uint32_t vertsWritten = 0;
    uint32_t groupCount, groupBones;
};
using MdlCombine::ComboSet;

namespace {

// These pools are static and so shared between calls: a combine must finish, or clear them on its
// way out, before another starts. Nothing taken from them is freed singly; Combine clears them on
// both of its exits.
CBlockPool s_groupPool, s_copyPool, s_seamPool, s_seamGroupPool, s_seamCmdPool;
// Sets come and go one by one (a duplicate is given back at once); the chunk stays for
// the next combine.
CBlockPool s_setPool;

ComboSet* MdlNewSet() {
    // The parentheses value-initialize the set, so the scalars without an initializer start at
    // zero. CombineFindSet and CombineGatherFiles rely on that when they add to layerFirst,
    // vertexCount and the index counts.
    return new (s_setPool.Alloc(sizeof(ComboSet))) ComboSet();
}
// The set was built by placement new, so its destructor has to be called by hand before the pool
// takes the memory back. It does not free the group lists, vertex maps and arrays held by raw
// pointer; ~CombineTable does so first.
void MdlFreeSet(ComboSet* set) {
    set->~ComboSet();
    s_setPool.Free(set);
}

// File records are packed bytes, so a value may lie at an address its type does not allow. Copying
// it out avoids both unaligned access and aliasing trouble.
template <class T> T MdlCbGet(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <class T> void MdlCbPut(void* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

// Rotates left by three bits, so that a hash built step by step depends on the order of its
// inputs. For 0x80000001 the shift gives 8, the top bits come round as 4, and the result is 0xC.
uint32_t MdlRotl3(uint32_t h) {
    return (h << 3) | (h >> 29);
}

// Gives each distinct path a fixed number, its place in the array. Paths are only appended, so an
// index handed out earlier stays valid while the table grows.
struct MdlPathTable {
    TArray<char16_t*> paths; // MemAlloc'd copies, by index
    uint32_t bytes = 0;
    // Compares hashes first and confirms a hit by the full comparison, since two paths may share a
    // hash. Both ignore case. Returns MDL_NONE when the path is not there.
    uint32_t Find(const char16_t* path) const {
        uint32_t h = StrHashI(path);
        for (uint32_t i = 0; i < paths.Count(); ++i)
            if (StrHashI(paths[i]) == h && !StrCmpI(paths[i], path))
                return i;
        return MDL_NONE;
    }
    // Returns the existing index for a known path, otherwise stores a copy and returns the new
    // one. The copy matters because callers pass paths built in local buffers.
    uint32_t Intern(const char16_t* path) {
        uint32_t found = Find(path);
        if (found != MDL_NONE)
            return found;
        uint32_t size = StrBytes(path);
        auto* copy = static_cast<char16_t*>(MemAlloc(size));
        std::memcpy(copy, path, size);
        // Running total of the string sizes, so that CombineBuildPathArray can ask for one block
        // that fits them all.
        bytes += size;
        return paths.Add(copy);
    }
    ~MdlPathTable() {
        for (char16_t* p : paths)
            MemFree(p);
    }
};

// The working state of one Combine call: the sets in order of creation, the path tables, the
// totals that size the output tables, and the seams. The order of the sets is load-bearing,
// because the output indices follow from walking it the same way each time.
struct CombineTable {
    TArray<ComboSet*> sets;
    MdlPathTable texPaths, amatPaths;
    // The path index first stored for a blit slot, or MDL_NONE. Later textures of that slot take
    // the same index whatever their own path says, so their materials can fall into one set.
    uint32_t blitCache[MODEL_NUM_TEX_BLITIDS];
    bool blitUsed[MODEL_NUM_TEX_BLITIDS] = {};
    uint32_t blitUsedCount = 0;
    // Totals over the sets kept in the table. CombineFindSet raises them only for a new set, and
    // the material builders assert that they wrote exactly this many entries.
    uint32_t layeredMtlCount = 0, shaderCount = 0, binaryMtlCount = 0, binaryTextureCount = 0,
             binaryMtlConstCount = 0, binaryMtlUVAnimCount = 0;
    TArray<SeamVertex*> seams;       // in creation order
    TArray<SeamVertex*> seamBuckets; // by key word 1 + key word 2; a power of two
    // Zero is a valid path index, so the cache needs its own mark for an empty slot.
    CombineTable() {
        for (uint32_t& c : blitCache)
            c = MDL_NONE;
    }
    // Also runs on Combine's early return. Arrays handed over to geosets were set to null by
    // CombineBuildGeosets, so only those still owned by the sets are freed here.
    ~CombineTable() {
        for (ComboSet* set : sets) {
            for (auto* g : set->geoGroups)
                delete g;
            for (auto* m : set->vertexMaps)
                delete m;
            for (uint16_t* t : set->tris)
                if (t)
                    MemFree(t);
            if (set->verts)
                MemFree(set->verts);
            MdlFreeSet(set);
        }
    }
};

// ----- materials

void MdlFileDir(const CModelGeom* file, char16_t* dir) {
    // An empty directory tells the callers to leave relative paths as they stand. Files named by
    // an archive id end this way, since their name gives no directory.
    dir[0] = 0;
    if (ExtractArchiveFileId(file->m_fileName, nullptr))
        return;
    // The directory is the name up to its last separator.
    StrCopy(dir, file->m_fileName, MAX_PATH);
    // Accepts both kinds of separator and remembers the last one.
    char16_t* cut = nullptr;
    for (char16_t* c = dir; *c; ++c)
        if (*c == u'\\' || *c == u'/')
            cut = c;
    // Keeps the separator itself, so "a/b/c.x" becomes "a/b/". A bare file name has no directory
    // and yields the empty string.
    if (cut)
        cut[1] = 0;
    else
        dir[0] = 0;
}

uint32_t CombineInternPath(CombineTable* table, const char16_t* dir, const char16_t* path,
                           uint32_t texMode) {
    // The low five bits of the texture mode give the blit slot. Values from MODEL_NUM_TEX_BLITIDS
    // up mean the texture has none, and it goes through the path table alone.
    uint32_t blit = texMode & 0x1F;
    if (blit < MODEL_NUM_TEX_BLITIDS && table->blitCache[blit] != MDL_NONE)
        return table->blitCache[blit];
    char16_t joined[MAX_PATH];
    // A relative path is joined to its file's directory before it is interned. Two files in
    // different directories may use the same relative name for different textures, and this keeps
    // them apart.
    if (dir[0] && PathIsRelative(path)) {
        PathCombine(joined, dir, path, MAX_PATH);
        path = joined;
    }
    uint32_t index = table->texPaths.Intern(path);
    if (blit < MODEL_NUM_TEX_BLITIDS)
        table->blitCache[blit] = index;
    return index;
}

// The full comparison behind the hash in CombineFindSet. It covers the visibility track as well as
// the material, because a set becomes a single geoset and can be listed under one track only.
bool CombineSetsEqual(const ComboSet* a, const ComboSet* b) {
    if (a->mtlType != b->mtlType || a->visIndex != b->visIndex || a->layerCount != b->layerCount)
        return false;
    // Both sets have the same type by now, so the type of the first decides which table is read
    // for both.
    if (a->mtlType != BINARY_MTL) {
        const MdlLayeredMtls& ta = a->file->m_layeredMtls;
        const MdlLayeredMtls& tb = b->file->m_layeredMtls;
        const uint32_t* ma = ta.Mtl(a->srcMtl);
        const uint32_t* mb = tb.Mtl(b->srcMtl);
        for (uint32_t w :
             {MDL_LMTL_RENDER_FLAGS, MDL_LMTL_KIND, MDL_LMTL_SORT, MDL_LMTL_KEY, MDL_LMTL_SHADER})
            if (ma[w] != mb[w])
                return false;
        for (uint32_t i = 0; i < a->layerCount; ++i) {
            uint32_t la = a->layerFirst + i, lb = b->layerFirst + i;
            // The paths are compared by their index in the combined table. Of the mode only the
            // low five bits count, as nothing else of it is written to the output.
            if (a->texPathIndex[i] != b->texPathIndex[i] ||
                a->texPathByte[i] != b->texPathByte[i] ||
                (ta.Tex(MDL_LTEX_MODE)[la] & 0x1F) != (tb.Tex(MDL_LTEX_MODE)[lb] & 0x1F) ||
                ta.Tex(MDL_LTEX_FLAGS)[la] != tb.Tex(MDL_LTEX_FLAGS)[lb] ||
                ta.Tex(MDL_LTEX_ARRAY)[la] != tb.Tex(MDL_LTEX_ARRAY)[lb] ||
                ta.Tex(MDL_LTEX_OPERATION)[la] != tb.Tex(MDL_LTEX_OPERATION)[lb] ||
                a->texHash[i] != b->texHash[i])
                return false;
        }
        return true;
    }
    const MdlBinaryMtls& ta = a->file->m_binaryMtls;
    const MdlBinaryMtls& tb = b->file->m_binaryMtls;
    const uint32_t* ma = ta.Mtl(a->srcMtl);
    const uint32_t* mb = tb.Mtl(b->srcMtl);
    for (uint32_t w : {MDL_BMTL_FILE, MDL_BMTL_RENDER_FLAGS, MDL_BMTL_KIND, MDL_BMTL_KEY,
                       MDL_BMTL_TEX_COUNT, MDL_BMTL_PARAM_COUNT})
        if (ma[w] != mb[w])
            return false;
    for (uint32_t i = 0; i < a->layerCount; ++i) {
        const MdlBinaryTex& xa = ta.texs[a->layerFirst + i];
        const MdlBinaryTex& xb = tb.texs[b->layerFirst + i];
        if (a->texPathIndex[i] != b->texPathIndex[i] || a->texPathByte[i] != b->texPathByte[i] ||
            xa.flags != xb.flags || (xa.mode & 0x1F) != (xb.mode & 0x1F))
            return false;
    }
    // The range's start and end are positions in each file's own constant table and may differ
    // between equal materials, so the lengths are compared instead.
    if (a->constCount != b->constCount)
        return false;
    for (uint32_t i = 0; i < a->constCount; ++i) {
        const MdlBinaryConst& ca = ta.consts[a->constFirst + i];
        const MdlBinaryConst& cb = tb.consts[b->constFirst + i];
        if (ca.flags != cb.flags || ca.key != cb.key)
            return false;
    }
    // The parameter counts were already found equal among the material words above, so the first
    // set's count serves for both.
    for (uint32_t i = 0; i < a->paramCount; ++i) {
        const MdlBinaryParam& pa = ta.params[a->paramFirst + i];
        const MdlBinaryParam& pb = tb.params[b->paramFirst + i];
        if (pa.flags != pb.flags || pa.key != pb.key)
            return false;
    }
    return true;
}

// Counts each blit slot once, however many layers use it. The total ends up as texMode of the
// combined layered table.
void MdlMarkBlit(CombineTable* table, uint32_t mode) {
    uint32_t blit = mode & 0x1F;
    if (blit < MODEL_NUM_TEX_BLITIDS && !table->blitUsed[blit]) {
        table->blitUsed[blit] = true;
        ++table->blitUsedCount;
    }
}

// Null when flag 0x10 drops the material (a blit slot without texture) or the
// material's data does not hold (logged).
ComboSet* CombineFindSet(CombineTable* table, const CModelGeom* file, uint32_t mtlIndex,
                         uint32_t geometryFlags, uint32_t visIndex, const HGrTexture* blitTexs) {
    char16_t dir[MAX_PATH];
    MdlFileDir(file, dir);
    const MdlLayeredMtls& lt = file->m_layeredMtls;
    const MdlBinaryMtls& bt = file->m_binaryMtls;
    // Without the COMBINED flag no material is dropped for a missing blit texture.
    bool blitFilter = (geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED) != 0;
    // A null blitTexs counts every blit slot as lacking its texture. Modes outside the slot range
    // are never reported missing.
    auto missingBlit = [&](uint32_t mode) {
        uint32_t blit = mode & 0x1F;
        return blitFilter && blit < MODEL_NUM_TEX_BLITIDS && !(blitTexs && blitTexs[blit]);
    };
    // The set is built in full as a candidate and compared afterwards. If an equal one exists, the
    // candidate goes back to the pool and the caller gets the older set.
    ComboSet* set = MdlNewSet();
    set->file = file;
    set->visIndex = visIndex;
    set->mtlIndex = MDL_NONE;
    uint32_t h;
    // A file numbers its layered materials first and its binary ones behind them. With three
    // layered materials, index 2 is the last layered one and index 4 is binary material 1.
    if (mtlIndex < lt.mtlCount) {
        set->mtlType = 0;
        set->srcMtl = mtlIndex;
        // Layers are stored material after material with no start offset, so the start is the sum
        // of the counts before it. With counts 2 and 3, material 2 begins at layer 5.
        for (uint32_t m = 0; m < mtlIndex; ++m)
            set->layerFirst += lt.Mtl(m)[MDL_LMTL_TEX_COUNT];
        set->layerCount = lt.Mtl(mtlIndex)[MDL_LMTL_TEX_COUNT];
        // Checks the slice against both the fixed arrays of the set and the file's texture table
        // before any layer is read.
        if (set->layerCount >= 16 || set->layerFirst + set->layerCount > lt.texCount) {
            LogMsg(LOG_ERROR, "Combine: material %u has too many layers", mtlIndex);
            MdlFreeSet(set);
            return nullptr;
        }
        // Done before a path is interned or a slot marked, so a material dropped here leaves no
        // trace in the combined tables.
        for (uint32_t i = 0; i < set->layerCount; ++i)
            if (missingBlit(lt.Tex(MDL_LTEX_MODE)[set->layerFirst + i])) {
                MdlFreeSet(set);
                return nullptr;
            }
        // The layered hash mixes render flags, layer flags and operations only. Paths, keys and
        // visibility do not enter it, so sets with equal hashes are still told apart by
        // CombineSetsEqual.
        h = lt.Mtl(mtlIndex)[MDL_LMTL_RENDER_FLAGS];
        for (uint32_t i = 0; i < set->layerCount; ++i) {
            uint32_t l = set->layerFirst + i;
            uint32_t hash = lt.Tex(MDL_LTEX_HASH)[l];
            uint32_t pathByte = lt.Tex(MDL_LTEX_PATH)[l];
            uint32_t path = pathByte & 0x7F;
            // A layer with a non-zero hash must also carry the transform flag, and its path number
            // must lie within the file's names. Otherwise the material is refused as a whole.
            if ((hash && !(lt.Tex(MDL_LTEX_FLAGS)[l] & GR_TEXFLAG_TRANSFORM)) ||
                path >= file->m_texNames.count) {
                LogMsg(LOG_ERROR, "Combine: layer %u of material %u does not hold", i, mtlIndex);
                MdlFreeSet(set);
                return nullptr;
            }
            set->texHash[i] = hash;
            set->texPathIndex[i] = CombineInternPath(table, dir, file->m_texNames.names[path],
                                                     lt.Tex(MDL_LTEX_MODE)[l]);
            set->texPathByte[i] = pathByte;
            MdlMarkBlit(table, lt.Tex(MDL_LTEX_MODE)[l]);
            h = MdlRotl3(h ^ lt.Tex(MDL_LTEX_FLAGS)[l] ^ lt.Tex(MDL_LTEX_OPERATION)[l]);
        }
    } else {
        if (mtlIndex >= lt.mtlCount + bt.mtlCount) {
            LogMsg(LOG_ERROR, "Combine: material %u beyond both tables", mtlIndex);
            MdlFreeSet(set);
            return nullptr;
        }
        uint32_t b = mtlIndex - lt.mtlCount;
        set->mtlType = BINARY_MTL;
        set->srcMtl = b;
        // Textures and parameters have no stored offset and are found by summing the counts before
        // them. Constants are different: the record itself names the start and end of its range.
        for (uint32_t m = 0; m < b; ++m) {
            set->layerFirst += bt.Mtl(m)[MDL_BMTL_TEX_COUNT];
            set->paramFirst += bt.Mtl(m)[MDL_BMTL_PARAM_COUNT];
        }
        const uint32_t* mtl = bt.Mtl(b);
        set->layerCount = mtl[MDL_BMTL_TEX_COUNT];
        set->constFirst = mtl[MDL_BMTL_CONST_FIRST];
        set->constCount = mtl[MDL_BMTL_CONST_END] - mtl[MDL_BMTL_CONST_FIRST];
        set->paramCount = mtl[MDL_BMTL_PARAM_COUNT];
        if (set->layerCount > 16 || set->layerFirst + set->layerCount > bt.texCount ||
            set->paramFirst + set->paramCount > bt.paramCount ||
            mtl[MDL_BMTL_CONST_END] > bt.constCount ||
            mtl[MDL_BMTL_FILE] >= file->m_mtlNames.count) {
            LogMsg(LOG_ERROR, "Combine: binary material %u does not fit its tables", b);
            MdlFreeSet(set);
            return nullptr;
        }
        for (uint32_t i = 0; i < set->layerCount; ++i)
            if (missingBlit(bt.texs[set->layerFirst + i].mode)) {
                MdlFreeSet(set);
                return nullptr;
            }
        const char16_t* amat = file->m_mtlNames.names[mtl[MDL_BMTL_FILE]];
        char16_t joined[MAX_PATH];
        if (dir[0] && PathIsRelative(amat)) {
            PathCombine(joined, dir, amat, MAX_PATH);
            amat = joined;
        }
        set->amatIndex = table->amatPaths.Intern(amat);
        // The hash starts from the index in the combined name table, not the file's own number, so
        // the same material file used by two models hashes alike.
        h = set->amatIndex;
        for (uint32_t i = 0; i < set->layerCount; ++i) {
            const MdlBinaryTex& tex = bt.texs[set->layerFirst + i];
            uint32_t path = tex.path & 0x7F;
            if (path >= file->m_texNames.count) {
                LogMsg(LOG_ERROR, "Combine: texture %u of binary material %u has no path", i, b);
                MdlFreeSet(set);
                return nullptr;
            }
            set->texPathIndex[i] =
                CombineInternPath(table, dir, file->m_texNames.names[path], tex.mode);
            set->texPathByte[i] = tex.path;
            MdlMarkBlit(table, tex.mode);
            h = MdlRotl3(h ^ set->texPathIndex[i]);
        }
    }
    set->hash = h;
    // Returns the first equal set without touching the totals below. That is how parts of
    // different files come to share one material.
    for (ComboSet* other : table->sets)
        if (other->hash == h && CombineSetsEqual(other, set)) {
            MdlFreeSet(set);
            return other;
        }
    table->sets.Add(set);
    if (set->mtlType == BINARY_MTL) {
        ++table->binaryMtlCount;
        table->binaryTextureCount += set->layerCount;
        table->binaryMtlConstCount += set->constCount;
        table->binaryMtlUVAnimCount += set->paramCount;
    } else {
        ++table->layeredMtlCount;
        table->shaderCount += set->layerCount;
    }
    return set;
}

// ----- groups and seams

GroupData* CombineFindGroup(ComboSet* set, uint32_t transformCount, const uint32_t* bones) {
    // A bone list longer than the fixed array would overrun the local copy, hence the check before
    // it.
    ASSERT_MSG(transformCount <= MAX_TRANSFORM_IDS, "transformCount <= MAX_TRANSFORM_IDS");
    uint32_t sorted[MAX_TRANSFORM_IDS];
    std::memcpy(sorted, bones, 4 * transformCount);
    // Sorting makes the bone set independent of the order in a file, so {5, 2} and {2, 5} give the
    // same group.
    std::sort(sorted, sorted + transformCount);
    // For bones 2 and 5 the first step gives 2 rotated to 16, the second 16 ^ 5 = 21 rotated to
    // 168. Since hashes can collide, the count and the bones are compared as well.
    uint32_t h = 0;
    for (uint32_t i = 0; i < transformCount; ++i)
        h = MdlRotl3(h ^ sorted[i]);
    for (GroupData* g : set->groups)
        if (g->hash == h && g->transformCount == transformCount &&
            !std::memcmp(g->transforms, sorted, 4 * transformCount))
            return g;
    // A new group starts with no flags. Creating it does not yet bring it into the output; a filed
    // vertex run or a cloth has to do that.
    auto* g = new (s_groupPool.Alloc(sizeof(GroupData))) GroupData{};
    g->hash = h;
    g->index = MDL_NONE;
    g->transformCount = transformCount;
    std::memcpy(g->transforms, sorted, 4 * transformCount);
    set->groups.Add(g);
    ++set->groupCount;
    set->groupBones += transformCount;
    return g;
}

// Adds at the tail, so runs keep the order in which they were met. The flag marks the group as
// holding vertices and earns it a number later.
void MdlGroupAppend(GroupData* g, CopyVertex* cv) {
    cv->prev = g->tail;
    cv->next = nullptr;
    if (g->tail)
        g->tail->next = cv;
    else
        g->head = cv;
    g->tail = cv;
    g->flags |= 1;
}

// The run must be in this group's list, since head and tail are patched from its own links. Those
// links are left stale, and MdlGroupAppend sets them anew.
void MdlGroupRemove(GroupData* g, CopyVertex* cv) {
    (cv->prev ? cv->prev->next : g->head) = cv->next;
    (cv->next ? cv->next->prev : g->tail) = cv->prev;
    // An emptied group loses its vertex flag but keeps the cloth flag, so a cloth's group survives
    // the loss of its last vertex.
    if (!g->head)
        g->flags &= ~1u;
}

// A copied header with pointers into the record behind it. It owns nothing and is valid as long as
// the record is.
struct MdlGeosetView {
    MdlFileGeosetHeader h;
    const uint8_t* lists[3];
    const uint8_t* vertices;
    const uint8_t* groups;
    const uint8_t* palette;
    const uint8_t* seams;
};

// Finds the parts of a record by adding up their sizes: header, index lists, vertices, group
// sizes, bone palette, seams. It checks no bounds, so the counts in the header must already fit
// the record.
MdlGeosetView MdlViewGeoset(const uint8_t* record) {
    MdlGeosetView v;
    v.h = MdlCbGet<MdlFileGeosetHeader>(record);
    const uint8_t* at = record + sizeof(MdlFileGeosetHeader);
    v.lists[0] = at;
    at += 2 * uint64_t(v.h.indexCount[0]);
    v.lists[1] = v.lists[0];
    // A level with as many indices as the one before has no list of its own and shares that one's.
    // With counts 300, 300 and 120, level 1 uses list 0 and level 2 begins 600 bytes after the
    // header.
    if (v.h.indexCount[1] != v.h.indexCount[0]) {
        v.lists[1] = at;
        at += 2 * uint64_t(v.h.indexCount[1]);
    }
    v.lists[2] = v.lists[1];
    if (v.h.indexCount[2] != v.h.indexCount[1]) {
        v.lists[2] = at;
        at += 2 * uint64_t(v.h.indexCount[2]);
    }
    v.vertices = at;
    at += uint64_t(v.h.vertexCount) * GrFvfGetVertexSize(v.h.fvf);
    v.groups = at;
    v.palette = at + 4 * uint64_t(v.h.groupCount);
    // Each seam entry is 12 bytes: the vertex number, then the two key words.
    v.seams = v.palette + 4 * uint64_t(v.h.paletteCount);
    return v;
}

struct MdlClothView {
    MdlFileClothHeader h;
    uint8_t* groups;
    uint8_t* palette;
    uint8_t* colliders;
};

// Finds the group sizes, palette and colliders of a cloth record. The const is cast away so that
// CombineBuildCloths can patch its own copy through the same view; source records are only read.
MdlClothView MdlViewCloth(const uint8_t* record) {
    MdlClothView v;
    v.h = MdlCbGet<MdlFileClothHeader>(record);
    auto* at = const_cast<uint8_t*>(record) + sizeof(MdlFileClothHeader);
    // One block holds a 4-byte entry for each vertex when flag 0x40 is set, otherwise one for each
    // locked vertex.
    uint64_t e = (v.h.flags & 0x40) ? v.h.vertexCount : v.h.lockCount;
    v.groups = at;
    v.palette = at + 4 * uint64_t(v.h.groupCount);
    // Steps over the blocks between palette and colliders. With 10 vertices, layout 1, 4 locked
    // vertices, flag 0x40 clear and 30 indices, that is 16 + 200 + 60 = 276 bytes.
    at = v.palette + 4 * uint64_t(v.h.paletteCount) + 4 * e +
         uint64_t(v.h.vertexCount) * (12 + 8 * uint64_t(v.h.layout)) + 2 * uint64_t(v.h.indexCount);
    v.colliders = at;
    return v;
}

// Builds the groups of every set and marks the bones that cloths and clouds need. Bones of geosets
// are left unmarked here: a palette may name bones that no vertex uses, and those are found out in
// the next two steps.
void CombineBuildGroupRemaps(CombineTable* table, TransformRemap* remap, uint32_t boneCount) {
    auto mark = [&](uint32_t bone) {
        if (bone < boneCount)
            remap[bone].BoneFlags = 1;
    };
    for (ComboSet* set : table->sets) {
        for (const uint8_t* rec : set->cloths) {
            MdlClothView c = MdlViewCloth(rec);
            uint32_t transCount = 0;
            for (uint32_t g = 0; g < c.h.groupCount; ++g) {
                uint32_t n = MdlCbGet<uint32_t>(c.groups + 4 * g);
                uint32_t bones[MAX_TRANSFORM_IDS];
                for (uint32_t i = 0; i < n; ++i) {
                    bones[i] = MdlCbGet<uint32_t>(c.palette + 4 * (transCount + i));
                    mark(bones[i]);
                }
                // A cloth's group must reach the output even if no geoset vertex is filed under
                // it, which flag 2 ensures.
                CombineFindGroup(set, n, bones)->flags |= 2;
                transCount += n;
            }
            ASSERT_MSG(transCount == c.h.paletteCount, "transCount==cloth.transCount");
            // A collider record is 36 bytes and starts with its bone. The bone gets a group of its
            // own, so that it is present in the set's bone list.
            for (uint32_t k = 0; k < c.h.colliderCount; ++k) {
                uint32_t bone = MdlCbGet<uint32_t>(c.colliders + 36 * k);
                mark(bone);
                CombineFindGroup(set, 1, &bone)->flags |= 2;
            }
        }
        // Cloth groups were added before these, so where a set has both, the cloths' groups come
        // first in its numbering.
        for (const uint8_t* rec : set->geoHdrs) {
            MdlGeosetView v = MdlViewGeoset(rec);
            auto* groups = new TArray<GroupData*>();
            const uint8_t* transforms = v.palette;
            for (uint32_t g = 0; g < v.h.groupCount; ++g) {
                uint32_t n = MdlCbGet<uint32_t>(v.groups + 4 * g);
                uint32_t bones[MAX_TRANSFORM_IDS];
                for (uint32_t i = 0; i < n; ++i)
                    bones[i] = MdlCbGet<uint32_t>(transforms + 4 * i);
                transforms += 4 * n;
                groups->Add(CombineFindGroup(set, n, bones));
            }
            // The group sizes must use up the palette exactly; otherwise the bones of the groups
            // would have been read shifted.
            ASSERT_MSG(transforms == v.seams, "transforms==transTerm");
            set->geoGroups.Add(groups);
        }
        // The cloud's bone is a signed word at byte 4. Zero and negative values are left alone
        // here, and CombineBuildClouds likewise leaves them as they are.
        for (uint32_t c = 0; c < set->clouds.Count() / 88; ++c) {
            int32_t bone = MdlCbGet<int32_t>(set->clouds.Ptr() + 88 * c + 4);
            if (bone > 0)
                mark(uint32_t(bone));
        }
    }
}

// Every u and v of every set within 1/256.
bool MdlTexCoordsMatch(const uint8_t* a, const uint8_t* b, uint32_t sets) {
    // Texture coordinates start at byte 28, after the position (12), the group word (4) and the
    // normal (12). Coordinates of 0.5 and 0.503 count as equal, 0.5 and 0.51 do not.
    for (uint32_t i = 0; i < 2 * sets; ++i) {
        float d = MdlCbGet<float>(a + 28 + 4 * i) - MdlCbGet<float>(b + 28 + 4 * i);
        if (d > 0.00390625f || d < -0.00390625f)
            return false;
    }
    return true;
}

// Cuts every geoset into runs and seam vertices and files them under their groups. It needs the
// group lists of CombineBuildGroupRemaps, and it must visit all sets before CombineGroupSeams,
// which has to know every bone the plain runs use.
void CombineBuildCopyVertices(CombineTable* table, TransformRemap* remap, uint32_t boneCount) {
    uint32_t seamEntries = 0;
    for (ComboSet* set : table->sets)
        for (const uint8_t* rec : set->geoHdrs)
            seamEntries += MdlCbGet<MdlFileGeosetHeader>(rec).seamCount;
    // Grows in powers of two from 16 to at most 65536, because the bucket is picked with a mask.
    // With 100 seam entries there are 128 buckets.
    uint32_t buckets = 16;
    while (buckets < seamEntries && buckets < 0x10000)
        buckets *= 2;
    table->seamBuckets.SetCount(buckets);
    for (SeamVertex*& b : table->seamBuckets)
        b = nullptr;
    for (ComboSet* set : table->sets) {
        for (uint32_t gi = 0; gi < set->geoHdrs.Count(); ++gi) {
            MdlGeosetView v = MdlViewGeoset(set->geoHdrs[gi]);
            const TArray<GroupData*>& groups = *set->geoGroups[gi];
            auto* map = new TArray<uint32_t>();
            map->SetCount(v.h.vertexCount);
            set->vertexMaps.Add(map);
            uint32_t seam = 0;
            auto seamIndex = [&]() {
                // The vertex number of the next seam entry. MDL_NONE after the last one exceeds
                // any vertex number, so the minimum below then falls on the vertex count. The
                // entries have to be in ascending vertex order for this walk to meet them.
                return seam < v.h.seamCount ? MdlCbGet<uint32_t>(v.seams + 12 * seam) : MDL_NONE;
            };
            uint32_t vi = 0;
            while (vi < v.h.vertexCount) {
                // The set's vertex size fits every geoset in it, since CombineGatherFiles refuses
                // a differing format.
                const uint8_t* vertex = v.vertices + uint64_t(vi) * set->vertexSize;
                uint32_t groupWord = MdlCbGet<uint32_t>(vertex + 12);
                auto* cv = new (s_copyPool.Alloc(sizeof(CopyVertex))) CopyVertex{};
                cv->vertex = vertex;
                cv->vertexIndex = vi;
                cv->geosetIndex = gi;
                GroupData* group = groups[groupWord];
                // A plain run ends at the next seam vertex, at a change of group word or at the
                // end. With ten vertices of one group and a seam at 4, the runs are 0 to 3 and 5
                // to 9, with vertex 4 by itself between them.
                if (vi != seamIndex()) {
                    uint32_t end = vi + 1;
                    uint32_t stop = std::min(seamIndex(), v.h.vertexCount);
                    while (end < stop &&
                           MdlCbGet<uint32_t>(v.vertices + uint64_t(end) * set->vertexSize + 12) ==
                               groupWord)
                        ++end;
                    cv->vertexCount = end - vi;
                    // Only plain runs mark their bones here. Seam vertices hold back, so that
                    // CombineGroupSeams can leave out a bone that nothing but a seam refers to.
                    for (uint32_t i = 0; i < group->transformCount; ++i)
                        if (group->transforms[i] < boneCount)
                            remap[group->transforms[i]].BoneFlags = 1;
                    MdlGroupAppend(group, cv);
                    vi = end;
                    continue;
                }
                cv->vertexCount = 1;
                uint32_t key[2] = {MdlCbGet<uint32_t>(v.seams + 12 * seam + 4),
                                   MdlCbGet<uint32_t>(v.seams + 12 * seam + 8)};
                // A reference to the bucket's slot, so that a new seam can be put at the head of
                // the chain through it.
                SeamVertex*& bucket =
                    table->seamBuckets[(key[0] + key[1]) & (table->seamBuckets.Count() - 1)];
                SeamVertex* sv = bucket;
                while (sv && (sv->key[0] != key[0] || sv->key[1] != key[1]))
                    sv = sv->hashNext;
                if (!sv) {
                    sv = new (s_seamPool.Alloc(sizeof(SeamVertex))) SeamVertex{};
                    sv->key[0] = key[0];
                    sv->key[1] = key[1];
                    sv->hashNext = bucket;
                    bucket = sv;
                    // The first vertex met fixes the position and normal of the whole seam. The
                    // other vertices with this key take them over, which closes small gaps between
                    // separately built parts.
                    std::memcpy(sv->position, vertex, 12);
                    std::memcpy(sv->normal, vertex + 16, 12);
                    table->seams.Add(sv);
                }
                // Recorded before the merge test, because the bones of a merged vertex still count
                // towards the seam's bone set.
                auto* sg = new (s_seamGroupPool.Alloc(sizeof(SeamGroup))) SeamGroup{};
                sg->group = group;
                (sv->groupsTail ? sv->groupsTail->next : sv->groups) = sg;
                sv->groupsTail = sg;
                // Vertices of one set whose texture coordinates agree can be written once. The
                // first match is taken; a vertex of another set always needs its own copy.
                SeamCopyCmd* match = nullptr;
                for (SeamCopyCmd* cmd = sv->cmds; cmd; cmd = cmd->next)
                    if (cmd->set == set &&
                        MdlTexCoordsMatch(cmd->copy->vertex, vertex, set->texCoordSets)) {
                        match = cmd;
                        break;
                    }
                // A merged vertex joins no group list and gets no seamVert. CombineWriteVertices
                // only points its index map at the copy it was merged into.
                if (match) {
                    (match->vertsTail ? match->vertsTail->next : match->verts) = cv;
                    match->vertsTail = cv;
                } else {
                    auto* cmd = new (s_seamCmdPool.Alloc(sizeof(SeamCopyCmd))) SeamCopyCmd{};
                    cmd->copy = cv;
                    cmd->group = group;
                    cmd->set = set;
                    (sv->cmdsTail ? sv->cmdsTail->next : sv->cmds) = cmd;
                    sv->cmdsTail = cmd;
                    cv->seamVert = sv;
                    MdlGroupAppend(group, cv);
                }
                ++seam;
                ++vi;
            }
            // A seam entry left over would mean that the entries were out of order or named a
            // vertex beyond the geoset.
            ASSERT_MSG(seam == v.h.seamCount, "seamTerm==currSeamVert");
        }
    }
}

// Gives the copies of a seam point one common bone set, the union over its vertices, so that they
// move together. A point bound to {2} in one part and {2, 5} in another ends in {2, 5} in both,
// provided both bones are in use.
void CombineGroupSeams(CombineTable* table, TransformRemap* remap, uint32_t boneCount) {
    for (SeamVertex* sv : table->seams) {
        uint32_t bones[MAX_TRANSFORM_IDS];
        uint32_t count = 0;
        for (SeamGroup* sg = sv->groups; sg; sg = sg->next)
            for (uint32_t i = 0; i < sg->group->transformCount; ++i) {
                uint32_t b = sg->group->transforms[i];
                // Bones that nothing has marked so far are left out, so a seam does not pull extra
                // bones into the skeleton.
                if (b >= boneCount || !remap[b].BoneFlags)
                    continue;
                if (std::find(bones, bones + count, b) != bones + count)
                    continue;
                // A group holds at most MAX_TRANSFORM_IDS bones. Further ones are dropped with a
                // log line, and the seam goes on with those already taken.
                if (count == MAX_TRANSFORM_IDS) {
                    LogMsg(LOG_ERROR, "too many seam groups for combine");
                    continue;
                }
                bones[count++] = b;
            }
        // With no bone in use the vertices would have nothing to follow, so their own bones are
        // marked and the copies stay where they are. Seams handled later see these marks, which
        // makes the order of the seams matter.
        if (!count) {
            for (SeamGroup* sg = sv->groups; sg; sg = sg->next)
                for (uint32_t i = 0; i < sg->group->transformCount; ++i)
                    if (sg->group->transforms[i] < boneCount)
                        remap[sg->group->transforms[i]].BoneFlags = 1;
            continue;
        }
        for (SeamCopyCmd* cmd = sv->cmds; cmd; cmd = cmd->next) {
            // The group is looked up in the copy's own set, as groups are not shared between sets.
            // It may be created here, which is why numbering waits until this function is done.
            GroupData* g = CombineFindGroup(cmd->set, count, bones);
            if (g == cmd->group)
                continue;
            // The old group can lose its last vertex by this and then drops out of the output, so
            // that its bones need no place in the packed skeleton.
            MdlGroupRemove(cmd->group, cmd->copy);
            MdlGroupAppend(g, cmd->copy);
            cmd->group = g;
        }
    }
}

// Writes the runs group by group and records where each source vertex went. The groups must
// already have their numbers, and the result feeds CombineWriteIndices. The buffer is sized for
// vertexCount, an upper bound when seams were merged.
void CombineWriteVertices(ComboSet* set) {
    set->verts = static_cast<uint8_t*>(MemAlloc(size_t(set->vertexCount) * set->vertexSize));
    uint8_t* dst = set->verts;
    uint8_t* term = dst + size_t(set->vertexCount) * set->vertexSize;
    uint32_t out = 0;
    for (GroupData* g : set->groups) {
        for (CopyVertex* cv = g->head; cv; cv = cv->next) {
            TArray<uint32_t>& map = *set->vertexMaps[cv->geosetIndex];
            ASSERT_MSG(dst + uint64_t(cv->vertexCount) * set->vertexSize <= term,
                       "dstVert <= combo.verts.Term()");
            std::memcpy(dst, cv->vertex, size_t(cv->vertexCount) * set->vertexSize);
            uint32_t* runMap = map.Ptr() + cv->vertexIndex;
            for (uint32_t i = 0; i < cv->vertexCount; ++i) {
                // Bytes 12 to 15 held the group number of the source geoset; they now get the
                // number within the combined set.
                MdlCbPut<uint32_t>(dst + 12, g->index);
                // A run stays together in the output: if source vertices 20 to 24 land at 100,
                // then 22 maps to 102.
                runMap[i] = out + i;
                dst += set->vertexSize;
            }
            if (SeamVertex* sv = cv->seamVert) {
                ASSERT_MSG(cv->vertexCount == 1, "1==cv->vertexCount");
                uint8_t* written = dst - set->vertexSize;
                // Replaces the copied position and normal by the seam's common ones, so every copy
                // of the point coincides exactly.
                std::memcpy(written, sv->position, 12);
                std::memcpy(written + 16, sv->normal, 12);
                // Finds the command this copy heads and sends the vertices merged into it to the
                // same output number. Without this their map entries would never be filled.
                for (SeamCopyCmd* cmd = sv->cmds; cmd; cmd = cmd->next)
                    if (cmd->copy == cv)
                        for (CopyVertex* scv = cmd->verts; scv; scv = scv->next) {
                            ASSERT_MSG(scv->vertexCount == 1, "1==scv->vertexCount");
                            ASSERT_MSG(!scv->seamVert, "!scv->seamVert");
                            (*set->vertexMaps[scv->geosetIndex])[scv->vertexIndex] = out;
                        }
            }
            out += cv->vertexCount;
        }
    }
    set->vertsWritten = out;
}

// Joins the index lists of the set's geosets, level by level, in the order of geoHdrs. It needs
// the maps that CombineWriteVertices fills.
void CombineWriteIndices(ComboSet* set) {
    for (uint32_t level = 0; level < 3; ++level) {
        // A level without indices keeps its null pointer, and no array is allocated for it.
        if (!set->indexCounts[level])
            continue;
        set->tris[level] = static_cast<uint16_t*>(MemAlloc(2 * size_t(set->indexCounts[level])));
        uint16_t* dst = set->tris[level];
        for (uint32_t gi = 0; gi < set->geoHdrs.Count(); ++gi) {
            MdlGeosetView v = MdlViewGeoset(set->geoHdrs[gi]);
            const TArray<uint32_t>& map = *set->vertexMaps[gi];
            uint32_t n = v.h.indexCount[level];
            // The cast to 16 bits relies on the vertex limit that CombineGatherFiles enforces for
            // each set.
            for (uint32_t i = 0; i < n; ++i)
                *dst++ = uint16_t(map[MdlCbGet<uint16_t>(v.lists[level] + 2 * i)]);
        }
        ASSERT_MSG(dst == set->tris[level] + set->indexCounts[level],
                   "dstTriPtr==combo.tris[detailIndex].Term()");
    }
}

// Lists the group sizes and, back to back, their bones in the packed numbering. Sizes 1 and 2 with
// bones 4, 4 and 7 describe the groups {4} and {4, 7}.
void CombineGroupLists(const ComboSet* set, const TransformRemap* remap,
                       TArray<uint32_t>* groupCounts, TArray<uint32_t>* transforms) {
    uint32_t sum = 0;
    for (const GroupData* g : set->groups) {
        // Skips exactly the groups that Combine left without a number, in the same order, so a
        // group's place in this list equals its index in the vertices.
        if (!g->flags)
            continue;
        groupCounts->Add(g->transformCount);
        sum += g->transformCount;
        for (uint32_t i = 0; i < g->transformCount; ++i) {
            // Every bone of a flagged group should have been marked by a run, a seam or a cloth,
            // and so have a place in the packed skeleton.
            ASSERT_MSG(remap[g->transforms[i]].transform != MDL_NONE,
                       "(unsigned)-1!=transformRemap[group->transforms[i]].transform");
            transforms->Add(remap[g->transforms[i]].transform);
        }
    }
    ASSERT_MSG(sum == transforms->Count(), "sum == transforms->Count()");
    ASSERT_MSG(groupCounts->Count(), "groupCounts.Count()");
    ASSERT_MSG(transforms->Count(), "transforms.Count()");
}

// ----- bones

// False (logged) when the skeleton cannot take the combined bones: a pop count or an
// attachment count beyond its field.
bool CombineTransformRemap(TransformRemap* remap, uint32_t boneCount, uint32_t* depthOut) {
    // The low byte of flags is the parent's number plus one, 0 for a root. Going backwards reaches
    // children before their parents, so one pass carries a need up the whole chain: if bone 7 is
    // used, its parent is marked, then that bone's parent in turn.
    for (uint32_t i = boneCount; i-- > 0;) {
        if (!remap[i].BoneFlags) {
            remap[i].animIndex = MDL_NONE;
            continue;
        }
        uint32_t parent = remap[i].flags & 0xFF;
        // Mark 2 means the bone is kept only to hold the hierarchy together. A bone already in use
        // keeps its mark 1.
        if (parent && parent <= boneCount && !remap[parent - 1].BoneFlags)
            remap[parent - 1].BoneFlags = 2;
    }
    // Holds the chain of kept bones from a root down to the last one written, each as bone number
    // plus one. That is the form of the parent field, so the two compare directly.
    uint32_t stack[256];
    int32_t top = -1;
    uint32_t next = 0, anim = 0;
    for (uint32_t i = 0; i < boneCount; ++i) {
        TransformRemap& r = remap[i];
        uint32_t bit = 0;
        switch (r.BoneFlags) {
        case 0:
            r.transform = MDL_NONE;
            continue;
        case 1:
            r.animIndex = anim++;
            break;
        case 2:
            r.animIndex = MDL_NONE;
            // Such a node stays in the hierarchy but takes no animIndex and is flagged as having
            // no bone.
            bit = MDL_NODE_NO_BONE;
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'BoneFlags'");
            return false;
        }
        // Kept bones are numbered without gaps and in their old order, so parents still come
        // before children.
        r.transform = next++;
        uint32_t parent = r.flags & 0xFF;
        // Searches down the chain for the parent. A root has parent 0, which is never on the
        // stack, so the search runs to -1.
        int32_t at = top;
        while (at >= 0 && stack[at] != parent)
            --at;
        if (parent && at < 0) {
            LogMsg(LOG_ERROR, "Combine: bone %u comes before its parent %u", i, parent);
            return false;
        }
        // How many levels to leave before this bone is attached. With bones 0, 1 and 2 on the
        // stack and a new child of bone 0, top is 2 and at is 0, giving 2 pops.
        uint32_t pops = uint32_t(top - at);
        if (pops > MDLEXP_GEOANIMFLAG_POPCOUNTMASK ||
            r.actionPtCount >= MDLEXP_MAX_ANIM_ACTIONPOINTS || at + 1 >= 255) {
            LogMsg(LOG_ERROR, "Combine: bone %u is beyond the skeleton's limits", i);
            return false;
        }
        top = at + 1;
        stack[top] = i + 1;
        // The parent number is replaced by the pop count and the number of attachment points, with
        // the top two bits kept. After this the field no longer names a parent, so the backward
        // pass above has to be complete.
        r.flags = (r.flags & 0xC0000000) | bit | pops | (r.actionPtCount << 8);
    }
    *depthOut = uint32_t(top + 1);
    return true;
}

// Packs the node arrays of the skeleton and of its lineage down to the kept bones. The new arrays
// come from each skeleton's own Keep, with pivots and flags from the remap.
void CombineRemapGeoAnims(CModelSkel* skel, const TransformRemap* remap, uint32_t boneCount,
                          uint32_t usedCount) {
    auto install = [&](CModelSkel* s) {
        auto* nodes = static_cast<MdlNode*>(s->Keep(sizeof(MdlNode) * uint64_t(usedCount)));
        for (uint32_t i = 0; i < boneCount; ++i) {
            if (remap[i].transform == MDL_NONE)
                continue;
            MdlNode& n = nodes[remap[i].transform];
            std::memcpy(n.entry.pivot, remap[i].pivot, 12);
            n.entry.flags = remap[i].flags;
            // The tracks come from the skeleton's own old nodes, which is why m_nodes is replaced
            // only after the loop.
            n.tracks = s->m_nodes[i].tracks;
        }
        s->m_nodes = nodes;
        s->m_nodeCount = usedCount;
        // The node array has changed under any pose worked out before, so it no longer counts as
        // known.
        s->m_poseKnown = false;
    };
    install(skel);
    if (skel->m_lineage)
        for (uint32_t k = 0; k < skel->m_animFiles.count; ++k) {
            CModelSkel* kin = skel->m_lineage[k];
            // The one remap serves the relatives too, so they must still have the original number
            // of nodes when their turn comes.
            ASSERT_MSG(boneCount == kin->m_nodeCount, "srcAnimCount==kin->m_geoAnimCount");
            install(kin);
        }
}

// Rewrites the bone numbers inside the deformer records. A record is 16 bytes, with the number of
// bones at byte 12, followed by that many words. New records are built because the old ones are
// reached through const pointers.
void CombineRemapTransformLists(CModelSkel* skel, const TransformRemap* remap, uint32_t boneCount) {
    auto install = [&](CModelSkel* s) {
        MdlRecordList& list = s->m_deformers;
        if (!list.count)
            return;
        uint64_t bytes = sizeof(const uint8_t*) * uint64_t(list.count);
        for (uint32_t i = 0; i < list.count; ++i)
            bytes += 16 + 4 * uint64_t(MdlCbGet<uint32_t>(list.records[i] + 12));
        auto* block = static_cast<uint8_t*>(s->Keep(bytes));
        auto** ptrs = reinterpret_cast<const uint8_t**>(block);
        uint8_t* at = block + sizeof(const uint8_t*) * uint64_t(list.count);
        for (uint32_t i = 0; i < list.count; ++i) {
            uint32_t n = MdlCbGet<uint32_t>(list.records[i] + 12);
            std::memcpy(at, list.records[i], 16);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t b = MdlCbGet<uint32_t>(list.records[i] + 16 + 4 * k);
                // The words hold bone number plus one, with 0 for none. Bone 4, stored as 5,
                // becomes 3 if it was packed to place 2; a bone that was dropped or is out of
                // range becomes 0, and the list keeps its length.
                uint32_t mapped = (b && b <= boneCount && remap[b - 1].transform != MDL_NONE)
                                      ? remap[b - 1].transform + 1
                                      : 0;
                MdlCbPut(at + 16 + 4 * k, mapped);
            }
            ptrs[i] = at;
            at += 16 + 4 * uint64_t(n);
        }
        list.records = ptrs;
    };
    install(skel);
    if (skel->m_lineage)
        for (uint32_t k = 0; k < skel->m_animFiles.count; ++k)
            install(skel->m_lineage[k]);
}

// ----- output tables

MdlNameList CombineBuildPathArray(CModelGeom* dst, const MdlPathTable& table) {
    MdlNameList list{};
    list.count = table.paths.Count();
    // One block takes the pointer table and, behind it, the strings. The names go in by table
    // index, so the path indices stored in the sets stay valid for the finished model.
    uint64_t bytes = sizeof(char16_t*) * uint64_t(list.count) + table.bytes;
    auto* block = static_cast<uint8_t*>(dst->Keep(bytes));
    auto** names = reinterpret_cast<const char16_t**>(block);
    uint8_t* at = block + sizeof(char16_t*) * uint64_t(list.count);
    uint32_t index = 0;
    for (const char16_t* p : table.paths) {
        uint32_t size = StrBytes(p);
        std::memcpy(at, p, size);
        names[index++] = reinterpret_cast<const char16_t*>(at);
        at += size;
    }
    ASSERT_MSG(index == list.count, "index == pathCount");
    list.names = names;
    return list;
}

// Writes the layered materials of the kept sets, with their layers packed in the same order.
// Walking the sets in table order puts each record at the set's mtlIndex, since Combine numbered
// the layered sets by the same walk.
void CombineBuildLayeredMtls(CModelGeom* dst, const CombineTable& table) {
    MdlLayeredMtls& out = dst->m_layeredMtls;
    out.mtlCount = table.layeredMtlCount;
    out.texCount = table.shaderCount;
    out.texMode = table.blitUsedCount;
    if (!out.mtlCount)
        return;
    out.block = static_cast<uint32_t*>(dst->Keep(
        4 * (uint64_t(out.mtlCount) * MDL_LMTL_WORDS + uint64_t(out.texCount) * MDL_LTEX_ARRAYS)));
    uint32_t mtlIndex = 0, shaderIndex = 0;
    for (const ComboSet* set : table.sets) {
        if (set->mtlType == BINARY_MTL)
            continue;
        const MdlLayeredMtls& src = set->file->m_layeredMtls;
        const uint32_t* in = src.Mtl(set->srcMtl);
        uint32_t* m = out.Mtl(mtlIndex++);
        m[MDL_LMTL_RENDER_FLAGS] = in[MDL_LMTL_RENDER_FLAGS];
        m[MDL_LMTL_KIND] = in[MDL_LMTL_KIND];
        m[MDL_LMTL_TEX_COUNT] = set->layerCount;
        m[MDL_LMTL_SORT] = in[MDL_LMTL_SORT];
        m[MDL_LMTL_KEY] = in[MDL_LMTL_KEY];
        // Bindings are not carried over from the source; the combined material starts with none.
        m[MDL_LMTL_BINDING] = 0;
        m[MDL_LMTL_SHADER] = in[MDL_LMTL_SHADER];
        for (uint32_t i = 0; i < set->layerCount; ++i, ++shaderIndex) {
            uint32_t l = set->layerFirst + i;
            // The output keeps only the slot bits of the mode, which matches the comparison in
            // CombineSetsEqual.
            out.Tex(MDL_LTEX_MODE)[shaderIndex] = src.Tex(MDL_LTEX_MODE)[l] & 0x1F;
            out.Tex(MDL_LTEX_FLAGS)[shaderIndex] = src.Tex(MDL_LTEX_FLAGS)[l];
            out.Tex(MDL_LTEX_ARRAY)[shaderIndex] = src.Tex(MDL_LTEX_ARRAY)[l];
            out.Tex(MDL_LTEX_HASH)[shaderIndex] = set->texHash[i];
            out.Tex(MDL_LTEX_TRANSFORM)[shaderIndex] = 0;
            out.Tex(MDL_LTEX_OPERATION)[shaderIndex] = src.Tex(MDL_LTEX_OPERATION)[l];
            // Puts the combined path index in place of the file's and keeps the upper bits. A path
            // word of 0x83 with combined index 9 becomes 0x89.
            out.Tex(MDL_LTEX_PATH)[shaderIndex] =
                set->texPathIndex[i] | (set->texPathByte[i] & ~0x7Fu);
        }
    }
    ASSERT_MSG(out.mtlCount == mtlIndex, "tbl.layeredMtlCount==mtlIndex");
    ASSERT_MSG(out.texCount == shaderIndex, "tbl.shaderCount==shaderIndex");
}

// The binary counterpart: records, constants, textures and parameters share one block. Records are
// placed in set order here too, so that a set's mtlIndex less the number of layered materials is
// its place.
void CombineBuildBinaryMtls(CModelGeom* dst, const CombineTable& table) {
    MdlBinaryMtls& out = dst->m_binaryMtls;
    out.mtlCount = table.binaryMtlCount;
    out.texCount = table.binaryTextureCount;
    out.constCount = table.binaryMtlConstCount;
    out.paramCount = table.binaryMtlUVAnimCount;
    if (!out.mtlCount)
        return;
    uint64_t bytes = 4 * uint64_t(out.mtlCount) * MDL_BMTL_WORDS +
                     sizeof(MdlBinaryConst) * uint64_t(out.constCount) +
                     sizeof(MdlBinaryTex) * uint64_t(out.texCount) +
                     sizeof(MdlBinaryParam) * uint64_t(out.paramCount);
    // The 8 spare bytes make room for rounding the start of the constants up.
    auto* block = static_cast<uint8_t*>(dst->Keep(bytes + 8));
    out.block = reinterpret_cast<uint32_t*>(block);
    // Constants hold a pointer: they come first after the records, at an aligned place.
    uint64_t at = (4 * uint64_t(out.mtlCount) * MDL_BMTL_WORDS + 7) & ~uint64_t(7);
    out.consts = reinterpret_cast<MdlBinaryConst*>(block + at);
    out.texs = reinterpret_cast<MdlBinaryTex*>(out.consts + out.constCount);
    out.params = reinterpret_cast<MdlBinaryParam*>(out.texs + out.texCount);
    uint32_t mtlIndex = 0, texIndex = 0, constIndex = 0, paramIndex = 0;
    for (const ComboSet* set : table.sets) {
        if (set->mtlType != BINARY_MTL)
            continue;
        const MdlBinaryMtls& src = set->file->m_binaryMtls;
        const uint32_t* in = src.Mtl(set->srcMtl);
        uint32_t* m = out.Mtl(mtlIndex++);
        m[MDL_BMTL_RENDER_FLAGS] = in[MDL_BMTL_RENDER_FLAGS];
        m[MDL_BMTL_KIND] = in[MDL_BMTL_KIND];
        m[MDL_BMTL_FILE] = set->amatIndex;
        m[MDL_BMTL_TEX_COUNT] = set->layerCount;
        m[MDL_BMTL_KEY] = in[MDL_BMTL_KEY];
        m[MDL_BMTL_BINDING] = 0;
        // The source's range is replaced by one in the combined constant table. If 5 constants
        // were written before and this material has 3, the range is 5 to 8, the end not included.
        m[MDL_BMTL_CONST_FIRST] = constIndex;
        m[MDL_BMTL_CONST_END] = constIndex + set->constCount;
        m[MDL_BMTL_PARAM_COUNT] = set->paramCount;
        for (uint32_t i = 0; i < set->layerCount; ++i) {
            const MdlBinaryTex& t = src.texs[set->layerFirst + i];
            out.texs[texIndex++] = {t.flags, set->texPathIndex[i] | (set->texPathByte[i] & ~0x7Fu),
                                    t.mode & 0x1F};
        }
        for (uint32_t i = 0; i < set->constCount; ++i) {
            const MdlBinaryConst& c = src.consts[set->constFirst + i];
            // The pointer starts null, so the new entry does not refer to anything of the source
            // model.
            out.consts[constIndex++] = {c.flags, c.key, 0, c.id, nullptr};
        }
        for (uint32_t i = 0; i < set->paramCount; ++i) {
            const MdlBinaryParam& p = src.params[set->paramFirst + i];
            out.params[paramIndex++] = {p.flags, 0, p.key};
        }
    }
    ASSERT_MSG(out.mtlCount == mtlIndex, "tbl.binaryMtlCount==mtlIndex");
    ASSERT_MSG(out.texCount == texIndex, "tbl.binaryTextureCount==textureIndex");
    ASSERT_MSG(out.constCount == constIndex, "tbl.binaryMtlConstCount==constIndex");
    ASSERT_MSG(out.paramCount == paramIndex, "tbl.binaryMtlUVAnimCount==uvAnimIndex");
}

// Drops the texture tracks that no combined material refers to. It reads the finished material
// tables of dst, so it has to run after both builders.
void CombineFilterTexAnims(CModelSkel* skel, const CModelGeom* dst) {
    uint32_t count = skel->m_texTrackCount;
    if (!count)
        return;
    TArray<uint8_t> keep;
    keep.SetCount(count);
    std::memset(keep.Ptr(), 0, count);
    // Keys are read through the track record: its entry holds a pointer beside the key.
    auto mark = [&](uint32_t key) {
        // Key 0 means that the layer has no track.
        if (!key)
            return;
        // Stops at the first track with the key, so if a key occurs twice only the first track is
        // kept.
        for (uint32_t i = 0; i < count; ++i)
            if (skel->m_texTracks[i].entry.key == key) {
                keep[i] = 1;
                return;
            }
    };
    const MdlLayeredMtls& lt = dst->m_layeredMtls;
    for (uint32_t i = 0; i < lt.texCount; ++i)
        mark(lt.Tex(MDL_LTEX_HASH)[i]);
    for (uint32_t i = 0; i < dst->m_binaryMtls.paramCount; ++i)
        mark(dst->m_binaryMtls.params[i].key);
    uint32_t kept = 0;
    for (uint8_t k : keep)
        kept += k;
    auto* tracks = static_cast<MdlTexTrack*>(skel->Keep(sizeof(MdlTexTrack) * uint64_t(kept)));
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (keep[i])
            tracks[n++] = skel->m_texTracks[i];
    ASSERT_MSG(n == kept, "newTexAnimCount==texRemapCount");
    skel->m_texTracks = tracks;
    skel->m_texTrackCount = kept;
}

// An attachment point together with where it came from: the skeleton itself, or an emitter that
// needs a point on its bone.
struct MdlActionPoint {
    MdlFileAttachPoint point;
    uint32_t emitter; // running emitter number, or -1
};

// Hands out an allocated string; the caller releases it with MemFree.
void MdlDisplayName(const char16_t* path, char16_t** out) {
    *out = FileMakeDisplayName(path);
}

// Why a source file cannot take part (null: it can).
const char* MdlSourceRefusal(const CModelGeom* g, uint32_t boneCount) {
    // These checks come before anything is gathered, so a refused file leaves no sets behind. The
    // later steps index bones and parts on the strength of them.
    if (g->m_lightCount)
        return "lights";
    if (g->m_lightningSystemCount)
        return "lightning";
    if (g->m_streakSystemCount)
        return "streaks";
    // A visibility list is a count followed by pairs of type and index. Types 0, 2 and 4 are
    // geosets, clouds and cloths, whose index must exist because CombineGatherFiles uses it to
    // address its arrays.
    for (uint32_t t = 0; t < g->m_visLists.count; ++t) {
        const uint8_t* list = g->m_visLists.records[t];
        uint32_t n = MdlCbGet<uint32_t>(list);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t type = MdlCbGet<uint32_t>(list + 4 + 8 * k);
            uint32_t index = MdlCbGet<uint32_t>(list + 8 + 8 * k);
            if ((type == 0 && index >= g->m_geoCount) || (type == 2 && index >= g->m_cloudCount) ||
                (type == 4 && index >= g->m_clothCount))
                return "visibility index out of range";
            if (type == 1)
                return "unsupported visobject";
            if (type != 0 && type != 2 && type != 3 && type != 4)
                return "visibility type";
        }
    }
    for (uint32_t i = 0; i < g->m_geoCount; ++i) {
        MdlGeosetView v = MdlViewGeoset(g->m_geoHdrs[i]);
        uint32_t fvf = v.h.fvf;
        // Exactly position, group and normal with at least one texture coordinate are accepted.
        // The fixed offsets 12, 16 and 28 used throughout the vertex code depend on it.
        if (!(fvf & GR_FVF_POSITION) || !(fvf & GR_FVF_GROUP) || !(fvf & GR_FVF_NORMAL) ||
            (fvf & ~(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD_MASK)) ||
            !(fvf & GR_FVF_TEXCOORD_MASK))
            return "vertex format";
        for (uint32_t p = 0; p < v.h.paletteCount; ++p)
            if (MdlCbGet<uint32_t>(v.palette + 4 * p) >= boneCount)
                return "bone out of range";
    }
    for (uint32_t i = 0; i < g->m_clothCount; ++i) {
        MdlClothView c = MdlViewCloth(g->m_clothHdrs[i]);
        for (uint32_t p = 0; p < c.h.paletteCount; ++p)
            if (MdlCbGet<uint32_t>(c.palette + 4 * p) >= boneCount)
                return "bone out of range";
        for (uint32_t k = 0; k < c.h.colliderCount; ++k)
            if (MdlCbGet<uint32_t>(c.colliders + 36 * k) >= boneCount)
                return "bone out of range";
    }
    for (uint32_t i = 0; i < g->m_cloudCount; ++i) {
        // Zero and negative values pass, since the later steps do not treat them as bones to
        // remap.
        int32_t bone = MdlCbGet<int32_t>(g->m_sClouds + 88 * uint64_t(i) + 4);
        if (bone > 0 && uint32_t(bone) >= boneCount)
            return "bone out of range";
    }
    for (uint32_t e = 0; e < g->m_emitterCount; ++e)
        if (MdlCbGet<uint32_t>(g->m_emitters + 80 * uint64_t(e)) >= boneCount)
            return "bone out of range";
    return nullptr;
}

// Sorts the parts of every accepted file into sets. A file that does not fit is skipped with a
// message and result 0, while the others carry on; an accepted file gets its class flags as
// result.
void CombineGatherFiles(CombineTable* pTable, CModelGeom* dst, uint32_t count,
                        CModelGeom* const* sources, const CModelSkel* skel,
                        const char16_t* skelName, const HGrTexture* blitTexs, uint32_t* results) {
    CombineTable& table = *pTable;
    for (uint32_t f = 0; f < count; ++f) {
        const CModelGeom* g = sources[f];
        results[f] = 0;
        char16_t* name = nullptr;
        // Bone numbers mean the same thing only for models made for the same skeleton, and
        // everything that follows uses the numbers of skel.
        if (g->m_modelSig != skel->m_modelSig) {
            MdlDisplayName(g->m_fileName, &name);
            DebugTrace("Unmatched skeletons for '%ls' and '%ls'",
                       reinterpret_cast<const wchar_t*>(skelName),
                       reinterpret_cast<wchar_t*>(name));
            MemFree(name);
            continue;
        }
        // The lists are matched to tracks by position, so both files must agree on their
        // visibility tracks.
        if (g->m_visSig != skel->m_visSig) {
            MdlDisplayName(g->m_fileName, &name);
            DebugTrace("Unmatched visability for '%ls' and '%ls'",
                       reinterpret_cast<const wchar_t*>(skelName),
                       reinterpret_cast<wchar_t*>(name));
            MemFree(name);
            continue;
        }
        if (const char* why = MdlSourceRefusal(g, skel->m_nodeCount)) {
            MdlDisplayName(g->m_fileName, &name);
            LogMsg(LOG_ERROR, "Combine: '%S' skipped (%s)", name, why);
            MemFree(name);
            continue;
        }
        // Turns the lists round: for each part, the track it belongs to plus one, with 0 for
        // unlisted. A part named by several lists keeps the last one.
        TArray<uint32_t> geoVis, cloudVis, clothVis;
        geoVis.SetCount(g->m_geoCount);
        cloudVis.SetCount(g->m_cloudCount);
        clothVis.SetCount(g->m_clothCount);
        for (uint32_t& v : geoVis)
            v = 0;
        for (uint32_t& v : cloudVis)
            v = 0;
        for (uint32_t& v : clothVis)
            v = 0;
        for (uint32_t t = 0; t < g->m_visLists.count; ++t) {
            const uint8_t* list = g->m_visLists.records[t];
            uint32_t n = MdlCbGet<uint32_t>(list);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t type = MdlCbGet<uint32_t>(list + 4 + 8 * k);
                uint32_t index = MdlCbGet<uint32_t>(list + 8 + 8 * k);
                if (type == 0)
                    geoVis[index] = t + 1;
                else if (type == 2)
                    cloudVis[index] = t + 1;
                else if (type == 4)
                    clothVis[index] = t + 1;
            }
        }
        results[f] = g->m_classFlags;
        dst->m_classFlags |= g->m_classFlags;
        dst->m_geometryFlags |= g->m_geometryFlags;
        // Read after this file's flags were added to those of the files before it, so a COMBINED
        // flag applies from the file that brings it onwards.
        uint32_t flags = dst->m_geometryFlags;
        // Clouds, with their emitters and obstacle planes.
        uint32_t planeAt = 0;
        for (uint32_t c = 0; c < g->m_cloudCount; ++c) {
            const uint8_t* cloud = g->m_sClouds + 88 * uint64_t(c);
            uint32_t emitters = MdlCbGet<uint32_t>(cloud + 80);
            uint32_t planes = MdlCbGet<uint32_t>(cloud + 84);
            ComboSet* set = CombineFindSet(&table, g, MdlCbGet<uint32_t>(cloud + 8), flags,
                                           cloudVis[c], blitTexs);
            if (set) {
                ASSERT_MSG(MdlCbGet<float>(cloud + 16) >= 0, "cloud->scale >= 0");
                set->clouds.Add(cloud, 88);
                // Emitters are stored in an order of their own, and two byte maps say which cloud
                // and slot each belongs to. Searching slot by slot puts them back into the order
                // of the cloud's slots.
                for (uint32_t k = 0; k < emitters; ++k)
                    for (uint32_t e = 0; e < g->m_emitterCount; ++e)
                        if (g->m_emitterCloud[e] == c && g->m_emitterSlot[e] == k) {
                            set->emitters.Add(g->m_emitters + 80 * uint64_t(e), 80);
                            break;
                        }
                // Behind the emitters come all planes (16 bytes each), then all drags, then all
                // types (4 bytes each). With 10 planes the drags start at 160 and the types at
                // 200.
                const uint8_t* planeBlock = g->m_emitters + 80 * uint64_t(g->m_emitterCount);
                for (uint32_t p = planeAt; p < planeAt + planes && p < g->m_obPlaneCount; ++p) {
                    set->obPlanes.Add(planeBlock + 16 * uint64_t(p), 16);
                    set->obDrags.Add(
                        MdlCbGet<float>(planeBlock + 16 * uint64_t(g->m_obPlaneCount) + 4 * p));
                    set->obTypes.Add(
                        MdlCbGet<uint32_t>(planeBlock + 20 * uint64_t(g->m_obPlaneCount) + 4 * p));
                }
            }
            // Advances even when the cloud's material was dropped; otherwise the next cloud would
            // read this one's planes.
            planeAt += planes;
        }
        for (uint32_t c = 0; c < g->m_clothCount; ++c) {
            uint32_t mtl = MdlCbGet<uint32_t>(g->m_clothHdrs[c] + 8);
            if (ComboSet* set = CombineFindSet(&table, g, mtl, flags, clothVis[c], blitTexs))
                set->cloths.Add(g->m_clothHdrs[c]);
        }
        for (uint32_t i = 0; i < g->m_geoCount; ++i) {
            MdlFileGeosetHeader h = MdlCbGet<MdlFileGeosetHeader>(g->m_geoHdrs[i]);
            ComboSet* set = CombineFindSet(&table, g, h.mtlIndex, flags, geoVis[i], blitTexs);
            if (!set)
                continue;
            // A set has a single vertex size and is copied as one array, so its first geoset
            // decides the format and others are left out.
            if (set->geoHdrs.Count() && set->fvf != h.fvf) {
                LogMsg(LOG_ERROR, "Combine: '%S' geoset %u has another vertex format", skelName, i);
                continue;
            }
            // The combined index lists are 16-bit: a set stays below their reach.
            if (uint64_t(set->vertexCount) + h.vertexCount > MDL_COMBINE_VERTEX_LIMIT) {
                // Only this geoset is left out. The set keeps what it already holds, and the
                // file's result is not changed.
                LogMsg(LOG_ERROR, "Combine: too many vertices for '%S'", skelName);
                continue;
            }
            if (!set->geoHdrs.Count()) {
                set->fvf = h.fvf;
                set->vertexSize = GrFvfGetVertexSize(h.fvf);
                // What remains after the first 28 bytes is texture coordinates at 8 bytes a pair:
                // a 44-byte vertex has two sets.
                set->texCoordSets = (set->vertexSize - 28) / 8;
            }
            set->geoHdrs.Add(g->m_geoHdrs[i]);
            for (uint32_t l = 0; l < 3; ++l)
                set->indexCounts[l] += h.indexCount[l];
            set->vertexCount += h.vertexCount;
        }
    }
}

// Turns each set with vertices into three geosets, one per detail level. It runs after the
// vertices and indices are written and before the group pool is cleared, as the group lists are
// still needed.
void CombineBuildGeosets(CModelGeom* dst, CombineTable& table, const TransformRemap* remap) {
    uint32_t geoCount = 0;
    for (ComboSet* set : table.sets) {
        // A set may exist for the sake of its cloths or clouds alone. It still has a material
        // number but gets no geoset, so geoset numbers and set numbers can differ.
        if (set->vertexCount)
            ++geoCount;
        else
            ASSERT_MSG(set->cloths.Count() || set->clouds.Count(),
                       "combo.cloths.Count() || combo.clouds.Count()");
    }
    dst->m_geoCount = geoCount;
    if (geoCount) {
        auto** hdrs =
            static_cast<const uint8_t**>(dst->Keep(sizeof(uint8_t*) * uint64_t(geoCount)));
        auto* headers = static_cast<uint8_t*>(dst->Keep(36 * uint64_t(geoCount)));
        // The handles lie level by level: geoset k of level l is at l * geoCount + k. With 4
        // geosets, level 2 of geoset 1 is at 9.
        dst->m_geosets =
            static_cast<HGrGeoset*>(dst->Keep(sizeof(HGrGeoset) * 3 * uint64_t(geoCount)));
        uint32_t k = 0;
        for (ComboSet* set : table.sets) {
            if (!set->vertexCount)
                continue;
            hdrs[k] = headers + 36 * uint64_t(k);
            MdlCbPut<uint16_t>(headers + 36 * uint64_t(k), uint16_t(set->mtlIndex));
            TArray<uint32_t> groupCounts, transforms;
            CombineGroupLists(set, remap, &groupCounts, &transforms);
            // The set gives its arrays up to the geosets.
            HGrGeoset l0 = GrGeosetCreateGroups(
                set->vertsWritten, set->fvf, set->verts, set->indexCounts[0], set->tris[0],
                groupCounts.Count(), groupCounts.Ptr(), transforms.Count(), transforms.Ptr(),
                GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
            // The geoset owns the arrays from here on. Clearing the pointers keeps ~CombineTable
            // from freeing them a second time.
            set->verts = nullptr;
            set->tris[0] = nullptr;
            auto level = [&](uint32_t l, HGrGeoset previous) {
                // An unchanged count means the level has no list of its own to offer, so it gets a
                // further handle to the previous geoset. Its index array stays with the set and is
                // freed with it.
                if (set->indexCounts[l] == set->indexCounts[l - 1])
                    return HGrGeoset(HandleDuplicate(previous));
                // The levels draw the same vertices: one block serves all three.
                HGrGeoset made = GrGeosetCreateFromGeoset(
                    l0, set->indexCounts[l], set->tris[l],
                    GR_GEOSET_ADOPT_INDICES | GR_GEOSET_SHARE_VERTICES);
                set->tris[l] = nullptr;
                return made;
            };
            // Level 2 may duplicate level 1, so they have to be made in this order.
            HGrGeoset l1 = level(1, l0);
            HGrGeoset l2 = level(2, l1);
            dst->m_geosets[k] = l0;
            dst->m_geosets[geoCount + k] = l1;
            dst->m_geosets[2 * geoCount + k] = l2;
            ++k;
        }
        dst->m_geoHdrs = hdrs;
    }
}

// Copies the clouds of all sets with their emitters and planes, and ties every emitter to its
// attachment point. If there are no clouds, dst is left untouched.
void CombineBuildClouds(CModelGeom* dst, CombineTable& table, const TransformRemap* remap,
                        uint32_t boneCount, const TArray<MdlActionPoint>& points, uint32_t ownCount,
                        const TArray<uint32_t>& sortedAt) {
    uint32_t clouds = 0, emitters = 0, planes = 0;
    for (ComboSet* set : table.sets) {
        ASSERT_MSG(set->obPlanes.Count() / 16 == set->obDrags.Count(),
                   "combo.obPlanes.Count()==combo.obDrags.Count()");
        ASSERT_MSG(set->obDrags.Count() == set->obTypes.Count(),
                   "combo.obDrags.Count()==combo.obTypes.Count()");
        clouds += set->clouds.Count() / 88;
        emitters += set->emitters.Count() / 80;
        planes += set->obDrags.Count();
    }
    if (clouds) {
        auto* cloudBlock = static_cast<uint8_t*>(dst->Keep(88 * uint64_t(clouds)));
        // The planes, drags and types follow the emitters in the same layout that
        // CombineGatherFiles reads, so a combined model can be a source itself.
        auto* emitterBlock =
            static_cast<uint8_t*>(dst->Keep(80 * uint64_t(emitters) + 24 * uint64_t(planes)));
        // Two byte maps in one block: first the cloud number of each emitter, then its slot in
        // that cloud.
        auto* maps = static_cast<uint8_t*>(dst->Keep(2 * uint64_t(emitters)));
        uint8_t* cloudAt = cloudBlock;
        uint8_t* planeAt = emitterBlock + 80 * uint64_t(emitters);
        uint8_t* dragAt = planeAt + 16 * uint64_t(planes);
        uint8_t* typeAt = dragAt + 4 * uint64_t(planes);
        uint32_t emitterNumber = 0, sortedAtE = 0, cloudIndex = 0;
        for (ComboSet* set : table.sets) {
            uint32_t setEmitter = 0;
            for (uint32_t c = 0; c < set->clouds.Count() / 88; ++c, ++cloudIndex) {
                std::memcpy(cloudAt, set->clouds.Ptr() + 88 * c, 88);
                // Translates the bone to its packed number; CombineBuildGroupRemaps marked it, so
                // it has one.
                int32_t bone = MdlCbGet<int32_t>(cloudAt + 4);
                if (bone > 0 && uint32_t(bone) < boneCount)
                    MdlCbPut<uint32_t>(cloudAt + 4, remap[bone].transform);
                MdlCbPut<uint32_t>(cloudAt + 8, set->mtlIndex);
                uint32_t eCount = MdlCbGet<uint32_t>(cloudAt + 80);
                cloudAt += 88;
                // This cloud's emitters, their point numbers set, then sorted by them.
                TArray<uint8_t> mine;
                // emitterNumber counts through the sets just as Combine did when it added a point
                // for each emitter. That equal order is what makes the search below find the right
                // point.
                for (uint32_t e = 0; e < eCount; ++e, ++setEmitter, ++emitterNumber) {
                    uint8_t em[80];
                    std::memcpy(em, set->emitters.Ptr() + 80 * setEmitter, 80);
                    uint32_t point = MDL_NONE;
                    // Points before ownCount belong to the skeleton. The match is translated
                    // through sortedAt, because the points were sorted by bone after they were
                    // collected.
                    for (uint32_t i = ownCount; i < points.Count(); ++i)
                        if (points[i].emitter == emitterNumber)
                            point = sortedAt[i];
                    ASSERT_MSG(point != MDL_NONE, "j==emitterActPtMap.Count()");
                    MdlCbPut<uint32_t>(em + 16, point);
                    mine.Add(em, 80);
                }
                TArray<uint32_t> order;
                order.SetCount(eCount);
                for (uint32_t i = 0; i < eCount; ++i)
                    order[i] = i;
                std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                    return mine[80 * a + 16] < mine[80 * b + 16];
                });
                for (uint32_t i = 0; i < eCount; ++i, ++sortedAtE) {
                    std::memcpy(emitterBlock + 80 * uint64_t(sortedAtE), mine.Ptr() + 80 * order[i],
                                80);
                    // Slots are numbered after sorting, so they follow the new order and not the
                    // slots of the source.
                    maps[sortedAtE] = uint8_t(cloudIndex);
                    maps[emitters + sortedAtE] = uint8_t(i);
                }
            }
            uint32_t n = set->obDrags.Count();
            if (n) {
                // The three tables are filled side by side, each at its own write position, so
                // that entry n of all three describes the same plane.
                std::memcpy(planeAt, set->obPlanes.Ptr(), 16 * size_t(n));
                std::memcpy(dragAt, set->obDrags.Ptr(), 4 * size_t(n));
                std::memcpy(typeAt, set->obTypes.Ptr(), 4 * size_t(n));
                planeAt += 16 * n;
                dragAt += 4 * n;
                typeAt += 4 * n;
            }
        }
        dst->m_cloudCount = clouds;
        dst->m_emitterCount = emitters;
        dst->m_obPlaneCount = planes;
        dst->m_sClouds = cloudBlock;
        dst->m_emitters = emitterBlock;
        dst->m_emitterCloud = maps;
        dst->m_emitterSlot = maps + emitters;
    }
}

// Copies each cloth record whole and then patches the copy, leaving the source untouched. The
// order is by set and then by cloth, the order in which Combine numbers them for the visibility
// lists.
void CombineBuildCloths(CModelGeom* dst, CombineTable& table, const TransformRemap* remap) {
    uint32_t clothCount = 0;
    uint64_t clothBytes = 0;
    for (ComboSet* set : table.sets)
        for (const uint8_t* rec : set->cloths) {
            ++clothCount;
            clothBytes +=
                sizeof(MdlFileClothHeader) + MdlClothBodyBytes(MdlCbGet<MdlFileClothHeader>(rec));
        }
    if (clothCount) {
        auto* block =
            static_cast<uint8_t*>(dst->Keep(sizeof(uint8_t*) * uint64_t(clothCount) + clothBytes));
        auto** ptrs = reinterpret_cast<const uint8_t**>(block);
        uint8_t* at = block + sizeof(uint8_t*) * uint64_t(clothCount);
        uint32_t clothIndex = 0;
        for (ComboSet* set : table.sets)
            for (const uint8_t* rec : set->cloths) {
                uint64_t size = sizeof(MdlFileClothHeader) +
                                MdlClothBodyBytes(MdlCbGet<MdlFileClothHeader>(rec));
                std::memcpy(at, rec, size_t(size));
                MdlClothView c = MdlViewCloth(at);
                // The lookup needs no check of its own: MdlSourceRefusal bounded these bones, and
                // CombineBuildGroupRemaps marked them, so each has a packed number.
                for (uint32_t p = 0; p < c.h.paletteCount; ++p)
                    MdlCbPut<uint32_t>(c.palette + 4 * p,
                                       remap[MdlCbGet<uint32_t>(c.palette + 4 * p)].transform);
                MdlCbPut<uint32_t>(at + 8, set->mtlIndex);
                for (uint32_t k = 0; k < c.h.colliderCount; ++k)
                    MdlCbPut<uint32_t>(c.colliders + 36 * k,
                                       remap[MdlCbGet<uint32_t>(c.colliders + 36 * k)].transform);
                ptrs[clothIndex++] = at;
                at += size;
            }
        ASSERT_MSG(clothIndex == clothCount, "clothIndex==count");
        dst->m_clothCount = clothCount;
        dst->m_clothHdrs = ptrs;
    }
}

} // namespace

// Builds dst out of the fitting sources and packs skel to the bones they need. The steps depend on
// each other: marks before numbering, numbering before writing, and the remap before anything that
// stores a bone. dst must be empty, and skel is changed in place.
void CModelGeom::Combine(CModelGeom* dst, uint32_t count, CModelGeom* const* sources,
                         CModelSkel* skel, const HGrTexture* blitTexs, uint32_t* results) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(!dst->m_geoCount, "!m_geoCount");
    ASSERT_MSG(!dst->m_geosets, "!m_geosets");
    ASSERT_MSG(!dst->m_geoHdrs, "!m_geoHdrs");
    ASSERT_MSG(!dst->m_clothCount, "!m_clothCount");
    ASSERT_MSG(!dst->m_clothHdrs, "!m_clothHdrs");
    ASSERT_MSG(!dst->m_lightningSystemCount, "!m_lightningSystemCount");
    ASSERT_MSG(!dst->m_lightningSystems, "!m_lightningSystems");
    CombineTable table;
    char16_t* skelName = FileMakeDisplayName(skel->m_fileName);
    uint32_t boneCount = skel->m_nodeCount;

    // 1. Gather.
    CombineGatherFiles(&table, dst, count, sources, skel, skelName, blitTexs, results);

    uint32_t geometryFlags = dst->m_geometryFlags;
    // Unless a source is flagged as combined, the skeleton's own attachment points are kept;
    // otherwise only the emitters' points remain.
    bool ownPoints = !(geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED);
    TArray<TransformRemap> remapArray;
    remapArray.SetCount(boneCount);
    TransformRemap* remap = remapArray.Ptr();
    // The remap takes its own copy of pivots and flags, so CombineTransformRemap can rewrite them
    // without touching the skeleton before it is sure to succeed.
    for (uint32_t i = 0; i < boneCount; ++i) {
        remap[i] = {};
        std::memcpy(remap[i].pivot, skel->m_nodes[i].entry.pivot, 12);
        remap[i].flags = skel->m_nodes[i].entry.flags;
    }

    // 2. Vertex groups, copy vertices and seams; group numbers per set.
    CombineBuildGroupRemaps(&table, remap, boneCount);
    CombineBuildCopyVertices(&table, remap, boneCount);
    CombineGroupSeams(&table, remap, boneCount);
    bool tooMany = false;
    // Numbers only the groups in use, from 0 in each set. CombineGroupLists skips the others in
    // the same way, and the vertices store these numbers.
    for (ComboSet* set : table.sets) {
        uint32_t index = 0;
        for (GroupData* g : set->groups)
            if (g->flags)
                g->index = index++;
        tooMany |= index > 256;
    }
    if (tooMany)
        LogMsg(LOG_ERROR, "Too many groups for '%S'", skelName);

    // 3. Attachment points.
    TArray<MdlActionPoint> points;
    if (ownPoints)
        for (uint32_t i = 0; i < skel->m_attachCount; ++i)
            points.Add({skel->m_attachPoints[i], MDL_NONE});
    uint32_t emitterCount = 0;
    for (ComboSet* set : table.sets)
        for (uint32_t e = 0; e < set->emitters.Count() / 80; ++e) {
            // An emitter record begins with its bone and three floats for the position, from which
            // an ordinary attachment point is made.
            const uint8_t* em = set->emitters.Ptr() + 80 * e;
            MdlFileAttachPoint p{0,
                                 MdlCbGet<float>(em + 4),
                                 MdlCbGet<float>(em + 8),
                                 MdlCbGet<float>(em + 12),
                                 MdlCbGet<uint32_t>(em),
                                 0};
            points.Add({p, emitterCount++});
        }
    bool ok = true;
    for (MdlActionPoint& p : points) {
        if (p.point.node >= boneCount) {
            ok = false;
            break;
        }
        // A bone that carries a point must be kept even if nothing else uses it. The count goes
        // into the node's flags later, and CombineTransformRemap checks it against the limit.
        TransformRemap& r = remap[p.point.node];
        if (!r.BoneFlags)
            r.BoneFlags = 2;
        ++r.actionPtCount;
    }
    uint32_t depth = 0;
    // Nothing in the skeleton has been changed up to here, so it can be left as it is. Every
    // result is reset, since the files gathered earlier do not reach the model.
    if (!ok || !CombineTransformRemap(remap, boneCount, &depth)) {
        LogMsg(LOG_ERROR, "Combine: the parts do not fit the skeleton of '%S'", skelName);
        for (uint32_t f = 0; f < count; ++f)
            results[f] = 0;
        s_groupPool.Clear();
        s_copyPool.Clear();
        s_seamPool.Clear();
        s_seamGroupPool.Clear();
        s_seamCmdPool.Clear();
        MemFree(skelName);
        dst->m_classFlags = 0;
        return;
    }
    uint32_t ownCount = points.Count() - emitterCount;
    TArray<uint32_t> sortedAt; // old position -> sorted position
    {
        TArray<uint32_t> order;
        order.SetCount(points.Count());
        for (uint32_t i = 0; i < order.Count(); ++i)
            order[i] = i;
        // Nodes store only how many points they have, so the points must lie in bone order. The
        // sort is stable and keeps the points of one bone in their given order.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return points[a].point.node < points[b].point.node;
        });
        sortedAt.SetCount(points.Count());
        // Inverts the order. Points on bones 5, 2 and 5 sort as 1, 0, 2, so old point 0 is now at
        // 1, point 1 at 0 and point 2 at 2.
        for (uint32_t i = 0; i < order.Count(); ++i)
            sortedAt[order[i]] = i;
        auto* out = static_cast<MdlFileAttachPoint*>(
            skel->Keep(sizeof(MdlFileAttachPoint) * uint64_t(points.Count())));
        for (uint32_t i = 0; i < order.Count(); ++i) {
            out[i] = points[order[i]].point;
            // Sorting by the old bone number is enough, as packing keeps the bones in order. Each
            // of these bones was marked above and so has a packed number.
            out[i].node = remap[out[i].node].transform;
        }
        skel->m_attachPoints = out;
        skel->m_attachCount = points.Count();
    }

    // 6. Material numbers: layered sets first.
    uint32_t mtlNumber = 0;
    // Two passes over the sets keep the binary materials behind the layered ones, although both
    // kinds are mixed in the table.
    for (ComboSet* set : table.sets)
        if (set->mtlType != BINARY_MTL)
            set->mtlIndex = mtlNumber++;
    for (ComboSet* set : table.sets)
        if (set->mtlType == BINARY_MTL)
            set->mtlIndex = mtlNumber++;

    // 4. Visibility lists.
    uint32_t trackCount = skel->m_visTrackCount;
    {
        // One list per track, filled with pairs of type and index, so an entry adds two words.
        TArray<TArray<uint32_t>*> lists;
        for (uint32_t t = 0; t < trackCount; ++t)
            lists.Add(new TArray<uint32_t>());
        if (ownPoints)
            for (uint32_t i = 0; i < ownCount; ++i) {
                const MdlFileAttachPoint& p = points[i].point;
                if (!p.key || !p.visIndex)
                    continue;
                if (p.visIndex - 1 >= trackCount)
                    continue;
                lists[p.visIndex - 1]->Add(3);
                lists[p.visIndex - 1]->Add(sortedAt[i]);
            }
        // The counters must advance in the order in which the later builders store geosets, cloths
        // and clouds, because the lists refer to them by number before they exist.
        uint32_t geoIndex = 0, clothIndex = 0, cloudIndex = 0;
        for (ComboSet* set : table.sets) {
            uint32_t v = set->visIndex;
            bool listed = v && v - 1 < trackCount;
            if (set->vertexCount) {
                if (listed) {
                    lists[v - 1]->Add(0);
                    lists[v - 1]->Add(geoIndex);
                }
                // Counts unlisted geosets too; otherwise the numbers of all later ones would be
                // off.
                ++geoIndex;
            }
            for (uint32_t c = 0; c < set->cloths.Count(); ++c, ++clothIndex)
                if (listed) {
                    lists[v - 1]->Add(4);
                    lists[v - 1]->Add(clothIndex);
                }
            for (uint32_t c = 0; c < set->clouds.Count() / 88; ++c, ++cloudIndex)
                if (listed) {
                    lists[v - 1]->Add(2);
                    lists[v - 1]->Add(cloudIndex);
                }
        }
        uint64_t bytes = sizeof(uint8_t*) * uint64_t(trackCount);
        for (auto* l : lists)
            bytes += 4 + 4 * uint64_t(l->Count());
        auto* block = static_cast<uint8_t*>(dst->Keep(bytes));
        auto** ptrs = reinterpret_cast<const uint8_t**>(block);
        uint8_t* at = block + sizeof(uint8_t*) * uint64_t(trackCount);
        for (uint32_t t = 0; t < trackCount; ++t) {
            ptrs[t] = at;
            // The record starts with the number of pairs: six words in the list are written as 3.
            MdlCbPut<uint32_t>(at, lists[t]->Count() / 2);
            if (lists[t]->Count())
                std::memcpy(at + 4, lists[t]->Ptr(), 4 * size_t(lists[t]->Count()));
            at += 4 + 4 * uint64_t(lists[t]->Count());
            delete lists[t];
        }
        dst->m_visLists.count = trackCount;
        dst->m_visLists.records = ptrs;
    }

    // 5. Bones.
    uint32_t used = 0, usedGeometry = 0;
    // Two totals: all bones that keep a place, and those marked 1, which leaves out bones kept for
    // the hierarchy or an attachment point alone.
    for (uint32_t i = 0; i < boneCount; ++i) {
        used += remap[i].transform != MDL_NONE;
        usedGeometry += remap[i].BoneFlags == 1;
    }
    // The low byte holds how many levels are still open after the last node; the rest of the field
    // is preserved.
    skel->m_nodeStack = int32_t((uint32_t(skel->m_nodeStack) & ~0xFFu) |
                                (depth & MDLEXP_CHUNKFLAG_LASTPOPCOUNTMASK));
    CombineRemapGeoAnims(skel, remap, boneCount, used);
    CombineRemapTransformLists(skel, remap, boneCount);

    // 7. Names, material tables, texture tracks.
    dst->m_texNames = CombineBuildPathArray(dst, table.texPaths);
    dst->m_mtlNames = CombineBuildPathArray(dst, table.amatPaths);
    CombineBuildLayeredMtls(dst, table);
    CombineBuildBinaryMtls(dst, table);
    CombineFilterTexAnims(skel, dst);

    // 8. Vertices and indices.
    for (ComboSet* set : table.sets) {
        if (!set->vertexCount)
            continue;
        CombineWriteVertices(set);
        CombineWriteIndices(set);
    }
    // Seams are finished once the vertices are written. The groups are still read for the geosets,
    // so their pool is cleared at the end.
    s_seamPool.Clear();
    s_seamGroupPool.Clear();
    s_seamCmdPool.Clear();

    // 9. Geosets.
    CombineBuildGeosets(dst, table, remap);

    // 10. Clouds.
    CombineBuildClouds(dst, table, remap, boneCount, points, ownCount, sortedAt);

    // 11. Cloths.
    CombineBuildCloths(dst, table, remap);

    // 12. What combining never fills, and the bone count.
    dst->m_lightningSystemCount = 0;
    dst->m_lightningSystems = dst->m_lightningSources = dst->m_lightningTargets = nullptr;
    dst->m_modelSig = skel->m_modelSig;
    dst->m_visSig = skel->m_visSig;
    // With this flag the model counts only the bones its parts use directly; otherwise every bone
    // kept in the packed skeleton counts.
    if (dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_OWN_FRAME)
        dst->m_boneCount = usedGeometry;
    else
        dst->m_boneCount = used;

    // 13.
    s_groupPool.Clear();
    s_copyPool.Clear();
    MemFree(skelName);
}
