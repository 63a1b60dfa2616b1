// Per-thread context: 24 numbered slots in which modules keep per-context state,
// plus the interactive flag. A thread runs with one current context or none; code
// on a thread without one sees the static default context.
#pragma once

#include <cstdint>

constexpr unsigned PROP_SLOTS = 24;

// Slot owners. A module registers create and destroy procedures for its slot from
// a static initialiser or from start-up's explicit registration call, before the
// first context; slots 4, 7, 13, 18, 20, 21 and 23 have no owner.
enum : unsigned {
    PROP_SLOT_RANDOM = 0,  // Base\Rtl\Random: generator state
    PROP_SLOT_CLOCK = 1,   // Base\Rtl\Time: context clock record
    PROP_SLOT_AGENT = 2,   // Engine\Agent
    PROP_SLOT_EVENT = 3,   // Engine\Event: event context
    PROP_SLOT_MAP = 5,     // Engine\Map: set and cleared with PropSet, no procedures
    PROP_SLOT_TEXT = 6,    // Engine\Text
    PROP_SLOT_FILECLI = 8, // Net\FileCli: destroy only
    PROP_SLOT_MSG = 9,     // Net\Msg: message channels
    PROP_SLOT_ACCOUNT_CLI = 10,
    PROP_SLOT_CHAR_CLI = 11,
    PROP_SLOT_CINEMATIC_CLI = 12,
    PROP_SLOT_GADGET_CLI = 14,
    PROP_SLOT_GUILD_CLI = 15,
    PROP_SLOT_ITEM_CLI = 16,
    PROP_SLOT_MISSION_CLI = 17,
    PROP_SLOT_PARTY_CLI = 19,
    PROP_SLOT_TRADE_CLI = 22,
};

constexpr uint32_t PROP_FLAG_INTERACTIVE = 1; // the context is interactive
constexpr uint32_t PROP_FLAG_BARE = 2;        // all slots null, no create procedure runs

// 25 words on 32-bit builds (100 bytes). Slots hold pointers, so they are
// pointer-sized: 64-bit builds have 8-byte slots and the record is 200 bytes.
struct PropContext {
    void* slots[PROP_SLOTS]; // owned by the module of each slot
    uint32_t notInteractive; // 0 for an interactive context, 1 for any other
};
static_assert(sizeof(PropContext) == (sizeof(void*) == 4 ? 100 : 200));

using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* value);

// The calling thread's own context; null when it has none.
PropContext* PropContextGet();
// Makes context (null allowed) current on the calling thread.
void PropContextSet(PropContext* context);
// True on a thread without a context of its own.
inline bool PropIsDefault() {
    return !PropContextGet();
}

// Runs the registered create procedures in ascending slot order with the new
// context current (unless PROP_FLAG_BARE), then restores the caller's context.
PropContext* PropContextCreate(uint32_t flags);
// Runs the destroy procedures of the non-null slots in descending order with the
// context current, then frees it. Destroying the current context leaves the
// thread without one.
void PropContextDestroy(PropContext* context);

// Slot of the current context, or of the default context on a thread without one.
void* PropGet(unsigned slot);
unsigned PropSet(unsigned slot, void* value);
// True for an interactive current context and on a thread without a context.
bool PropIsInteractive();

// Called by static initialisers and start-up, before the first context; a later
// registration replaces an earlier one.
unsigned PropRegisterCreateProc(unsigned slot, PropCreateProc proc);
unsigned PropRegisterDestroyProc(unsigned slot, PropDestroyProc proc);
