/*
 * Decides which item each equipment slot of the creation model shows. Messages reach
 * CrAppearanceDollFrameProc, which refreshes one slot, all slots or the appearance word from the
 * context. A refreshed slot either goes straight to the model or, while its files are missing,
 * gets a bit in the doll's waiting mask, and the render message polls those slots again until
 * their files have arrived. The table of requested files outlives single dolls and is emptied on
 * class shutdown. Item, archive, download and model-tick calls go through a replaceable table of
 * function pointers.
 */
#include "Kv/Ui/Char/CrAppearanceDoll.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Download/Download.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrDownload.h"
#include "Kv/Ui/UiPregame.h"

namespace {

constexpr uint32_t CR_DOLL_MSG_TEST_GET = FRAME_MSG_EX;
constexpr uint32_t CR_DOLL_EQUIP_WEAPON_MAIN = 0;
constexpr uint32_t CR_DOLL_EQUIP_WEAPON_OFF = 1;
constexpr uint32_t CR_DOLL_EQUIP_HELMET = 4;
constexpr uint32_t CR_DOLL_SLOT_HELMET = 0; // the creation slot of the helmet

// ---- Item files ----

// One per program, shared by every doll: a file asked for once is not asked for again.
struct CrDollFile : public THashKeyVal<uint32_t> {
    // Open only from the first successful open until the file reports ready; null before and
    // after.
    HFile file = nullptr;
    // Goes from 0 to 1 once and is not reset, so a ready record answers without touching the
    // archive again.
    uint32_t ready = 0;
    THashLink<CrDollFile> link;

    explicit CrDollFile(uint32_t fileId) : THashKeyVal<uint32_t>(fileId) {}
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};
using CrDollFileTable = THash<CrDollFile, THashKeyVal<uint32_t>>;
// Built by the first request and set back to null on release, so a later request starts a new
// table.
CrDollFileTable* s_crDollFiles;

#if defined(_WIN32)
HFile ICrDollOpen(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return FileOpenId(fileId, flags, error);
}
bool ICrDollIsReady(HFile file) {
    return FileIsReady(file);
}
#else
// The host build has no data archive: nothing ever arrives.
HFile ICrDollOpen(uint32_t, uint32_t, uint32_t*) {
    return nullptr;
}
bool ICrDollIsReady(HFile) {
    return false;
}
#endif
void ICrDollClose(HFile file) {
    HandleClose(file);
}

// Filled by position: the entries must keep the order of the fields in CrAppearanceDollCalls.
const CrAppearanceDollCalls s_crDollProductCalls = {
    ItemCliGetData,  ItemCliValidate, CompositeEnumManifestFiles,
    DownloadRequest, ICrDollOpen,     ICrDollIsReady,
    ICrDollClose,    CompositeUpdate, ModelTick,
};
// Read at each call, so a swap takes effect at once; a file opened under one table is closed
// through whichever table is set by then.
const CrAppearanceDollCalls* s_crDollCalls = &s_crDollProductCalls;

// Moves one file a step further per call and does not block. For a file not yet in the archive,
// the first call adds the record, requests the download, fails to open and returns false; a later
// call opens it, and once it reports ready the record is marked and the handle closed.
bool ICrDollFileReady(uint32_t fileId) {
    if (!s_crDollFiles)
        s_crDollFiles = new CrDollFileTable(LinkOffset<CrDollFile>(&CrDollFile::link));
    CrDollFile* record = s_crDollFiles->Find(THashKeyVal<uint32_t>(fileId));
    if (!record) {
        record = new CrDollFile(fileId);
        s_crDollFiles->Add(record);
        // Sent only when the record is created; later calls merely retry the open.
        s_crDollCalls->download(1, &fileId, CR_DOLL_DOWNLOAD_FLAGS);
    }
    if (record->ready)
        return true;
    if (!record->file) {
        // Not in the archive yet: the next turn tries again.
        record->file = s_crDollCalls->open(fileId, FILE_OPEN_READ, nullptr);
        if (!record->file)
            return false;
    }
    // The handle stays in the record, so the next call comes straight back to this check.
    if (!s_crDollCalls->isReady(record->file))
        return false;
    record->ready = 1;
    // Only the fact of arrival is kept. Clearing the handle below stops ICrDollFilesRelease from
    // closing it a second time.
    s_crDollCalls->close(record->file);
    record->file = nullptr;
    return true;
}

void ICrDollFilesRelease() {
    if (!s_crDollFiles)
        return;
    // The head is read anew on each pass, because the record is unlinked and then deleted.
    while (CrDollFile* record = s_crDollFiles->Head()) {
        s_crDollFiles->Remove(record);
        // Still set only for a file that was opened but had not yet reported ready.
        if (record->file)
            s_crDollCalls->close(record->file);
        delete record;
    }
    delete s_crDollFiles;
    s_crDollFiles = nullptr;
}

// Whether a character is being selected: the screen answers, and while it waits for the
// select reply nothing new goes onto the model.
bool ICrDollSelecting() {
    // Stays 0 when no frame answers the broadcast, which counts as not selecting.
    uint32_t selecting = 0;
    FrameBroadcast(CHAR_CREATE_QUERY_SELECTING, nullptr, &selecting);
    return selecting == 1;
}

// ---- The doll ----

struct CrAppearanceDoll {
    // Borrowed: destroying the doll leaves the context alone, so it has to outlive the doll.
    CrContext* context = nullptr;
    // Values no choice has, so that the first appearance message counts as a change.
    uint32_t profession = 0;
    uint32_t chapterIndex = 3;
    uint32_t sex = 2;
    FrameId frameId = 0;
    // Indexed by equipment slot, not by creation slot, so loops over creation slots translate the
    // number before testing a bit.
    uint32_t waiting = 0;
    // The flag as last read. It starts at 0, so a context that already has the flag set gets a
    // helmet refresh during creation.
    uint32_t showHelmet = 0;
};

// Drops the message when the context has no model frame.
void ICrDollSendModel(const CrAppearanceDoll* self, uint32_t msg, const void* param) {
    if (FrameId model = CrContextGetModelFrame(self->context))
        FrameSendMessage(model, msg, param, nullptr);
}

// The word itself travels in the pointer parameter, not the address of a copy.
void ICrDollSendAppearance(const CrAppearanceDoll* self) {
    const uintptr_t word = CrContextGetAppearance(self->context);
    ICrDollSendModel(self, UI_PREGAME_MSG_SET_CREATE_APPEARANCE,
                     reinterpret_cast<const void*>(word));
}

void ICrDollSendDownload(const CrAppearanceDoll* self, uint32_t msg, uint32_t equipSlot) {
    if (FrameId download = FrameGetChild(self->frameId, CR_DOLL_CHILD_DOWNLOAD))
        FrameSendMessage(download, msg, reinterpret_cast<const void*>(uintptr_t(equipSlot)),
                         nullptr);
}

// Last step for a slot: ends its wait, then replaces the item with 0 where it may not show, then
// sends the part. The message goes out in each case, since a part with item 0 is what empties the
// slot. In another state than body, for example, a main weapon ends up as the part {0, 0}. The
// slot must be below 32 for the mask bit.
void ICrDollSetModelItem(CrAppearanceDoll* self, uint32_t equipSlot, uint32_t item) {
    const uint32_t bit = 1u << equipSlot;
    // A slot emptied while it waited stops waiting too, or its icon would stay for good.
    if (item || (self->waiting & bit)) {
        self->waiting &= ~bit;
        ICrDollSendDownload(self, CR_DOWNLOAD_MSG_DONE, equipSlot);
    }
    // The state is looked at only after the waiting bit is cleared, so an item that is withheld
    // still loses its download icon.
    const bool body = CrContextGetState(self->context) == CHAR_CREATE_STATE_BODY;
    if ((equipSlot == CR_DOLL_EQUIP_WEAPON_MAIN || equipSlot == CR_DOLL_EQUIP_WEAPON_OFF) && !body)
        item = 0;
    if (equipSlot == CR_DOLL_EQUIP_HELMET && (!body || !self->showHelmet))
        item = 0;
    // A refused item empties the slot instead of leaving the previous item on the model.
    if (item && !s_crDollCalls->validate(item)) {
        LogMsg(LOG_ERROR, "Invalid item id %u set on slot %u", item, equipSlot);
        item = 0;
    }
    const UiPregamePart part = {item, equipSlot};
    ICrDollSendModel(self, UI_PREGAME_MSG_SET_CREATE_PART, &part);
}

void ICrDollRefreshSlot(CrAppearanceDoll* self, uint32_t slot) {
    // The number may come straight from a message parameter, so it is checked before it is used. A
    // pending slot keeps what the model shows now.
    if (slot >= EQUIPMENT_SLOTS || CrContextIsSlotPending(self->context, slot))
        return;
    const uint32_t equipSlot = CrContextSlotToEquipSlot(slot);
    if (equipSlot == CR_EQUIP_SLOT_NONE)
        return;
    const uint32_t item = CrContextGetSlotItem(self->context, slot);
    if (item && !CrAppearanceDollItemReady(item)) {
        // Must come before the bit is set: it empties the part and ends an earlier wait, and run
        // afterwards it would clear the new bit and icon.
        ICrDollSetModelItem(self, equipSlot, 0);
        self->waiting |= 1u << equipSlot;
        ICrDollSendDownload(self, CR_DOWNLOAD_MSG_START, equipSlot);
    } else {
        ICrDollSetModelItem(self, equipSlot, item);
    }
}

void ICrDollRefreshAll(CrAppearanceDoll* self) {
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        ICrDollRefreshSlot(self, slot);
}

void ICrDollReadFlags(CrAppearanceDoll* self) {
    const uint32_t show = CrContextTestFlags(self->context, CR_FLAG_SHOW_HEAD) ? 1 : 0;
    if (show != self->showHelmet) {
        // Stored before the refresh, because ICrDollSetModelItem reads it to decide on the helmet.
        self->showHelmet = show;
        ICrDollRefreshSlot(self, CR_DOLL_SLOT_HELMET);
    }
}

void ICrDollAppearance(CrAppearanceDoll* self) {
    const CrContext* context = self->context;
    const uint32_t sex = CrContextGetSex(context);
    const uint32_t profession = CrContextGetProfession(context);
    const uint32_t chapterIndex = CrContextGetChapterIndex(context);
    // With the same sex, profession and chapter the items still fit, so the appearance word alone
    // is enough.
    if (sex == self->sex && profession == self->profession && chapterIndex == self->chapterIndex) {
        ICrDollSendAppearance(self);
        return;
    }
    self->sex = sex;
    self->profession = profession;
    self->chapterIndex = chapterIndex;
    // Walks the equipment slots directly, so parts that no creation slot maps to are emptied too.
    // The waiting bits are left to ICrDollRefreshAll.
    for (uint32_t equipSlot = 0; equipSlot < EQUIPMENT_SLOTS; ++equipSlot) {
        const UiPregamePart part = {0, equipSlot};
        ICrDollSendModel(self, UI_PREGAME_MSG_SET_CREATE_PART, &part);
    }
    // Sent between emptying and dressing, so that old items do not meet the new appearance, nor
    // new items the old one.
    ICrDollSendAppearance(self);
    ICrDollRefreshAll(self);
}

void ICrDollRender(CrAppearanceDoll* self, float seconds) {
    // Skips the composite update and the model tick as well, not only the waiting slots.
    if (ICrDollSelecting())
        return;
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        const uint32_t equipSlot = CrContextSlotToEquipSlot(slot);
        if (equipSlot == CR_EQUIP_SLOT_NONE || !(self->waiting & (1u << equipSlot)))
            continue;
        // Read again on each turn, so if the choice changed during the wait the current item is
        // fitted, not the one first asked for.
        const uint32_t item = CrContextGetSlotItem(self->context, slot);
        if (!item)
            ICrDollSetModelItem(self, equipSlot, 0);
        else if (CrAppearanceDollItemReady(item))
            ICrDollSetModelItem(self, equipSlot, item);
    }
    // Runs on each render outside selection, whether or not a slot waits, and after the slots so
    // that parts just handed over come first.
    s_crDollCalls->updateComposites();
    s_crDollCalls->modelTick(seconds);
}

// Each of these has a case in CrAppearanceDollFrameProc; a new entry needs one as well.
constexpr uint32_t s_crDollSubscriptions[] = {
    UI_MSG_CHAR_CREATE_APPEARANCE,
    UI_MSG_CHAR_CREATE_SEX,
    UI_MSG_CHAR_CREATE_REDRESS,
    UI_MSG_CHAR_CREATE_SLOT,
    UI_MSG_CHAR_CREATE_FLAGS,
    UI_MSG_CHAR_CREATE_STATE,
    FRAME_MSG_RENDER,
};

CrAppearanceDoll* ICrDollCreate(FrameId frame, CrContext* context) {
    ASSERT_MSG(context, "msg.createParam");
    auto* self = new CrAppearanceDoll;
    self->context = context;
    self->frameId = frame;
    // The model's items change many textures at once.
    GrTextureSetModificationLimit(false);
    // Has to exist before the refresh below, or the start messages for waiting slots would find no
    // receiver.
    FrameCreate(frame, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadFrameProc, nullptr, u"Download");
    for (uint32_t msg : s_crDollSubscriptions)
        FrameSubscribe(frame, msg);
    ICrDollSendAppearance(self);
    // Comes before the full refresh, so that the helmet is judged by the context's flag and not by
    // the initial 0.
    ICrDollReadFlags(self);
    ICrDollRefreshAll(self);
    FrameApplyForm(frame, u"CharCreate-Doll");
    return self;
}

} // namespace

bool CrAppearanceDollItemReady(uint32_t item) {
    // Applies even to items whose files have arrived: a slot refreshed now is marked waiting, and
    // the render message fits it after the selection ends.
    if (ICrDollSelecting())
        return false;
    const ItemCliData* data = s_crDollCalls->itemData(item);
    if (!data)
        return true; // nothing to fetch: the item check refuses it
    // A composite item's model file id names a manifest that expands to several files; another
    // item has just that one file.
    TArray<uint32_t> files;
    if (data->flags & ITEM_FLAG_COMPOSITE)
        s_crDollCalls->manifestFiles(1, &data->modelFileId, &files);
    else
        files.Add(data->modelFileId);
    // Every file is asked for, not only the first missing one.
    bool ready = true;
    // Zero ids are skipped, so an item whose only id is 0, or whose manifest gives no files,
    // counts as ready.
    for (uint32_t fileId : files)
        if (fileId && !ICrDollFileReady(fileId))
            ready = false;
    return ready;
}

int CrAppearanceDollFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* self = hdr->param ? static_cast<CrAppearanceDoll*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_SHUTDOWN:
        ICrDollFilesRelease();
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!self, "!obj");
        *hdr->param =
            ICrDollCreate(hdr->frameId, param ? *static_cast<CrContext* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        if (self) {
            // Turns the limit that ICrDollCreate switched off back on.
            GrTextureSetModificationLimit(true);
            delete self;
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_SHOW:
        if (self)
            ICrDollSendModel(self, UI_PREGAME_MSG_SHOW_CREATE, param);
        break;
    case FRAME_MSG_RENDER:
        if (self && param)
            ICrDollRender(self, static_cast<const FrameRenderMsg*>(param)->elapsed);
        break;
    case UI_MSG_CHAR_CREATE_APPEARANCE:
    case UI_MSG_CHAR_CREATE_SEX:
    case UI_MSG_CHAR_CREATE_REDRESS:
        if (self)
            ICrDollAppearance(self);
        break;
    // The creation slot number itself is carried in the pointer.
    case UI_MSG_CHAR_CREATE_SLOT:
        if (self)
            ICrDollRefreshSlot(self, uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case UI_MSG_CHAR_CREATE_FLAGS:
        if (self)
            ICrDollReadFlags(self);
        break;
    // The body state decides whether weapons and helmet show, so the slots go through that choice
    // again.
    case UI_MSG_CHAR_CREATE_STATE:
        if (self)
            ICrDollRefreshAll(self);
        break;
    case CR_DOLL_MSG_TEST_GET:
        if (self && result)
            *static_cast<uint32_t*>(result) = self->waiting;
        // Returns here because this private message is not meant for the default procedure; the
        // other cases go on to it.
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void CrAppearanceDollTestSetCalls(const CrAppearanceDollCalls* calls) {
    s_crDollCalls = calls ? calls : &s_crDollProductCalls;
}

// Gives 0 as well when the frame holds no doll.
uint32_t CrAppearanceDollTestWaiting(FrameId doll) {
    uint32_t waiting = 0;
    FrameSendMessage(doll, CR_DOLL_MSG_TEST_GET, nullptr, &waiting);
    return waiting;
}
