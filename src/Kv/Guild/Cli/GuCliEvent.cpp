// The guild history.
#include "Kv/Guild/Cli/GuCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <new>

using GuildClient::Event;

// The array serves lookups by position, the list holds the same events in order of arrival. The UI
// payload points at the stored record, which lives until IGuCliEventsClear frees it.
void IGuCliEventAdd(GuildCliContext* context, uint32_t value, const char16_t* text) {
    auto* event = new (MemAlloc(sizeof(Event), MEM_FLAG_ZERO)) Event{};
    event->value = value;
    StrCopy(event->text, text, GUILD_EVENT_CHARS);
    event->position = context->events.byPosition.Add(event);
    context->events.list.LinkTail(event);
    const GuildCliEventMsg payload = {event};
    FrameBroadcast(UI_MSG_GUILD_EVENT, &payload, nullptr);
}

// ----- Queries

const Event* GuildCliEventGet(uint32_t position) {
    const TArray<Event*>& byPosition = IGuCliGet()->events.byPosition;
    // A position past the end gives null, so a caller can count up from 0 until then.
    return position < byPosition.Count() ? byPosition[position] : nullptr;
}
