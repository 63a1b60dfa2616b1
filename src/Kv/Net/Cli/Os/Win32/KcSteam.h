// The Steam client library: account and DLC facts for the log, and an input
// provider that offers Steam's floating on-screen keyboard. Game thread only.
#pragma once

// Fetches, checks, loads and starts the library and registers the input provider.
// False when Steam is not available; *failed as with KcDllLoad.
bool KcSteamLoad(bool* failed);
void KcSteamUnload();
bool KcSteamIsLoaded();
