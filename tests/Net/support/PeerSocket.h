// Plain blocking sockets for the loopback test servers, the same on Windows and the host.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the socket library once per process (nothing to do off Windows).
void PeerSocketStartup();
bool PeerSocketIsBad(intptr_t s);
void PeerSocketClose(intptr_t s);
// Waits until the socket can be read; false after ms.
bool PeerSocketReadable(intptr_t s, uint32_t ms);
// Sends every byte; false when the peer is gone.
bool PeerSocketWriteAll(intptr_t s, const uint8_t* data, size_t bytes);
// Accepts a connection with Nagle's delay off; a bad socket when none came.
intptr_t PeerSocketAccept(intptr_t listenSocket);
