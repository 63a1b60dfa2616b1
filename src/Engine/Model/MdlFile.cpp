// The shared file records and their cache by {kind, name}.
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlOverlay.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstring>
#include <new>

namespace {

using CMdlCacheTable = THash<CModelFile, CModelFileKey>;

CMdlCacheTable& MdlCache() {
    static CMdlCacheTable s_table(LinkOffset<CModelFile>(&CModelFile::m_hashLink), 64, 4096);
    return s_table;
}

// Record and name share one block, so the MemFree(this) in Destroy frees both; for the name "ab"
// that is sizeof(R) plus 6 bytes, terminator included. The block must come zeroed, because the
// constructors give the MdlSkelData and MdlGeomData fields no values.
template <class R> R* MdlFileNew(const char16_t* fileName, uint32_t kind) {
    uint32_t chars = StrLen(fileName) + 1;
    void* block = MemAlloc(sizeof(R) + size_t(chars) * sizeof(char16_t), MEM_FLAG_ZERO);
    R* record = R::Construct(block);
    auto* name = reinterpret_cast<char16_t*>(static_cast<uint8_t*>(block) + sizeof(R));
    std::memcpy(name, fileName, size_t(chars) * sizeof(char16_t));
    record->m_kind = kind;
    record->m_fileName = name;
    return record;
}

// A null array is allowed. The closed entries are not reset, so the caller must drop or zero the
// array afterwards.
void MdlCloseHandles(HGrGeoset* handles, uint32_t count) {
    for (uint32_t i = 0; handles && i < count; ++i)
        HandleCloseIfValid(handles[i]);
}

} // namespace

// Only the name is hashed, ignoring case to agree with operator==. The skeleton and geometry of
// one path therefore hash alike, and m_kind tells them apart.
uint32_t CModelFileKey::GetHash() const {
    return StrHashI(m_fileName);
}

bool CModelFileKey::operator==(const CModelFileKey& other) const {
    return m_kind == other.m_kind && !StrCmpI(m_fileName, other.m_fileName);
}

// Destroy has already run Empty, and FreeBody leaves no block listed, so this second run frees
// nothing twice.
CModelFile::~CModelFile() {
    m_unusedLink.Unlink();
    FreeBody();
}

void* CModelFile::Keep(uint64_t bytes, bool zero) {
    // The size stays 64-bit up to this check, ahead of the cast to size_t.
    ASSERT_MSG(bytes <= MAX_ALLOC, "bytes <= MAX_ALLOC");
    void* block = MemAlloc(size_t(bytes ? bytes : 1), zero ? MEM_FLAG_ZERO : 0);
    m_blocks.Add(block);
    return block;
}

void CModelFile::FreeBody() {
    for (void* block : m_blocks)
        MemFree(block);
    m_blocks.Clear();
    MemFree(m_ownedBlock);
    m_ownedBlock = nullptr;
    m_ownedBytes = 0;
}

// ----- skeleton

CModelSkel* CModelSkel::Create(const char16_t* fileName) {
    CModelSkel* skel = MdlFileNew<CModelSkel>(fileName, MODEL_FILE_KIND_SKELETON);
    skel->ResetCylinders();
    return skel;
}

CModelSkel* CModelSkel::Construct(void* block) {
    return new (block) CModelSkel;
}

// Zeroed data would leave cylinders of no size, so this follows both creation and the wipe in
// Empty.
void CModelSkel::ResetCylinders() {
    for (MdlCylinder& cylinder : m_cylinders)
        cylinder = {36.0f, 72.0f, 0.0f};
}

// The order matters: the lineage loop needs m_animFiles.count and the parent's m_lineage, so the
// wipe and the parent's release come after it.
void CModelSkel::Empty() {
    // A clone's arrays are its parent's (kept in the parent's blocks); its own lineage
    // records are released, a loaded skeleton's lineage only counted down.
    if (m_lineage && !(m_parent && m_lineage == m_parent->m_lineage)) {
        for (uint32_t i = 0; i < m_animFiles.count; ++i) {
            if (!m_lineage[i])
                continue;
            if (m_parent)
                m_lineage[i]->Release();
            else if (m_lineage[i]->m_instanceCount)
                --m_lineage[i]->m_instanceCount;
        }
        MemFree(m_lineage);
    }
    m_lineage = nullptr;
    FreeBody();
    static_cast<MdlSkelData&>(*this) = {};
    ResetCylinders();
    if (CModelSkel* parent = m_parent) {
        // Cleared first, so the record never points at a parent that the release may destroy.
        m_parent = nullptr;
        parent->Release();
    }
}

void CModelSkel::Destroy() {
    ASSERT_MSG(!m_instanceCount, "!m_instanceCount");
    Empty();
    this->~CModelSkel();
    MemFree(this);
}

// ----- geometry

CModelGeom* CModelGeom::Create(const char16_t* fileName) {
    return MdlFileNew<CModelGeom>(fileName, MODEL_FILE_KIND_GEOMETRY);
}

CModelGeom* CModelGeom::Construct(void* block) {
    return new (block) CModelGeom;
}

// Handles are closed while their arrays and counts still exist; FreeBody and the wipe come last.
void CModelGeom::Empty() {
    IMdlMtlFreeGeomSets(this);
    IMdlOverlayFreeGeom(this);
    // Each geoset has three handles: 5 geosets make 15.
    if (m_geosets)
        MdlCloseHandles(m_geosets, 3 * m_geoCount);
    MdlCloseHandles(m_collisionGeosets, m_collisionCount);
    if (m_baseTexs)
        MdlCloseHandles(m_baseTexs, m_texNames.count);
    MdlCloseHandles(m_blitSourceTexs, 6);
    MdlCloseHandles(m_secondTexs, 6);
    if (m_mipViewTexs)
        MdlCloseHandles(m_mipViewTexs, m_texNames.count);
    FreeBody();
    // This also zeroes the two fixed arrays of six handles, so a later Empty does not close them
    // again.
    static_cast<MdlGeomData&>(*this) = {};
}

void CModelGeom::Destroy() {
    ASSERT_MSG(!m_instanceCount, "!m_instanceCount");
    Empty();
    this->~CModelGeom();
    MemFree(this);
}

// ----- cache

CModelFile* IMdlCacheFind(uint32_t kind, const char16_t* path) {
    // The key borrows path for the lookup only. The found record gains no holder, so a caller that
    // keeps it must call AddRef.
    CModelFileKey key;
    key.m_kind = kind;
    key.m_fileName = path;
    return MdlCache().Find(key);
}

void IMdlCacheAdd(CModelFile* file) {
    MdlCache().Add(file);
}

void IMdlCacheDestroy(CModelFile* file) {
    // Removed first, since the hash link and the name lie in the block that Destroy frees.
    MdlCache().Remove(file);
    file->Destroy();
}

bool ModelFileIsCached(uint32_t kind, const char16_t* path) {
    return IMdlCacheFind(kind, path) != nullptr;
}

uint32_t MdlCacheFlush() {
    uint32_t left = 0;
    CMdlCacheTable& table = MdlCache();
    // Skeletons hold their animation files: free the holders first, then what they held.
    for (bool again = true; again;) {
        again = false;
        for (CModelFile* file = table.Head(); file;) {
            // Read before the record, and the link in it, can be freed.
            CModelFile* next = table.Next(file);
            if (!file->m_instanceCount && !file->m_loading) {
                IMdlCacheDestroy(file);
                // Destroying a skeleton may drop an animation file's count from 1 to 0 after the
                // walk has passed it, so another pass follows. The passes end because each repeat
                // needs a destroyed record.
                again = true;
            }
            file = next;
        }
    }
    for (CModelFile* file = table.Head(); file; file = table.Next(file))
        ++left;
    return left;
}
