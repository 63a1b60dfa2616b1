// The shell's road while the client has no screens (Windows): with an account given
// on the command line ("email", "password"; "character" picks one), it brings the
// archive's bases up to date from the file servers, logs in, selects a character, asks
// for a map change, connects to the game server, answers its first messages, leaves
// and shuts down. Given a character, the login screen logs in and its character list
// plays (or creates) the character: the road then watches those steps, answers the
// character-type panel of a new character, and leaves as before. Each step is logged as
// "Road: ..."; a failed step is logged with its error and ends the run. Without an
// account start-up has nothing to do yet.
#pragma once

#include <cstdint>

struct EventInfo;

enum : uint32_t {
    MAIN_ROAD_NONE = 0,
    MAIN_ROAD_UPDATE = 1, // the archive from the file servers
    MAIN_ROAD_LOGIN = 2,  // connect and log in
    MAIN_ROAD_SELECT = 3,
    MAIN_ROAD_MAP = 4,
    MAIN_ROAD_GAME = 5, // connect to the game server
    MAIN_ROAD_PLAY = 6, // its first messages
    MAIN_ROAD_LEAVE = 7,
    MAIN_ROAD_DONE = 8,
};

struct MainRoadResult {
    uint32_t step;  // the step reached (MAIN_ROAD_DONE when the whole road ran)
    uint32_t error; // of the step that failed, 0 when none did
    bool failed;
};

// Start-up: the name-lookup settings from the environment variable KV_HOSTS (see
// IoAddrSetHostTable), when it is set.
void MainRoadReadHosts();
// The UI's pregame step with an account on the record (e-mail and password): inside
// the interactive context after the download phase and the client API's start, the
// road's bases from the file client the phase started, then the login with the UI's
// copy of the password and the rest of the road. Without an account the loop ends.
struct MainLoginRecord;
void MainRoadBegin(const MainLoginRecord* record);
// The road's context's create handler; the caller has opened the archive.
void MainRoadOnCreate(const EventInfo* info, const void* payload);
// The archive at a path of the caller's, without the shell's update and single-copy
// checks (tests, which run the road more than once in one process).
bool MainRoadOpenArchive(const char16_t* path);
// After the road's context has ended: the file client and the archive go.
void MainRoadShutdown();
MainRoadResult MainRoadGetResult();
// On the road's context, as a player's cancel: the request under way ends (the login
// or a server request with error 1); in the game, the client leaves.
void MainRoadCancel();
