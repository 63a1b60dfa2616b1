// The compass face: quad, material and transforms.
#include "Kv/Ui/Game/Compass/CompassModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <new>

namespace {

// The texture stack's matrix: rows then a uniform scale of 0.5 about the origin.
void ICompassModelTexture(HGrModel model, uint32_t index, const GrMatrixRows& rows) {
    // The push and the pop keep the shared stack as the caller left it. With a translation of 0.5
    // in the rows, coordinate -1 becomes 0 and 1 becomes 1.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, rows);
    GrTransformScale(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetTextureTransform(model, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Scales the unit quad by the rect's width on both axes and puts its corner at x0, y0. The height
// is not read, so the rect has to be square: 10, 20, 110, 120 puts corner (1, 1) at (110, 120).
void ICompassModelPlace(CompassModel* face) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {face->rect.x0, face->rect.y0, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, face->rect.x1 - face->rect.x0);
    GrModelSetWorldTransform(face->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

CompassModel* CompassModelCreate(const Rect2f& rect) {
    auto face = new (MemAlloc(sizeof(CompassModel), MEM_FLAG_ZERO, __FILE__)) CompassModel{};
    face->rect = rect;
    HGrTexture textures[3];
    for (uint32_t i = 0; i < 3; ++i) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(COMPASS_FACE_FILES[i], path);
        textures[i] = GrTextureCreateFromFile(path, 0x10);
    }
    static const uint32_t s_compassFaceOps[3] = {7, 7, 14};
    static const uint32_t s_compassFaceFlags[3] = {0x980, 0x980, 0x100980};
    // Layers 0 and 2 read texture transform 1, which is set once below; layer 1 reads transform 0,
    // which CompassModelUpdate rewrites. Only the middle layer turns.
    static const int32_t s_compassFaceTransforms[3] = {1, 0, 1};
    HGrMaterial material = GrMaterialCreate(3, textures, s_compassFaceOps, s_compassFaceFlags, nullptr,
                                            s_compassFaceTransforms, 0x3E0, 15);
    // Closed before the material is tested, so the early return leaves no texture handle open.
    for (HGrTexture texture : textures)
        HandleCloseIfValid(texture);
    if (!material) // art missing from the archive: no face, the rest of the compass still works
        return face;
    // Coordinates -1..1: the texture transforms centre them and turn the layer about the middle.
    face->model = GrBuildQuad({0, 0, 1, 1}, 0, 0, material);
    HandleClose(material);
    GrModelSetRenderGroup(face->model, 6);
    static const GrMatrixRows s_compassFaceFixed = {{1, 0, 0, 0.5f}, {0, -1, 0, 0.5f}, {0, 0, 1, 0}};
    ICompassModelTexture(face->model, 1, s_compassFaceFixed);
    // Direction (0, 1) yields the same rows as the fixed transform, so the turning layer starts
    // upright and has a valid transform before the first real update.
    CompassModelUpdate(face, {0, 0}, {0, 1});
    ICompassModelPlace(face);
    return face;
}

void CompassModelDestroy(CompassModel* face) {
    if (!face)
        return;
    HandleCloseIfValid(face->model);
    MemFree(face);
}

// The rect is stored even without a model; only the transform needs one.
void CompassModelSetRect(CompassModel* face, const Rect2f& rect) {
    face->rect = rect;
    if (face->model)
        ICompassModelPlace(face);
}

void CompassModelAddContent(CompassModel* face, FrameId frame) {
    if (face->model)
        FrameContentAddModels(frame, 1, &face->model, COMPASS_FACE_LAYER);
}

void CompassModelUpdate(CompassModel* face, const Coord2f& /*centre*/, const Coord2f& dir) {
    if (!face->model)
        return;
    // The direction must have unit length, since its length would also scale the texture.
    const GrMatrixRows rows = {{dir.y, dir.x, 0, 0.5f}, {dir.x, -dir.y, 0, 0.5f}, {0, 0, 1, 0}};
    ICompassModelTexture(face->model, 0, rows);
}
