// Graphics ids: the small per-kind integers by which back ends name core objects,
// and the per-device record of which ids a back end made resources for.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdMgr.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// Base of every object a back end reaches by id. m_type is DDI_IDS while the object
// has no id.
class CIGrIdObject : public CHandleObject {
public:
    // type DDI_IDS builds the object untyped; SetIdType gives it its id later.
    explicit CIGrIdObject(uint32_t type);
    ~CIGrIdObject() override;

    void SetIdType(uint32_t type);
    // Drops the devices' copies of the id and gives the id back.
    void ReleaseId();

    uint32_t m_id;
    uint32_t m_type;
};

// The manager of one id kind (ids from 1; locked).
TIdMgr<CIGrIdObject>& IGrIdGetMgr(uint32_t type);

// The live object of an id of a kind, for a back-end callback; a dead id or another
// kind is fatal.
CIGrIdObject* IGrIdGetObject(uint32_t type, uint32_t id);
template <class T> T* IGrIdGet(uint32_t type, uint32_t id) {
    return static_cast<T*>(IGrIdGetObject(type, id));
}
// The object behind a handle of the access key, checked for its kind.
CIGrIdObject* IGrIdFromHandle(HHandle handle, uint32_t accessKey, uint32_t type);

// Per-device bookkeeping (game thread). Packets go to the device's queues through
// IGrDeviceAllocCommandById.
void DdiIdSetBit(uint32_t deviceId, uint32_t kind, uint32_t id);
void GrIdRelease(uint32_t kind, uint32_t id);
// rect: left, top, right, bottom in texels (right and bottom exclusive).
void GrIdNotifyTextureUpdate(uint32_t textureId, const uint32_t rect[4]);
// Marks texture ids for the next preload; with fewer than 32 ids only those whose mask
// bit is set. Returns the number of ids marked since the last submit.
uint32_t GrIdPreloadTextures(uint32_t deviceId, uint32_t count, const uint32_t ids[],
                             uint32_t mask, float depth);
void GrIdFlushPreload(uint32_t deviceId);
void GrIdClearPreload(uint32_t deviceId);
void GrIdDeviceDestroy(uint32_t deviceId);

// Reserves a packet on a device queue with its size word written (the device's).
void* IGrDeviceAllocCommandById(uint32_t deviceId, uint32_t queue, uint32_t bytes);
