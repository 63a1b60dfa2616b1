// Input providers: objects that inject input records (and may offer an on-screen
// keyboard), polled by descending priority.
#include "Base/Os/OsInput.h"

#include "Base/Rtl/List.h"

#include <new>

namespace {

// Keeps one process-wide list of provider nodes, sorted when a provider registers, so that polling
// and keyboard requests simply walk it from the highest priority down. The nodes belong to the
// list, the providers do not: a provider must stay alive until it is unregistered. No lock is
// taken, so callers must not use the list from several threads at once.
struct OsInputProviderNode {
    TLink<OsInputProviderNode> link;
    IOsInputProvider* provider;
    uint32_t priority;
};

// Frees the nodes left at process exit.
struct OsInputProviderList {
    // The list finds each node's link through this offset, so it is set before anything is linked.
    OsInputProviderList() { list.SetLinkOffset(offsetof(OsInputProviderNode, link)); }
    ~OsInputProviderList() {
        while (OsInputProviderNode* node = list.Head())
            delete node;
    }
    TList<OsInputProviderNode> list;
};

OsInputProviderList s_inputProviders;

} // namespace

void OsInputRegisterProvider(IOsInputProvider* provider, uint32_t priority) {
    ASSERT(provider);
    auto* node = new OsInputProviderNode;
    node->provider = provider;
    node->priority = priority;
    TList<OsInputProviderNode>& list = s_inputProviders.list;
    OsInputProviderNode* before = list.Head();
    // Stops at the first lower priority: with 9, 5, 1 listed, a new 5 goes before the 1.
    while (before && before->priority >= priority)
        before = list.Next(before);
    if (before)
        list.Link(node, LIST_LINK_BEFORE, before);
    else
        list.LinkTail(node);
}

void OsInputUnregisterProvider(IOsInputProvider* provider) {
    TList<OsInputProviderNode>& list = s_inputProviders.list;
    for (OsInputProviderNode* node = list.Head(); node; node = list.Next(node)) {
        if (node->provider == provider) {
            delete node; // the link unlinks itself
            return;
        }
    }
}

void OsInputPollProviders(OsInputMsgProc callback, void* context) {
    TList<OsInputProviderNode>& list = s_inputProviders.list;
    // A provider may unregister itself while it delivers.
    for (OsInputProviderNode* node = list.Head(); node;) {
        OsInputProviderNode* next = list.Next(node);
        node->provider->Poll(callback, context);
        node = next;
    }
}

bool OsInputOskShow(const float rect[4]) {
    TList<OsInputProviderNode>& list = s_inputProviders.list;
    for (OsInputProviderNode* node = list.Head(); node; node = list.Next(node)) {
        // Only the first able provider is tried; if its ShowKeyboard fails, the result is false.
        if (node->provider->CanShowKeyboard())
            return node->provider->ShowKeyboard(rect);
    }
    return false;
}
