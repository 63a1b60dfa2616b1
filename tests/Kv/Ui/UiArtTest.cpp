// The start menu icon's quad: corners, per-layer texture coordinates and the two
// triangles, read back from the geoset.
#include "Kv/Ui/UiArt.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <vector>

TEST(UiArtQuad, CornersTakeEachLayersOriginAndSize) {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    const Coord2f sizes[2] = {{0.5f, 0.25f}, {1.0f, 2.0f}};
    const Coord2f origins[2] = {{0.125f, 0.5f}, {3.0f, 4.0f}};
    HGrGeoset geoset = UiArtBuildQuad({32.0f, 16.0f}, 2, sizes, origins);
    const CIGrGeoset* object = IGrGeosetFromHandle(geoset);
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    EXPECT_EQ(IGrGeosetGetFvf(object), fvf);
    ASSERT_EQ(IGrGeosetGetVertexCount(object), 4u);
    ASSERT_EQ(IGrGeosetGetIndexCount(object), 6u);

    std::vector<float> vertices(4 * 7);
    std::vector<uint16_t> indices(6);
    uint32_t vertexOffset = 0, indexOffset = 0;
    IGrGeosetAppend(object, vertices.data(), fvf, indices.data(), nullptr, nullptr, &vertexOffset,
                    &indexOffset);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    // x, y, z, then u, v of each layer.
    EXPECT_EQ(vertices, (std::vector<float>{
                            0, 16, 0, 0.125f, 0.5f, 3, 4,          // top left: the origins
                            32, 16, 0, 0.625f, 0.5f, 4, 4,         // top right: + width
                            0, 0, 0, 0.125f, 0.75f, 3, 6,          // bottom left: + height
                            32, 0, 0, 0.625f, 0.75f, 4, 6,         // bottom right: + both
                        }));
    HandleClose(geoset);
    PropContextSet(previous);
    PropContextDestroy(context);
}
