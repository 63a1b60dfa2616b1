// The invitations the player or the player's guild received.
#include "Kv/Guild/Cli/GuCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

using GuildClient::Invitation;
using GuildClient::KeyValue;

namespace {

// The slot must hold an invitation. It turns null without moving the others, so a caller may go on
// walking the table.
void IGuInviteRemoveAt(GuildCliContext* context, uint32_t inviteId, bool announce) {
    GuildCliContext::Invites& invites = context->invites;
    Invitation* invitation = invites.byId[inviteId];
    if (invitation->type < GUILD_INVITE_TYPES)
        --invites.typeCount[invitation->type];
    MemFree(invitation);
    invites.byId[inviteId] = nullptr;
    invites.freeIds.Add(inviteId);
    // The message carries the id alone, since the record is already freed.
    if (announce)
        IGuCliBroadcastWords(UI_MSG_GUILD_INVITE_REMOVED, {inviteId});
}

} // namespace

void IGuCliInviteAdd(GuildCliContext* context, const GuCliInviteFields& fields) {
    GuildCliContext::Invites& invites = context->invites;
    auto* invitation = static_cast<Invitation*>(MemAlloc(sizeof(Invitation), MEM_FLAG_ZERO));
    StrCopy(invitation->guildName, fields.guildName, GUILD_NAME_CHARS);
    StrCopy(invitation->tag, fields.tag, GUILD_TAG_CHARS + 1);
    StrCopy(invitation->inviter, fields.inviter, GUILD_PLAYER_NAME_CHARS);
    invitation->value2 = fields.value2;
    invitation->received = TimeGetMs();
    invitation->value1 = fields.value1;
    invitation->type = fields.type;
    invitation->key = fields.key;
    // With ids 1 to 3 in use the next one is 4; if 2 was freed last, it is 2 again.
    invitation->inviteId = IGuCliTakeId(&invites.byId, &invites.freeIds);
    invites.byId[invitation->inviteId] = invitation;
    if (invitation->type < GUILD_INVITE_TYPES)
        ++invites.typeCount[invitation->type];
    // Sent after the slot and the count are set, so a listener can already look the invitation up
    // by its id.
    const GuildCliInviteMsg payload = {invitation};
    FrameBroadcast(UI_MSG_GUILD_INVITE_ADDED, &payload, nullptr);
}

// Key and type must both match. The first match in id order goes and later duplicates stay;
// without a match nothing changes and nothing is sent.
void IGuCliInviteRemoveKey(GuildCliContext* context, const KeyValue& key, uint32_t type) {
    TArray<Invitation*>& byId = context->invites.byId;
    for (uint32_t id = 1; id < byId.Count(); ++id) {
        if (byId[id] && byId[id]->type == type && byId[id]->key == key) {
            IGuInviteRemoveAt(context, id, true);
            return;
        }
    }
}

void IGuCliInviteRemoveType(GuildCliContext* context, uint32_t type, bool announce) {
    TArray<Invitation*>& byId = context->invites.byId;
    for (uint32_t id = 1; id < byId.Count(); ++id)
        if (byId[id] && byId[id]->type == type)
            IGuInviteRemoveAt(context, id, announce);
}

// ----- Queries

const Invitation* GuildCliInviteGet(uint32_t inviteId) {
    const TArray<Invitation*>& byId = IGuCliGet()->invites.byId;
    // Slot 0 is kept null, so id 0 gives null like a freed id.
    return inviteId < byId.Count() ? byId[inviteId] : nullptr;
}

uint32_t GuildCliInviteGetCount(uint32_t type) {
    return type < GUILD_INVITE_TYPES ? IGuCliGet()->invites.typeCount[type] : 0;
}

// The pointer leads into the record and ends with the invitation.
const uint8_t* GuildCliInviteGetKey(uint32_t inviteId) {
    const Invitation* invitation = GuildCliInviteGet(inviteId);
    return invitation ? invitation->key.bytes : nullptr;
}

// Start with a position of 0. With ids 1 and 3 in use, the calls return 1 and set position 2,
// return 3 and set position 4, then return null.
const Invitation* GuildCliInviteEnum(uint32_t* position) {
    const TArray<Invitation*>& byId = IGuCliGet()->invites.byId;
    for (uint32_t id = *position; id < byId.Count(); ++id) {
        if (byId[id]) {
            *position = id + 1;
            return byId[id];
        }
    }
    *position = byId.Count();
    return nullptr;
}
