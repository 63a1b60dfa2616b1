/*
 * Gives objects that back ends name by number an id from a per-type manager, and turns ids and
 * handles back into objects with a type check. An object is either untyped without an id or typed
 * with one; SetIdType and ReleaseId move it between the two states, and the destructor releases an
 * id still held.
 */
#include "Engine/Gr/GrId.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

namespace {

// Never destroyed: objects with ids may outlive static destruction at exit.
TIdMgr<CIGrIdObject>** IGrIdMgrTable() {
    static TIdMgr<CIGrIdObject>** s_grIdMgrs = [] {
        static TIdMgr<CIGrIdObject>* mgrs[DDI_IDS];
        for (auto& mgr : mgrs)
            mgr = new TIdMgr<CIGrIdObject>(64, IDMGR_LOCKED);
        return mgrs;
    }();
    return s_grIdMgrs;
}

} // namespace

TIdMgr<CIGrIdObject>& IGrIdGetMgr(uint32_t type) {
    ASSERT_MSG(type < DDI_IDS, "type < DDI_IDS");
    return *IGrIdMgrTable()[type];
}

CIGrIdObject::CIGrIdObject(uint32_t type) : m_id(DDI_INVALID_ID), m_type(DDI_IDS) {
    if (type != DDI_IDS)
        SetIdType(type);
}

CIGrIdObject::~CIGrIdObject() {
    ASSERT_MSG((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS),
               "(m_id != DDI_INVALID_ID) == (m_type < DDI_IDS)");
    if (m_id != DDI_INVALID_ID)
        ReleaseId();
}

void CIGrIdObject::SetIdType(uint32_t type) {
    ASSERT_MSG(m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERT_MSG(m_type == DDI_IDS, "m_type == DDI_IDS");
    ASSERT_MSG(type < DDI_IDS, "type < DDI_IDS");
    // The type is stored before Add makes the object findable, since IGrIdGetObject asserts that
    // the two agree.
    m_type = type;
    m_id = IGrIdGetMgr(type).Add(this);
}

void CIGrIdObject::ReleaseId() {
    ASSERT_MSG(m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
    ASSERT_MSG(m_type < DDI_IDS, "m_type < DDI_IDS");
    // Devices drop the id while it is still taken. Were the manager to release it first, a new
    // object could get the same number and lose its device record to this release.
    GrIdRelease(m_type, m_id);
    IGrIdGetMgr(m_type).Release(m_id);
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

CIGrIdObject* IGrIdGetObject(uint32_t type, uint32_t id) {
    CIGrIdObject* ptr = IGrIdGetMgr(type).Find(id);
    if (!ptr) {
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", type);
        ASSERT(ptr);
    }
    ASSERT(ptr->m_type == type);
    return ptr;
}

CIGrIdObject* IGrIdFromHandle(HHandle handle, uint32_t accessKey, uint32_t type) {
    // Every object stored under a graphics access key is an id object.
    CIGrIdObject* ptr = static_cast<CIGrIdObject*>(HandleGet(handle, accessKey));
    ASSERT(ptr);
    if (ptr->m_type != type) {
        LogMsg(LOG_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type,
               ptr->m_type);
        ASSERT(ptr->m_type == type);
    }
    return ptr;
}
