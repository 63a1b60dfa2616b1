// The connection hub's steps that the mission client's messages run too.
#pragma once

#include <cstdint>

struct MissionCliConnectTarget;

// The reconnect record: archive file 11 of the default archive.
constexpr uint32_t MISSION_RECONNECT_FILE_ID = 11;
constexpr uint32_t MISSION_RECONNECT_VERSION = 1;
constexpr uint32_t MISSION_RECONNECT_RECORD_BYTES = 73;

// Second in the reset chain: forgets the map, the connection's flags and the per-game
// records; the played mission, chapter masks, ids, connect target, configuration
// values and account name stay.
void MissionCliReset();
// Announces the connect to the UI, then asks the client API for it (notify goes to the
// UI with the announcement).
void MissionCliConnect(const MissionCliConnectTarget& target, uint32_t notify);
// Once both the connect result and the map are known: the languages (or the PvP
// instance's acknowledgement).
void MissionCliAnnounceLanguage();
// Writes the reconnect record when the connect target is a PvP one outside a PvP
// instance; deletes it otherwise.
void MissionCliWriteReconnectRecord();
// Writes the record now and then every 60 s until the disconnect.
void MissionCliStartReconnectTimer();
// Mission types 2, 14 and 18 are played against other players.
bool MissionCliIsPvpMission(uint32_t mission);
