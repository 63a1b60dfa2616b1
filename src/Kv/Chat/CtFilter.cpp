/*
 * Runs a text through up to three word filters in a fixed order, loading the two file-based lists
 * on demand. ChatFilterApply is the entry point: it calls the built-in filter, lets
 * ICtFilterCheckUserFile refresh the player's lists, and at a nonzero level goes on to the
 * server's lists. One shared CtFilterState holds the lists and their load flags. A pair of lists
 * may be matched only once its flag is set, because ChatFilterMatch asserts on an array without an
 * end marker.
 */
#include "Kv/Chat/CtFilter.h"

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcAuthCmd.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Net/Const/ConstFilterChat.h"

namespace {

constexpr uint32_t CT_FILTER_RECHECK_MS = 1000;

struct CtFilterState {
    TArray<char16_t> userCensor;
    TArray<char16_t> userSuppress;
    TArray<char16_t> serverCensor;
    TArray<char16_t> serverSuppress;
    bool userLoaded = false;
    uint32_t userCheckedMs = 0;
    uint64_t userSize = 0;
    bool serverLoaded = false;
};

CtFilterState& ICtFilter() {
    static CtFilterState state;
    return state;
}

const ChatFilterTestSeams* s_ctFilterSeams;

// False when the file does not load; the lists are then empty but ended.
bool ICtFilterLoad(const char16_t* path, TArray<char16_t>* censor, TArray<char16_t>* suppress) {
    // Emptied first because ChatFilterLoadProfile appends to whatever is there.
    censor->Shrink(0);
    suppress->Shrink(0);
    HProfile profile = ProfileCreate();
    const bool loaded = ProfileLoad(profile, path);
    if (loaded) {
        ChatFilterLoadProfile(profile, censor, suppress);
    } else {
        censor->Add(0);
        suppress->Add(0);
    }
    HandleClose(profile);
    return loaded;
}

void ICtFilterCheckUserFile() {
    CtFilterState& st = ICtFilter();
    const uint32_t now = TimeGetMs();
    // Until a first load succeeds in finding the file, each call looks for it; the interval
    // applies only afterwards.
    if (st.userLoaded && now - st.userCheckedMs < CT_FILTER_RECHECK_MS)
        return;
    st.userCheckedMs = now;
    char16_t path[MAX_PATH];
    IChatFilterUserPath(s_ctFilterSeams ? s_ctFilterSeams->folder : nullptr, path, MAX_PATH);
    uint64_t size;
    if (!IChatFilterFileSize(path, &size))
        return;
    // An edited list that did not grow is not read again (the rule the player's file
    // has always had).
    if (st.userLoaded && size <= st.userSize)
        return;
    // Becomes the new threshold: after loading 400 bytes, a file of 380 is ignored and one of 420
    // is read.
    st.userSize = size;
    ICtFilterLoad(path, &st.userCensor, &st.userSuppress);
    // Set even if the load fails, since the lists are then empty but ended and can be matched.
    st.userLoaded = true;
}

bool ICtFilterServerCurrent() {
    if (s_ctFilterSeams && s_ctFilterSeams->serverCurrent)
        return s_ctFilterSeams->serverCurrent();
    return KcApiGetConfigStatus() == 0;
}

} // namespace

uint32_t ChatFilterApply(char16_t* text, uint32_t level) {
    ASSERT_MSG(text, "text");
    ConstFilterChat(text, int(level));

    CtFilterState& st = ICtFilter();
    ICtFilterCheckUserFile();
    if (st.userLoaded) {
        // Suppression runs before masking, because a word already overwritten with '-' would no
        // longer match.
        if (ChatFilterMatch(text, st.userSuppress, true))
            return 1;
        ChatFilterMatch(text, st.userCensor, false);
    }
    // The player's own lists have been applied by now, even at level 0.
    if (!level)
        return 0;

    if (!st.serverLoaded) {
        // Asked only until the list is loaded; a later change of status does not reload it.
        if (!ICtFilterServerCurrent())
            return 0;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(KC_AUTH_CONFIG_FILE_ID, path);
        if (!ICtFilterLoad(path, &st.serverCensor, &st.serverSuppress)) {
            // Tried again with the next text: once per 10 s in the log is enough.
            LogMsgOnce(LOG_PERF, __FILE__, __LINE__,
                       u"ChatFilterApply: the server's word list (file %#x) does not load",
                       KC_AUTH_CONFIG_FILE_ID);
            return 0;
        }
        st.serverLoaded = true;
    }
    if (ChatFilterMatch(text, st.serverSuppress, true))
        return 1;
    ChatFilterMatch(text, st.serverCensor, false);
    // Masked texts also return 0, so the result reports suppression only.
    return 0;
}

void ChatFilterTestSetSeams(const ChatFilterTestSeams* seams) {
    s_ctFilterSeams = seams;
}

void ChatFilterTestReset(const char16_t* userText) {
    CtFilterState& st = ICtFilter();
    st = CtFilterState();
    if (!userText)
        return;
    HProfile profile = ProfileCreate();
    ProfileParse(profile, userText);
    ChatFilterLoadProfile(profile, &st.userCensor, &st.userSuppress);
    HandleClose(profile);
    st.userLoaded = true;
    // Holds off the file check for a second; after that, a file larger than 0 bytes replaces these
    // lists.
    st.userCheckedMs = TimeGetMs();
}
