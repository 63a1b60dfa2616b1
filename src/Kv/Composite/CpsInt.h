// Inside the composite module: the object behind both handle types, the module's lists
// and the few file-layer questions it asks.
#pragma once

#include "Base/Rtl/List.h"
#include "Kv/Composite/CpsApi.h"

#include <cstdint>

// The base of monster and player composites. Construction links it to the tail of the
// live list; destruction unlinks it from both lists, closes its model and, when it was
// the last composite, empties both caches. The slot and link operations are the
// kinds' own; a composite without them has nothing to do in its build.
class CIComposite : public CHandleObject {
public:
    CIComposite();
    ~CIComposite() override;

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void AddItem(uint32_t slot);
    virtual void UpdateItem(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // True when no work is left.
    virtual bool Build();
    virtual bool AcceptLinkModel(HModel model);
    // 11: none (costumes never apply).
    virtual uint32_t GetProfession();
    // What only player composites have: a sex (0 otherwise) and a look summary.
    virtual uint32_t GetSex();
    virtual bool GetSummary(CompositeSummary* summary);

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    HModel m_model = nullptr;
    TLink<CIComposite> m_pendingLink;
    TLink<CIComposite> m_compositeLink;
};

class CICompositeMonster final : public CIComposite {};

constexpr uint32_t COMPOSITE_PROFESSION_NONE = 11;

// The object of a handle (either kind); asserts on a handle of another key.
CIComposite* ICompositeGet(HComposite composite);
// The handle's object, or the controlled player's for null (null when there is none).
CIComposite* ICompositeGetOrControlled(HComposite composite);
// A new handle of a new composite.
HComposite ICompositeCreateHandle(CIComposite* composite, bool player);
// Links to the tail of the pending list (a linked composite moves there).
void ICompositeLinkPending(CIComposite* composite);

// The character's composite ids (at most COMPOSITE_AGENT_IDS); more are cut off, logged.
uint32_t ICompositeAgentIds(AgentId agent, uint32_t ids[COMPOSITE_AGENT_IDS]);
// The geometry file of a composite item for a sex (slot 10 first), else 0 (logged).
uint32_t ICompositeGetCompositeGeometry(uint32_t id, uint32_t sex);
// Entries of the two caches.
void ICompositeCountCaches(uint32_t* textures, uint32_t* hues);

// Whether the archive file is resident in the default archive (never on the host).
bool ICompositeFileResident(uint32_t fileId);
// A texture or image file name of an archive file id.
void ICompositeFilePath(uint32_t fileId, char16_t path[FILE_ID_MAX_PATH]);
