// The input method manager's side of the input-method layer, driven through its
// function-table seam against a real window: language and state records, candidate
// pages, compositions with clauses, reading strings, the back-end switch, the window
// commands, and the data blocks under bad counts, offsets and lengths.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsImeBlock.h"
#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Rtl/Mem.h"
#include "Base/Os/OsImeTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the fake input method manager answers and what it was asked.
struct ImeTestFake {
    // Context handles here are plain numbers that are compared and passed around, not
    // dereferenced. This one stands for the context the window had before the layer touched it,
    // and the tests expect it back after a switch or a shutdown.
    HIMC windowContext = reinterpret_cast<HIMC>(0x1000);
    // Grows by one with each creation, so a context made after a switch (0x2001) can be told from
    // the first one (0x2000).
    HIMC nextOwn = reinterpret_cast<HIMC>(0x2000);
    bool open = true;
    DWORD conversion = IME_CMODE_NATIVE;
    std::u16string result, composition;
    LONG cursor = 0;
    // Clause boundaries, one more than there are clauses: {0, 1, 3} describes the two clauses 0 to
    // 1 and 1 to 3.
    std::vector<DWORD> clauses;
    std::vector<uint8_t> attributes;
    std::vector<uint8_t> candidateList;
    DWORD candidateClaim = 0; // size claimed by the size query; 0: the list's
    std::string fileName;
    std::vector<uint8_t> versionBlock;
    // When not 0, the version size query answers this instead of the block's real size, which lets
    // a test claim a resource over the size limit.
    DWORD versionClaim = 0;
    std::u16string reading;
    // When not 0, the reading function returns this count instead of the number of units it
    // copied.
    UINT readingClaim = 0;
    INT readingError = -1;
    // Kept in call order, because the tests check both the number of associations and which
    // context each one put on the window.
    std::vector<std::pair<HWND, HIMC>> associations;
    std::vector<HIMC> destroyed;
    std::vector<std::vector<DWORD>> notices;
    // Contexts fetched minus contexts released. TearDown expects 0, so a code path that returns
    // without releasing its context fails whichever test ran it.
    int contextsOut = 0;
};
// The manager's entry points are plain functions without a user parameter, so they reach the
// running test's fake through this pointer. It is valid from SetUp to the end of TearDown.
ImeTestFake* s_imeFake;

HIMC WINAPI ImeTestGetContext(HWND) {
    ++s_imeFake->contextsOut;
    return s_imeFake->windowContext;
}
BOOL WINAPI ImeTestReleaseContext(HWND, HIMC) {
    --s_imeFake->contextsOut;
    return TRUE;
}
// Swaps the context and returns the previous one, as the real call does. The layer depends on that
// return value to know what to put back later.
HIMC WINAPI ImeTestAssociate(HWND window, HIMC context) {
    s_imeFake->associations.push_back({window, context});
    HIMC previous = s_imeFake->windowContext;
    s_imeFake->windowContext = context;
    return previous;
}
HIMC WINAPI ImeTestCreateContext() {
    HIMC made = s_imeFake->nextOwn;
    s_imeFake->nextOwn = reinterpret_cast<HIMC>(uintptr_t(made) + 1);
    return made;
}
BOOL WINAPI ImeTestDestroyContext(HIMC context) {
    s_imeFake->destroyed.push_back(context);
    return TRUE;
}
BOOL WINAPI ImeTestConversion(HIMC, DWORD* conversion, DWORD* sentence) {
    *conversion = s_imeFake->conversion;
    *sentence = 0;
    return TRUE;
}
BOOL WINAPI ImeTestOpen(HIMC) {
    return s_imeFake->open;
}
// Size 0 is the length query. Otherwise at most size bytes are copied, yet the full length is
// returned: 800 bytes asked for with a 512-byte buffer copy 512 and return 800. A caller that
// trusts the return value would read past its own buffer.
LONG ImeTestCopy(const void* data, size_t bytes, void* buffer, DWORD size) {
    if (!size)
        return LONG(bytes);
    size_t copy = bytes < size ? bytes : size;
    MemCopy(buffer, data, copy);
    return LONG(bytes); // claims the whole, as a faulty input method might
}
// Strings, clauses and attributes are measured in bytes, hence the factors 2 and 4. The cursor
// position is the return value itself and does not go through the buffer.
LONG WINAPI ImeTestCompositionString(HIMC, DWORD which, void* buffer, DWORD size) {
    ImeTestFake& f = *s_imeFake;
    switch (which) {
    case GCS_RESULTSTR:
        return ImeTestCopy(f.result.data(), f.result.size() * 2, buffer, size);
    case GCS_COMPSTR:
        return ImeTestCopy(f.composition.data(), f.composition.size() * 2, buffer, size);
    case GCS_CURSORPOS:
        return f.cursor;
    case GCS_COMPCLAUSE:
        return ImeTestCopy(f.clauses.data(), f.clauses.size() * 4, buffer, size);
    case GCS_COMPATTR:
        return ImeTestCopy(f.attributes.data(), f.attributes.size(), buffer, size);
    default:
        return 0;
    }
}
// Unlike ImeTestCopy, this returns the number of bytes really copied. An empty list with no
// claimed size answers 0 to the size query, which is how a test plays a manager that has no list
// to give.
DWORD WINAPI ImeTestCandidateList(HIMC, DWORD, CANDIDATELIST* list, DWORD size) {
    ImeTestFake& f = *s_imeFake;
    if (!size)
        return f.candidateClaim ? f.candidateClaim : DWORD(f.candidateList.size());
    size_t copy = f.candidateList.size() < size ? f.candidateList.size() : size;
    MemCopy(list, f.candidateList.data(), copy);
    return DWORD(copy);
}
// The terminating zero is written only if there is room for it, so a name as long as the buffer
// comes back unterminated.
UINT WINAPI ImeTestFileName(HKL, char* name, UINT size) {
    std::string& f = s_imeFake->fileName;
    UINT copy = UINT(f.size()) < size ? UINT(f.size()) : size;
    MemCopy(name, f.data(), copy);
    if (copy < size)
        name[copy] = 0;
    return UINT(f.size());
}
BOOL WINAPI ImeTestNotify(HIMC context, DWORD action, DWORD index, DWORD value) {
    // The context is cut to its low 32 bits so that a notice compares as four DWORDs; a test has
    // to cut the handle it expects in the same way.
    s_imeFake->notices.push_back({DWORD(uintptr_t(context)), action, index, value});
    return TRUE;
}
// Sizes count UTF-16 units here, not bytes, so the copy is doubled. A null buffer skips the copy
// but still gives the count. The TRUE for vertical shows up in the record as horizontal 0.
UINT WINAPI ImeTestReading(HIMC, UINT size, WCHAR* buffer, INT* error, BOOL* vertical, UINT* max) {
    ImeTestFake& f = *s_imeFake;
    UINT copy = UINT(f.reading.size()) < size ? UINT(f.reading.size()) : size;
    if (buffer)
        MemCopy(buffer, f.reading.data(), copy * 2);
    *error = f.readingError;
    *vertical = TRUE;
    *max = 4;
    return f.readingClaim ? f.readingClaim : copy;
}
DWORD WINAPI ImeTestVersionSize(const char*, DWORD* handle) {
    *handle = 0;
    return s_imeFake->versionClaim ? s_imeFake->versionClaim : DWORD(s_imeFake->versionBlock.size());
}
BOOL WINAPI ImeTestVersion(const char*, DWORD, DWORD size, void* block) {
    std::vector<uint8_t>& v = s_imeFake->versionBlock;
    MemCopy(block, v.data(), v.size() < size ? v.size() : size);
    return !v.empty();
}

// The reading function is the one optional entry: a null pointer there plays an input method that
// does not export it, and the layer must then find the reading another way.
ImeImmProcs ImeTestProcs(bool reading) {
    ImeImmProcs p = {};
    p.getContext = ImeTestGetContext;
    p.releaseContext = ImeTestReleaseContext;
    p.associateContext = ImeTestAssociate;
    p.createContext = ImeTestCreateContext;
    p.destroyContext = ImeTestDestroyContext;
    p.getConversionStatus = ImeTestConversion;
    p.getOpenStatus = ImeTestOpen;
    p.getCompositionStringW = ImeTestCompositionString;
    p.getCandidateListW = ImeTestCandidateList;
    p.getIMEFileNameA = ImeTestFileName;
    p.notifyIME = ImeTestNotify;
    p.getReadingString = reading ? ImeTestReading : nullptr;
    p.getFileVersionInfoSizeA = ImeTestVersionSize;
    p.getFileVersionInfoA = ImeTestVersion;
    return p;
}

HKL ImeTestLayout(uint32_t value) {
    return reinterpret_cast<HKL>(uintptr_t(value));
}

// The low word is the language identifier and the high word tells the input method, with E as its
// top digit. The 8 in IME_TEST_CHT comes back as index 8 in the state record, while the 14 in
// IME_TEST_CHS comes back as 6. IME_TEST_US has no such digit and counts as no input method.
constexpr uint32_t IME_TEST_JPN = 0xE0010411;
constexpr uint32_t IME_TEST_KOR = 0xE0010412;
constexpr uint32_t IME_TEST_CHT = 0xE0080404;
constexpr uint32_t IME_TEST_CHS = 0xE00E0804;
constexpr uint32_t IME_TEST_US = 0x04090409;

// The tests hand messages to OsInputPostWindowMessage themselves, so the window's own procedure
// needs nothing beyond the default handling.
LRESULT CALLBACK ImeTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Ties one real window to one fake manager. A test normally calls Start, sets the fake's answers,
// sends messages through Post or Filter and reads the records with Next. Answers that are read at
// activation, such as the file name and version block, must be set before Start.
class OsImeTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_imeFake = &m_fake;
        std::string name = "KvImeTest" + std::to_string(GetCurrentProcessId());
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = ImeTestWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name.c_str();
        // The class is not unregistered between tests, so from the second test on this call fails
        // and the class registered by the first one serves the new window.
        RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, name.c_str(), "ime", WS_OVERLAPPED, 0, 0, 200, 100, nullptr,
                                   nullptr, windowClass.hInstance, nullptr);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override {
        Drain();
        // Must come while the window, the fake and its function table are still in place, because
        // shutting down puts the saved context back on the window through that table.
        ImeShutdown(m_window);
        ImeTestSetImmProcs(nullptr, nullptr, false);
        DestroyWindow(m_window);
        Drain();
        EXPECT_EQ(m_fake.contextsOut, 0);
        s_imeFake = nullptr;
    }
    // The order matters: the function table and layout must be in place before ImeInit, and the
    // window must be attached before it is enabled. The last step also takes the state record out
    // of the queue, so a test's first Post returns its own record.
    void Start(uint32_t layout, bool reading = false, bool services = false) {
        // The table is a member, so the address handed over stays valid for the whole test.
        m_procs = ImeTestProcs(reading);
        ImeTestSetImmProcs(&m_procs, ImeTestLayout(layout), services);
        ImeInit();
        ImeAttachWindow(m_window);
        // A focused edit accepting input methods: the own context goes on the window.
        ImeEnable(m_window);
        // The language is read when the window's context is activated.
        Post(WM_IME_SETCONTEXT, 1, 0);
    }
    // Whoever reads a record owns its data block, so throwing records away means freeing the
    // blocks too.
    static void Drain() {
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            MemFree(msg.data);
    }
    // Returns whether the layer handled the message; nonzero keeps it from the default window
    // procedure. That is separate from the queue: a message may report 0 and still leave a record,
    // which Next must then collect.
    int Filter(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return OsInputPostWindowMessage(m_window, message, wParam, lParam);
    }
    // The first record the message yields (type ~0u for none); its block is kept in
    // m_block until the next call.
    OsMsg Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        Filter(message, wParam, lParam);
        return Next();
    }
    OsMsg Next() {
        MemFree(m_block);
        m_block = nullptr;
        OsMsg msg;
        if (!OsInputGetMsg(&msg)) {
            // Clearing the whole record also clears its data pointer, so m_block is null after an
            // empty read and not a leftover pointer.
            msg = {};
            msg.type = ~0u;
        }
        m_block = msg.data;
        return msg;
    }
    // The block holds the header, then the text with its terminating zero, then the clauses. For
    // "axyzb" the text takes 6 units or 12 bytes, so the clauses start 12 bytes behind the header.
    // m_block must hold a composition record.
    ImeCompositionHeader Composition(std::u16string* text, std::vector<ImeClause>* clauses) const {
        ImeCompositionHeader header;
        MemCopy(&header, m_block, sizeof(header));
        auto* bytes = static_cast<const uint8_t*>(m_block) + sizeof(header);
        text->assign(reinterpret_cast<const char16_t*>(bytes));
        clauses->resize(header.clauseBytes / sizeof(ImeClause));
        MemCopy(clauses->data(), bytes + header.textBytes, header.clauseBytes);
        return header;
    }
    // Reads from m_block without a check, so the caller must first make sure that the last record
    // was a candidate record with a block.
    ImeCandidateHeader Candidates() const {
        ImeCandidateHeader header;
        MemCopy(&header, m_block, sizeof(header));
        return header;
    }

    ImeTestFake m_fake;
    ImeImmProcs m_procs = {};
    HWND m_window = nullptr;
    void* m_block = nullptr;
};

TEST_F(OsImeTest, StateRecordCarriesLanguageAndMode) {
    struct Case {
        const char* what;
        uint32_t layout;
        bool open;
        DWORD conversion;
        uint32_t language;
        uint32_t value;
    };
    // The low half of the value is the open flag and the high half the input method's index, so 1
    // + (8 << 16) means open with index 8. Korean counts as open only with native mode also set,
    // whereas Japanese follows the open status alone. Without an input method the open flag is
    // still reported.
    const Case cases[] = {
        {"Japanese open", IME_TEST_JPN, true, 0, IME_LANG_JPN, 1},
        {"Japanese closed", IME_TEST_JPN, false, IME_CMODE_NATIVE, IME_LANG_JPN, 0},
        {"Korean without native mode is closed", IME_TEST_KOR, true, 0, IME_LANG_KOR, 0},
        {"Korean native", IME_TEST_KOR, true, IME_CMODE_NATIVE, IME_LANG_KOR, 1},
        {"Traditional Chinese, device 8", IME_TEST_CHT, true, IME_CMODE_NATIVE, IME_LANG_CHT,
         1 + (8 << 16)},
        {"Simplified Chinese, index 14", IME_TEST_CHS, true, IME_CMODE_NATIVE, IME_LANG_CHS,
         1 + (6 << 16)},
        {"no input method", IME_TEST_US, true, IME_CMODE_NATIVE, IME_LANG_NONE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake.open = c.open;
        m_fake.conversion = c.conversion;
        m_procs = ImeTestProcs(false);
        ImeTestSetImmProcs(&m_procs, ImeTestLayout(c.layout), false);
        ImeInit();
        ImeAttachWindow(m_window);
        ImeEnable(m_window);
        OsMsg msg = Post(WM_IME_SETCONTEXT, 1, 0);
        EXPECT_EQ(msg.type, OS_MSG_IME_STATE);
        EXPECT_EQ(msg.flags, c.language);
        EXPECT_EQ(msg.value, c.value);
        EXPECT_EQ(ImeTestGetLanguage(), c.language);
        // A conversion-mode notice re-reads the same state.
        msg = Post(WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0);
        EXPECT_EQ(msg.type, OS_MSG_IME_STATE);
        EXPECT_EQ(msg.value, c.value);
        // Ends each round with a shutdown so that the next layout goes through initialisation,
        // attaching and activation again.
        ImeShutdown(m_window);
    }
}

TEST_F(OsImeTest, CandidatePagesByLanguage) {
    struct Case {
        const char* what;
        uint32_t layout;
        uint32_t count, selection, pageStart, pageSize;
        uint32_t wantNumbered, wantSelection, wantStart, wantStrings;
    };
    // The Japanese page is worked out from the selection: 13 / 9 = 1, so the page starts at 9
    // although the list says 0. In the last row 20 gives a start of 18, leaving 23 - 18 = 5
    // strings. Korean keeps the start from the list and reports ~0u for the selection.
    const Case cases[] = {
        {"Japanese follows the selection's page", IME_TEST_JPN, 30, 13, 0, 9, 1, 13, 9, 9},
        {"Korean hides the selection", IME_TEST_KOR, 12, 3, 0, 9, 0, ~0u, 0, 9},
        {"page size capped at ten", IME_TEST_JPN, 40, 0, 0, 30, 1, 0, 0, 10},
        {"last short page", IME_TEST_JPN, 23, 20, 18, 9, 1, 20, 18, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.layout);
        m_fake.candidateList =
            ImeTestList(ImeTestCandidates(c.count), c.selection, c.pageStart, c.pageSize);
        // The parameter is a bit mask of candidate lists, so 1 means the first list.
        OsMsg msg = Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
        ASSERT_EQ(msg.type, OS_MSG_IME_CANDIDATE_OPEN);
        ASSERT_TRUE(m_block);
        ImeCandidateHeader header = Candidates();
        EXPECT_EQ(header.numbered, c.wantNumbered);
        EXPECT_EQ(header.total, c.count);
        EXPECT_EQ(header.selection, c.wantSelection);
        EXPECT_EQ(header.pageStart, c.wantStart);
        EXPECT_EQ(header.strings, c.wantStrings);
        std::vector<std::u16string> strings = ImeTestBlockStrings(m_block);
        ASSERT_EQ(strings.size(), c.wantStrings);
        // The block holds the strings of the visible page alone, so its first string is the
        // candidate at the page start and not candidate 0.
        EXPECT_EQ(strings[0], ImeTestCandidates(c.count)[c.wantStart]);
        EXPECT_TRUE(ImeTestCandidatesOpen());
        msg = Post(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1);
        EXPECT_EQ(msg.type, OS_MSG_IME_CANDIDATE_CLOSE);
        EXPECT_FALSE(ImeTestCandidatesOpen());
        ImeShutdown(m_window);
    }
}

TEST_F(OsImeTest, SimplifiedChinesePagesByTextLength) {
    // Index 4 pages by length: "aaaa" "bbbb" fill 8, "cc" would pass 9.
    Start(0xE0040804);
    // The selection is the 12-unit string. "cc" and "dd" fill 4, and adding 12 would pass 9, so it
    // opens a new page at index 4. It stays there alone though it is over the limit by itself,
    // because "f" would only add to it.
    m_fake.candidateList = ImeTestList({u"aaaa", u"bbbb", u"cc", u"dd", u"eeeeeeeeeeee", u"f"}, 4, 0, 9);
    OsMsg msg = Post(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
    ASSERT_EQ(msg.type, OS_MSG_IME_CANDIDATE_UPDATE);
    ImeCandidateHeader header = Candidates();
    EXPECT_EQ(header.pageStart, 4u);
    EXPECT_EQ(header.pageSize, 1u);
    EXPECT_EQ(ImeTestBlockStrings(m_block), std::vector<std::u16string>{u"eeeeeeeeeeee"});
    // Now "dd" is selected. Its page starts at "cc", since 8 + 2 passes 9, and takes 2 + 2 + 1 = 5
    // units, so "e" fits as well.
    m_fake.candidateList = ImeTestList({u"aaaa", u"bbbb", u"cc", u"dd", u"e"}, 3, 0, 9);
    Post(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
    EXPECT_EQ(ImeTestBlockStrings(m_block), (std::vector<std::u16string>{u"cc", u"dd", u"e"}));
}

TEST_F(OsImeTest, CandidateNoticesOtherThanTheFirstListPassThrough) {
    Start(IME_TEST_JPN);
    m_fake.candidateList = ImeTestList(ImeTestCandidates(3), 0, 0, 9);
    // Bit 1 of the mask names the second list, which the layer does not show.
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 2), 0);
    EXPECT_EQ(Next().type, ~0u);
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 1);
    EXPECT_EQ(Next().type, OS_MSG_IME_CANDIDATE_OPEN);
    // A list the manager cannot give: not handled, no record.
    m_fake.candidateList.clear();
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1), 0);
    EXPECT_EQ(Next().type, ~0u);
}

TEST_F(OsImeTest, CompositionClausesAndCommit) {
    Start(IME_TEST_JPN);
    const char16_t edit[] = u"ab";
    // The count includes the terminating zero, so "ab" is passed as 3.
    ImeSetText(edit, 3);
    // Puts an empty selection between the two letters. The composition goes in there, so its
    // offsets are shifted by 1 in the record: start 1, end 1 + 3 = 4, cursor 1 + 2 = 3.
    ImeSetSelection(1, 1, 1);
    m_fake.composition = u"xyz";
    m_fake.cursor = 2;
    // Relative to the composition, the clauses are 0 to 1 and 1 to 3; in the whole text they
    // become 1 to 2 and 2 to 4. A clause takes the attribute of its first unit, and 9, being no
    // known attribute, is reported as IME_ATTR_OTHER.
    m_fake.clauses = {0, 1, 3};
    m_fake.attributes = {1, 9, 9};
    OsMsg msg = Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE);
    ASSERT_EQ(msg.type, OS_MSG_IME_COMPOSITION);
    std::u16string text;
    std::vector<ImeClause> clauses;
    ImeCompositionHeader header = Composition(&text, &clauses);
    EXPECT_EQ(text, u"axyzb");
    EXPECT_EQ(header.words[0], 1u); // start
    EXPECT_EQ(header.words[1], 4u); // end
    EXPECT_EQ(header.words[2], 3u); // cursor
    EXPECT_EQ(header.words[3], 1u); // composing
    EXPECT_EQ(header.words[4], 0u); // not Korean
    // Five letters and the terminating zero, at two bytes each.
    EXPECT_EQ(header.textBytes, 12u);
    ASSERT_EQ(clauses.size(), 2u);
    EXPECT_EQ(clauses[0].start, 1u);
    EXPECT_EQ(clauses[0].end, 2u);
    EXPECT_EQ(clauses[0].attribute, 1u);
    EXPECT_EQ(clauses[1].start, 2u);
    EXPECT_EQ(clauses[1].end, 4u);
    EXPECT_EQ(clauses[1].attribute, IME_ATTR_OTHER);

    // The result replaces the composition; the end of composition reports it settled.
    m_fake.result = u"Z";
    Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    msg = Post(WM_IME_ENDCOMPOSITION, 0, 0);
    ASSERT_EQ(msg.type, OS_MSG_IME_COMPOSITION);
    header = Composition(&text, &clauses);
    EXPECT_EQ(text, u"aZb");
    // Start and end meet behind the inserted "Z", which leaves an empty range at the place where
    // the next composition would go.
    EXPECT_EQ(header.words[0], 2u);
    EXPECT_EQ(header.words[1], 2u);
    EXPECT_EQ(header.words[3], 0u);
    EXPECT_TRUE(clauses.empty());
}

TEST_F(OsImeTest, OversizedCompositionsAreClamped) {
    Start(IME_TEST_JPN);
    // Everything is made too large at once: 400 units of text, a cursor far behind them, and 301
    // boundaries for 300 one-unit clauses. The fake also claims the full length for a short
    // buffer, so the layer has to cut by its own limits.
    m_fake.composition.assign(400, u'k');
    m_fake.cursor = 100000;
    m_fake.clauses.clear();
    for (DWORD i = 0; i <= 300; ++i)
        m_fake.clauses.push_back(i);
    m_fake.attributes.assign(400, 2);
    // The message names only the composition string, yet the record carries clauses: they are
    // fetched along with the string and do not wait for their own flag.
    OsMsg msg = Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    ASSERT_EQ(msg.type, OS_MSG_IME_COMPOSITION);
    std::u16string text;
    std::vector<ImeClause> clauses;
    ImeCompositionHeader header = Composition(&text, &clauses);
    EXPECT_EQ(text.size(), IME_MAX_STRING);
    EXPECT_EQ(header.words[1], IME_MAX_STRING);
    EXPECT_EQ(header.words[2], IME_MAX_STRING);
    EXPECT_EQ(clauses.size(), IME_MAX_CLAUSES - 1); // 255 units give 255 clauses
    for (const ImeClause& clause : clauses)
        EXPECT_LE(clause.end, IME_MAX_STRING);
    // Clause offsets past the composition stay inside it.
    m_fake.composition = u"ab";
    // The first clause runs from 0 to a huge offset and is cut to 2, the length of the text. The
    // second would begin behind the text and is dropped, so one clause remains.
    m_fake.clauses = {0, 0xFFFFFFF0u, 0xFFFFFFFFu};
    m_fake.attributes = {3, 3};
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    header = Composition(&text, &clauses);
    ASSERT_EQ(clauses.size(), 1u);
    EXPECT_EQ(clauses[0].end, 2u);
}

TEST_F(OsImeTest, ReadingThroughTheInputMethodsOwnFunction) {
    // Simplified Chinese input method that exports its reading function: special.
    Start(IME_TEST_CHS, true);
    m_fake.reading = u"abc";
    m_fake.readingError = 1;
    // The return value and the record are independent here: the default procedure still gets the
    // message although a reading record has been queued.
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_PRIVATE, 1), 0); // id 0: not in the handled lists
    OsMsg msg = Next();
    ASSERT_EQ(msg.type, OS_MSG_IME_READING);
    ImeReadingHeader header;
    MemCopy(&header, m_block, sizeof(header));
    EXPECT_EQ(header.horizontal, 0u);
    EXPECT_EQ(header.count, 3u);
    EXPECT_EQ(header.errorPos, 1u);
    // Each character is stored as a string of its own with a terminating zero: a, 0, b, 0, c, 0
    // makes 6 units or 12 bytes. Character n therefore sits at unit 2 * n, as the checks on units
    // 0 and 4 show.
    EXPECT_EQ(header.bytes, 12u);
    auto* units = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(m_block) + sizeof(header));
    EXPECT_EQ(units[0], u'a');
    EXPECT_EQ(units[1], 0);
    EXPECT_EQ(units[4], u'c');
    // A reading function claiming more than fits is cut at 255.
    m_fake.reading.assign(300, u'r');
    // Claimed count and error position both lie outside what was copied. The count is cut to the
    // limit, and an error position outside the kept text becomes ~0u, which means no error.
    m_fake.readingClaim = 5000;
    m_fake.readingError = 4000;
    Filter(WM_IME_NOTIFY, IMN_PRIVATE, 1);
    Next();
    MemCopy(&header, m_block, sizeof(header));
    EXPECT_EQ(header.count, IME_MAX_STRING);
    EXPECT_EQ(header.errorPos, ~0u);
}

TEST_F(OsImeTest, TraditionalChineseWithoutReadingTypesItsReadingAsComposition) {
    Start(IME_TEST_CHT);
    m_fake.composition = u"\x3105\x3106";
    Filter(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    OsMsg msg = Next();
    ASSERT_EQ(msg.type, OS_MSG_IME_READING);
    ImeReadingHeader header;
    MemCopy(&header, m_block, sizeof(header));
    EXPECT_EQ(header.horizontal, 1u);
    EXPECT_EQ(header.count, 2u);
    EXPECT_EQ(header.errorPos, ~0u);
    // The edit's text is untouched.
    uint32_t start, end, cursor, count;
    const char16_t* text;
    ImeTestGetEdit(&start, &end, &cursor, &text, &count);
    // The count includes the terminating zero, so 1 is an empty text.
    EXPECT_EQ(count, 1u);
}

TEST_F(OsImeTest, PopupWindowKeepsContextMessagesFromTheDefaultProcedure) {
    Start(IME_TEST_JPN);
    EXPECT_EQ(Filter(WM_IME_SETCONTEXT, 1, ISC_SHOWUIALL), 0);
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0), 0);
    // The style changes on a window that is already attached and the next message is answered
    // differently, so the style must be looked up when messages arrive and not remembered from
    // attaching.
    SetWindowLongA(m_window, GWL_STYLE, LONG(WS_POPUP));
    EXPECT_EQ(Filter(WM_IME_SETCONTEXT, 1, ISC_SHOWUIALL), 1);
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0), 1);
    EXPECT_EQ(Filter(WM_IME_STARTCOMPOSITION, 0, 0), 1);
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_SETSTATUSWINDOWPOS, 0), 1);
    // The popup rule covers input-method messages only; a key still goes on to the default
    // procedure.
    EXPECT_EQ(Filter(WM_KEYDOWN, 'A', 0), 0);
}

TEST_F(OsImeTest, SwitchToTextServicesLayoutAndBack) {
    Start(IME_TEST_JPN, false, true);
    HIMC own = ImeTestGetOwnContext();
    ASSERT_TRUE(own);
    ASSERT_EQ(m_fake.associations.size(), 2u); // detached at attach, then enabled
    EXPECT_EQ(m_fake.associations[0].second, nullptr);
    EXPECT_EQ(m_fake.associations[1].second, own);

    EXPECT_EQ(Post(WM_INPUTLANGCHANGE, 0, intptr_t(IME_TEST_US)).type, ~0u);
    EXPECT_EQ(m_fake.associations.size(), 3u);
    EXPECT_EQ(m_fake.associations[2].second, reinterpret_cast<HIMC>(0x1000)); // saved one back
    // The own context is destroyed once the saved one is back on the window, so the window is not
    // left with a dead handle.
    EXPECT_EQ(m_fake.destroyed, std::vector<HIMC>{own});
    EXPECT_FALSE(ImeTestGetOwnContext());
    // A second services layout changes nothing more.
    Post(WM_INPUTLANGCHANGE, 0, intptr_t(0x08040804));
    // With the own context already gone there is nothing to put back, and a repeated switch must
    // not associate or destroy a second time.
    EXPECT_EQ(m_fake.associations.size(), 3u);

    OsMsg msg = Post(WM_INPUTLANGCHANGE, 0, intptr_t(IME_TEST_JPN));
    EXPECT_EQ(msg.type, OS_MSG_IME_STATE);
    HIMC again = ImeTestGetOwnContext();
    ASSERT_TRUE(again);
    EXPECT_NE(again, own);
    ASSERT_EQ(m_fake.associations.size(), 5u); // saved again, then the own one (enabled)
    EXPECT_EQ(m_fake.associations[4].second, again);
    ImeShutdown(m_window);
    EXPECT_EQ(m_fake.associations.back().second, reinterpret_cast<HIMC>(0x1000));
}

TEST_F(OsImeTest, WindowCommandsNotifyTheOwnContext) {
    Start(IME_TEST_JPN);
    DWORD own = DWORD(uintptr_t(ImeTestGetOwnContext()));
    ImeCancelCandidates(m_window, 0);
    ImeSelectCandidate(m_window, 0, 4);
    ImeSelectCandidatePage(m_window, 0, 7);
    ImeCancelComposition(m_window);
    ImeCompleteComposition(m_window);
    // Five commands give six notices, because choosing a page sends both a selection and a new
    // page start with the same index.
    std::vector<std::vector<DWORD>> want = {
        {own, NI_CLOSECANDIDATE, 0, 0},      {own, NI_SELECTCANDIDATESTR, 0, 4},
        {own, NI_SELECTCANDIDATESTR, 0, 7},  {own, NI_SETCANDIDATE_PAGESTART, 0, 7},
        {own, NI_COMPOSITIONSTR, CPS_CANCEL, 0}, {own, NI_COMPOSITIONSTR, CPS_COMPLETE, 0}};
    EXPECT_EQ(m_fake.notices, want);
    ImeDisable(m_window);
    EXPECT_EQ(m_fake.associations.back().second, nullptr);
}

TEST_F(OsImeTest, MissingEntryPointsAreSkipped) {
    // All entries are null, as if the system had no input method manager. Each call below has to
    // check its entry before using it.
    ImeImmProcs none = {};
    ImeTestSetImmProcs(&none, ImeTestLayout(IME_TEST_JPN), false);
    ImeInit();
    ImeAttachWindow(m_window);
    EXPECT_EQ(Post(WM_IME_SETCONTEXT, 1, 0).type, ~0u);
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 0);
    EXPECT_EQ(Next().type, ~0u);
    // The message still yields a record, although no text can be fetched without the entry point.
    EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR).type, OS_MSG_IME_COMPOSITION);
    ImeCancelCandidates(m_window, 0);
    EXPECT_EQ(ImeGetVirtualKey(m_window), 0u);
}

TEST_F(OsImeTest, VersionResourceId) {
    // A real version resource of the system, then damaged copies of it.
    char path[MAX_PATH];
    GetSystemDirectoryA(path, MAX_PATH);
    std::string file = std::string(path) + "\\kernel32.dll";
    DWORD handle;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed;
    UINT fixedBytes;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedBytes));
    WORD* translation;
    UINT translationBytes;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &translationBytes));
    // The result packs the low byte of the major version, the low byte of the minor version and
    // the language. Version 10.0 in language 0x0409 gives 0x0A000409.
    uint32_t want = (fixed->dwFileVersionMS >> 16 & 0xFF) << 24 |
                    (fixed->dwFileVersionMS & 0xFF) << 16 | translation[0];
    EXPECT_EQ(ImeVersionIdFromBlock(block.data(), size), want);
    // Cut anywhere: never read past the cut.
    for (uint32_t cut : {0u, 4u, 6u, 40u, 90u, 100u, uint32_t(size / 2)}) {
        // The copy is exactly as long as the cut, so a read past the end would leave the
        // allocation and could be noticed by a memory checker.
        std::vector<uint8_t> part(block.begin(), block.begin() + cut);
        uint32_t id = ImeVersionIdFromBlock(part.data(), cut);
        // The language is stored behind the fixed version data, so a cut between them may leave
        // the right version with an incomplete language. Any other result has to be 0.
        EXPECT_TRUE(id == 0 || (id >> 16) == (want >> 16)) << cut;
    }
    // A node claiming more than its parent.
    std::vector<uint8_t> bad = block;
    // The first two bytes are the root node's own length. 0xFFFF is more than the whole block
    // holds, so the block must be refused.
    bad[0] = 0xFF;
    bad[1] = 0xFF;
    EXPECT_EQ(ImeVersionIdFromBlock(bad.data(), uint32_t(bad.size())), 0u);
}

TEST_F(OsImeTest, SpecialInputMethodsFromVersionAndName) {
    // A legacy Traditional Chinese input method of version 5.0: special, so its
    // composition is a composition, not a reading.
    std::vector<uint8_t> block = ImeTestVersionBlock(0x00050000, 0x0404);
    ASSERT_EQ(ImeVersionIdFromBlock(block.data(), uint32_t(block.size())), 0x05000404u);

    m_fake.fileName = "TINTLGNT.IME";
    // Name and version must be set before Start, because the layer decides what kind of input
    // method it has while starting up.
    m_fake.versionBlock = block;
    Start(IME_TEST_CHT);
    m_fake.composition = u"ab";
    EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR).type, OS_MSG_IME_COMPOSITION);
    // Its private notices are handled for its own codes only.
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_PRIVATE, 16), 1);
    EXPECT_EQ(Filter(WM_IME_NOTIFY, IMN_PRIVATE, 1), 0);
    ImeShutdown(m_window);

    // The same resource claimed larger than the limit is not read.
    m_fake.versionClaim = 9000;
    Start(IME_TEST_CHT);
    m_fake.composition = u"ab";
    Filter(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_EQ(Next().type, OS_MSG_IME_READING);
}

} // namespace
