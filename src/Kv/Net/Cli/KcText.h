// Words for the numbers the network layers report, so that a log line or a caller can
// say why beside the number: the client API's request errors and the file client's
// states. One table each; every log line and the shell's road take them from here.
#pragma once

#include <cstdint>

// The client API's error word of a request or of a game-server disconnect. Words the
// client does not make itself came from a server and are named as such.
const char* NetErrorText(uint32_t error);
// The file client's server state (FILECLI_STATE_*).
const char* FileCliStateText(uint32_t state);
