// The pack's characters: a figure of boxes on an eleven-bone skeleton (pelvis, chest,
// head, two arms and two legs of two bones each), cut into the composite's parts (face,
// hair, torso, arms, legs, feet) whose texture coordinates sample the part's place on
// the composite sheets, so the composite paints each part in its own colour.
#include "PackChar.h"

#include "Base/Rtl/File.h"
#include "Engine/Model/MdlWriter.h"
#include "Kv/Const/ConstComposite.h"
#include "cpsdata/CpsDataGen.h"

#include <cmath>

namespace packgen {

namespace {

enum : uint32_t {
    PACK_BONE_PELVIS,
    PACK_BONE_CHEST,
    PACK_BONE_HEAD,
    PACK_BONE_ARM_L,
    PACK_BONE_FOREARM_L,
    PACK_BONE_ARM_R,
    PACK_BONE_FOREARM_R,
    PACK_BONE_THIGH_L,
    PACK_BONE_SHIN_L,
    PACK_BONE_THIGH_R,
    PACK_BONE_SHIN_R,
    PACK_BONES,
};

// Each bone's parent (one-based, 0 for the root) and pivot (x across the shoulders,
// height up; the model's z axis counts downward).
struct PackBone {
    uint32_t parent;
    float x, height;
};
const PackBone s_packBones[PACK_BONES] = {
    {0, 0, 38},                    // pelvis
    {PACK_BONE_PELVIS + 1, 0, 44}, // chest
    {PACK_BONE_CHEST + 1, 0, 60},  // head
    {PACK_BONE_CHEST + 1, -11, 58},
    {PACK_BONE_ARM_L + 1, -11, 46},
    {PACK_BONE_CHEST + 1, 11, 58},
    {PACK_BONE_ARM_R + 1, 11, 46},
    {PACK_BONE_PELVIS + 1, -4, 37},
    {PACK_BONE_THIGH_L + 1, -4, 20},
    {PACK_BONE_PELVIS + 1, 4, 37},
    {PACK_BONE_THIGH_R + 1, 4, 20},
};

struct PackCharBox {
    uint32_t bone;
    float x, y, hx, hy, z0, z1; // centre, half widths, from height z0 up to z1
};

// The boxes of each part by composite type.
std::vector<PackCharBox> PackCharShape(uint32_t type) {
    switch (type) {
    case 10:
    case 11: // the face: the head
        return {{PACK_BONE_HEAD, 0, 0, 4.5f, 5, 60, 70}};
    case 12:
    case 13: // the hair: a cap over the head's top and back
        return {{PACK_BONE_HEAD, 0, 0.8f, 5.2f, 5.2f, 66, 72.5f}};
    case 3: // the torso: chest and hips
        return {{PACK_BONE_CHEST, 0, 0, 8, 4.2f, 42, 60},
                {PACK_BONE_PELVIS, 0, 0, 7.5f, 4.4f, 34, 42}};
    case 5: // the arms
        return {{PACK_BONE_ARM_L, -11, 0, 2.4f, 2.4f, 46, 59},
                {PACK_BONE_FOREARM_L, -11, 0, 2.1f, 2.1f, 33, 46},
                {PACK_BONE_ARM_R, 11, 0, 2.4f, 2.4f, 46, 59},
                {PACK_BONE_FOREARM_R, 11, 0, 2.1f, 2.1f, 33, 46}};
    case 6: // the legs
        return {{PACK_BONE_THIGH_L, -4, 0, 3, 3, 20, 36},
                {PACK_BONE_SHIN_L, -4, 0, 2.6f, 2.6f, 4, 20},
                {PACK_BONE_THIGH_R, 4, 0, 3, 3, 20, 36},
                {PACK_BONE_SHIN_R, 4, 0, 2.6f, 2.6f, 4, 20}};
    case 4: // the feet
        return {{PACK_BONE_SHIN_L, -4, 1.5f, 2.8f, 4.5f, 0, 4},
                {PACK_BONE_SHIN_R, 4, 1.5f, 2.8f, 4.5f, 0, 4}};
    default:
        return {};
    }
}

// The second sex is a little smaller and narrower.
struct PackCharBuild {
    float width, height;
};
PackCharBuild PackCharBuildOf(uint32_t sex) {
    return sex ? PackCharBuild{0.88f, 0.95f} : PackCharBuild{1.0f, 1.0f};
}

// Where a part samples the sheets: the middle of its component's first piece on the
// armour sheet (blit 1), which its primary texture paints. The face has no piece of its
// own there for every form, and no secondary texture: it samples the skin the torso
// paints on the skin sheet (blit 0).
void PackCharTexCoord(uint32_t type, uint32_t profession, uint32_t sex, uint32_t* blit, float* u,
                      float* v) {
    uint32_t component = ConstCompositeGetComponent(type);
    *blit = 1;
    if (type == 10 || type == 11) {
        *blit = 0;
        component = ConstCompositeGetComponent(3);
    }
    uint32_t count = 0;
    const ConstCompositeRect* rect =
        ConstCompositeGetParts(profession, sex, *blit, component, &count);
    const ConstCompositeDims* dims = ConstCompositeGetDims(*blit);
    *u = count ? float(rect->x0 + rect->x1) / 2 / float(dims->width) : 0.5f;
    *v = count ? float(rect->y0 + rect->y1) / 2 / float(dims->height) : 0.5f;
}

// One box on one bone as eight corners (each its own vertex group) and twelve triangles.
void PackCharAddBox(const PackCharBox& box, const PackCharBuild& build, float u, float v,
                    MdlTestGeoset* geo) {
    const uint16_t base = uint16_t(geo->vertexCount);
    const uint32_t group = uint32_t(geo->groups.size());
    for (uint32_t k = 0; k < 8; ++k) {
        geo->positions.push_back((box.x + (k & 1 ? box.hx : -box.hx)) * build.width);
        geo->positions.push_back((box.y + (k & 2 ? box.hy : -box.hy)) * build.width);
        geo->positions.push_back(-(k & 4 ? box.z1 : box.z0) * build.height);
        geo->texCoords.push_back(u);
        geo->texCoords.push_back(v);
        geo->vertexGroups.push_back(group);
    }
    geo->vertexCount += 8;
    geo->groups.push_back(1);
    geo->palette.push_back(box.bone);
    static const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                          {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                          {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& face : faces)
        for (uint16_t index : face)
            geo->indices[0].push_back(uint16_t(base + index));
}

std::vector<uint8_t> PackCharBytes(const MdlTestCompressed& compressed) {
    TArray<uint8_t> bytes;
    MdlWriteFile(MDL_RIFF_TYPE, MdlWriteCompressed(compressed), &bytes);
    return std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

// A part's geometry for the sex: its boxes as one geoset of one material, a layer on the
// composite's blit texture (the texture named is the part's own, the layer's source when
// a model has no blit texture).
std::vector<uint8_t> PackCharPart(uint32_t type, uint32_t profession, uint32_t sex,
                                  uint32_t textureFileId) {
    uint32_t blit = 0;
    float u = 0, v = 0;
    PackCharTexCoord(type, profession, sex, &blit, &u, &v);
    MdlTestGeoset geo;
    geo.decoded = true;
    geo.storedFvf = 0x1 | 0x2 | 0x4 | 0x10; // position, group, normal, one coordinate set
    geo.vertexCount = 0;
    geo.indices[0].clear();
    geo.groups.clear();
    geo.palette.clear();
    for (const PackCharBox& box : PackCharShape(type))
        PackCharAddBox(box, PackCharBuildOf(sex), u, v, &geo);
    MdlTestGeometry geometry;
    geometry.geosets = {geo};
    geometry.header.texModePresent = 1;
    // Every vertex carries its bone group, also in a part of one group: the composite
    // combines only such parts.
    geometry.header.sectionFlags = 0x1;
    MdlTestLayeredTex layer;
    layer.flags = 0;
    layer.op = 4;
    layer.mode = uint8_t(blit + 1); // stored modes 1..6 are the blit textures 0..5
    geometry.layered[0].texs = {layer};
    geometry.layered[0].flags = 0x1; // drawn from both sides
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(textureFileId, path);
    compressed.textures = {path};
    return PackCharBytes(compressed);
}

// A turn about the x axis (arms and legs swing forward and back) as angle words.
void PackCharTurn(MdlTestNode* node, int32_t time, double degrees) {
    node->times[1].push_back(time);
    node->angles.push_back(MdlTestAngleWord(degrees * 3.14159265358979 / 180));
    node->angles.push_back(MdlTestAngleWord(0));
    node->angles.push_back(MdlTestAngleWord(0));
}

// The skeleton for the sex: the bones, a bounding cylinder, and two sequences on one
// time line: the idle (0 to 2 s: the arms and chest sway a little) and the walk (3 to
// 4 s: legs and arms swing in opposite pairs).
std::vector<uint8_t> PackCharSkeleton(uint32_t sex) {
    const PackCharBuild build = PackCharBuildOf(sex);
    MdlTestSkeleton skeleton;
    skeleton.header.skeletonFlags = 0x1; // composited: geometry comes from part files
    skeleton.cylinders = {{0, 12 * build.width, 72 * build.height, 0}};
    skeleton.nodes.assign(PACK_BONES, MdlTestNode{});
    for (uint32_t b = 0; b < PACK_BONES; ++b) {
        MdlFileNode& entry = skeleton.nodes[b].entry;
        entry.pivot[0] = s_packBones[b].x * build.width;
        entry.pivot[1] = 0;
        entry.pivot[2] = -s_packBones[b].height * build.height;
        entry.flags = s_packBones[b].parent;
    }
    const int32_t idle[] = {0, 1000, 2000};
    const double idleSway[] = {-2, 2, -2};
    const int32_t walk[] = {3000, 3250, 3500, 3750, 4000};
    const double walkSwing[] = {0, 25, 0, -25, 0};
    const double walkBend[] = {-5, -30, -5, -5, -5};
    for (uint32_t k = 0; k < 3; ++k) {
        PackCharTurn(&skeleton.nodes[PACK_BONE_CHEST], idle[k], idleSway[k] / 2);
        PackCharTurn(&skeleton.nodes[PACK_BONE_ARM_L], idle[k], idleSway[k]);
        PackCharTurn(&skeleton.nodes[PACK_BONE_ARM_R], idle[k], -idleSway[k]);
        for (uint32_t bone :
             {PACK_BONE_THIGH_L, PACK_BONE_THIGH_R, PACK_BONE_SHIN_L, PACK_BONE_SHIN_R})
            PackCharTurn(&skeleton.nodes[bone], idle[k], 0);
    }
    for (uint32_t k = 0; k < 5; ++k) {
        PackCharTurn(&skeleton.nodes[PACK_BONE_CHEST], walk[k], 0);
        PackCharTurn(&skeleton.nodes[PACK_BONE_THIGH_L], walk[k], walkSwing[k]);
        PackCharTurn(&skeleton.nodes[PACK_BONE_THIGH_R], walk[k], -walkSwing[k]);
        PackCharTurn(&skeleton.nodes[PACK_BONE_SHIN_L], walk[k], -walkBend[k]);
        PackCharTurn(&skeleton.nodes[PACK_BONE_SHIN_R], walk[k], -walkBend[(k + 2) % 4]);
        PackCharTurn(&skeleton.nodes[PACK_BONE_ARM_L], walk[k], -0.8 * walkSwing[k]);
        PackCharTurn(&skeleton.nodes[PACK_BONE_ARM_R], walk[k], 0.8 * walkSwing[k]);
    }
    skeleton.sequences = {{0, PACK_CHAR_SEQ_IDLE, 0, 2000, 0, 0, 0, 0.0f},
                          {0, PACK_CHAR_SEQ_WALK, 3000, 4000, 0, 0, 3000, 0.0f}};
    MdlTestCompressed compressed;
    compressed.skeleton = &skeleton;
    return PackCharBytes(compressed);
}

// The file of each set slot of a record, by slot.
uint32_t PackCharSlotFile(const cpsgen::Record& record, uint32_t slot) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < cpsgen::kSlots; ++s) {
        if (!(record.header & (1u << s)))
            continue;
        if (s == slot)
            return n < record.files.size() ? record.files[n] : 0;
        ++n;
    }
    return 0;
}

} // namespace

uint32_t PackCharPartColour(uint32_t type, uint32_t slot) {
    const uint32_t textureSlot = slot > 5 ? slot - 5 : slot;
    if (textureSlot >= 3)
        return 0xFFD8A888; // skin
    switch (type) {
    case 3:
        return 0xFF2E5A9A; // a blue tunic
    case 5:
        return 0xFF24487A; // its sleeves
    case 6:
        return 0xFF6A4A2A; // brown breeches
    case 4:
        return 0xFF3A2614; // dark boots
    case 12:
    case 13:
        return 0xFF5A3A1C; // hair
    default:
        return 0xFFD8A888;
    }
}

void PackCharFiles(std::vector<File>* files) {
    const cpsgen::Data data = cpsgen::Default();
    const std::vector<uint8_t> skeletons[2] = {PackCharSkeleton(0), PackCharSkeleton(1)};
    for (uint32_t profession : PACK_CHAR_PROFESSIONS)
        for (uint32_t type : {1u, 2u, 11u, 10u, 13u, 12u, 3u, 5u, 6u, 4u})
            for (uint16_t id :
                 data.lists[(size_t(PACK_CHAR_ROW) * cpsgen::kProfessions + profession) *
                                cpsgen::kTypes +
                            type]) {
                const cpsgen::Record& record = data.records[id];
                for (uint32_t sex : {0u, 1u}) {
                    const uint32_t file = PackCharSlotFile(record, sex ? 5 : 0);
                    if (!file)
                        continue;
                    if (type <= 2) {
                        files->push_back({file, "skeleton", skeletons[sex]});
                        continue;
                    }
                    const uint32_t texture = PackCharSlotFile(record, sex ? 6 : 1);
                    files->push_back({file, "part", PackCharPart(type, profession, sex, texture)});
                }
            }
}

} // namespace packgen
