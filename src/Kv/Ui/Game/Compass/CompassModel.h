// The compass face: a three-layer textured square whose turning layer follows the view
// direction. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

struct CompassModel {
    HGrModel model;
    Rect2f rect;
};

constexpr uint32_t COMPASS_FACE_FILES[3] = {143016, 143015, 143017};
constexpr uint32_t COMPASS_FACE_LAYER = 5;

CompassModel* CompassModelCreate(const Rect2f& rect);
void CompassModelDestroy(CompassModel* face);
void CompassModelSetRect(CompassModel* face, const Rect2f& rect);
void CompassModelAddContent(CompassModel* face, FrameId frame);
// The turning layer's texture transform from the view direction.
void CompassModelUpdate(CompassModel* face, const Coord2f& centre, const Coord2f& dir);
