/*
 * Routes each server message for the character client to the operation that carries it out.
 * CharCliHandleMessage looks the id up in s_recvFields and compares the field count with the
 * record; IChRecvDispatch then reads the fields through RecvFields at fixed positions, so the
 * table and the switch have to change together. Many cases are a direct call, while others first
 * check a float or a chat channel, rebuild an array from consecutive fields, or pass raw words on
 * through IChRecvForward. Nothing is stored here between messages; the state lives in the context
 * and the modules that are called.
 */
#include "Kv/Char/Cli/ChCliRecv.h"

#include "Base/Rtl/Log.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliBuff.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Comm/CommCli.h"

#include <cstring>

namespace {

// Cannot collide with a real count, because table entries are bytes. CharCliMessageFieldCount
// translates the byte marker X into this wider value, and CharCliHandleMessage tests only for this
// one.
constexpr uint32_t CH_RECV_NONE = 0xFFFFFFFF;

// Fields after the id, by message id from 0x30; CH_RECV_NONE for ids handled elsewhere.
constexpr uint8_t X = 0xFF;
// Index 0 is id 0x30 and index 204 is id 0xFC. A counted array takes two fields, so 0xd9 has 6:
// agent, skill count, skill address, copy count, copy address and a reset word. An entry must be
// at least the highest field index that its case in IChRecvDispatch reads, because the matched
// count is the only bound on those reads.
constexpr uint8_t s_recvFields[0xFD - 0x30] = {
    // 0x30..0x3f
    7, 1, 6, 1, 2, 3, 2, 3, 2, 2, 3, 4, 4, 1, 5, 2,
    // 0x40..0x4f
    5, 5, 4, 2, 2, 3, 5, 2, 10, 1, 2, 3, 5, 3, X, 6,
    // 0x50..0x5f
    5, 1, 5, 2, X, 9, 3, 2, 7, 1, 1, 3, 1, 2, 3, 3,
    // 0x60..0x6f
    2, 2, 2, 3, 2, 4, 3, 3, 1, 1, 2, 3, 3, 10, 3, 1,
    // 0x70..0x7f
    1, 4, 8, 20, 1, 1, 1, 4, 2, 5, 1, 1, 1, 4, X, 1,
    // 0x80..0x8f
    1, 2, 3, 2, 1, 1, 18, 1, 6, 2, 3, 2, 8, 1, 2, 2,
    // 0x90..0x9f
    4, 2, 2, 10, 2, 5, 2, 4, 2, 2, 2, 2, 3, 4, 3, 4,
    // 0xa0..0xaf
    7, 3, 4, 8, 2, 3, 3, 4, 2, 3, 0, 2, 2, 2, 1, 2,
    // 0xb0..0xbf
    2, 6, 1, 2, 2, 2, 4, 0, 2, 0, 3, 1, 2, 1, 2, 5,
    // 0xc0..0xcf
    2, 2, 2, 1, 2, 2, 4, 3, 2, 2, 1, 1, 4, 2, 2, 1,
    // 0xd0..0xdf
    4, 3, 2, 0, 0, 3, 2, 2, 4, 6, 2, 2, 2, 1, 2, 3,
    // 0xe0..0xef
    1, 3, 3, 3, 4, 3, 3, 5, 15, 1, 1, 1, 1, 2, 2, 2,
    // 0xf0..0xfc
    2, 1, 4, 2, 2, 11, 2, 1, 2, 2, 3, 2, 2,
};
static_assert(sizeof(s_recvFields) == 0xFD - 0x30);

// Reads one record's fields.
struct RecvFields {
    // Borrowed from the caller of CharCliHandleMessage, not owned. Index 0 holds the message id,
    // so the first field is at index 1. The readers below do no bounds check; the count is matched
    // before the dispatch.
    const uintptr_t* v;
    // Keeps the low 32 bits of the word, enough for integers, agent ids and float bits. Addresses
    // need T, L or B, since on a 64-bit build this cast would cut off their upper half.
    uint32_t U(uint32_t i) const { return uint32_t(v[i]); }
    // The word holds the bit pattern of the float, not a number to convert: 0x3F800000 gives 1.0f
    // here, while a plain cast would give 1065353216.0f. Copying the bytes with memcpy reads the
    // pattern without breaking the aliasing rules.
    float F(uint32_t i) const {
        const uint32_t bits = U(i);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // Like L and B, hands out the address stored in the record without copying what it points to,
    // so the text or array has to stay alive while the called operation runs.
    const char16_t* T(uint32_t i) const { return reinterpret_cast<const char16_t*>(v[i]); }
    const uint32_t* L(uint32_t i) const { return reinterpret_cast<const uint32_t*>(v[i]); }
    const uint8_t* B(uint32_t i) const { return reinterpret_cast<const uint8_t*>(v[i]); }
};

// Hands a message to CharCliViewForward as raw words. agentField is a field index, not an agent,
// and 0 stands for a message without one. The agent is not taken out of the words: 0xa0 passes
// agentField 4 and count 7, so the agent comes from field 4 and words[3] holds it again. Floats
// travel as bits, so a case that checks them does it before calling this.
void IChRecvForward(const RecvFields& f, uint32_t msgId, uint32_t agentField, uint32_t count) {
    uint32_t words[20] = {};
    // Field 1 lands in words[0]. The bound of 20 keeps the copy inside the array; the largest
    // count the dispatch uses is 18, for 0x86, and words after the copied ones stay zero.
    for (uint32_t i = 0; i < count && i < 20; ++i)
        words[i] = f.U(1 + i);
    CharCliViewForward(msgId, agentField ? f.U(agentField) : 0, count, words);
}

// The chat log keeps one list per channel: a line on a channel it has not is dropped with
// its pieces, so that the next line starts empty.
bool IChRecvChatChannelOk(uint32_t id, uint32_t channel) {
    // Valid channels run from 0 to COMM_TYPES - 1. The channel is field 1 in 0x5f but field 2 in
    // 0x5d, 0x5e and 0x60, so each case picks it out and passes it in.
    if (channel < COMM_TYPES)
        return true;
    LogMsg(LOG_ERROR, "CharCliChat (0x%x): channel %u past its limit %u", id, channel, COMM_TYPES);
    CharCliContextGet()->chatTextAccum.Clear();
    return false;
}

// Expects a record whose field count already equals the table entry for id; with a shorter one the
// indexed reads would run past its end. No result goes back, so the caller does not learn that a
// check refused a message.
void IChRecvDispatch(uint32_t id, const RecvFields& f) {
    switch (id) {
    // Account record, players, monster classes.
    case 0x30: {
        const uint32_t values[6] = {f.U(2), f.U(3), f.U(4), f.U(5), f.U(6), f.U(7)};
        CharCliAcctNameCreate(f.T(1), values);
        break;
    }
    case 0x31: CharCliAcctNameSetName(f.T(1)); break;
    case 0x32: {
        const uint32_t values[6] = {f.U(1), f.U(2), f.U(3), f.U(4), f.U(5), f.U(6)};
        CharCliAcctNameSetValues(values);
        break;
    }
    case 0x33: CharCliAnnounceText(f.T(1)); break;
    case 0x55: {
        const uint32_t values[5] = {f.U(2), f.U(3), f.U(4), f.U(5), f.U(6)};
        CharCliNpcSet(f.U(1), values, f.U(7), f.U(8), f.T(9));
        break;
    }
    case 0x56: CharCliNpcSetComposite(f.U(1), f.U(2), f.L(3)); break;
    case 0x57: CharCliPlayerSetName(f.U(1), f.T(2)); break;
    case 0x58: CharCliPlayerAdd(f.U(1), f.U(2), f.U(3), f.U(4), f.U(5), f.U(6), f.T(7)); break;
    case 0x59: CharCliPlayerRemove(f.U(1)); break;
    case 0xaf: CharCliPlayerSetState(f.U(1), f.U(2)); break;
    case 0xb0: CharCliPlayerSetValue(f.U(1), f.U(2)); break;
    case 0xf3: CharCliPlayerSetValueF3(f.U(1), f.U(2)); break;
    // Character agents.
    case 0x3d: CharCliAgentRemove(f.U(1)); break;
    case 0x70: CharCliAgentListAdd(f.U(1)); break;
    case 0x99: CharCliAgentSetValue(f.U(1), f.U(2)); break;
    case 0x9a: CharCliAgentSetName(f.U(1), f.T(2)); break;
    case 0xad: CharCliAgentSetTransform(f.U(1), f.U(2)); break;
    case 0xa9: CharCliMinionAdd(f.U(1), f.U(2), f.U(3)); break;
    case 0x92: CharCliAgentNotify46(f.U(1), f.U(2)); break;
    case 0xf7: CharCliAgentForget(f.U(1)); break;
    case 0x6c: CharCliAgentSetEquipPair(f.U(1), f.U(2), f.U(3)); break;
    case 0x6d: {
        // Fields from 2 onwards hold one item per slot. The record has 10 fields and the agent
        // takes the first, so CHAR_EQUIP_SLOTS may not exceed 9 without a new table entry.
        uint32_t items[CHAR_EQUIP_SLOTS];
        for (uint32_t i = 0; i < CHAR_EQUIP_SLOTS; ++i)
            items[i] = f.U(2 + i);
        CharCliAgentSetEquipAll(f.U(1), items);
        break;
    }
    case 0x6e: CharCliAgentSetEquipSlot(f.U(1), f.U(2), f.U(3)); break;
    case 0x9c: CharCliAgentSetViewPair(f.U(1), f.U(2), f.U(3)); break;
    // The shorter form of the event: it has no field for the third argument and passes 0, where
    // 0x9f passes field 3 and moves the last value to field 4. 0xa1 and 0xa2 differ in the same
    // way, with a float as the last value.
    case 0x9e: CharCliAgentEvent(f.U(1), f.U(2), 0, f.U(3)); break;
    case 0x9f: CharCliAgentEvent(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0xa1: CharCliAgentValueEvent(f.U(1), f.U(2), 0, f.F(3)); break;
    case 0xa2: CharCliAgentValueEvent(f.U(1), f.U(2), f.U(3), f.F(4)); break;
    case 0xef: CharCliAgentSetFlags(f.U(1), f.U(2)); break;
    case 0xf0: CharCliAgentSetFlagsAlt(f.U(1), f.U(2)); break;
    case 0xa4: CharCliAgentSay(f.U(1), f.T(2)); break;
    case 0x90: CharCliMinimapDraw(f.U(1), f.U(2), f.U(3), f.L(4)); break;
    case 0x35:
        // Both floats have to pass before anything is forwarded; if the first fails, the second is
        // not checked and the message ends here.
        if (CharCliCheckFloat("CharCliAgentSetBaseModifier", "base", f.F(2)) &&
            CharCliCheckFloat("CharCliAgentSetBaseModifier", "modifier", f.F(3)))
            IChRecvForward(f, id, 1, 3);
        break;
    case 0x47: IChRecvForward(f, id, 1, 2); break;
    case 0x86: IChRecvForward(f, id, 0, 18); break;
    case 0x87: IChRecvForward(f, id, 0, 1); break;
    case 0x88:
        // Field 1 is not checked as a float, so the loop starts at 2. One bad coordinate leaves
        // the dispatch and no part of the message is forwarded.
        for (uint32_t i = 2; i <= 6; ++i)
            if (!CharCliCheckFloat("CharCliFlagMove", "coordinate", f.F(i)))
                return;
        IChRecvForward(f, id, 0, 6);
        break;
    case 0xa0:
        if (CharCliCheckFloat("CharCliAgentEffectAtPoint", "x", f.F(1)) &&
            CharCliCheckFloat("CharCliAgentEffectAtPoint", "y", f.F(2)))
            IChRecvForward(f, id, 4, 7);
        break;
    case 0xa3:
        if (CharCliCheckFloat("CharCliAgentProjectile", "x", f.F(2)) &&
            CharCliCheckFloat("CharCliAgentProjectile", "y", f.F(3)))
            IChRecvForward(f, id, 1, 8);
        break;
    case 0xa5: IChRecvForward(f, id, 1, 3); break;
    case 0xa6: IChRecvForward(f, id, 1, 3); break;
    case 0xa8: IChRecvForward(f, id, 1, 2); break;
    case 0xa7: CharCliSoundAtPoint(f.F(1), f.F(2), f.U(3), f.U(4)); break;
    case 0x34: CharCliPartyEntrySetAgent(f.U(1), f.U(2)); break;
    case 0xab: CharCliTargetAgent(f.U(1), f.U(2)); break;
    case 0xac: CharCliTargetValue(f.U(1), f.U(2)); break;
    case 0xb5: OnProfessionSecondaryBits(f.U(1), f.U(2)); break;
    case 0xb6: CharCliAgentSetProfessions(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0xb1: PetAdd(f.U(1), f.U(2), f.T(3), f.U(4), f.U(5), f.U(6)); break;
    case 0xb2: PetRemove(f.U(1)); break;
    case 0xb3: PetRename(f.U(1), f.T(2)); break;
    case 0x61:
        // Both modules receive the same two fields, heroes first; nothing here decides which of
        // them the agent belongs to. 0x62 does the same with the target.
        HeroSetAiMode(f.U(1), f.U(2));
        PetSetAiMode(f.U(1), f.U(2));
        break;
    case 0x62:
        HeroSetTarget(f.U(1), f.U(2));
        PetSetTarget(f.U(1), f.U(2));
        break;
    // Chat and dialog texts.
    case 0x5c: CharCliChatAppend(f.T(1)); break;
    case 0x5d:
        if (IChRecvChatChannelOk(id, f.U(2)))
            CharCliChatFromPlayer(f.U(1), f.U(2));
        break;
    case 0x5e:
        if (IChRecvChatChannelOk(id, f.U(2)))
            CharCliChatFromAgent(f.U(1), f.U(2), f.T(3));
        break;
    case 0x5f:
        if (IChRecvChatChannelOk(id, f.U(1)))
            CharCliChatFromName(f.U(1), f.T(2), f.T(3));
        break;
    case 0x60:
        if (IChRecvChatChannelOk(id, f.U(2)))
            CharCliChatFromPlayerPlain(f.U(1), f.U(2));
        break;
    case 0x7f: CharCliChatAppendAlt(f.T(1)); break;
    case 0x80: CharCliAgentNotifyA4(f.U(1)); break;
    // Quests.
    case 0x4f: CharCliChallengeAdd(f.U(1), f.U(2), f.T(3), f.T(4), f.T(5), f.U(6)); break;
    case 0x48:
        CharCliChallengeSet(f.U(1), f.F(2), f.F(3), f.U(4), f.U(5), f.U(6), f.T(7), f.T(8), f.T(9), f.U(10));
        break;
    case 0x4b: CharCliChallengeSetDesc(f.U(1), f.T(2), f.T(3)); break;
    case 0x53: CharCliChallengeAppendDesc(f.U(1), f.T(2)); break;
    case 0x4c: CharCliChallengeSetTarget(f.U(1), f.F(2), f.F(3), f.U(4), f.U(5)); break;
    case 0x50: CharCliChallengeMove(f.U(1), f.F(2), f.F(3), f.U(4), f.U(5)); break;
    case 0x52: CharCliChallengeSelect(f.U(1), f.F(2), f.F(3), f.U(4), f.U(5)); break;
    case 0x51: CharCliChallengeRemove(f.U(1)); break;
    case 0x49: CharCliChallengeComplete(f.U(1)); break;
    case 0x4a: CharCliChallengeSetCompleted(f.U(1), f.L(2)); break;
    case 0x4d: CharCliChallengeNotify(f.U(1), f.U(2), f.U(3)); break;
    case 0xba: CharCliDialogAddButton(f.U(1), f.U(2), f.T(3)); break;
    case 0xbb: CharCliDialogNotify156(f.U(1)); break;
    case 0xbc: CharCliDialogNotify157(f.U(1), f.T(2)); break;
    // Explored map, markers, bits.
    case 0x8a: CharCliMapInitBegin(f.U(1), f.U(2), f.U(3)); break;
    case 0x89: CharCliMapInitAppend(f.U(1), f.L(2)); break;
    case 0x8b: CharCliMapMarkExplored(f.U(1), f.U(2)); break;
    case 0x8c: CharCliMarkerSet(f.U(1), f.F(2), f.F(3), f.U(4), f.U(5), f.U(6), f.U(7), f.T(8)); break;
    case 0x8d: CharCliMarkerRemove(f.U(1)); break;
    case 0x8e: CharCliMarkerSetState(f.U(1), f.U(2)); break;
    case 0x8f: CharCliMarkerSetValue(f.U(1), f.U(2)); break;
    case 0x66: CharCliSetPoint(f.F(1), f.F(2), f.U(3)); break;
    case 0x91: CharCliMinimapPing(f.U(1), f.U(2)); break;
    case 0x93: {
        // Five sets arrive as five pairs of count and address: counts in the odd fields 1 to 9,
        // addresses in the even fields 2 to 10. Entry i of counts describes entry i of words, so
        // both lists must keep the same order.
        const uint32_t counts[CHAR_MISSION_BIT_SETS] = {f.U(1), f.U(3), f.U(5), f.U(7), f.U(9)};
        const uint32_t* const words[CHAR_MISSION_BIT_SETS] = {f.L(2), f.L(4), f.L(6), f.L(8), f.L(10)};
        CharCliUnlockSetAll(counts, words);
        break;
    }
    case 0x94: CharCliUnlockSet(f.U(1), f.U(2)); break;
    case 0x98: CharCliUnlockSetBit(f.U(1), f.U(2)); break;
    case 0xf9: CharCliUnlockSetBits(f.U(1), f.L(2)); break;
    case 0xfa: CharCliUnlockNotify(f.U(1), f.U(2), f.U(3)); break;
    case 0x69: CharCliFileRequest(f.U(1)); break;
    // Titles, stats and values.
    case 0xf5: {
        uint32_t data[8];
        for (uint32_t i = 0; i < 8; ++i)
            data[i] = f.U(2 + i);
        CharCliEntrySet(f.U(1), data, f.T(10), f.T(11));
        break;
    }
    case 0xf4: CharCliEntrySetValue(f.U(1), f.U(2)); break;
    case 0xf2: CharCliTableSetEntry(f.U(1), f.U(2), f.U(3), f.T(4)); break;
    case 0xe8: {
        // The stats start at field 1 because no agent comes with them. The table gives 15 fields,
        // so CHAR_STATS may be at most 15. The cast restores the sign: a word of 0xFFFFFFFF
        // becomes -1.
        int32_t stats[CHAR_STATS];
        for (uint32_t i = 0; i < CHAR_STATS; ++i)
            stats[i] = int32_t(f.U(1 + i));
        CharCliStatSetAll(stats);
        break;
    }
    case 0xed: CharCliStatAdd(f.U(1), int32_t(f.U(2))); break;
    case 0xe9:
    case 0xea:
    case 0xeb:
    // The four ids share one operation and differ only in the index: 0xe9 gives 0 and 0xec gives
    // 3. They must stay consecutive for the subtraction to hold.
    case 0xec: CharCliFactionSet(id - 0xe9, f.U(1)); break;
    case 0xee: CharCliFlagsUpdate(f.U(1), f.U(2)); break;
    case 0xf1: CharCliSetValueF1(f.U(1)); break;
    case 0x6f: CharCliSetMode(f.U(1)); break;
    case 0x7b: CharCliSetValue7B(f.U(1)); break;
    case 0x7c: CharCliSetValue7C(f.U(1)); break;
    case 0xae: CharCliSetText(f.T(1)); break;
    case 0x5a: CharCliSetValue5A(f.U(1)); break;
    case 0xfb: CharCliNotify6C(f.U(1), f.U(2)); break;
    case 0xb4: CharCliPrefSetData(f.U(1), f.B(2)); break;
    case 0xde: CharCliSkillBarSetPrefs(f.U(1), f.U(2)); break;
    case 0xaa: CharCliNotify13(); break;
    // Accumulated lists and their notices.
    case 0x83:
    case 0xd6: CharCliIntListAppend(f.U(1), f.L(2)); break;
    case 0xd7:
    case 0xf8: CharCliIntListAppendC(f.U(1), f.L(2)); break;
    case 0xdf: CharCliAccumListAppend(f.U(1), f.U(2), f.L(3)); break;
    case 0x84: CharCliNotifyB6(f.U(1)); break;
    case 0x85: CharCliAccumListDone(f.U(1)); break;
    case 0xd3: CharCliNotify52(); break;
    case 0xe0: CharCliNotifyB8(f.U(1)); break;
    case 0xd4: CharCliNotify53(); break;
    case 0x97: CharCliEntryAppend(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0x96: CharCliNotify152(f.U(1), f.T(2)); break;
    case 0xbe: CharCliIntListAppendB(f.U(1), f.L(2)); break;
    case 0xc0: CharCliScoreSet(f.U(1), f.U(2)); break;
    case 0xc1: CharCliScoreAdvance(f.U(1), f.U(2)); break;
    case 0xc3: CharCliAgentSetFocus(f.U(1)); break;
    case 0xc2: CharCliAccumNotify(f.U(1), f.U(2)); break;
    case 0xc4: CharCliAccumNotifyText(f.U(1), f.T(2)); break;
    case 0xc6: CharCliAccumNotifyList(f.U(1), f.U(2), f.U(3), f.L(4)); break;
    case 0xc7: CharCliAccumNotifyPair(f.U(1), f.U(2), f.U(3)); break;
    case 0xc8: CharCliAccumNotifyByte(f.U(1), f.U(2)); break;
    case 0xc9: CharCliAccumNotifyFloat(f.U(1), f.F(2)); break;
    case 0xca: CharCliAccumNotifyKind(f.U(1)); break;
    case 0xcc: CharCliAccumNotifyMixed(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0xc5: CharCliAccumNotifyB4(f.U(1), f.U(2)); break;
    case 0xcb: CharCliNotifyB9(f.U(1)); break;
    case 0xcd: CharCliNotifyBA(f.U(1), f.U(2)); break;
    // Other notices.
    case 0x3c: CharCliAnnounce(f.T(1), f.T(2), f.U(3), f.U(4)); break;
    case 0x44: CharCliNotifyPair(f.F(1), f.F(2)); break;
    case 0x45: CharCliNotifyPairAgent(f.U(1), f.U(2), f.U(3)); break;
    case 0x46: CharCliNotifyPairPoint(f.U(1), f.U(2), f.F(3), f.F(4), f.U(5)); break;
    case 0x6a: CharCliNotifyFifths(f.U(1), f.U(2)); break;
    case 0x6b: CharCliNotify151(f.U(1), f.U(2), f.U(3)); break;
    case 0x77: {
        // One record per item {16-bit, 8-bit, 32-bit, 32-bit, 8-bit}: a count past the
        // group's maximum is left to the operation to refuse.
        uint32_t records[CHAR_CLI_ENTRY_GROUP_MAX][CHAR_CLI_ENTRY_RECORD_WORDS] = {};
        const uint32_t count = f.U(2);
        const uint32_t* items = f.L(3);
        for (uint32_t i = 0; i < count && i < CHAR_CLI_ENTRY_GROUP_MAX; ++i) {
            // Each item is five words wide. An item {7, 1, 50, 60, 1} fills the record as {7, 0,
            // 20, 1, 0, 50, 60, 0, 2}: words 1, 4 and 7 keep the zero of the initializer, word 2
            // is the same for each item, and word 8 is 2 for a non-zero last word and 0 otherwise.
            const uint32_t* item = items + 5 * i;
            uint32_t* record = records[i];
            record[0] = item[0];
            record[2] = 20;
            record[3] = item[1];
            record[5] = item[2];
            record[6] = item[3];
            record[8] = item[4] ? 2 : 0;
        }
        CharCliEntryListSet(f.U(1), count, records[0], f.U(4));
        break;
    }
    case 0x79: CharCliHint(f.U(1), f.T(2), f.U(3), f.U(4), f.U(5)); break;
    case 0x7a: CharCliNotifyE0(f.U(1)); break;
    case 0x7d: CharCliNotifyA1(f.U(1), f.T(2), f.U(3), f.U(4)); break;
    case 0x81: CharCliAgentNotifyA3(f.U(1), f.U(2)); break;
    case 0x82: CharCliAgentNotifyKind(f.U(1), f.U(2), f.U(3)); break;
    case 0x95: {
        const uint32_t values[5] = {f.U(1), f.U(2), f.U(3), f.U(4), f.U(5)};
        CharCliNotify153(values);
        break;
    }
    case 0x9d: CharCliAgentSpeech(f.U(1), f.T(2), f.U(3), f.T(4)); break;
    case 0xb7: CharCliDialogClear(); break;
    case 0xb8: CharCliDialogAddText(f.T(1), f.U(2)); break;
    case 0xb9: CharCliDialogShow(); break;
    case 0xbf: CharCliNotify158(f.U(1), f.U(2), f.U(3), f.T(4), f.T(5)); break;
    case 0xf6: CharCliNotifyBB(f.U(1), f.U(2)); break;
    case 0xfc: CharCliNotify6D(f.T(1), f.U(2)); break;
    case 0x5b: CharCliControlledAgentLink(f.U(1), f.U(2), f.U(3)); break;
    case 0xbd: CharCliControlledNotify(f.U(1)); break;
    // Sub-modules: attributes.
    case 0x36: AttribModConfirm(f.U(1), f.U(2)); break;
    case 0x37: AttribStateCreate(f.U(1), f.U(2), f.U(3)); break;
    case 0x38: AttribSetPointsAvail(f.U(1), f.U(2)); break;
    case 0x39: AttribSetPointsTotal(f.U(1), f.U(2)); break;
    case 0x3a: AttribSetAll(f.U(1), f.U(2), f.L(3)); break;
    case 0x3b: AttribSet(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    // Buffs.
    case 0x3e: BuffSourceAdd(f.U(1), f.U(2), f.U(3), f.U(4), f.U(5)); break;
    case 0x3f: BuffSourceRemove(f.U(1), f.U(2)); break;
    case 0x40: BuffTargetAdd(f.U(1), f.U(2), f.U(3), f.U(4), f.U(5)); break;
    case 0x41:
        if (CharCliCheckFloat("BuffTargetAddTimed", "durationSec", f.F(5)))
            BuffTargetAddTimed(f.U(1), f.U(2), f.U(3), f.U(4), f.F(5));
        break;
    case 0x42:
        if (CharCliCheckFloat("BuffTargetExtendTimed", "durationSec", f.F(4)))
            BuffTargetExtendTimed(f.U(1), f.U(2), f.U(3), f.F(4));
        break;
    case 0x43: BuffTargetRemove(f.U(1), f.U(2)); break;
    // Heroes.
    case 0x65:
        if (CharCliCheckFlagPoint("CommandMoveToPoint", f.F(2), f.F(3)))
            CommandMoveToPoint(f.U(1), f.F(2), f.F(3), f.U(4));
        break;
    case 0x71: HeroActivate(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0x72: HeroDataAdd(f.U(1), f.U(2), f.U(3), f.U(4), f.U(5), f.U(6), f.U(7), f.U(8), nullptr); break;
    case 0x73: {
        // Models start at field 10 and dyes at field 15, with the text at 20, so
        // CHAR_HERO_LOOK_SLOTS may not exceed 5. The struct lives on the stack of this case: the
        // pointer given to HeroDataAdd is good only until that call returns. 0x72 sends the same
        // first eight fields and passes null instead.
        CharCliHeroLook look = {f.U(9), {}, {}, f.T(20)};
        for (uint32_t i = 0; i < CHAR_HERO_LOOK_SLOTS; ++i) {
            look.models[i] = f.U(10 + i);
            look.dyes[i] = f.U(15 + i);
        }
        HeroDataAdd(f.U(1), f.U(2), f.U(3), f.U(4), f.U(5), f.U(6), f.U(7), f.U(8), &look);
        break;
    }
    case 0x74: HeroDeactivate(f.U(1)); break;
    case 0x75: HeroDisable(f.U(1)); break;
    case 0x76: HeroEnable(f.U(1)); break;
    case 0x78: HeroSetValue(f.U(1), f.U(2)); break;
    // Morale.
    case 0x9b: MoraleSet(f.U(1), f.U(2)); break;
    // Skills.
    case 0x63: SkillHotKeySetFlag(f.U(1), f.U(2), f.U(3)); break;
    case 0x64: SkillHotKeySetFlags(f.U(1), f.U(2)); break;
    case 0x67: SkillActiveSet(f.U(1), f.U(2), f.U(3)); break;
    case 0x68: SkillActiveClear(f.U(1)); break;
    case 0xce: SkillAdrenalineGain(f.U(1), f.U(2)); break;
    case 0xcf: SkillAdrenalineClear(f.U(1)); break;
    case 0xd0: SkillAdrenalineSet(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0xd1: SkillAdrenalineSpend(f.U(1), f.U(2), f.U(3)); break;
    case 0xd2: SkillListSetBits(f.U(1), f.L(2)); break;
    case 0xd5: CharCliSkillCopy(f.U(1), f.U(2), f.U(3)); break;
    case 0xd8: SkillHotKeySet(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    // Two arrays with separate counts: skills in fields 2 and 3, copies in 4 and 5. SkillBarSet
    // accepts fewer copies than skills and treats the missing ones as copy 0.
    case 0xd9: SkillBarSet(f.U(1), f.U(2), f.L(3), f.U(4), f.L(5), f.U(6)); break;
    case 0xda: SkillListSetAvailable(f.U(1), f.L(2)); break;
    case 0xdb: SkillListAdd(f.U(1), f.U(2)); break;
    case 0xdc: SkillListSetCopies(f.U(1), f.U(2)); break;
    case 0xdd: SkillListRemove(f.U(1)); break;
    case 0xe1:
    case 0xe2: SkillPendingRemove(f.U(1), f.U(2), f.U(3)); break;
    case 0xe3: SkillPendingAdd(f.U(1), f.U(2), f.U(3)); break;
    case 0xe4: SkillRechargeStart(f.U(1), f.U(2), f.U(3), f.U(4)); break;
    case 0xe5: SkillRechargeEnd(f.U(1), f.U(2), f.U(3)); break;
    case 0xe6: SkillRechargeDisable(f.U(1), f.U(2), f.U(3)); break;
    case 0xe7:
        if (CharCliCheckFloat("SkillRechargeSet", "secondsLeft", f.F(5)))
            SkillRechargeSet(f.U(1), f.U(2), f.U(3), f.U(4), f.F(5));
        break;
    default:
        break;
    }
}

} // namespace

uint32_t CharCliMessageFieldCount(uint32_t msgId) {
    // The range test has to come first, since msgId - 0x30 would wrap to a huge index for smaller
    // ids. X marks an id inside the range that has no case in the dispatch, such as 0x4e.
    if (msgId < 0x30 || msgId > 0xFC || s_recvFields[msgId - 0x30] == X)
        return CH_RECV_NONE;
    return s_recvFields[msgId - 0x30];
}

// The count includes the id, so a message of 10 fields such as 0x48 needs a count of 11. The
// record is read in place and no pointer to it is kept here.
bool CharCliHandleMessage(const uintptr_t* values, uint32_t count) {
    // Tested first because values[0] would not exist and count - 1 below would wrap around.
    if (!count) {
        LogMsg(LOG_ERROR, "CharCliHandleMessage: empty record");
        return true;
    }
    const uint32_t id = uint32_t(values[0]);
    const uint32_t fields = CharCliMessageFieldCount(id);
    // The match has to be exact: a longer record is dropped like a shorter one, since extra fields
    // mean that the record and the table disagree on the layout.
    if (fields == CH_RECV_NONE || fields != count - 1) {
        LogMsg(LOG_ERROR, "CharCliHandleMessage (message %#x, %u fields): not a message of %s fields", id,
               count - 1, fields == CH_RECV_NONE ? "known" : "these");
        return true;
    }
    IChRecvDispatch(id, RecvFields{values});
    return true;
}
