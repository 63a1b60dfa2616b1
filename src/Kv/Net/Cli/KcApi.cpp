/*
 * Runs network requests one after another from a single queue. A CTransaction links itself in when
 * constructed; KcApiRunQueue drives the head through new, connecting and sent, and stops when it
 * has to wait. Reply handlers find a sent request by its id and store the result, and the next
 * queue run completes and deletes it. What differs between the game and the auth protocol comes
 * from two tables of function pointers, which must be set before KcApiInitialize for their
 * messages to be registered.
 */
#include "Kv/Net/Cli/KcApi.h"

#include "Base/Rtl/Err.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Param/Param.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr uint32_t KC_API_FLUSH_MS = 16;

struct KcApiState {
    EventContext* context = nullptr;
    MsgQueue* msgQueue = nullptr;
    // Linked through a member of the request itself. The order is that of construction, and only
    // the head is run.
    TList<CTransaction> queue{LinkOffset<CTransaction>(&CTransaction::m_link)};
    uint32_t transCounter = 0;
    bool running = false; // a queue run is under way
    // Index 0 is the game, 1 the auth protocol. Entries may be null, so each is tested before its
    // call.
    KcApiProtocol protocols[2] = {};
};

KcApiState& IKcApi() {
    // Allocated once and never deleted, so requests destroyed late in the program's exit still
    // find the queue.
    static KcApiState& state = *new KcApiState;
    return state;
}

uint32_t IKcApiProtocolIndex(uint32_t protocol) {
    switch (protocol) {
    case KC_PROTOCOL_GAME:
        return 0;
    case KC_PROTOCOL_AUTH:
        return 1;
    default:
        ASSERT_NO_VALID_CASE(protocol);
    }
}

// The connection status a request waits on, with the open connection's id.
int32_t IKcApiQueryStatus(uint32_t protocol, uint32_t* connId) {
    *connId = 0;
    const KcApiProtocol& ops = KcApiGetProtocol(protocol);
    if (ops.getStatus)
        return ops.getStatus(connId);
    // Without a getStatus function the game protocol counts as connected, with connection id 0.
    if (protocol == KC_PROTOCOL_GAME)
        return 0;
    int32_t error = KcConnGetStatus();
    // The fallback has no connection id to give, so it may only report pending or an error; 0
    // would claim an open connection.
    ASSERT(error);
    return error;
}

// Starts reaching the auth server, at the address that worked last time when known.
void IKcApiReachAuth() {
    IoAddr cached = {};
    const KcApiProtocol& ops = KcApiGetProtocol(KC_PROTOCOL_AUTH);
    bool haveCached = ops.getCachedAddress && ops.getCachedAddress(&cached);
    KcConnLookupAuth(KC_CONN_LOOKUP_NONE, haveCached ? &cached : nullptr);
}

} // namespace

CTransaction::CTransaction(uint32_t type, uint32_t protocol)
    : m_type(type | TRANS_FLAG_ANY), m_protocol(protocol) {
    KcApiState& st = IKcApi();
    // Ids start at 1, and 0xFFFFFFFF is followed by 1, so 0 is never given out.
    m_transId = st.transCounter == 0xFFFFFFFF ? 1 : st.transCounter + 1;
    st.transCounter = m_transId;
    st.queue.LinkTail(this);
}

CTransaction::~CTransaction() {
    // Unlinking here is what moves the queue on: deleting the head makes the next request the
    // head.
    IKcApi().queue.Unlink(this);
}

// Serves auth requests only; any other protocol asserts. The nonzero result lets Run go on to the
// connecting state.
uint32_t CTransaction::Connect() {
    switch (m_protocol) {
    case KC_PROTOCOL_AUTH:
        IKcApiReachAuth();
        return 1;
    default: {
        [[maybe_unused]] uint32_t protocol = m_protocol;
        ASSERT_NO_VALID_CASE(protocol);
    }
    }
}

// Goes through as many states as it can without waiting. A return leaves the request queued for
// the next run; leaving the loop completes and deletes it. An error set from outside, such as a
// cancel, ends the loop in any state.
void CTransaction::Run() {
    while (!m_error) {
        uint32_t oldState = m_state;
        if (m_state == TRANS_STATE_DONE)
            break;
        if (m_state == TRANS_STATE_NEW) {
            // The request stays new, so the next run tries to connect again.
            if (!Connect())
                return;
            m_state = TRANS_STATE_CONNECTING;
        } else if (m_state == TRANS_STATE_CONNECTING) {
            // Keeps the id of the connection the request goes out on, for the check in the sent
            // state.
            int32_t status = IKcApiQueryStatus(m_protocol, &m_connId);
            if (status == NET_PENDING)
                return;
            if (status) {
                m_error = uint32_t(status);
            } else {
                Send();
                m_state = TRANS_STATE_SENT;
            }
        } else {
            // A reply can come only over the connection used for sending. If that was id 5 and the
            // open one is now 6, or a connection is still being made, the old one is gone and the
            // request fails as lost.
            uint32_t connId;
            int32_t status = IKcApiQueryStatus(m_protocol, &connId);
            if (status)
                m_error = status == NET_PENDING ? NET_ERROR_CONNECTION_LOST : uint32_t(status);
            else if (connId == m_connId)
                return; // the reply has not come yet
            else
                m_error = NET_ERROR_CONNECTION_LOST;
        }
        // A pass that changes neither would loop forever.
        ASSERT_MSG(m_error || m_state != oldState, "m_error || (m_state != oldState)");
    }
    // Called for success and failure alike; m_error tells which. The status check below reads
    // members, so it must come before the delete.
    Complete();
    if (m_error == NET_ERROR_STATUS_CHANGED || (m_type & TRANS_FLAG_STATUS))
        KcApiPostAuthStatus();
    delete this;
}

// Copies the table, so the caller's need not outlive the call; null clears the entry.
void KcApiSetProtocol(uint32_t protocol, const KcApiProtocol* ops) {
    IKcApi().protocols[IKcApiProtocolIndex(protocol)] = ops ? *ops : KcApiProtocol{};
}

const KcApiProtocol& KcApiGetProtocol(uint32_t protocol) {
    return IKcApi().protocols[IKcApiProtocolIndex(protocol)];
}

bool KcApiInitialize(uint32_t port) {
    KcApiState& st = IKcApi();
    ASSERT_MSG(!st.context, "!s_context");
    st.context = EventContextGetActive();
    ASSERT_MSG(st.context, "s_context");
    st.msgQueue = MsgQueueCreate(KC_API_FLUSH_MS);
    bool failed = false;
    // A false result alone is not fatal; only with failed set is everything undone, so that a
    // later call passes the assert above.
    if (!IKcApiLoadLibraries(&failed) && failed) {
        IKcApiUnloadLibraries();
        MsgQueueDestroy(st.msgQueue);
        st.msgQueue = nullptr;
        st.context = nullptr;
        return false;
    }
    ParamSetFlag(PARAM_FLAG_FQDN, true);
    // The second flag wins over the default just set.
    if (ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, false);
    for (const KcApiProtocol& ops : st.protocols) {
        if (ops.registerMessages)
            ops.registerMessages();
    }
    KcConnInitialize(port);
    KcSrvRegister();
    IoAddr cached = {};
    const KcApiProtocol& auth = KcApiGetProtocol(KC_PROTOCOL_AUTH);
    bool haveCached = auth.getCachedAddress && auth.getCachedAddress(&cached);
    KcConnLookupAuth(KC_CONN_LOOKUP_AUTH, haveCached ? &cached : nullptr);
    return true;
}

void KcApiDestroy() {
    KcApiState& st = IKcApi();
    if (!st.context)
        return;
    // These requests are deleted without Complete being called.
    while (CTransaction* trans = st.queue.Head())
        delete trans;
    // Sends what is still buffered before the connections are closed.
    MsgQueueFlush(st.msgQueue);
    KcSrvDisconnectAll();
    KcConnStop();
    KcLoginClientStartCleanup();
    KcSrvCloseAll();
    KcConnWait();
    // Comes after KcConnWait, so the messages stay registered while connections are still winding
    // down.
    for (const KcApiProtocol& ops : st.protocols) {
        if (ops.unregisterMessages)
            ops.unregisterMessages();
    }
    KcSrvUnregister();
    IKcApiUnloadLibraries();
    MsgQueueDestroy(st.msgQueue);
    st.msgQueue = nullptr;
    // From here on KcApiPost drops its events and KcApiRunQueue returns at once.
    st.context = nullptr;
}

void KcApiSetAuthServer(const char16_t* text) {
    KcConnSetAuthAddress(text);
}

void KcApiSetFlushPeriod(uint32_t ms) {
    KcApiState& st = IKcApi();
    // Before start-up there is no queue and the period is not remembered.
    if (!st.msgQueue)
        return;
    MsgQueueSetPeriod(st.msgQueue, ms);
    // With a shorter period the buffered data may already be due.
    if (MsgQueueGetFlushDelay(st.msgQueue) <= 0)
        MsgQueueFlush(st.msgQueue);
}

void KcApiCancel(uint32_t type) {
    // Drops the flag bits, so only requests of exactly this type are hit.
    KcApiCancelMatching(type & TRANS_TYPE_MASK);
    if (type == TRANS_TYPE_LOGIN)
        KcLoginClientCancelLogin();
    // Completes a cancelled head right away; a cancelled request behind a waiting head stays until
    // its turn.
    KcApiRunQueue();
}

void KcApiCancelMatching(uint32_t mask) {
    KcApiState& st = IKcApi();
    for (CTransaction* trans = st.queue.Head(); trans; trans = st.queue.Next(trans)) {
        // Matches on a shared flag in the upper 16 bits or on an equal type. Requests are only
        // marked here, which leaves the list intact during the walk.
        if ((mask & 0xFFFF0000 & trans->m_type) ||
            (mask & TRANS_TYPE_MASK) == (trans->m_type & TRANS_TYPE_MASK))
            trans->m_error = NET_ERROR_CANCELLED;
    }
    if (mask & TRANS_CANCEL_GAME_DISCONNECT) {
        if (void (*disconnect)() = KcApiGetProtocol(KC_PROTOCOL_GAME).disconnect)
            disconnect();
    }
}

void KcApiRunQueue() {
    KcApiState& st = IKcApi();
    // A run started from inside a request (a completion that makes a new request)
    // would run the finishing head a second time: the outer run goes on instead.
    // Before start-up nothing can connect: requests wait in the queue.
    if (st.running || !st.context)
        return;
    st.running = true;
    while (CTransaction* head = st.queue.Head()) {
        head->Run();
        // An unchanged head is waiting, so the run stops. A finished one has been deleted, so the
        // pointer may only be compared, not used.
        if (st.queue.Head() == head)
            break;
    }
    st.running = false;
}

CTransaction* KcApiTransFind(uint32_t transId) {
    KcApiState& st = IKcApi();
    for (CTransaction* trans = st.queue.Head(); trans; trans = st.queue.Next(trans)) {
        if (trans->m_transId == transId)
            return trans;
    }
    return nullptr;
}

CTransaction* KcApiTransFindWaiting(uint32_t transId, uint32_t type) {
    CTransaction* trans = KcApiTransFind(transId);
    // A reply of another type, or for a request not in the sent state, is treated as unknown.
    if (!trans || trans->m_state != TRANS_STATE_SENT || (trans->m_type & TRANS_TYPE_MASK) != type)
        return nullptr;
    return trans;
}

// Only records the result; Complete runs in the next queue run. False means either no such waiting
// request or an error.
bool KcApiTransComplete(uint32_t transId, uint32_t error) {
    CTransaction* trans = KcApiTransFind(transId);
    if (!trans || trans->m_state != TRANS_STATE_SENT)
        return false;
    trans->m_state = TRANS_STATE_DONE;
    trans->m_error = error;
    return !error;
}

void KcApiTransSetText(uint32_t transId, const char16_t* text) {
    CTransaction* trans = KcApiTransFind(transId);
    if (trans && trans->m_state == TRANS_STATE_SENT)
        trans->OnText(text);
}

void KcApiTransSetAddress(uint32_t transId, uint32_t value, const IoAddr* addr, uint32_t error) {
    CTransaction* trans = KcApiTransFind(transId);
    if (!trans || trans->m_state != TRANS_STATE_SENT)
        return;
    // The request gets the address even when error is set.
    trans->OnAddress(addr, value);
    trans->m_state = TRANS_STATE_DONE;
    trans->m_error = error;
}

bool KcApiIsLoggedIn() {
    bool (*isLoggedIn)() = KcApiGetProtocol(KC_PROTOCOL_AUTH).isLoggedIn;
    return isLoggedIn && isLoggedIn();
}

bool KcApiIsAuthConnected() {
    uint32_t connId = 0;
    return IKcApiQueryStatus(KC_PROTOCOL_AUTH, &connId) == 0;
}

void KcApiPostAuthStatus() {
    uint32_t status = KcApiIsLoggedIn() ? 1 : 0;
    KcApiPost(NET_EVENT_AUTH_STATUS, &status, sizeof(status));
}

// Returns 0 and drops the event when there is no context.
uint32_t KcApiPost(uint32_t code, const void* data, uint32_t bytes) {
    EventContext* context = IKcApi().context;
    return context ? EventPost(context, 0, code, data, bytes) : 0;
}

EventContext* KcApiGetContext() {
    return IKcApi().context;
}

MsgQueue* KcApiGetMsgQueue() {
    return IKcApi().msgQueue;
}

// Lets a test reach the wrap: after 0xFFFFFFFE the next ids are 0xFFFFFFFF and 1.
void KcApiTestSetTransCounter(uint32_t counter) {
    IKcApi().transCounter = counter;
}

uint32_t KcApiTestGetQueueCount() {
    uint32_t count = 0;
    KcApiState& st = IKcApi();
    for (CTransaction* trans = st.queue.Head(); trans; trans = st.queue.Next(trans))
        ++count;
    return count;
}

bool KcApiAuthConnect() {
    if (!IKcApi().context)
        return false;
    uint32_t connId;
    const int32_t status = IKcApiQueryStatus(KC_PROTOCOL_AUTH, &connId);
    // Acts only after a failure; an open or pending connection is left alone. True means only that
    // the API is started, not that it is connected.
    if (status && status != NET_PENDING)
        IKcApiReachAuth();
    return true;
}
