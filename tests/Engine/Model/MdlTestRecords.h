// Written geometry and skeleton parsed into records kept in the model cache under one
// name, as a loaded file's would be.
#pragma once

#include "Engine/Model/MdlFile.h"
#include "MdlWriter.h"

struct MdlTestRecords {
    CModelGeom* geom;
    CModelSkel* skel;
    uint32_t geomResult; // the parses' result words: 0 when they took the data
    uint32_t skelResult;
};

inline MdlTestRecords MdlTestCacheRecords(const char16_t* name, const MdlTestGeometry& geometry,
                                          const MdlTestSkeleton& skeleton) {
    MdlTestRecords r{};
    r.geom = CModelGeom::Create(name);
    IMdlCacheAdd(r.geom);
    MdlBytes g = MdlWriteGeometry(geometry);
    r.geomResult = MdlParseGeometry(r.geom, g.data(), uint32_t(g.size()));
    r.skel = CModelSkel::Create(name);
    IMdlCacheAdd(r.skel);
    MdlBytes s = MdlWriteSkeleton(skeleton);
    r.skelResult = MdlParseSkeleton(r.skel, s.data(), uint32_t(s.size()));
    return r;
}
