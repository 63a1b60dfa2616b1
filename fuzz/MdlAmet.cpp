// fuzz-libs: Model Gr Sound Base
// Model effects files ("AMET"): any bytes, converted as the loader converts them, pass
// the whole-file check or not; a file that passes answers every lookup (effect keys, layer
// appending, material entries by id or by name, entry textures and constants) inside
// its bytes, never a crash, an assertion or a leak.
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlFile.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

namespace {

uint32_t AmetFuzzWord(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

void AmetFuzzEntry(const uint8_t* data, const uint8_t* entry, uint32_t textures) {
    if (!entry)
        return;
    const bool ids = AmetFlags(data) & AMET_FLAG_FILE_IDS;
    if (!ids)
        FuzzCheck(AmetEntryReplacementText(entry) != nullptr);
    for (uint32_t i = 0; i < AmetEntryTextureCount(entry); ++i) {
        uint32_t source = AmetEntryTextureSource(entry, i);
        FuzzCheck(source == AMET_SOURCE_TABLE || source == AMET_SOURCE_MATERIAL);
        if (source == AMET_SOURCE_TABLE)
            FuzzCheck(AmetEntryTextureIndex(entry, i) < textures);
    }
    for (uint32_t i = 0; i < AmetEntryConstCount(entry); ++i) {
        uint32_t kind = AmetEntryConstKind(entry, i);
        if (kind != AMET_CONST_FIXED && kind != AMET_CONST_ANIMATED)
            continue;
        FuzzCheck(std::strlen(AmetEntryConstName(data, entry, i)) < (1u << 24));
        if (kind == AMET_CONST_FIXED) {
            float value[4];
            AmetEntryConstValue(data, entry, i, value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (!size || size > (1u << 24))
        return 0;
    // Read in place as the loader reads its array: from an aligned start.
    std::unique_ptr<uint32_t[]> words(new uint32_t[(size + 3) / 4]);
    auto* data = reinterpret_cast<uint8_t*>(words.get());
    std::memcpy(data, in, size);
    const uint32_t bytes = uint32_t(size);
    // As the loader: converted in place, then checked whole.
    if (!IMdlLoadConvertEffectTextures(data, bytes) || !AmetValidate(data, bytes))
        return 0;

    ModelEffectTable table;
    table.data = data;
    table.textureCount = AmetFuzzWord(data + 52);
    table.colorCount = AmetFuzzWord(data + 60);
    std::unique_ptr<HGrTexture[]> textures(new HGrTexture[table.textureCount + 1]());
    std::unique_ptr<HGrTexture[]> colors(new HGrTexture[table.colorCount + 1]());
    table.textures = textures.get();
    table.colors = colors.get();

    const uint32_t effects = AmetFuzzWord(data + 16);
    const uint8_t* keys = data + 20 + int32_t(AmetFuzzWord(data + 20));
    const uint32_t materials = AmetFuzzWord(data + 32);
    const uint8_t* mtlKeys = data + 36 + int32_t(AmetFuzzWord(data + 36));
    const bool ids = AmetFlags(data) & AMET_FLAG_FILE_IDS;
    for (uint32_t e = 0; e < effects && e < 64; ++e) {
        uint32_t key = AmetFuzzWord(keys + 4 * e), position = 0;
        if (!AmetFindEffect(data, key, &position))
            continue; // keys out of order
        FuzzCheck(position < effects);
        for (uint32_t have : {0u, 14u, 16u}) {
            uint32_t count = have, bits = 0;
            HGrTexture tex[MDLEXP_MAX_MTL_SHADERS] = {};
            uint32_t ops[MDLEXP_MAX_MTL_SHADERS], flags[MDLEXP_MAX_MTL_SHADERS];
            int32_t arrays[MDLEXP_MAX_MTL_SHADERS], transforms[MDLEXP_MAX_MTL_SHADERS];
            const uint8_t* record = nullptr;
            FuzzCheck(IMdlTexApplyEffectLayers(&table, key, &count, tex, ops, flags, arrays,
                                               transforms, 3, &bits, &record));
            FuzzCheck(count <= MDLEXP_MAX_MTL_SHADERS && record);
            for (uint32_t i = have; i < count; ++i)
                FuzzCheck(arrays[i] >= -3);
        }
        for (uint32_t j = 0; j < materials && j < 64; ++j) {
            const uint8_t* field = mtlKeys + 4 * j;
            if (ids) {
                AmetFuzzEntry(data, AmetFindEntryById(data, position, AmetFuzzWord(field)),
                              table.textureCount);
            } else {
                auto* key16 = reinterpret_cast<const char16_t*>(field + int32_t(AmetFuzzWord(field)));
                AmetFuzzEntry(data, AmetFindEntryByName(data, position, key16), table.textureCount);
            }
        }
    }
    return 0;
}
