// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the trade client's handlers, the
// session carried from one message to the next, with the trade window's requests between
// the messages. Server data never stops the program: after each input the session keeps to
// its flags and requests, and an own offer exists only in an open session.
#include "GameMsgFuzz.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"

namespace {

constexpr FuzzGameModule s_fuzzTrdModule = {PROP_SLOT_TRADE_CLI, TradeCliContextCreate,
                                            TradeCliContextDestroy, 0x68, TradeMsgGetRecvDefs};

uint32_t s_fuzzTrdTurn = 0;

void FuzzTrdSend(const void*, uint32_t) {}

bool FuzzTrdSetUp() {
    FuzzGameModuleSetUp(s_fuzzTrdModule);
    TradeCliTestSetSend(FuzzTrdSend);
    return true;
}

// The window's requests in turn, over whatever the stream built.
void FuzzTrdRequest() {
    const TradeCliOfferEntry* items;
    uint32_t count, gold;
    TradeCliGetOwnOffer(&items, &count, &gold);
    switch (s_fuzzTrdTurn++ % 7) {
    case 0:
        TradeCliOfferItem(s_fuzzTrdTurn, s_fuzzTrdTurn & 0xff);
        break;
    case 1:
        TradeCliSubmitOffer(s_fuzzTrdTurn);
        break;
    case 2:
        TradeCliAccept();
        break;
    case 3:
        TradeCliCancelAccept();
        break;
    case 4:
        TradeCliWithdrawItem(count ? items[0].itemId : 1);
        break;
    case 5:
        TradeCliChangeOffer();
        break;
    default:
        TradeCliCancel();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzTrdReady = FuzzTrdSetUp();
    s_fuzzTrdTurn = 0;
    if (!s_fuzzTrdReady || !FuzzGameModuleRun(s_fuzzTrdModule, data, size, FuzzTrdRequest))
        return 0;
    const TradeCliContext* trade = ITrdCliGet();
    FuzzCheck(!(trade->flags & ~(TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED)));
    FuzzCheck(trade->request <= TRADE_REQUEST_SUBMIT_OFFER);
    // The own offer changes only in a session, and its ending empties it.
    if (!(trade->flags & TRADE_FLAG_OPEN))
        FuzzCheck(!trade->own.items.Count() && !trade->own.gold);
    FuzzCheck(trade->own.items.Count() <= size);
    FuzzCheck(trade->partner.items.Count() <= size);
    return 0;
}
