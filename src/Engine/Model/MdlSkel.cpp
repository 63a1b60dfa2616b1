// Skeleton clones for composited models: a clone shares every array with the loaded
// skeleton it came from and has lineage records of its own, so that combining can
// change it and a reset can bring it back.
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// A record named as `source`, holding it as parent, with its data.
CModelSkel* MdlSkelCopyOf(CModelSkel* source) {
    CModelSkel* copy = CModelSkel::Create(source->m_fileName);
    copy->m_parent = source;
    source->AddRef();
    static_cast<MdlSkelData&>(*copy) = static_cast<const MdlSkelData&>(*source);
    return copy;
}

} // namespace

CModelSkel* ModelSkelClone(CModelSkel* source) {
    ASSERT_MSG(!source->m_parent, "!m_parent");
    CModelSkel* clone = MdlSkelCopyOf(source);
    if (source->m_lineage) {
        uint32_t count = source->m_animFiles.count;
        clone->m_lineage =
            static_cast<CModelSkel**>(MemAlloc(sizeof(CModelSkel*) * size_t(count), MEM_FLAG_ZERO));
        for (uint32_t i = 0; i < count; ++i) {
            CModelSkel* element = source->m_lineage[i];
            ASSERT_MSG(element, "m_lineage[i]");
            ASSERT_MSG(!element->m_parent, "!m_lineage[i]->m_parent");
            CModelSkel* copy = MdlSkelCopyOf(element);
            copy->m_instanceCount = 1;
            clone->m_lineage[i] = copy;
        }
    }
    return clone;
}

void ModelSkelReset(CModelSkel* clone) {
    CModelSkel* parent = clone->m_parent;
    ASSERT_MSG(parent, "m_parent");
    parent->AddRef();
    CModelSkel** lineage = nullptr;
    if (parent->m_lineage) {
        uint32_t count = parent->m_animFiles.count;
        lineage =
            static_cast<CModelSkel**>(MemAlloc(sizeof(CModelSkel*) * size_t(count), MEM_FLAG_ZERO));
        for (uint32_t i = 0; i < count; ++i) {
            CModelSkel* element = clone->m_lineage ? clone->m_lineage[i] : nullptr;
            ASSERT_MSG(element && element->m_parent, "m_lineage[i]->m_parent");
            ASSERT_MSG(!parent->m_lineage[i]->m_parent, "!parent->m_lineage[i]->m_parent");
            CModelSkel* elementParent = element->m_parent;
            element->AddRef();
            elementParent->AddRef();
            element->Empty(); // releases elementParent once
            static_cast<MdlSkelData&>(*element) = static_cast<const MdlSkelData&>(*elementParent);
            element->m_parent = elementParent;
            lineage[i] = element;
        }
    }
    clone->Empty(); // releases the old lineage and the parent once
    static_cast<MdlSkelData&>(*clone) = static_cast<const MdlSkelData&>(*parent);
    clone->m_parent = parent;
    clone->m_lineage = lineage;
}
