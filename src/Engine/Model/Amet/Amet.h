// The model effects file ("AMET") and the two effect tables loaded from it: effect
// keys with the texture layers they append to layered materials, and per effect the
// replacement of every binary material. The file is used in place: every pointer in it
// is a signed offset from its own field, so nothing is fixed up and the reader is the
// same at any pointer width. A file is checked whole (every offset, count and index
// against its size) before anything reads it. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t AMET_SIGNATURE = 0x54454D41; // "AMET"
constexpr uint32_t AMET_VERSION = 1;
constexpr uint32_t AMET_HEADER_BYTES = 76;
constexpr uint32_t AMET_LAYER_RECORD_BYTES = 28;
constexpr uint32_t AMET_ENTRY_BYTES = 32;
// Header flag: names (material keys, texture names, replacements) are archive file ids.
constexpr uint32_t AMET_FLAG_FILE_IDS = 0x1;
// Layer record flags.
constexpr uint32_t AMET_RECORD_EFFECT_COLOR = 0x1;
constexpr uint32_t AMET_RECORD_PROJECTED = 0x2;
// Layer texture kinds and entry texture sources.
constexpr uint32_t AMET_KIND_COLOR = 0;
constexpr uint32_t AMET_KIND_TEXTURE = 1;
constexpr uint32_t AMET_KIND_NONE = 2;
constexpr uint32_t AMET_SOURCE_TABLE = 1;
constexpr uint32_t AMET_SOURCE_MATERIAL = 2;
// Entry constant kinds.
constexpr uint32_t AMET_CONST_FIXED = 3;
constexpr uint32_t AMET_CONST_ANIMATED = 4;
// Instance flags the effect layers set.
constexpr uint32_t MODEL_FLAG_EFFECT_COLOR = 0x1000;
constexpr uint32_t MODEL_FLAG_PROJECTED_TEXTURE = 0x800;
// A material keeps fewer layers than this.
constexpr uint32_t MDLEXP_MAX_MTL_SHADERS = 16;
// The archive file of the client's effects.
constexpr uint32_t MODEL_EFFECTS_FILE_ID = 206255;
constexpr uint32_t MODEL_EFFECT_TABLES = 2;

// One loaded table. data is the start of bytes once the file passed every check, else
// null; the handle arrays have one entry per texture name and colour of the file.
struct ModelEffectTable {
    TArray<uint8_t> bytes{256};
    const uint8_t* data = nullptr;
    HGrTexture* textures = nullptr;
    HGrTexture* colors = nullptr;
    uint32_t textureCount = 0;
    uint32_t colorCount = 0;
};

// Table 0: models from the archive; table 1: models from ordinary files.
ModelEffectTable* ModelEffectGetTable(uint32_t index);
// The art root of text names ("ArtRoot", else "C:\art\"), as the last successful load
// set it.
const char16_t* ModelEffectGetArtRoot();

// Frees both tables, then loads table 0 from the archive file (fileId not 0) and
// table 1 from the path (when given).
void ModelEffectsLoad(uint32_t fileId, const char16_t* path);
// Loads one table; a file that fails any check leaves it empty (logged).
void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* path);
// Reads the file into the array; true when its header passes (more than 12 bytes,
// signature, version, size word below the byte count), with data at its start.
bool AmetLoad(const char16_t* path, TArray<uint8_t>* bytes, const uint8_t** data);
// Whether every offset, count and index of the file lies inside its bytes and every
// kind and source is one the readers know. Offsets must also be aligned to what they
// name (4 bytes, texts 2), as the file is used in place.
bool AmetValidate(const uint8_t* data, uint32_t bytes);
void IMdlTexFreeEffectTable(ModelEffectTable* table);

// ----- Lookups (table data that passed AmetValidate)
// The position of the key among the effect keys (lower bound, exact match).
bool AmetFindEffect(const uint8_t* data, uint32_t key, uint32_t* position);
// The layer record of an effect position, and its fields.
const uint8_t* AmetLayerRecord(const uint8_t* data, uint32_t position);
uint32_t AmetRecordFlags(const uint8_t* record);
// The material entry of an effect position for the material key (an archive file id
// with AMET_FLAG_FILE_IDS, else a lower-case path text relative to the art root).
const uint8_t* AmetFindEntryById(const uint8_t* data, uint32_t position, uint32_t fileId);
const uint8_t* AmetFindEntryByName(const uint8_t* data, uint32_t position, const char16_t* key);
uint32_t AmetFlags(const uint8_t* data);
uint32_t AmetEntryReplacementId(const uint8_t* entry);
const char16_t* AmetEntryReplacementText(const uint8_t* entry); // "" for none
uint32_t AmetEntryTextureCount(const uint8_t* entry);
uint32_t AmetEntryTextureSource(const uint8_t* entry, uint32_t i);
uint32_t AmetEntryTextureIndex(const uint8_t* entry, uint32_t i);
// Entry constants: kind, its name (8-bit) and, for fixed values, the four floats.
uint32_t AmetEntryConstCount(const uint8_t* entry);
uint32_t AmetEntryConstKind(const uint8_t* entry, uint32_t i);
uint32_t AmetEntryConstValueIndex(const uint8_t* entry, uint32_t i);
const char* AmetEntryConstName(const uint8_t* data, const uint8_t* entry, uint32_t i);
void AmetEntryConstValue(const uint8_t* data, const uint8_t* entry, uint32_t i, float value[4]);

// Appends the effect's layers to a material's layer arrays while it has at most 15
// (layers past 16 are dropped); a projected record gives its layers the projected
// transform index, others 0. Sets MODEL_FLAG_EFFECT_COLOR / MODEL_FLAG_PROJECTED_TEXTURE
// in *modelFlags by the record's flags. False when the table is empty or lacks the key.
bool IMdlTexApplyEffectLayers(const ModelEffectTable* table, uint32_t key, uint32_t* layerCount,
                              HGrTexture textures[], uint32_t ops[], uint32_t flags[],
                              int32_t arrays[], int32_t transforms[], int32_t projectedTransform,
                              uint32_t* modelFlags, const uint8_t** record);

// Appends the whole file to the array; false when it does not open.
bool IMdlAmetReadFile(const char16_t* path, TArray<uint8_t>* bytes);
// The art-root environment value (empty when not set).
void IMdlAmetGetEnvArtRoot(char16_t* root, uint32_t chars);
