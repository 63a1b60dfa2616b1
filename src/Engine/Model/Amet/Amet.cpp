// The model effects file: load, whole-file check, the two tables and their lookups.
#include "Engine/Model/Amet/Amet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Model/MdlFile.h"

#include <cstring>

namespace {

// Static storage, so a pointer from ModelEffectGetTable stays valid across loads while the
// contents behind it are freed and refilled.
ModelEffectTable s_effectTables[MODEL_EFFECT_TABLES];
// One root serves both tables, and each successful load sets it again. Until then it holds this
// default.
char16_t s_artRoot[MAX_PATH] = u"C:\\art\\";

// Copying through memcpy keeps the read legal at any alignment and free of aliasing trouble. The
// word is taken in the machine's own byte order.
uint32_t AmetWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// The target of the self-relative offset stored at `field`.
const uint8_t* AmetFollow(const uint8_t* field) {
    // The cast to a signed value lets a target lie before its field: an offset of 0xFFFFFFF8 steps
    // back 8 bytes, where an unsigned add would jump almost 4 GB ahead on a 64-bit build. No
    // bounds are tested here, so the bytes must have been checked first.
    return field + int32_t(AmetWord(field));
}

// Whole-file check: every offset is followed inside the bytes.
struct AmetCheck {
    // Positions in this struct are 64-bit byte offsets from base, not pointers, so a bad sum can
    // be compared with bytes before any address is formed from it.
    const uint8_t* base;
    uint64_t bytes;

    bool Word(uint64_t at, uint32_t* value) const {
        if (at + 4 > bytes)
            return false;
        *value = AmetWord(base + at);
        return true;
    }
    // The target of the offset at `field`, aligned to `align`, with `need` bytes there.
    bool Target(uint64_t field, uint64_t need, uint32_t align, uint64_t* at) const {
        uint32_t offset;
        if (!Word(field, &offset))
            return false;
        // The sum is signed, so a target before the file's start shows up as negative. The need
        // test subtracts instead of adding, after to is known to be at most bytes: with 100 bytes,
        // a target at 96 has room for 4, so a need of 8 fails. A need of 0 may point exactly at
        // the end. Alignment is measured from the file's start.
        int64_t to = int64_t(field) + int32_t(offset);
        if (to < 0 || uint64_t(to) > bytes || need > bytes - uint64_t(to) || (uint64_t(to) % align))
            return false;
        *at = uint64_t(to);
        return true;
    }
    // A zero-terminated text of 16-bit units at the offset in `field`.
    bool Text16(uint64_t field) const {
        uint64_t at;
        if (!Target(field, 2, 2, &at))
            return false;
        // Steps by whole 16-bit units from an even position, so two zero bytes that straddle
        // neighbouring units do not count as the terminator.
        for (; at + 2 <= bytes; at += 2)
            if (!base[at] && !base[at + 1])
                return true;
        return false;
    }
    bool Text8(uint64_t field) const {
        uint64_t at;
        if (!Target(field, 1, 1, &at))
            return false;
        // Target asked for at least one byte, so the length searched is never zero.
        return std::memchr(base + at, 0, size_t(bytes - at)) != nullptr;
    }
    // An array of `count` words at the offset in `field`.
    bool Words(uint64_t field, uint64_t count, uint64_t* at) const {
        // The count is 64-bit, so four times a 32-bit count read from the file cannot wrap to a
        // small size and pass.
        return Target(field, 4 * count, 4, at);
    }
    // Reads without a bounds test: the caller must already have had the position covered by Word,
    // Target or Words, or by the header size.
    uint32_t At(uint64_t at) const { return AmetWord(base + at); }
};

// Checks one layer record: a flags word, the layer count at 4, then offsets to five parallel
// arrays with one word per layer. Passing Words also bounds the count by the file size, which
// keeps the 32-bit products 4 * i below from wrapping.
bool AmetCheckRecord(const AmetCheck& c, uint64_t record, uint32_t textures, uint32_t colors) {
    uint32_t layers;
    uint64_t ops, kinds, indices, flags, arrays;
    if (!c.Word(record + 4, &layers) || !c.Words(record + 8, layers, &ops) ||
        !c.Words(record + 12, layers, &kinds) || !c.Words(record + 16, layers, &indices) ||
        !c.Words(record + 20, layers, &flags) || !c.Words(record + 24, layers, &arrays))
        return false;
    for (uint32_t i = 0; i < layers; ++i) {
        // An index is held against the list its kind selects: with 4 colours, a colour index of 3
        // passes and 4 fails. For AMET_KIND_NONE the index is not tested, and
        // IMdlTexApplyEffectLayers does not use it.
        uint32_t kind = c.At(kinds + 4 * i), index = c.At(indices + 4 * i);
        if (kind > AMET_KIND_NONE || (kind == AMET_KIND_COLOR && index >= colors) ||
            (kind == AMET_KIND_TEXTURE && index >= textures) || int32_t(c.At(arrays + 4 * i)) < -3)
            return false;
    }
    return true;
}

// Checks one material entry: the replacement, n texture slots described by two parallel arrays,
// and k constants described by three. The caller has already made sure that the entry's 32 bytes
// lie in the file.
bool AmetCheckEntry(const AmetCheck& c, uint64_t entry, bool ids, uint32_t textures,
                    uint64_t names, uint64_t values) {
    // With file ids the first word is the replacement's id, not an offset, so following it would
    // be meaningless.
    if (!ids && !c.Text16(entry))
        return false;
    uint32_t n, k;
    uint64_t sources, indices, nameIndices, kinds, valueIndices;
    if (!c.Word(entry + 4, &n) || !c.Words(entry + 8, n, &sources) ||
        !c.Words(entry + 12, n, &indices) || !c.Word(entry + 16, &k) ||
        !c.Words(entry + 20, k, &nameIndices) || !c.Words(entry + 24, k, &kinds) ||
        !c.Words(entry + 28, k, &valueIndices))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Only an index with source AMET_SOURCE_TABLE is held against the file's texture count.
        // Code that uses the index of an AMET_SOURCE_MATERIAL slot must bound it by its own rule.
        uint32_t source = c.At(sources + 4 * i);
        if (source < AMET_SOURCE_TABLE || source > AMET_SOURCE_MATERIAL ||
            (source == AMET_SOURCE_TABLE && c.At(indices + 4 * i) >= textures))
            return false;
    }
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t kind = c.At(kinds + 4 * i);
        if (kind != AMET_CONST_FIXED && kind != AMET_CONST_ANIMATED)
            continue; // skipped by every reader
        // The entry stores an index into the file's shared name list. That list has no count, so
        // both the offset word picked here and the text it leads to are tested.
        uint64_t name = names + 4 * uint64_t(c.At(nameIndices + 4 * i));
        if (name + 4 > c.bytes || !c.Text8(name))
            return false;
        uint64_t value = values + 16 * uint64_t(c.At(valueIndices + 4 * i));
        // A value takes 16 bytes, so index 3 covers bytes 48 to 63 of the value array. Only fixed
        // constants are tested; the value index of an animated one must not be used to read that
        // array.
        if (kind == AMET_CONST_FIXED && value + 16 > c.bytes)
            return false;
    }
    return true;
}

// Material key j of the file as a text (names mode).
const char16_t* AmetKeyText(const uint8_t* data, uint32_t j) {
    const uint8_t* keys = AmetFollow(data + 36);
    return reinterpret_cast<const char16_t*>(AmetFollow(keys + 4 * uint64_t(j)));
}

// Folds ASCII capitals only, so 'K' (75) becomes 'k' (107) and letters outside A to Z keep their
// value.
char16_t AmetFold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}

// Orders by folded 16-bit unit, not by language rules. The terminator is the lowest unit, so "ab"
// sorts before "abc".
int AmetCompareFolded(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = AmetFold(*a), y = AmetFold(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

} // namespace

// An empty table is returned like a loaded one; its null data tells them apart.
ModelEffectTable* ModelEffectGetTable(uint32_t index) {
    ASSERT(index < MODEL_EFFECT_TABLES);
    return &s_effectTables[index];
}

const char16_t* ModelEffectGetArtRoot() {
    return s_artRoot;
}

bool AmetLoad(const char16_t* path, TArray<uint8_t>* bytes, const uint8_t** data) {
    ASSERT_MSG(path, "filename");
    ASSERT_MSG(bytes, "dataBuffer");
    ASSERT_MSG(data, "data");
    *data = nullptr;
    // The read appends, so the array must be empty on entry for the signature to be found at its
    // start. ModelEffectsInitialize frees the table first for this reason.
    if (!IMdlAmetReadFile(path, bytes))
        return false;
    const uint8_t* at = bytes->Ptr();
    uint32_t count = bytes->Count();
    // The length is tested first because the three words read after it take up the first 12 bytes.
    // On failure the array may still hold what was read, and the caller drops it.
    if (count <= 12 || AmetWord(at) != AMET_SIGNATURE || AmetWord(at + 4) != AMET_VERSION ||
        AmetWord(at + 8) >= count)
        return false;
    *data = at;
    return true;
}

bool AmetValidate(const uint8_t* data, uint32_t bytes) {
    // The order of the tests matters: At does not check bounds, so null and short input must be
    // turned away before the first word is read. The last header field used is at 72 and ends at
    // byte 76, which is AMET_HEADER_BYTES.
    const AmetCheck c = {data, bytes};
    if (!data || bytes < AMET_HEADER_BYTES || c.At(0) != AMET_SIGNATURE ||
        c.At(4) != AMET_VERSION || c.At(8) >= bytes)
        return false;
    const bool ids = c.At(12) & AMET_FLAG_FILE_IDS;
    const uint32_t effects = c.At(16), materials = c.At(32), textures = c.At(52),
                   colors = c.At(60);
    uint64_t keys, records, mtlKeys, tables, texNames, colorWords;
    if (!c.Words(20, effects, &keys) || !c.Words(28, effects, &records) ||
        !c.Words(36, materials, &mtlKeys) || !c.Words(40, effects, &tables) ||
        !c.Words(56, textures, &texNames) || !c.Words(64, colors, &colorWords))
        return false;
    // The name and value arrays have no counts: entries check the items they name.
    uint64_t names, values;
    // A need of 0 only proves that the arrays start inside the file or at its end.
    if (!c.Target(48, 0, 4, &names) || !c.Target(72, 0, 4, &values))
        return false;
    // With file ids the key words are plain numbers, so there is no text to follow. The same holds
    // for the texture names below.
    for (uint32_t j = 0; !ids && j < materials; ++j)
        if (!c.Text16(mtlKeys + 4 * uint64_t(j)))
            return false;
    for (uint32_t t = 0; !ids && t < textures; ++t)
        if (!c.Text16(texNames + 4 * uint64_t(t)))
            return false;
    // Each effect has its own record and its own table with one entry per material key, so the
    // work grows with effects times materials. The table size is computed in 64 bits: 134217728
    // materials times 32 bytes would wrap to 0 in 32 bits and pass.
    for (uint32_t e = 0; e < effects; ++e) {
        uint64_t record, table;
        if (!c.Target(records + 4 * uint64_t(e), AMET_LAYER_RECORD_BYTES, 4, &record) ||
            !AmetCheckRecord(c, record, textures, colors) ||
            !c.Target(tables + 4 * uint64_t(e), uint64_t(materials) * AMET_ENTRY_BYTES, 4, &table))
            return false;
        for (uint32_t j = 0; j < materials; ++j)
            if (!AmetCheckEntry(c, table + uint64_t(j) * AMET_ENTRY_BYTES, ids, textures, names,
                                values))
                return false;
    }
    return true;
}

// Closes the handles while their arrays and counts still exist, then resets the fields so that a
// second call finds nothing to close. The table itself is not freed. Record, entry and text
// pointers taken from it must not be used afterwards.
void IMdlTexFreeEffectTable(ModelEffectTable* table) {
    for (uint32_t i = 0; table->textures && i < table->textureCount; ++i)
        HandleCloseIfValid(table->textures[i]);
    for (uint32_t i = 0; table->colors && i < table->colorCount; ++i)
        HandleCloseIfValid(table->colors[i]);
    MemFree(table->textures);
    MemFree(table->colors);
    table->textures = table->colors = nullptr;
    table->textureCount = table->colorCount = 0;
    // data points into bytes, so it is cleared before they go. Null is also what makes
    // AmetFindEffect and IMdlTexApplyEffectLayers report no match.
    table->data = nullptr;
    table->bytes.Shrink(0);
}

void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* path) {
    IMdlTexFreeEffectTable(table);
    const uint8_t* data = nullptr;
    // The header check alone would let a short file be read far past its end. The
    // conversion (bounded on its own) runs first: a kind or index array may share words
    // with an operation or flag array that it rewrites.
    bool ok = AmetLoad(path, &table->bytes, &data) &&
              IMdlLoadConvertEffectTextures(table->bytes.Ptr(), table->bytes.Count()) &&
              AmetValidate(table->bytes.Ptr(), table->bytes.Count());
    // The handle arrays and counts were reset by the free at the top, so dropping the bytes is
    // enough to leave the table empty.
    if (!ok) {
        char16_t* name = FileMakeDisplayName(path);
        LogMsg(LOG_ERROR, "ModelEffectsInitialize() failed on file '%S'", name);
        MemFree(name);
        table->data = nullptr;
        table->bytes.Shrink(0);
        return;
    }
    // Set only now, after the conversion and the checks, so that lookups do not see bytes that
    // failed.
    table->data = table->bytes.Ptr();
    char16_t root[MAX_PATH];
    IMdlAmetGetEnvArtRoot(root, MAX_PATH);
    // Must come before the texture loop, which joins text names to this root. An empty environment
    // value selects the default.
    StrCopy(s_artRoot, root[0] ? root : u"C:\\art\\", MAX_PATH);

    const uint8_t* d = table->data;
    const bool ids = AmetFlags(d) & AMET_FLAG_FILE_IDS;
    table->textureCount = AmetWord(d + 52);
    table->colorCount = AmetWord(d + 60);
    // With a count of zero the array stays null, which the free loops test for. The zero fill
    // gives each slot a null handle until it is created.
    if (table->textureCount)
        table->textures = static_cast<HGrTexture*>(
            MemAlloc(sizeof(HGrTexture) * table->textureCount, MEM_FLAG_ZERO));
    if (table->colorCount)
        table->colors = static_cast<HGrTexture*>(
            MemAlloc(sizeof(HGrTexture) * table->colorCount, MEM_FLAG_ZERO));
    const uint8_t* names = AmetFollow(d + 56);
    // Handles are stored in file order because layer and entry indices address them by that
    // position. A name word is either an archive id or an offset from the word itself, as the
    // header flag says.
    for (uint32_t t = 0; t < table->textureCount; ++t) {
        char16_t texPath[MAX_PATH];
        if (ids)
            MakeArchiveFileIdPath(AmetWord(names + 4 * uint64_t(t)), texPath);
        else
            PathCombine(texPath, s_artRoot,
                        reinterpret_cast<const char16_t*>(AmetFollow(names + 4 * uint64_t(t))),
                        MAX_PATH);
        table->textures[t] = GrTextureCreateFromFile(texPath, 0);
    }
    const uint8_t* colors = AmetFollow(d + 64);
    for (uint32_t i = 0; i < table->colorCount; ++i)
        table->colors[i] = GrTextureCreateColor(AmetWord(colors + 4 * uint64_t(i)));
}

// Both tables are emptied before either load, so a file id of 0 with a null path simply unloads
// everything. The two loads are independent: a failure in table 0 does not stop table 1.
void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    for (ModelEffectTable& table : s_effectTables)
        IMdlTexFreeEffectTable(&table);
    if (fileId) {
        char16_t idPath[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, idPath);
        ModelEffectsInitialize(&s_effectTables[0], idPath);
    }
    if (path)
        ModelEffectsInitialize(&s_effectTables[1], path);
}

// ----- lookups

uint32_t AmetFlags(const uint8_t* data) {
    return AmetWord(data + 12);
}

// Lower-bound search, which relies on ascending keys. With keys 5, 9, 12 and key 9, mid 1 sets
// high to 1, mid 0 sets low to 1, and position 1 matches. Key 20 ends at low 3, which equals the
// count, so the search fails without reading past the list. *position is written only on success,
// and the same position selects the effect's record and entry table.
bool AmetFindEffect(const uint8_t* data, uint32_t key, uint32_t* position) {
    if (!data)
        return false;
    uint32_t count = AmetWord(data + 16);
    const uint8_t* keys = AmetFollow(data + 20);
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (AmetWord(keys + 4 * uint64_t(mid)) < key)
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= count || AmetWord(keys + 4 * uint64_t(low)) != key)
        return false;
    *position = low;
    return true;
}

// Takes two hops, each measured from the word that holds the offset: a list element at byte 200
// holding 56 leads to a record at byte 256. The position must come from AmetFindEffect on the same
// data.
const uint8_t* AmetLayerRecord(const uint8_t* data, uint32_t position) {
    const uint8_t* records = AmetFollow(data + 28);
    return AmetFollow(records + 4 * uint64_t(position));
}

uint32_t AmetRecordFlags(const uint8_t* record) {
    return AmetWord(record);
}

static const uint8_t* AmetEntryTable(const uint8_t* data, uint32_t position) {
    const uint8_t* tables = AmetFollow(data + 40);
    return AmetFollow(tables + 4 * uint64_t(position));
}

// The material keys are one ascending list shared by all effects, so the search does not depend on
// position, which only picks the effect's table. The entry has the key's rank: key 3 is found 96
// bytes into the table. Returns null when the id is not listed.
const uint8_t* AmetFindEntryById(const uint8_t* data, uint32_t position, uint32_t fileId) {
    uint32_t count = AmetWord(data + 32);
    const uint8_t* keys = AmetFollow(data + 36);
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (AmetWord(keys + 4 * uint64_t(mid)) < fileId)
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= count || AmetWord(keys + 4 * uint64_t(low)) != fileId)
        return nullptr;
    return AmetEntryTable(data, position) + uint64_t(low) * AMET_ENTRY_BYTES;
}

// Same search over text keys, which must be sorted in the order of AmetCompareFolded. Folding only
// steers the search; StrCmp on the unfolded texts decides whether the key found is a match.
const uint8_t* AmetFindEntryByName(const uint8_t* data, uint32_t position, const char16_t* key) {
    uint32_t count = AmetWord(data + 32);
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (AmetCompareFolded(AmetKeyText(data, mid), key) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= count || StrCmp(AmetKeyText(data, low), key))
        return nullptr;
    return AmetEntryTable(data, position) + uint64_t(low) * AMET_ENTRY_BYTES;
}

// Reads the same word that AmetEntryReplacementText follows as an offset. AMET_FLAG_FILE_IDS in
// the header tells which of the two applies.
uint32_t AmetEntryReplacementId(const uint8_t* entry) {
    return AmetWord(entry);
}

// The text lies in the table's own bytes, so it lasts only until that table is freed or loaded
// again.
const char16_t* AmetEntryReplacementText(const uint8_t* entry) {
    return reinterpret_cast<const char16_t*>(AmetFollow(entry));
}

uint32_t AmetEntryTextureCount(const uint8_t* entry) {
    return AmetWord(entry + 4);
}

// i must be below AmetEntryTextureCount; it is not tested here or in AmetEntryTextureIndex.
uint32_t AmetEntryTextureSource(const uint8_t* entry, uint32_t i) {
    return AmetWord(AmetFollow(entry + 8) + 4 * uint64_t(i));
}

uint32_t AmetEntryTextureIndex(const uint8_t* entry, uint32_t i) {
    return AmetWord(AmetFollow(entry + 12) + 4 * uint64_t(i));
}

uint32_t AmetEntryConstCount(const uint8_t* entry) {
    return AmetWord(entry + 16);
}

// Kinds other than fixed and animated can occur, because validation skips them without checking
// their name or value. Callers must test the kind before asking for either.
uint32_t AmetEntryConstKind(const uint8_t* entry, uint32_t i) {
    return AmetWord(AmetFollow(entry + 24) + 4 * uint64_t(i));
}

uint32_t AmetEntryConstValueIndex(const uint8_t* entry, uint32_t i) {
    return AmetWord(AmetFollow(entry + 28) + 4 * uint64_t(i));
}

// Goes from the entry's index list to the file's shared name list and on to the text, so entries
// can share one stored name.
const char* AmetEntryConstName(const uint8_t* data, const uint8_t* entry, uint32_t i) {
    uint32_t index = AmetWord(AmetFollow(entry + 20) + 4 * uint64_t(i));
    const uint8_t* names = AmetFollow(data + 48);
    return reinterpret_cast<const char*>(AmetFollow(names + 4 * uint64_t(index)));
}

// Meant for AMET_CONST_FIXED only, the kind whose 16 bytes were checked at load. The four floats
// are copied out, so the result outlives the table.
void AmetEntryConstValue(const uint8_t* data, const uint8_t* entry, uint32_t i, float value[4]) {
    const uint8_t* values = AmetFollow(data + 72);
    std::memcpy(value, values + 16 * uint64_t(AmetEntryConstValueIndex(entry, i)), 16);
}

// Appends behind the layers already counted in *layerCount, keeping the five output arrays
// parallel. Nothing is written when the table is empty or the key is absent. Texture handles are
// copied without taking a reference, and the table closes them when it is freed.
bool IMdlTexApplyEffectLayers(const ModelEffectTable* table, uint32_t key, uint32_t* layerCount,
                              HGrTexture textures[], uint32_t ops[], uint32_t flags[],
                              int32_t arrays[], int32_t transforms[], int32_t projectedTransform,
                              uint32_t* modelFlags, const uint8_t** record) {
    ASSERT_MSG(table, "effectTable");
    uint32_t position;
    if (!table->data || !AmetFindEffect(table->data, key, &position))
        return false;
    const uint8_t* r = AmetLayerRecord(table->data, position);
    uint32_t recordFlags = AmetWord(r);
    uint32_t layers = AmetWord(r + 4);
    const uint8_t* opArray = AmetFollow(r + 8);
    const uint8_t* kinds = AmetFollow(r + 12);
    const uint8_t* indices = AmetFollow(r + 16);
    const uint8_t* flagArray = AmetFollow(r + 20);
    const uint8_t* arrayArray = AmetFollow(r + 24);
    // Each array needs room for 16 slots. Starting with 14 layers and a record of 4, slots 14 and
    // 15 are filled and the last two layers are dropped.
    for (uint32_t i = 0; i < layers && *layerCount < MDLEXP_MAX_MTL_SHADERS; ++i) {
        uint32_t at = *layerCount;
        uint32_t index = AmetWord(indices + 4 * i);
        switch (AmetWord(kinds + 4 * i)) {
        case AMET_KIND_COLOR:
            ASSERT_MSG(index < table->colorCount,
                       "effect->texIndex[layerIndex]<effectData->colorCount");
            textures[at] = table->colors[index];
            break;
        case AMET_KIND_TEXTURE:
            ASSERT_MSG(index < table->textureCount,
                       "effect->texIndex[layerIndex]<effectData->texCount");
            textures[at] = table->textures[index];
            break;
        // A layer without a texture still takes a slot, so its operation, flags and array value
        // stay in step.
        default:
            textures[at] = nullptr;
            break;
        }
        ops[at] = AmetWord(opArray + 4 * i);
        flags[at] = AmetWord(flagArray + 4 * i);
        arrays[at] = int32_t(AmetWord(arrayArray + 4 * i));
        transforms[at] = (recordFlags & AMET_RECORD_PROJECTED) ? projectedTransform : 0;
        *layerCount = at + 1;
    }
    // Model flags are only added, never cleared, and they are set even if no layer found room.
    if (recordFlags & AMET_RECORD_EFFECT_COLOR)
        *modelFlags |= MODEL_FLAG_EFFECT_COLOR;
    if (recordFlags & AMET_RECORD_PROJECTED)
        *modelFlags |= MODEL_FLAG_PROJECTED_TEXTURE;
    // The record pointer is optional and refers to the table's bytes, so it must not be kept past
    // the next load.
    if (record)
        *record = r;
    return true;
}
