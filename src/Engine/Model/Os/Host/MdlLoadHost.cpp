// Without the file layer the records come from the cache alone (tests fill it by
// parsing chunks); a name not cached gets empty records, which build the placeholder.
#include "Engine/Model/MdlFile.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Prop.h"

void ModelLoadFile(const char16_t* path, CModelGeom** geomOut, CModelSkel** skelOut,
                   HFile* fileOut) {
    ASSERT(PropIsInteractive());
    ASSERT(path);
    if (fileOut)
        *fileOut = nullptr;
    if (geomOut) {
        auto* geom = static_cast<CModelGeom*>(IMdlCacheFind(MODEL_FILE_KIND_GEOMETRY, path));
        if (!geom) {
            geom = CModelGeom::Create(path);
            IMdlCacheAdd(geom);
        }
        *geomOut = geom;
    }
    if (skelOut) {
        auto* skel = static_cast<CModelSkel*>(IMdlCacheFind(MODEL_FILE_KIND_SKELETON, path));
        if (!skel) {
            skel = CModelSkel::Create(path);
            IMdlCacheAdd(skel);
        }
        *skelOut = skel;
    }
}
