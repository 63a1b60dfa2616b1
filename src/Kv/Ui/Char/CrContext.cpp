/*
 * Keeps the choices made during character creation and paces the requests they cause. Setters
 * change the context and broadcast what changed; changes the server must know about are sent at
 * once or wait in deferredProfession and queuedMask until CrContextTick sends them.
 * m_netRequestPending holds back further sends until CrContextSetProfession, CrContextItemAdded or
 * CrContextItemRemoved brings the answer. CrContextInit has to run before the other context calls.
 * Effects outside the context, such as time, random numbers, sends and broadcasts, mostly go
 * through the s_crCalls table, which tests can replace.
 */
#include "Kv/Ui/Char/CrContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColorBody.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/CrAppearanceMap.h"
#include "Kv/Ui/UiIcon.h"

namespace {

// Flag preferences the context resets when the screen opens; the character kind is 14.
enum : uint32_t {
    CR_PREF_FLAG_13 = 13,
    CR_PREF_FLAG_PVP = 14,
    CR_PREF_FLAG_15 = 15,
    CR_PREF_FLAG_16 = 16,
};

// Indexed by creation slot, giving the equipment slot: creation slot 3 maps to 6, and
// CrSlotOfEquipSlot turns 6 back into 3.
const uint32_t s_crSlotToEquip[EQUIPMENT_SLOTS] = {4, 2, 3, 6, 5, 0, 1, 9, 9};

const uint32_t s_crProfessionTheme[10] = {
    0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
    0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D,
};

// Gives 0 when there is no player inventory and also when the equipped item is not shown.
uint32_t CrGetEquipped(uint32_t equipSlot) {
    const uint32_t inventory = ItemCliGetPlayerInventoryId();
    if (!inventory)
        return 0;
    bool shown = false;
    const uint32_t item = ItemCliInventoryGetEquipped(inventory, equipSlot, &shown);
    return shown ? item : 0;
}

// Filled by position, so the entries must stay in the order of the fields of CrContextCalls.
const CrContextCalls s_crProductCalls = {
    [](uint32_t msgId, uintptr_t data) {
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    TimeGetMs,
    RandomGet,
    [](uint32_t chapter, uint32_t profession) {
        CharCliSendChangeProfession(uint8_t(chapter), uint8_t(profession));
    },
    ItemCliSetEquipColor,
    SndSetMusicMode,
    TextSetPlayerSex,
    PrefSetFlag,
    ItemCliGetEquipSlot,
    UiIconForgetItem,
    CrGetEquipped,
};
const CrContextCalls* s_crCalls = &s_crProductCalls;

void CrBroadcast(uint32_t msgId, uintptr_t data = 0) {
    s_crCalls->broadcast(msgId, data);
}

// The word depends on chapter index, sex and profession together, so switching one of them brings
// up another stored appearance and leaves the old one intact. Fetch the reference again after
// changing any of the three.
uint32_t& CrCurrentWord(CrContext* context) {
    return context->appearance[CrContextAppearanceIndex(context->chapterIndex, context->sex,
                                                        context->profession)];
}

// Every change that can turn the Create permission tells the screen when it did.
class CrAllowedWatch {
public:
    // Declare the watch before the first change in a function, because the permission is sampled
    // here. The destructor compares it at scope exit, so a permission that flips and flips back in
    // between sends no message.
    explicit CrAllowedWatch(const CrContext* context)
        : m_context(context), m_before(CrContextCanCreate(context)) {}
    ~CrAllowedWatch() {
        if (CrContextCanCreate(m_context) != m_before)
            CrBroadcast(UI_MSG_CHAR_CREATE_ALLOWED);
    }
    CrAllowedWatch(const CrAllowedWatch&) = delete;
    CrAllowedWatch& operator=(const CrAllowedWatch&) = delete;

private:
    const CrContext* m_context;
    bool m_before;
};

// Callers must have checked CrSendBlocked first; a second request on top of a pending one trips
// the assertion.
void CrBeginRequest(CrContext* context) {
    ASSERT_MSG(!context->m_netRequestPending, "!m_netRequestPending");
    context->m_netRequestPending = 1;
}

bool CrSendBlocked(const CrContext* context) {
    return context->createPending || context->m_netRequestPending;
}

// The slot's bit in sentMask stays set until an item event clears it. The queued bit is the
// caller's business: CrContextTick clears it before calling here.
void CrSendSlot(CrContext* context, uint32_t slot) {
    context->sentMask |= 1u << slot;
    context->lastSlotSendMs = s_crCalls->timeMs();
    CrBeginRequest(context);
    s_crCalls->sendEquipColor(s_crSlotToEquip[slot], context->slot[slot].color);
    context->slot[slot].changed = 0;
}

// A PvP character with no item in the slot has nothing to recolour, so a waiting send is dropped.
// The colour stays in the slot record and goes out with the next profession request.
void CrRefreshSlot(CrContext* context, uint32_t slot) {
    if (context->slotItem[slot] || !CrContextIsPvp(context)) {
        const uint32_t now = s_crCalls->timeMs();
        if (CrSendBlocked(context) || now - context->lastSlotSendMs < CR_SLOT_SEND_MS) {
            context->queuedMask |= 1u << slot;
            // Restarting the clock makes a burst of picks wait for a pause: picks at 1000 and 1100
            // ms are timed from 1100, and the send then carries the last colour. The clock is
            // shared by all slots.
            context->lastSlotSendMs = now;
        } else {
            CrSendSlot(context, slot);
        }
    } else {
        context->queuedMask &= ~(1u << slot);
    }
}

// Expects that sending is not blocked. context->profession is left alone; sentProfession records
// what was asked so that CrContextSetProfession can match the answer. The slot colours follow the
// profession change under the same pending mark, and PvP sends chapter 0.
void CrSendProfession(CrContext* context, uint32_t profession) {
    context->deferredProfession = CR_PROFESSION_NONE;
    context->lastProfessionSendMs = s_crCalls->timeMs();
    CrBeginRequest(context);
    context->sentProfession = profession;
    s_crCalls->sendProfession(CrContextIsPvp(context) ? 0 : context->chapter, profession);
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        if (s_crSlotToEquip[slot] != CR_EQUIP_SLOT_NONE)
            s_crCalls->sendEquipColor(s_crSlotToEquip[slot], context->slot[slot].color);
}

// Unlike CrBeginRequest this asserts nothing, so an item event that no request caused can call it
// too.
void CrEndRequest(CrContext* context) {
    context->m_netRequestPending = 0;
}

void CrPlayProfessionTheme(const CrContext* context) {
    s_crCalls->setMusic(CR_MUSIC_MODE_PROFESSION, CrContextGetProfessionTheme(context->profession));
}

// Changing the kind leads back to chapter selection, even if the kind was already the same. The
// state message is skipped when that state is already current.
void CrSetKind(CrContext* context, bool pvp) {
    if (pvp)
        context->flags |= CR_FLAG_PVP;
    else
        context->flags &= ~CR_FLAG_PVP;
    s_crCalls->setPrefFlag(CR_PREF_FLAG_PVP, pvp ? 1 : 0);
    if (context->state != CHAR_CREATE_STATE_CHAPTER_SELECTION) {
        context->state = CHAR_CREATE_STATE_CHAPTER_SELECTION;
        CrBroadcast(UI_MSG_CHAR_CREATE_STATE);
    }
}

// The creation slot holding the equipment slot, or EQUIPMENT_SLOTS.
uint32_t CrSlotOfEquipSlot(uint32_t equipSlot) {
    // Unmapped slots are skipped, so looking up CR_EQUIP_SLOT_NONE itself finds no slot instead of
    // the first unmapped one.
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        if (s_crSlotToEquip[slot] != CR_EQUIP_SLOT_NONE && s_crSlotToEquip[slot] == equipSlot)
            return slot;
    return EQUIPMENT_SLOTS;
}

} // namespace

// Professions 1 to 10 map to entries 0 to 9; any other number, including 0, gives 0.
uint32_t CrContextGetProfessionTheme(uint32_t profession) {
    return profession >= 1 && profession <= 10 ? s_crProfessionTheme[profession - 1] : 0;
}

uint32_t CrContextSlotToEquipSlot(uint32_t slot) {
    ASSERT_MSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return s_crSlotToEquip[slot];
}

void CrContextInit(CrContext* context, FrameId modelFrame) {
    *context = {};
    context->modelFrame = modelFrame;
    // CREATE_STATES is one past the valid states, so the first CrContextSetState counts as a
    // change and is broadcast.
    context->state = CREATE_STATES;
    s_crCalls->setPrefFlag(CR_PREF_FLAG_13, 1);
    s_crCalls->setPrefFlag(CR_PREF_FLAG_15, 0);
    s_crCalls->setPrefFlag(CR_PREF_FLAG_16, 0);
    context->profession = 1;
    context->deferredProfession = CR_PROFESSION_NONE;
    context->sex = s_crCalls->random() & 1;
    s_crCalls->setPlayerSex(context->sex);
    // Fills the word of every combination up front, so later switches of chapter, sex or
    // profession find an appearance ready. Mind the argument orders: the index takes chapter, sex,
    // profession, the default takes race, profession, sex.
    for (uint32_t c = 0; c < CR_CHAPTERS; ++c)
        for (uint32_t s = 0; s < CR_SEXES; ++s)
            for (uint32_t p = 0; p < CR_PROFESSIONS; ++p)
                context->appearance[CrContextAppearanceIndex(c, s, p)] =
                    CrContextMakeDefaultAppearance(c, p, s);
    // The list ends at the first zero. One random choice is shared by all slots; with an empty
    // list the colour is 0 and the modulo by zero is avoided.
    uint32_t colors = 0;
    while (ConstItemColorGetCreationChoice(colors))
        ++colors;
    const uint32_t color = colors ? ConstItemColorGetCreationChoice(s_crCalls->random() % colors) : 0;
    for (CrSlotRecord& slot : context->slot)
        slot.color = color;
}

// Starts at most one request per call. A deferred profession goes first and holds back the queued
// slots even while its own delay is still running.
void CrContextTick(CrContext* context) {
    if (CrSendBlocked(context))
        return;
    CrAllowedWatch watch(context);
    const uint32_t now = s_crCalls->timeMs();
    if (context->deferredProfession != CR_PROFESSION_NONE) {
        // The unsigned difference stays correct when the millisecond counter wraps around.
        if (now - context->lastProfessionSendMs >= CR_PROFESSION_SEND_MS)
            CrSendProfession(context, context->deferredProfession);
        return;
    }
    if (context->queuedMask && now - context->lastSlotSendMs >= CR_SLOT_SEND_MS) {
        // Takes the lowest queued slot: with queuedMask 0x14 that is slot 2, and 0x10 is left for
        // a later tick.
        uint32_t slot = 0;
        while (!(context->queuedMask & (1u << slot)))
            ++slot;
        context->queuedMask &= ~(1u << slot);
        CrSendSlot(context, slot);
    }
}

uint32_t CrContextGetAppearance(const CrContext* context) {
    return CrContextGetAppearanceForSex(context, context->sex);
}

uint32_t CrContextGetAppearanceForSex(const CrContext* context, uint32_t sex) {
    ASSERT_MSG(sex < CR_SEXES, "sex < 2");
    return context->appearance[CrContextAppearanceIndex(context->chapterIndex, sex,
                                                        context->profession)];
}

uint32_t CrContextGetProperty(const CrContext* context, uint32_t property) {
    return CharCliAppearanceDecode(property, CrContextGetAppearance(context));
}

// Takes a position in the property's list of choices, not the stored value. Profession, sex and
// race are refused because they have their own setters, which do more than change the word.
void CrContextSetProperty(CrContext* context, uint32_t property, uint32_t index) {
    ASSERT_MSG(property < CHAR_APPEARANCES, "property < CHAR_APPEARANCES");
    ASSERT_MSG(property != CHAR_APPEARANCE_PROFESSION, "property != CHAR_APPEARANCE_PROFESSION");
    ASSERT_MSG(property != CHAR_APPEARANCE_SEX, "property != CHAR_APPEARANCE_SEX");
    ASSERT_MSG(property != CHAR_APPEARANCE_RACE, "property != CHAR_APPEARANCE_RACE");
    uint32_t& word = CrCurrentWord(context);
    const uint32_t race = CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, word);
    const uint32_t value =
        CrAppearanceIndexToValue(property, index, race, context->sex, context->profession);
    // Encoding all ones gives the property's bit mask, so the old field is cleared before the new
    // value is put in and the other fields survive.
    const uint32_t updated = (word & ~CharCliAppearanceEncode(property, 0xFFFFFFFF)) |
                             CharCliAppearanceEncode(property, value);
    // Choosing the current value again sends no message.
    if (updated == word)
        return;
    word = updated;
    CrBroadcast(UI_MSG_CHAR_CREATE_APPEARANCE, property);
}

uint32_t CrContextGetSex(const CrContext* context) {
    return context->sex;
}

// Nothing is sent to the server here. The appearance switches to the word stored for the other
// sex.
void CrContextSetSex(CrContext* context, uint32_t sex) {
    ASSERT_MSG(sex < CR_SEXES, "sex < 2");
    if (sex == context->sex)
        return;
    context->sex = sex;
    s_crCalls->setPlayerSex(sex);
    CrBroadcast(UI_MSG_CHAR_CREATE_SEX);
}

uint32_t CrContextGetChapter(const CrContext* context) {
    return context->chapter;
}

uint32_t CrContextGetChapterIndex(const CrContext* context) {
    return context->chapterIndex;
}

// Chapter 0 means none chosen: chapterIndex keeps its last value, so the appearance lookups still
// work. Numbers above CR_CHAPTERS are cut down to it.
void CrContextSetChapter(CrContext* context, uint32_t chapter) {
    ASSERT_MSG(chapter != CHAPTER_4, "chapter != CHAPTER_4");
    if (chapter > CR_CHAPTERS)
        chapter = CR_CHAPTERS;
    CrAllowedWatch watch(context);
    context->chapter = chapter;
    if (chapter) {
        // Chapter 3 gives index 2, which is also written as the race.
        context->chapterIndex = chapter - 1;
        uint32_t& word = CrCurrentWord(context);
        word = (word & ~CharCliAppearanceEncode(CHAR_APPEARANCE_RACE, 0xFFFFFFFF)) |
               CharCliAppearanceEncode(CHAR_APPEARANCE_RACE, context->chapterIndex);
        // Falls back to profession 1 when the current one belongs to another chapter. That
        // includes a profession whose chapter is 0, since chapter is not 0 here.
        if (ConstCharGetProfessionChapter(context->profession) != chapter)
            context->profession = 1;
        // Only a blocked send is deferred; unlike CrContextRequestProfession, the time since the
        // last profession request is not checked.
        if (CrSendBlocked(context)) {
            context->deferredProfession = context->profession;
            context->lastProfessionSendMs = s_crCalls->timeMs();
        } else {
            CrSendProfession(context, context->profession);
        }
    } else {
        // Drops a profession that is still waiting; a request already sent stays pending.
        context->deferredProfession = CR_PROFESSION_NONE;
    }
    CrBroadcast(UI_MSG_CHAR_CREATE_CHAPTER, chapter);
}

// Profession 0 is not a choice. Those whose chapter is 0 are open in whichever chapter is set.
bool CrContextIsProfessionAvailable(const CrContext* context, uint32_t profession) {
    if (!profession || profession >= CR_PROFESSIONS)
        return false;
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    return chapter == 0 || chapter == context->chapter;
}

uint32_t CrContextGetProfession(const CrContext* context) {
    return context->profession;
}

// The context's profession changes only when the server answers. A newer request overwrites a
// waiting one and restarts the delay, so clicking quickly through professions sends just the last.
void CrContextRequestProfession(CrContext* context, uint32_t profession) {
    ASSERT_MSG(profession && profession < CR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    CrAllowedWatch watch(context);
    const uint32_t now = s_crCalls->timeMs();
    if (CrSendBlocked(context) || now - context->lastProfessionSendMs < CR_PROFESSION_SEND_MS) {
        context->deferredProfession = profession;
        context->lastProfessionSendMs = now;
    } else {
        CrSendProfession(context, profession);
    }
}

void CrContextSetProfession(CrContext* context, uint32_t profession) {
    // The server's word: only an answer to a change we asked for counts.
    if (!context->sentProfession || profession != context->sentProfession) {
        LogMsg(LOG_ERROR, "CrContextSetProfession: profession %u was not asked for; ignored",
               profession);
        return;
    }
    CrAllowedWatch watch(context);
    context->profession = profession;
    // Clearing this makes a repeated answer count as not asked for.
    context->sentProfession = 0;
    // Both messages go out before the request ends, so code that runs inside them still finds
    // sending blocked and its changes are queued.
    CrBroadcast(UI_MSG_CHAR_CREATE_PROFESSION);
    CrBroadcast(UI_MSG_CHAR_CREATE_APPEARANCE, CHAR_APPEARANCE_PROFESSION);
    CrEndRequest(context);
    if (context->state == CHAR_CREATE_STATE_PROFESSION)
        CrPlayProfessionTheme(context);
}

void CrContextSetNameValid(CrContext* context, bool valid) {
    CrAllowedWatch watch(context);
    context->nameValid = valid ? 1 : 0;
}

// Besides a valid name, this needs all choices to have left the queues and no request in flight;
// otherwise the character could be created with choices the server has not received.
bool CrContextCanCreate(const CrContext* context) {
    return context->nameValid && !context->m_netRequestPending && !context->queuedMask &&
           context->deferredProfession == CR_PROFESSION_NONE;
}

// From here CrSendBlocked holds back new sends, so later changes are queued.
void CrContextSetCreatePending(CrContext* context) {
    context->createPending = 1;
}

void CrContextSetPvp(CrContext* context) {
    CrSetKind(context, true);
}

void CrContextSetRoleplay(CrContext* context) {
    CrSetKind(context, false);
}

uint32_t CrContextGetState(const CrContext* context) {
    return context->state;
}

void CrContextSetState(CrContext* context, uint32_t state) {
    ASSERT_MSG(state < CREATE_STATES, "state < CREATE_STATES");
    if (state != context->state) {
        context->state = state;
        CrBroadcast(UI_MSG_CHAR_CREATE_STATE);
    }
    // Outside the change test on purpose of effect: setting the profession state again also sets
    // its music again.
    if (context->state == CHAR_CREATE_STATE_PROFESSION)
        CrPlayProfessionTheme(context);
}

// True when at least one bit of the mask is set, not necessarily all: flags 1 with mask 3 passes.
bool CrContextTestFlags(const CrContext* context, uint32_t mask) {
    return (context->flags & mask) != 0;
}

void CrContextSetFlags(CrContext* context, uint32_t mask) {
    if ((context->flags | mask) == context->flags)
        return;
    context->flags |= mask;
    CrBroadcast(UI_MSG_CHAR_CREATE_FLAGS);
}

void CrContextClearFlags(CrContext* context, uint32_t mask) {
    if (!(context->flags & mask))
        return;
    context->flags &= ~mask;
    CrBroadcast(UI_MSG_CHAR_CREATE_FLAGS);
}

bool CrContextIsPvp(const CrContext* context) {
    return (context->flags & CR_FLAG_PVP) != 0;
}

FrameId CrContextGetModelFrame(const CrContext* context) {
    return context->modelFrame;
}

// Asks the inventory directly instead of reading slotItem, so an item that is equipped but not
// shown counts as none.
uint32_t CrContextGetSlotItem(const CrContext* context, uint32_t slot) {
    (void)context;
    const uint32_t equipSlot = CrContextSlotToEquipSlot(slot);
    return equipSlot == CR_EQUIP_SLOT_NONE ? 0 : s_crCalls->getEquipped(equipSlot);
}

uint32_t CrContextGetSlotColor(const CrContext* context, uint32_t slot) {
    ASSERT_MSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return context->slot[slot].color;
}

// The new colour is readable at once through CrContextGetSlotColor, while CrRefreshSlot decides
// when it is sent. The watch comes before the change because queuing or sending withdraws the
// Create permission.
void CrContextSetSlotColor(CrContext* context, uint32_t slot, uint32_t color) {
    ASSERT_MSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    if (context->slot[slot].color == color)
        return;
    CrAllowedWatch watch(context);
    context->slot[slot].color = color;
    context->slot[slot].changed = 1;
    CrRefreshSlot(context, slot);
}

// Covers both stages, waiting to be sent and waiting for the item to come back.
bool CrContextIsSlotPending(const CrContext* context, uint32_t slot) {
    ASSERT_MSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return ((context->queuedMask | context->sentMask) & (1u << slot)) != 0;
}

// The cached picture is dropped before the slot message, so a listener that redraws the slot does
// not get the old one. An item outside the creation slots is logged, yet it still ends the pending
// request.
void CrContextItemAdded(CrContext* context, uint32_t item) {
    CrAllowedWatch watch(context);
    s_crCalls->forgetItemPicture(item);
    const uint32_t slot = CrSlotOfEquipSlot(s_crCalls->getEquipSlot(item));
    if (slot < EQUIPMENT_SLOTS) {
        context->slotItem[slot] = item;
        context->sentMask &= ~(1u << slot);
        CrBroadcast(UI_MSG_CHAR_CREATE_SLOT, slot);
    } else {
        LogMsg(LOG_ERROR, "CrContextItemAdded: item %u is in no creation slot", item);
    }
    CrEndRequest(context);
}

void CrContextItemRemoved(CrContext* context, uint32_t item) {
    CrAllowedWatch watch(context);
    s_crCalls->forgetItemPicture(item);
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        // Empty slots hold 0, so without the test for item an id of 0 would match the first empty
        // slot.
        if (item && context->slotItem[slot] == item) {
            context->slotItem[slot] = 0;
            context->sentMask &= ~(1u << slot);
            CrBroadcast(UI_MSG_CHAR_CREATE_SLOT, slot);
            break;
        }
    }
    CrEndRequest(context);
}

namespace {

// The positions below count whose colour may be drawn at random; returns their number.
uint32_t CrRandomColorCandidates(const uint32_t* (*flagsOf)(uint32_t), uint32_t first,
                                 uint32_t count, uint32_t limit, uint32_t* candidates) {
    // Stores positions relative to first: with first 10 and the flag set on records 10 and 12, the
    // candidates are 0 and 2. The cap of 32 matches the callers' arrays, and limit keeps the
    // lookup inside the colour table.
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && n < 32; ++i)
        if (first + i < limit && (*flagsOf(first + i) & CONST_COLOR_FLAG_RANDOM))
            candidates[n++] = i;
    return n;
}

} // namespace

// Returns 0 when a face, hair or drawable colour is lacking. These tests come before the draws, so
// no modulo by zero can occur.
uint32_t CrContextMakeDefaultAppearance(uint32_t race, uint32_t profession, uint32_t sex) {
    const uint32_t faces = CrAppearanceGetChoiceCount(CHAR_APPEARANCE_FACE, race, sex, profession);
    const uint32_t hairs = CrAppearanceGetChoiceCount(CHAR_APPEARANCE_HAIR, race, sex, profession);
    if (!faces || !hairs)
        return 0;
    uint32_t hairColorCount = 0, skinColorCount = 0;
    ConstColorHairGetColors(race, sex, profession, &hairColorCount);
    ConstColorSkinGetColors(race, sex, profession, &skinColorCount);
    uint32_t hairColors[32], skinColors[32];
    const uint32_t hairCandidates =
        CrRandomColorCandidates(ConstColorHairGetFlags, ConstColorHairGetFirst(race, profession),
                                hairColorCount, CONST_COLOR_HAIR_RECORDS, hairColors);
    const uint32_t skinCandidates =
        CrRandomColorCandidates(ConstColorSkinGetFlags, ConstColorSkinGetFirst(race, profession),
                                skinColorCount, CONST_COLOR_SKIN_RECORDS, skinColors);
    if (!hairCandidates || !skinCandidates)
        return 0;
    // The draws are separate statements to give them a fixed order: face, hair, hair colour, skin
    // colour, height. A replaced random source sees the same sequence each time.
    const uint32_t face = s_crCalls->random() % faces;
    const uint32_t hair = s_crCalls->random() % hairs;
    const uint32_t hairColor = hairColors[s_crCalls->random() % hairCandidates];
    const uint32_t skinColor = skinColors[s_crCalls->random() % skinCandidates];
    // Maps the low four random bits to -8 to 7. A draw of 3 gives -5, whose low four bits are 0xB,
    // the two's complement form the height field uses.
    const int32_t height = int32_t(s_crCalls->random() & 15) - 8;
    return CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, uint32_t(height)) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_SKIN_COLOR,
                                   CrAppearanceIndexToValue(CHAR_APPEARANCE_SKIN_COLOR, skinColor,
                                                            race, sex, profession)) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HAIR_COLOR,
                                   CrAppearanceIndexToValue(CHAR_APPEARANCE_HAIR_COLOR, hairColor,
                                                            race, sex, profession)) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HAIR, CrAppearanceIndexToValue(
                                                             CHAR_APPEARANCE_HAIR, hair, race,
                                                             sex, profession)) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_FACE, CrAppearanceIndexToValue(
                                                             CHAR_APPEARANCE_FACE, face, race,
                                                             sex, profession)) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_RACE, race) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_SEX, sex);
}

// Null restores the product's calls. The table is kept by pointer, so it must outlive its use.
void CrContextTestSetCalls(const CrContextCalls* calls) {
    s_crCalls = calls ? calls : &s_crProductCalls;
}
