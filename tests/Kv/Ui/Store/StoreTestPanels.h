// A store stand-in for the page tests: a frame that answers the cart and the shown
// category as the store frame does, keeps its children's notifications (and answers the
// cart button's rectangle), and records the store broadcasts that pages send. The cart's
// own broadcasts reach the frames, as in the product; store files are armed.
#pragma once

#include "StoreTestSeams.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One notification kept by the store frame. fly stays zeroed unless notification 6 came with data.
// cartUnits is sampled on arrival, so a test can tell whether the cart had already changed when
// the child notified.
struct StorePanelNote {
    int32_t childCode;
    uint32_t notifyId;
    StoreFlyRecord fly; // when the data is a picture record
    uint32_t cartUnits; // units in the cart when it arrived
};

struct StorePanelWorld {
    StoreShopCart* cart = nullptr;
    uint32_t category = STORE_STATE_STORE_START - 9;
    // When false, the category request is still handled but the asker's result is left as it was.
    bool answersCategory = true;
    Rect2f cartButton = {500, 10, 580, 40};
    std::vector<StorePanelNote> notes;
    std::vector<StoreTestMsg>
        sent; // SHOW_CATEGORY, SHOW_ITEM, COLLAPSE_CART, CATEGORY_SHOWN, FILE_READY
};
// The frame procedure is a plain function without a context argument, so it reaches the fixture's
// world through this pointer. SetUp sets it before the store frame is created.
inline StorePanelWorld* g_storePanelWorld;

inline int StorePanelTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    StorePanelWorld* w = g_storePanelWorld;
    switch (hdr->msgId) {
    case STORE_MSG_GET_CART:
        if (result)
            *static_cast<StoreShopCart**>(result) = w->cart;
        return 0;
    case STORE_MSG_GET_CATEGORY:
        if (result && w->answersCategory)
            *static_cast<uint32_t*>(result) = w->category;
        return 0;
    case STORE_MSG_SHOW_CATEGORY:
    case STORE_MSG_SHOW_ITEM:
    case STORE_MSG_CATEGORY_SHOWN:
    case STORE_MSG_FILE_READY:
        // Only the first parameter word is kept. A message sent without a parameter is recorded as
        // 0xDEAD, so it fails a comparison instead of reading through null.
        w->sent.push_back({hdr->msgId, {param ? *static_cast<const uint32_t*>(param) : 0xDEADu}});
        return 0;
    case STORE_MSG_COLLAPSE_CART:
        w->sent.push_back({hdr->msgId, {}});
        return 0;
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // Notifications below FRAME_NOTIFY_EX go to FrameDefProc and leave no note.
        if (notify->notifyId < FRAME_NOTIFY_EX)
            break;
        StorePanelNote note = {notify->childCode, notify->notifyId, {}, 0};
        if (w->cart)
            note.cartUnits = uint32_t(StoreShopCartGetUnits(w->cart));
        // Data and result are handled independently: a notification 6 may carry a record, ask for
        // the rectangle, or both, and is noted in each case.
        if (notify->notifyId == 6 && notify->data)
            note.fly = *static_cast<const StoreFlyRecord*>(notify->data);
        // The page asks for the cart button's rectangle with notification 6 and a result.
        if (notify->notifyId == 6 && notify->result)
            *static_cast<Rect2f*>(notify->result) = w->cartButton;
        w->notes.push_back(note);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The account procedures are those of g_storeTestProcs; just the broadcast one differs. Cart
// broadcasts therefore go to subscribed frames and not into m_account.sent, so page tests read
// m_world.sent through TakeSent.
inline const StoreShopProcs g_storePanelShopProcs = {
    g_storeTestProcs.accessFlags,
    g_storeTestProcs.accessFlagsEx,
    g_storeTestProcs.unlockCount,
    g_storeTestProcs.accountTerritory,
    g_storeTestProcs.language,
    [](uint32_t id, const void* data, void* result) { FrameBroadcast(id, data, result); },
};

class StorePanelTest : public UiCtlTest {
protected:
    // The account, shop procedures, cart, world and file procedures are all in place before the
    // store frame is created, because pages built under it ask for them.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storePanelShopProcs);
        StoreShopCartInit(&m_cart);
        m_world.cart = &m_cart;
        g_storePanelWorld = &m_world;
        m_fileScope = std::make_unique<StoreTestFileScope>(&m_files);
        m_store = FrameCreate(m_parent, 0, 0, StorePanelTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
        // Broadcasts reach the store frame by subscription, so a message newly handled in
        // StorePanelTestStoreProc must be added here too.
        for (uint32_t id : {STORE_MSG_GET_CART, STORE_MSG_GET_CATEGORY, STORE_MSG_SHOW_CATEGORY,
                            STORE_MSG_SHOW_ITEM, STORE_MSG_CATEGORY_SHOWN, STORE_MSG_COLLAPSE_CART,
                            STORE_MSG_FILE_READY})
            FrameSubscribe(m_store, id);
    }
    // The store frame goes first, while the files, text context and world it may use still exist.
    // The global pointers are cleared last, after the base class has finished.
    void TearDown() override {
        FrameDestroy(m_store);
        m_fileScope.reset();
        m_text.reset();
        UiCtlTest::TearDown();
        StoreShopSetProcs(nullptr);
        g_storePanelWorld = nullptr;
        g_storeTestAccount = nullptr;
    }
    // Each turn broadcasts one render message and then updates, so Render(3) is three frames,
    // about 0.1 s at the default step.
    static void Render(uint32_t turns, float dt = 1.0f / 30) {
        for (uint32_t i = 0; i < turns; ++i) {
            FrameRenderMsg render{dt};
            FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
            Update(dt);
        }
    }
    // An empty array yields an empty string, so Ptr() is read only when there is text.
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        FrameSendMessage(id, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string CodedMl(FrameId id) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(id, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string Encoded(uint32_t id) { return TextEncodeId(id); }
    static void Broadcast(uint32_t msgId, uint32_t value) {
        FrameBroadcast(msgId, &value, nullptr);
    }
    // Swapping empties the record, so a call just before an action discards earlier messages and
    // the next call returns only what the action sent.
    std::vector<StoreTestMsg> TakeSent() {
        std::vector<StoreTestMsg> sent;
        sent.swap(m_world.sent);
        return sent;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    StoreShopCart m_cart;
    StorePanelWorld m_world;
    StoreTestFiles m_files;
    // Declared after m_files, which it points to, so it is destroyed first even if TearDown has
    // not reset it.
    std::unique_ptr<StoreTestFileScope> m_fileScope;
    FrameId m_store = 0;
};
