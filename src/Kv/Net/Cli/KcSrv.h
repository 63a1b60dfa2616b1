// Server-connection events: the EVENT_APP handler that keeps one record per
// connected socket and hands every socket notice, on the game thread, to the
// handler of the connection's protocol; then it runs the client API's queue.
#pragma once

#include "Engine/Event/EvtApi.h"

#include <cstdint>

struct IoSocket;

// Operations of a protocol handler.
enum : uint32_t {
    KC_SRV_OP_CONNECT_FAILED = 0, // data: the protocol word
    KC_SRV_OP_CONNECTED = 1,      // data: the KcConnNotice
    KC_SRV_OP_DISCONNECTED = 2,
    KC_SRV_OP_CLOSED = 3, // the record goes after this call
    KC_SRV_OP_DATA = 4,   // data: the received bytes
};

// Nonzero to keep the connection. userWord is the record's word for the handler.
using KcSrvSocketProc = uint32_t (*)(uint32_t op, IoSocket* socket, uint32_t bytes,
                                     const void* data, uintptr_t* userWord);

// Adds KcSrvOnAppEvent for EVENT_APP on the active context.
void KcSrvRegister();
void KcSrvUnregister();
void KcSrvOnAppEvent(const EventInfo* info, const void* payload);
// Disconnects every record's socket (its DISCONNECTED notice follows).
void KcSrvDisconnectAll();
// Gives every record's handler the closed operation, drops its reference to the
// connection layer's record and frees it.
void KcSrvCloseAll();
// Test view: records alive.
uint32_t KcSrvTestGetCount();
