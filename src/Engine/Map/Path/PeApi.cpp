// Loading the outside path-finding library, its error handler, and a map's mesh.
#include "Engine/Map/Path/PeApi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Path/Os/PeLoad.h"

// A hexagon 20 units wide and high around the origin, listed clockwise with y up. The shape is the
// same for every map.
const int32_t PE_SHAPE[PE_SHAPE_VERTICES * 2] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

namespace {

PeLibEntryProc s_peTestEntry;

// Returning 0 lets the library go on after the error; the message only reaches the log.
int32_t IPeHandleError(PeLibErrorHandler*, const char16_t* type, const char16_t* description) {
    LogMsg(LOG_ERROR, "Path error (%S): %S", type ? type : u"", description ? description : u"");
    return 0;
}

const PeLibErrorHandlerCalls s_peErrorCalls = {IPeHandleError};

// Leaves the object inert (no entry) when the library or its entry is missing.
void IPeFindEntry(PeObject* object) {
    // With a test entry the module stays null, as the object's memory starts zeroed.
    if (s_peTestEntry)
        object->entry = s_peTestEntry;
    else
        object->module = PeLoadLibrary(&object->entry);
}

PeObject* IPeLoad() {
    auto* object = static_cast<PeObject*>(MemAlloc(sizeof(PeObject), MEM_FLAG_ZERO));
    IPeFindEntry(object);
    if (!object->entry)
        return object;
    object->errorHandler =
        static_cast<PeLibErrorHandler*>(MemAlloc(sizeof(PeLibErrorHandler), MEM_FLAG_ZERO));
    object->errorHandler->calls = &s_peErrorCalls;
    object->engine = object->entry(object->errorHandler);
    if (!object->engine) {
        // A library that gives no engine is as good as none.
        MemFree(object->errorHandler);
        // The module goes last, once nothing more is called in it; clearing the object then leaves
        // no stale entry behind.
        PeFreeLibrary(object->module);
        *object = {};
        return object;
    }
    // The shape belongs to the engine, whose tearDown frees it with the meshes.
    object->shape = object->engine->calls->newShape(object->engine, PE_SHAPE_VERTICES, PE_SHAPE);
    return object;
}

} // namespace

PeObject* PeCreate() {
    return IPeLoad();
}

PeObject* PeImport(uint32_t bytes, const void* data) {
    PeObject* object = IPeLoad();
    // Without data or library the object still comes back, just without a mesh; null is kept for a
    // mesh that fails to load.
    if (!bytes || !data || !object->engine || !object->shape)
        return object;
    object->mesh = object->engine->calls->loadMesh(object->engine, "tok", data, bytes, nullptr);
    if (!object->mesh) {
        PeDestroy(object);
        return nullptr;
    }
    // Prepared for the same shape that PeWalk and PeFindPath pass to their queries.
    object->mesh->calls->prepareCollision(object->mesh, object->shape, nullptr);
    object->mesh->calls->preparePathFinding(object->mesh, object->shape, nullptr);
    return object;
}

void PeDestroy(PeObject* object) {
    if (!object)
        return;
    // The engine holds the error handler and its code lies in the module, so it must be torn down
    // before either goes away.
    if (object->engine)
        object->engine->calls->tearDown(object->engine);
    MemFree(object->errorHandler);
    PeFreeLibrary(object->module);
    MemFree(object);
}

bool PeHasMesh(const PeObject* object) {
    return object && object->mesh;
}

void PeTestSetEntry(PeLibEntryProc entry) {
    s_peTestEntry = entry;
}
