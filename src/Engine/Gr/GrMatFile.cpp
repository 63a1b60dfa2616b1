/*
 * Turns chunked material data, read from a named file or given in memory, into materials whose
 * passes and flags come from that data. A creator finds or makes the shared file object, wraps it
 * in a shared binary shader and hands that to the material system. Named files go through a reader
 * on a pending list, which is polled until its bytes are copied into the file object; data in
 * memory is copied and built at once. IGrMaterialBuild then checks the header and merges its flags
 * into the shader, while GetPass turns the layer chunk into stages. The tables and the pending
 * list are process-wide and have no locking here.
 */
#include "Engine/Gr/GrMatFile.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFrameHooks.h"
#include "Engine/Gr/GrMatCollage.h"

#include <algorithm>
#include <cstring>

namespace {

#if defined(_WIN32)
HFile GrMatFileOpen(const char16_t* path) {
    return FileOpen(path, FILE_OPEN_READ, nullptr);
}
void GrMatFileClose(HFile file) {
    HandleClose(file);
}
const GrMaterialFileProcs s_grMatFileDefault = {GrMatFileOpen, FileIsReady, FileLockData,
                                                FileUnlockData, GrMatFileClose};
#else
// The file layer exists on Windows only: elsewhere no material file opens.
HFile GrMatFileOpenNone(const char16_t*) {
    return nullptr;
}
// GrMatFilePoll gives up when open returns null, so it does not reach this function or the three
// after it; they keep the table free of null pointers.
bool GrMatFileIsReadyNone(HFile) {
    return true;
}
const void* GrMatFileLockNone(HFile, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void GrMatFileUnlockNone(HFile, const void*) {}
void GrMatFileCloseNone(HFile) {}
const GrMaterialFileProcs s_grMatFileDefault = {GrMatFileOpenNone, GrMatFileIsReadyNone,
                                                GrMatFileLockNone, GrMatFileUnlockNone,
                                                GrMatFileCloseNone};
#endif

// Holds a pointer to the caller's table, not a copy, so an installed table must live as long as it
// is in use.
const GrMaterialFileProcs* s_grMatFileProcs = &s_grMatFileDefault;
const TArray<uint8_t> s_grMatFileEmpty;

using GrMatLoaderTable = THash<CIGrMaterialLoader, CIGrMaterialLoaderKey>;
using GrMatFileTable = THash<CIGrMaterialFile, CIGrMaterialFile>;
using GrMatBinaryTable = THash<CIGrShaderBinary, CIGrShaderBinary>;

// Never destroyed: objects released during exit still unlink themselves.
GrMatLoaderTable& GrMatFileLoaders() {
    static auto* s_grMatFileLoaders =
        new GrMatLoaderTable(LinkOffset<CIGrMaterialLoader>(&CIGrMaterialLoader::m_link), 8);
    return *s_grMatFileLoaders;
}
// A reader is on this list from its creation until its read has ended, well or badly;
// GrMatFilePoll treats being off the list as done.
TList<CIGrMaterialLoader>& GrMatFilePending() {
    static auto* s_grMatFilePending = new TList<CIGrMaterialLoader>(
        LinkOffset<CIGrMaterialLoader>(&CIGrMaterialLoader::m_pendingLink));
    return *s_grMatFilePending;
}
// Holds files given in memory, found by their bytes. Files read by name are shared through the
// reader table instead and are not added here.
GrMatFileTable& GrMatFileDataTable() {
    static auto* s_grMatFileDataTable =
        new GrMatFileTable(LinkOffset<CIGrMaterialFile>(&CIGrMaterialFile::m_link), 8);
    return *s_grMatFileDataTable;
}
GrMatBinaryTable& GrMatFileShaders() {
    static auto* s_grMatFileShaders =
        new GrMatBinaryTable(LinkOffset<CIGrShaderBinary>(&CIGrShaderBinary::m_link), 8);
    return *s_grMatFileShaders;
}

void GrMatFileAddRef(CIGrMaterialFile* file) {
    file->m_refs.fetch_add(1);
}
// fetch_sub returns the count before the subtraction, so 1 means this was the last reference. A
// null file is accepted.
void GrMatFileRelease(CIGrMaterialFile* file) {
    if (file && file->m_refs.fetch_sub(1) == 1)
        delete file;
}

// Polls a reader; false only when its file could not be opened (and is no archive id).
bool GrMatFilePoll(CIGrMaterialLoader* loader, bool wait) {
    TList<CIGrMaterialLoader>& pending = GrMatFilePending();
    // Off the list means the read has ended, so repeated calls cost nothing and a file that failed
    // is not read again.
    if (!loader->m_pendingLink.IsLinked())
        return true;
    if (!loader->m_handle) {
        loader->m_handle = s_grMatFileProcs->open(loader->m_name);
        if (!loader->m_handle) {
            // Taken off the list before the archive check, so a file that would not open is not
            // tried again at each end of frame.
            pending.Unlink(loader);
            // Archive files may still be on their way: the material only stays empty.
            if (ExtractArchiveFileId(loader->m_name, nullptr))
                return true;
            char16_t* display = FileMakeDisplayName(loader->m_name);
            LogMsg(LOG_ERROR, u"Material '%s' file not found", display);
            MemFree(display);
            return false;
        }
        pending.Unlink(loader);
        pending.LinkTail(loader);
    }
    // With wait set the readiness test is skipped and lock is called straight away; this is how
    // IGrMaterialFileRead gets its bytes on demand.
    if (!wait && !s_grMatFileProcs->isReady(loader->m_handle))
        return true;
    uint32_t bytes = 0;
    const void* data = s_grMatFileProcs->lock(loader->m_handle, &bytes);
    const char* reason = nullptr;
    // The length test has to come first: the signature takes bytes 0 to 3 and the version bytes 4
    // to 7, so fewer than 8 bytes cannot be examined.
    if (!data || bytes < 8)
        reason = "No or insufficient data";
    else if (MemRead32(static_cast<const uint8_t*>(data)) != AMAT_SIGNATURE)
        reason = "Incorrect signature";
    else if (MemRead32(static_cast<const uint8_t*>(data) + 4) != AMAT_VERSION)
        reason = "Incorrect version";
    if (reason) {
        char16_t* display = FileMakeDisplayName(loader->m_name);
        LogMsg(LOG_ERROR, "Failed to load material from '%S': %s", display, reason);
        MemFree(display);
    } else if (loader->m_target && !loader->m_target->m_data) {
        // The bytes are copied because the locked data is given back a few lines below. A target
        // that already has data keeps it, so references handed out by IGrMaterialFileRead stay
        // good.
        CIGrShaderData* copy = IGrShaderDataCreate(0);
        copy->bytes.SetCount(bytes);
        memcpy(copy->bytes.Ptr(), data, bytes);
        loader->m_target->m_data = copy;
    }
    s_grMatFileProcs->unlock(loader->m_handle, data);
    s_grMatFileProcs->close(loader->m_handle);
    // Cleared so that the destructor does not close the handle a second time.
    loader->m_handle = nullptr;
    pending.Unlink(loader);
    // Bad contents also end in true: the reader stays with its file, which then reads as empty.
    // False is kept for a file that did not open.
    return true;
}

// The shared binary shader over a file (whose reference it takes over), with a
// reference for the caller.
CIGrShaderBinary* GrMatFileShaderCreate(CIGrMaterialFile* file, uint32_t count,
                                        const uint32_t texTransform[], uint32_t flags) {
    auto* shader = new CIGrShaderBinary;
    shader->m_file = file;
    // m_flags later gains bits from the file header in IGrMaterialBuild. m_createFlags keeps the
    // original value, because the hash and the comparison use it and must not change while the
    // shader is in the table.
    shader->m_flags = shader->m_createFlags = flags & GR_SHADER_CREATE_MASK;
    shader->m_texTransform.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        shader->m_texTransform[i] = texTransform[i];
        // The range is one more than the largest value in the list: {0, 4, 2} gives 5, and an
        // empty list leaves the member's initial value.
        shader->m_texTransformRange = std::max(shader->m_texTransformRange, texTransform[i] + 1);
    }
    GrMatBinaryTable& table = GrMatFileShaders();
    if (CIGrShaderBinary* found = table.Find(*shader)) {
        // Deleting the candidate also releases the file reference it took over, so the count stays
        // balanced; the shader found holds its own. The candidate was never added, so its
        // destructor calls Remove on an unlinked object.
        delete shader;
        IGrShaderAddRef(found);
        return found;
    }
    table.Add(shader);
    return shader;
}

CIGrCollage* GrMatFileCollage(uint32_t textureCount, const HGrTexture texture[]) {
    TArray<CIGrIdObject*> objects;
    objects.SetCount(textureCount);
    for (uint32_t index = 0; index < textureCount; ++index) {
        objects[index] = IGrTextureFromHandle(texture[index]);
        ASSERT_MSG(objects[index], "texturePtr[index]");
    }
    return IGrCollageCreate(textureCount, objects.Ptr());
}

// Argument rules shared by both creators. A null array is accepted when its count is 0, and the
// creation flags may not contain a bit of GR_MATERIAL_FILE_INVALID.
void GrMatFileCheckArgs(uint32_t textureCount, const HGrTexture texture[],
                        uint32_t texTransformCount, const uint32_t texTransform[],
                        uint32_t materialFlags) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(!textureCount || texture, "!textureCount || texture");
    ASSERT_MSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    constexpr uint32_t invalidFlags = GR_MATERIAL_FILE_INVALID;
    ASSERT_MSG(!(materialFlags & invalidFlags), "!(materialFlags & invalidFlags)");
}

// The arrays of a layer chunk, each checked to lie inside it.
struct GrMatFileLayers {
    // From 1 to 32 once GrMatFileGetLayers has succeeded, which lets GetPass use fixed arrays of
    // 32.
    uint32_t count;
    const uint8_t* ops;
    const uint8_t* texArray;
    const uint8_t* texTransform;
    const uint8_t* flags;
    const uint8_t* texLayer;
};

bool GrMatFileGetLayers(const uint8_t* chunk, uint32_t chunkBytes, GrMatFileLayers* layers) {
    const uint8_t* data = chunk + 8;
    // The data starts with six words, the layer count and five offsets, which makes 24 bytes.
    // chunkBytes does not include the 8 bytes of tag and size.
    if (chunkBytes < 24)
        return false;
    layers->count = MemRead32(data);
    // The pass builder tracks layers in 32-bit masks.
    if (!layers->count || layers->count > 32)
        return false;
    // The order here is the order of the offset words in the chunk, so it is part of the file
    // format.
    const uint8_t** arrays[5] = {&layers->ops, &layers->texArray, &layers->texTransform,
                                 &layers->flags, &layers->texLayer};
    for (uint32_t i = 0; i < 5; ++i) {
        uint64_t field = 4 + 4 * uint64_t(i);
        // Each offset counts from its own word, not from the start of the data. With 2 layers and
        // a first offset of 20, the array starts at 4 + 20 = 24 and ends at 32, so chunkBytes must
        // be at least 32. The sums are 64-bit, so a huge offset fails the test instead of wrapping
        // round.
        uint64_t start = field + MemRead32(data + field);
        if (start + uint64_t(layers->count) * 4 > chunkBytes)
            return false;
        *arrays[i] = data + start;
    }
    return true;
}

// Reading a Direct3D 9 shader chunk: every access is checked against the chunk.
struct GrMatFileDx9s {
    const uint8_t* chunk;
    uint64_t size; // tag and size words included

    // Positions count from the chunk's tag. They are built from 32-bit values in 64-bit
    // arithmetic, so the sum does not wrap.
    bool Has(uint64_t at, uint64_t bytes) const { return at + bytes <= size; }
    bool Word(uint64_t at, uint32_t* value) const {
        if (!Has(at, 4))
            return false;
        *value = MemRead32(chunk + at);
        return true;
    }
    // The position an offset field points at (either way), with room for `bytes` there.
    bool Target(uint64_t field, uint64_t bytes, uint64_t* at) const {
        uint32_t offset;
        if (!Word(field, &offset))
            return false;
        // The offset is signed and relative to the field itself: at field 12, an offset of 20
        // leads to 32 and an offset of -8 to 4. A position before the tag is refused before the
        // cast to unsigned.
        int64_t target = int64_t(field) + int32_t(offset);
        if (target < 0)
            return false;
        *at = uint64_t(target);
        return Has(*at, bytes);
    }
    // An offset field naming `count` words; each of them an offset to a record of
    // `recordBytes` (or none when recordBytes is 0), given to `each`.
    template <class F>
    bool Records(uint64_t field, uint32_t count, uint64_t recordBytes, const F& each) const {
        uint64_t list;
        // The room for the whole list is checked before the loop, so a count too large for the
        // chunk fails here without a long walk. A count of 0 still needs an offset that stays
        // inside.
        if (!Target(field, uint64_t(count) * 4, &list))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t record;
            // The words in the list are relative too, each to its own position, so two equal words
            // lead to different records.
            if (!Target(list + 4 * uint64_t(i), recordBytes, &record) || !each(record))
                return false;
        }
        return true;
    }
};

// Checks one 28-byte shader record. The word at 16 counts the variants and sizes two lists: the
// version words behind 20 and the offsets behind 24.
bool GrMatFileDx9sShader(const GrMatFileDx9s& c, uint64_t r) {
    uint32_t variants;
    uint64_t at;
    if (!c.Target(r + 12, 0, &at) || !c.Word(r + 16, &variants) ||
        !c.Target(r + 20, uint64_t(variants) * 4, &at))
        return false;
    for (uint32_t i = 0; i < variants; ++i) {
        // Read without a further check because Target has already made room for all the version
        // words.
        if (MemRead32(c.chunk + at + 4 * uint64_t(i)) < 0x10000)
            return false;
    }
    return c.Records(r + 24, variants, 0, [](uint64_t) { return true; });
}

// Checks one pass against the counts of the whole chunk: its parameter indices must be below
// paramCount and the index at 24 below shaderCount, so a chunk without shaders cannot hold a valid
// pass.
bool GrMatFileDx9sPass(const GrMatFileDx9s& c, uint64_t p, uint32_t paramCount,
                       uint32_t shaderCount) {
    uint32_t tag, states, params, pixel, textures;
    uint64_t at;
    if (!c.Word(p, &tag) || tag != AMAT_DATA_CHUNK_PASS || !c.Word(p + 8, &states) ||
        !c.Target(p + 12, uint64_t(states) * 8, &at) || !c.Word(p + 16, &params) ||
        !c.Target(p + 20, uint64_t(params) * 4, &at))
        return false;
    for (uint32_t i = 0; i < params; ++i) {
        if (MemRead32(c.chunk + at + 4 * uint64_t(i)) >= paramCount)
            return false;
    }
    return c.Word(p + 24, &pixel) && pixel < shaderCount && c.Word(p + 32, &textures) &&
           textures <= 7 && c.Target(p + 36, uint64_t(textures) * 4, &at) &&
           c.Target(p + 40, uint64_t(textures) * 4, &at);
}

} // namespace

// ---------------------------------------------------------------------------------

const uint8_t* AmatFindChunk(const uint8_t* data, uint32_t bytes, uint32_t tag,
                             uint32_t* chunkBytes) {
    *chunkBytes = 0;
    // The smallest useful data is the 8-byte file header followed by one chunk header of 8 bytes.
    if (!data || bytes < 16)
        return nullptr;
    for (uint64_t at = 8; at + 8 <= bytes;) {
        uint32_t size = MemRead32(data + at + 4);
        // Tested before the tag is compared, so a chunk that is returned lies wholly inside the
        // data. The 64-bit position keeps a size near the 32-bit limit from wrapping.
        if (at + 8 + size > bytes)
            return nullptr;
        if (MemRead32(data + at) == tag) {
            *chunkBytes = size;
            return data + at;
        }
        // Chunks follow each other without padding: one at 8 with 24 bytes of data puts the next
        // at 40. A chunk with no data still moves the walk on by 8, so the loop ends.
        at += 8 + uint64_t(size);
    }
    return nullptr;
}

bool AmatDx9sIsValid(const uint8_t* chunk, uint32_t chunkBytes) {
    // Offsets are measured from the tag, so the 8 bytes of tag and size are added to the data
    // size.
    const GrMatFileDx9s c = {chunk, 8 + uint64_t(chunkBytes)};
    uint32_t paramCount, shaderCount, techniqueCount;
    // The three counts are read first because the checks on passes need them. Each count is
    // followed by the offset of its list, at 12, 20 and 28.
    if (!c.Word(8, &paramCount) || !c.Word(16, &shaderCount) || !c.Word(24, &techniqueCount))
        return false;
    auto param = [&c](uint64_t r) {
        uint32_t count;
        uint64_t at;
        return c.Word(r + 4, &count) && c.Target(r + 8, uint64_t(count) * 4, &at);
    };
    auto shader = [&c](uint64_t r) { return GrMatFileDx9sShader(c, r); };
    auto technique = [&c, paramCount, shaderCount](uint64_t t) {
        uint32_t tag, passes;
        uint64_t name;
        // The name needs a zero byte before the end of the chunk, so that reading it as a string
        // stays inside. Asking Target for 1 byte makes the length given to memchr at least 1.
        if (!c.Word(t, &tag) || tag != AMAT_DATA_CHUNK_TECHNIQUE || !c.Target(t + 8, 1, &name) ||
            !memchr(c.chunk + name, 0, size_t(c.size - name)) || !c.Word(t + 16, &passes))
            return false;
        return c.Records(t + 20, passes, 52, [&](uint64_t p) {
            return GrMatFileDx9sPass(c, p, paramCount, shaderCount);
        });
    };
    return c.Records(12, paramCount, 12, param) && c.Records(20, shaderCount, 28, shader) &&
           c.Records(28, techniqueCount, 28, technique);
}

// Each of the low nine bits adds its table entry and higher bits are dropped. 0x9 sets bits 0 and
// 3, giving 0x4000 | 0x300000 = 0x304000. Bits 1 and 2 share one result.
uint32_t AmatMapFileFlags(uint32_t fileFlags) {
    static constexpr uint32_t s_grMatFileFlagBits[9] = {
        0x4000, 0x80000, 0x80000, 0x300000, 0x40000000, 0x20000, 0x100000, 0x4000000, 0x400000};
    uint32_t flags = 0;
    for (uint32_t bit = 0; bit < 9; ++bit) {
        if (fileFlags & (1u << bit))
            flags |= s_grMatFileFlagBits[bit];
    }
    return flags;
}

uint32_t AmatMapSortCode(uint32_t sortCode) {
    static constexpr uint8_t s_grMatFileSorts[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    // Codes outside the table get 2, the same as code 1. Code 4 gives 7, while 5 and 6 stay as
    // they are.
    return sortCode < 12 ? s_grMatFileSorts[sortCode] : 2;
}

// Both sides number the same sixteen ops, but the file's 15 sits at 6 here, which pushes 6 to 14
// up by one: 5 stays 5, 6 becomes 7, 14 becomes 15. Larger values become 0.
uint32_t AmatMapTexOp(uint32_t fileOp) {
    if (fileOp <= 5)
        return fileOp;
    if (fileOp <= 14)
        return fileOp + 1;
    return fileOp == 15 ? 6 : 0;
}

uint32_t AmatMapLayerFlags(uint32_t fileFlags) {
    uint32_t f = fileFlags & 0xFFFFFF;
    uint32_t flags = f & 0x3;
    if (f & 0x200000)
        flags |= GR_TEXFLAG_MODULATE_2X_ARG;
    // Bits 2 to 14 move up by one, so 0x4 becomes 0x8, while the two lowest bits stay in place.
    // File bit 15 is not carried over.
    flags |= (f & 0x7FFC) << 1;
    if (f & 0x10000)
        flags |= 0x20000;
    if (f & 0x20000)
        flags |= 0x40000;
    if (f & 0x100000)
        flags |= GR_TEXFLAG_TEXTURE_IDENTITY;
    uint32_t opArgs = flags & GR_TEXFLAG_OP_ARG_MASK;
    // x & (x - 1) is nonzero when more than one bit is set. Such a contradictory choice is dropped
    // as a whole, not cut down to one bit.
    if (opArgs & (opArgs - 1))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    if ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        flags &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        flags &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    // Worked out after the clearing above, because a choice just dropped must count as absent.
    // Without an op bit the low seven bits go; with an op bit but no argument bits, the op bit
    // goes.
    bool args = flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK);
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~0x7Fu;
    else if (!args)
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    return flags;
}

int32_t AmatMapTexArray(int32_t slot) {
    // -3 to -1 and the slots from 0 up pass unchanged, while anything lower becomes -2: -7 gives
    // -2.
    return slot < -3 ? -2 : slot;
}

// Creation flags without a counterpart here are dropped, so materials that differ in those alone
// can still share one binary shader.
uint32_t IGrMaterialFileShaderFlags(uint32_t flags) {
    uint32_t shader = 0;
    if (flags & 0x1)
        shader |= 0x2;
    if (flags & 0x20)
        shader |= 0x80;
    if (flags & 0x40)
        shader |= 0x100;
    if (flags & GR_MATERIAL_DISABLE_CULLING)
        shader |= 0x10;
    if (flags & GR_MATERIAL_FILE_AUX)
        shader |= 0x1000;
    return shader;
}

// ---------------------------------------------------------------------------------

CIGrMaterialFile::~CIGrMaterialFile() {
    // Taken out of the table while m_data is still there, since the hash and the comparison read
    // its bytes. Deleting the reader then closes a read still under way.
    GrMatFileDataTable().Remove(this);
    delete m_file;
    IGrShaderDataRelease(m_data);
}

uint32_t CIGrMaterialFile::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    if (m_data)
        MemHash(&hash, m_data->bytes.Ptr(), m_data->bytes.Bytes());
    return hash;
}

bool CIGrMaterialFile::operator==(const CIGrMaterialFile& other) const {
    // A file without data equals nothing, not even itself.
    if (!m_data || !other.m_data)
        return false;
    const TArray<uint8_t>& a = m_data->bytes;
    const TArray<uint8_t>& b = other.m_data->bytes;
    return a.Count() == b.Count() && !memcmp(a.Ptr(), b.Ptr(), a.Bytes());
}

CIGrMaterialLoader::~CIGrMaterialLoader() {
    if (m_handle)
        s_grMatFileProcs->close(m_handle);
    GrMatFileLoaders().Remove(this);
    GrMatFilePending().Unlink(this);
    // Freed last, because the name is the key the reader table hashes and compares.
    MemFree(const_cast<char16_t*>(m_name));
}

CIGrShaderBinary::CIGrShaderBinary() {
    // DdiMaterialGetShaderData looks the shader up under this id type.
    SetIdType(DDI_ID_SHADER);
}

CIGrShaderBinary::~CIGrShaderBinary() {
    GrMatFileShaders().Remove(this);
    GrMatFileRelease(m_file);
}

uint32_t CIGrShaderBinary::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    // The address is hashed, not the contents, so shaders are shared only when their file objects
    // are shared first.
    const uintptr_t file = reinterpret_cast<uintptr_t>(m_file);
    MemHash(&hash, &file, sizeof(file));
    MemHash(&hash, m_texTransform.Ptr(), m_texTransform.Bytes());
    return hash ^ m_createFlags;
}

bool CIGrShaderBinary::operator==(const CIGrShaderBinary& other) const {
    return m_createFlags == other.m_createFlags && m_file == other.m_file &&
           m_texTransform.Count() == other.m_texTransform.Count() &&
           (!m_texTransform.Count() ||
            !memcmp(m_texTransform.Ptr(), other.m_texTransform.Ptr(), m_texTransform.Bytes()));
}

bool CIGrShaderBinary::IsBinary() {
    return true;
}

uint32_t CIGrShaderBinary::GetPreloadMask(uint32_t qualityLevel) {
    IGrMaterialFileRead(m_file);
    // Quality levels above 3 use the last mask. The masks are filled by IGrMaterialBuild, not by
    // the read.
    return m_file->m_preload[std::min(qualityLevel, 3u)];
}

bool CIGrShaderBinary::GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[],
                               bool* last) {
    const TArray<uint8_t>& bytes = IGrMaterialFileRead(m_file);
    uint32_t chunkBytes;
    const uint8_t* chunk = AmatFindChunk(bytes.Ptr(), bytes.Count(), AMAT_CHUNK_GRSN, &chunkBytes);
    GrMatFileLayers layers;
    if (!chunk || !GrMatFileGetLayers(chunk, chunkBytes, &layers))
        return false;
    uint32_t ops[32], flags[32];
    for (uint32_t i = 0; i < layers.count; ++i) {
        ops[i] = AmatMapTexOp(MemRead32(layers.ops + 4 * i));
        flags[i] = AmatMapLayerFlags(MemRead32(layers.flags + 4 * i));
    }
    // Stages come back with a layer index in textureId, or a negative value for a stage without a
    // texture.
    if (!GrStageTryBuildPasses(layers.count, ops, flags, stageCount, stages, pass, last))
        return false;
    uint32_t count = stageCount[pass];
    for (uint32_t i = 0; i < count; ++i) {
        GrStageDef* curr = &stages[i];
        curr->trailing[0] = -1;
        curr->trailing[1] = -1;
        if (i + 1 < count)
            IGrShaderSetArgBits(curr, i == 0);
        else
            curr->flags = 0;
        if (curr->textureId < 0) {
            curr->texArray = GR_STAGE_NO_SLOT;
            curr->texTransform = -1;
            continue;
        }
        // Saved before textureId is overwritten with the file's own value for the layer; the three
        // file arrays are indexed by layer, not by stage.
        uint32_t layer = uint32_t(curr->textureId);
        ASSERT_MSG(layer < layers.count, "layer < data->layerCount");
        curr->texArray = AmatMapTexArray(int32_t(MemRead32(layers.texArray + 4 * layer)));
        curr->textureId = int32_t(MemRead32(layers.texLayer + 4 * layer));
        int32_t index = int32_t(MemRead32(layers.texTransform + 4 * layer));
        if (index != -1) {
            // The file may name more indices than the material was given: no pass then.
            if (index < 0 || uint32_t(index) >= m_texTransform.Count())
                return false;
            // Two steps: the file's index picks an entry in the list given at creation, and that
            // entry is the result. With the list {5, 2}, file index 1 gives 2; -1 skips the lookup
            // and stays -1.
            index = int32_t(m_texTransform[uint32_t(index)]);
        }
        curr->texTransform = index;
    }
    return true;
}

// ---------------------------------------------------------------------------------

const TArray<uint8_t>& IGrMaterialFileRead(CIGrMaterialFile* file) {
    if (file->m_file)
        GrMatFilePoll(file->m_file, true);
    // After a failed read an empty block is stored, so callers get a usable reference and
    // AmatFindChunk finds nothing in it.
    if (!file->m_data)
        file->m_data = IGrShaderDataCreate(0);
    return file->m_data->bytes;
}

void IGrMaterialBuild(CIGrMaterial* material) {
    if (material->m_built)
        return;
    // Set before the checks, so a material that fails them is not built again. The shader must be
    // a binary one, as the cast below is unchecked.
    material->m_built = true;
    auto* shader = static_cast<CIGrShaderBinary*>(material->m_shader);
    CIGrMaterialFile* file = shader->m_file;
    const TArray<uint8_t>& bytes = IGrMaterialFileRead(file);
    uint32_t chunkBytes;
    const uint8_t* chunk = AmatFindChunk(bytes.Ptr(), bytes.Count(), AMAT_CHUNK_GRMT, &chunkBytes);
    // A longer header chunk is accepted and its extra bytes are ignored.
    if (!chunk || chunkBytes < sizeof(AmatGrmt)) {
        material->m_valid = false;
        return;
    }
    AmatGrmt grmt;
    memcpy(&grmt, chunk + 8, sizeof(grmt));
    if (grmt.texArrayRange > AMAT_MAX_RANGE) {
        LogMsgOnce(LOG_DEBUG, __FILE__, __LINE__, "Material texArrayRange %u invalid.",
                   uint32_t(grmt.texArrayRange));
        material->m_valid = false;
        return;
    }
    if (grmt.texTransformRange > AMAT_MAX_RANGE) {
        LogMsgOnce(LOG_DEBUG, __FILE__, __LINE__, "Material texTransformRange %u invalid.",
                   uint32_t(grmt.texTransformRange));
        material->m_valid = false;
        return;
    }
    // The shader may be shared by several materials. They have the same file, so merging its bits
    // again changes nothing.
    shader->m_flags |= AmatMapFileFlags(grmt.fileFlags);
    shader->m_texArrayRange = grmt.texArrayRange;

    CIGrCollage* collage = material->m_collage;
    uint32_t present = collage->m_texture.Count();
    if (present != grmt.textureCount) {
        LogMsgOnce(LOG_DEBUG, __FILE__, __LINE__, "Material expected %u textures but got %u.",
                   uint32_t(grmt.textureCount), present);
        // Too few textures make the material invalid, while too many are just logged. The
        // transform indices below follow the same rule; a mismatch in texture types is logged
        // without making it invalid.
        if (present < grmt.textureCount)
            material->m_valid = false;
    }
    const char16_t* name = file->m_file ? file->m_file->m_name : nullptr;
    char16_t* display = name ? FileMakeDisplayName(name) : nullptr;
    if (collage->m_cubeMask != grmt.textureTypes) {
        if (display)
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                       "Material '%S' texture types 0x%x don't match collage 0x%x!", display,
                       uint32_t(grmt.textureTypes), collage->m_cubeMask);
        else
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                       "Embedded material texture types 0x%x don't match collage 0x%x!",
                       uint32_t(grmt.textureTypes), collage->m_cubeMask);
    }
    uint32_t indices = shader->m_texTransform.Count();
    if (indices != grmt.texTransformRange) {
        if (display)
            LogMsgOnce(LOG_DEBUG, __FILE__, __LINE__,
                       "Material %S expected %u texture transform indices but got %u.", display,
                       uint32_t(grmt.texTransformRange), indices);
        else
            LogMsgOnce(LOG_DEBUG, __FILE__, __LINE__,
                       "Embedded material expected %u texture transform indices but got %u.",
                       uint32_t(grmt.texTransformRange), indices);
        if (indices < grmt.texTransformRange)
            material->m_valid = false;
    }
    MemFree(display);
    // Replaces the GR_SORT_DEFAULT the creators passed in.
    material->m_sortOrder = AmatMapSortCode(grmt.sortCode);
    memcpy(file->m_preload, grmt.preloadMask, sizeof(file->m_preload));
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount,
                                     const HGrTexture texture[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags) {
    ASSERT_MSG(filename, "filename");
    GrMatFileCheckArgs(textureCount, texture, texTransformCount, texTransform, flags);
    CIGrCollage* collage = GrMatFileCollage(textureCount, texture);

    CIGrMaterialLoaderKey key;
    // The key borrows the caller's string for the lookup; a new reader makes its own copy.
    key.m_name = filename;
    CIGrMaterialLoader* loader = GrMatFileLoaders().Find(key);
    CIGrMaterialFile* file;
    bool fresh = !loader;
    if (loader) {
        file = loader->m_target;
        // This reference is for the shader, which takes it over. A new file starts with a count of
        // 1 that serves the same purpose.
        GrMatFileAddRef(file);
    } else {
        file = new CIGrMaterialFile;
        loader = new CIGrMaterialLoader;
        loader->m_name = StrDup(filename);
        loader->m_target = file;
        GrMatFileLoaders().Add(loader);
        GrMatFilePending().LinkTail(loader);
    }
    CIGrShaderBinary* shader = GrMatFileShaderCreate(file, texTransformCount, texTransform,
                                                     IGrMaterialFileShaderFlags(flags));
    HGrMaterial material = IGrMaterialCreateObject(collage, shader, flags, GR_SORT_DEFAULT);
    if (fresh) {
        if (!GrMatFilePoll(loader, false)) {
            // Deleting the reader removes its name from the table, so a later call with this name
            // tries the file again. The material already made stays and its file reads as empty.
            delete loader;
        } else {
            ASSERT_MSG(!file->m_file, "!m_file");
            // From here the file owns its reader, even when the read has already ended, which
            // keeps the name available for sharing and for messages.
            file->m_file = loader;
        }
    }
    return material;
}

HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture texture[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags) {
    ASSERT_MSG(bytes && data, "bytes && data");
    GrMatFileCheckArgs(textureCount, texture, texTransformCount, texTransform, flags);
    CIGrCollage* collage = GrMatFileCollage(textureCount, texture);

    auto* file = new CIGrMaterialFile;
    file->m_data = IGrShaderDataCreate(0);
    file->m_data->bytes.SetCount(bytes);
    memcpy(file->m_data->bytes.Ptr(), data, bytes);
    GrMatFileTable& table = GrMatFileDataTable();
    // The candidate must hold the bytes before the search, since they are the key. Equal data
    // given twice ends up with one file object.
    if (CIGrMaterialFile* found = table.Find(*file)) {
        delete file;
        file = found;
        GrMatFileAddRef(file);
    } else {
        table.Add(file);
    }
    CIGrShaderBinary* shader = GrMatFileShaderCreate(file, texTransformCount, texTransform,
                                                     IGrMaterialFileShaderFlags(flags));
    HGrMaterial material = IGrMaterialCreateObject(collage, shader, flags, GR_SORT_DEFAULT);
    // The bytes are already here, so the header can be checked at once; materials from named files
    // are not built in their creator.
    IGrMaterialBuild(IGrMaterialFromHandle(material));
    return material;
}

void IGrMaterialPollFiles() {
    // Polling takes readers off the list: walk a copy.
    TArray<CIGrMaterialLoader*> pending;
    for (CIGrMaterialLoader* loader = GrMatFilePending().Head(); loader;
         loader = GrMatFilePending().Next(loader))
        pending.Add(loader);
    for (CIGrMaterialLoader* loader : pending)
        GrMatFilePoll(loader, false);
}

uint32_t IGrMaterialPendingCount() {
    uint32_t count = 0;
    for (CIGrMaterialLoader* loader = GrMatFilePending().Head(); loader;
         loader = GrMatFilePending().Next(loader))
        ++count;
    return count;
}

void GrMaterialSetFileProcs(const GrMaterialFileProcs* procs) {
    // An open handle is later locked and closed through whichever table is current, so change
    // tables only while no reader holds one.
    s_grMatFileProcs = procs ? procs : &s_grMatFileDefault;
}

const void* DdiMaterialGetShaderData(uint32_t shaderId, uint32_t tag, uint32_t* materialFlags,
                                     uint32_t* texTransformCount, const uint32_t** texTransform,
                                     uint32_t* bytes) {
    CIGrShader* shader = IGrIdGet<CIGrShader>(DDI_ID_SHADER, shaderId);
    ASSERT_MSG(shader->IsBinary(), "shader->IsBinary()");
    auto* binary = static_cast<CIGrShaderBinary*>(shader);
    const TArray<uint8_t>& data = IGrMaterialFileRead(binary->m_file);
    *materialFlags = binary->m_flags;
    *texTransformCount = binary->m_texTransform.Count();
    *texTransform = binary->m_texTransform.Ptr();
    // The result and the transform list point into memory owned by the file and the shader, so
    // they last no longer than those do. The chunk's data starts 8 bytes after the returned
    // address.
    return AmatFindChunk(data.Ptr(), data.Count(), tag, bytes);
}
