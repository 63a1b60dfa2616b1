// The postal-address panel: the record's rules and the country order (plain functions),
// then the panel on the UI kit: loading, reading back, validation and its notifications.
#include "Kv/Ui/Account/ActCrAddress.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstRegion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Put(char16_t* field, const char16_t* text) {
    std::memcpy(field, text, (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
}

ActAddressRecord Complete() {
    ActAddressRecord r = {};
    Put(r.firstName, u"Ada");
    Put(r.lastName, u"Byron");
    Put(r.address1, u"12 High Street");
    Put(r.postal, u"AB1 2CD");
    Put(r.city, u"London");
    Put(r.country, u"GB");
    return r;
}

// Each required field left empty breaks completeness; either address line is enough;
// the none country "__" is never valid however complete the rest is.
TEST(ActAddressRules, CompletenessAndCountry) {
    EXPECT_TRUE(ActAddressIsComplete(Complete()));
    EXPECT_TRUE(ActAddressIsValid(Complete()));
    struct Case {
        const char* what;
        char16_t* (*field)(ActAddressRecord&);
        bool complete;
    };
    const Case cases[] = {
        {"first name", [](ActAddressRecord& r) { return r.firstName; }, false},
        {"last name", [](ActAddressRecord& r) { return r.lastName; }, false},
        {"city", [](ActAddressRecord& r) { return r.city; }, false},
        {"postal code", [](ActAddressRecord& r) { return r.postal; }, false},
        {"line 1 (line 2 empty too)", [](ActAddressRecord& r) { return r.address1; }, false},
    };
    for (const Case& c : cases) {
        ActAddressRecord r = Complete();
        c.field(r)[0] = 0;
        EXPECT_EQ(ActAddressIsComplete(r), c.complete) << c.what;
        EXPECT_FALSE(ActAddressIsValid(r)) << c.what;
    }
    ActAddressRecord onlyLine2 = Complete();
    onlyLine2.address1[0] = 0;
    Put(onlyLine2.address2, u"Flat 3");
    EXPECT_TRUE(ActAddressIsComplete(onlyLine2)) << "line 2 alone counts";
    EXPECT_TRUE(ActAddressIsValid(onlyLine2));

    ActAddressRecord none = Complete();
    Put(none.country, u"__");
    EXPECT_TRUE(ActAddressIsComplete(none));
    EXPECT_FALSE(ActAddressIsValid(none)) << "the none country";
    EXPECT_FALSE(ActAddressCountryChosen("__"));
    EXPECT_FALSE(ActAddressCountryChosen("__X")) << "the first two characters decide";
    EXPECT_TRUE(ActAddressCountryChosen("_A"));
    EXPECT_TRUE(ActAddressCountryChosen("US"));
}

// A field that fills its room has no terminator: it is cut at its end, never read past.
TEST(ActAddressRules, FieldsAreCutAtTheirEnd) {
    ActAddressRecord r;
    std::memset(&r, 0, sizeof(r));
    std::fill(std::begin(r.firstName), std::end(r.firstName), u'A');
    std::fill(std::begin(r.lastName), std::end(r.lastName), u'B');
    char16_t out[ACT_ADDRESS_NAME_CHARS + 1];
    ActAddressCopyField(out, r.firstName, ACT_ADDRESS_NAME_CHARS);
    EXPECT_EQ(std::u16string(out), std::u16string(ACT_ADDRESS_NAME_CHARS, u'A'));
    Put(r.city, u"Oslo");
    ActAddressCopyField(out, r.city, ACT_ADDRESS_CITY_CHARS);
    EXPECT_EQ(std::u16string(out), u"Oslo");

    // The country field compares by its code, letters without regard to case, and a full
    // field matches no two-letter code.
    EXPECT_TRUE(ActAddressCodeEquals(u"gb", ACT_ADDRESS_COUNTRY_CHARS, "GB"));
    EXPECT_FALSE(ActAddressCodeEquals(u"GBR", ACT_ADDRESS_COUNTRY_CHARS, "GB"));
    EXPECT_FALSE(ActAddressCodeEquals(u"G", ACT_ADDRESS_COUNTRY_CHARS, "GB"));
    char16_t full[ACT_ADDRESS_COUNTRY_CHARS];
    std::fill(std::begin(full), std::end(full), u'G');
    EXPECT_FALSE(ActAddressCodeEquals(full, ACT_ADDRESS_COUNTRY_CHARS, "GB"));
    EXPECT_TRUE(ActAddressCodeEquals(full, 2, "GG")) << "a two-character field needs no end";
}

// The none entry, then CA, FR, DE, IT, ES, GB and US whatever their names, then the rest
// by name without regard to case.
TEST(ActAddressRules, CountryOrder) {
    struct Entry {
        const char* code;
        std::u16string name;
    };
    std::vector<Entry> entries = {
        {"US", u"Aa United"}, {"NO", u"norway"}, {"GB", u"Zz Britain"}, {"__", u"~ none"},
        {"AT", u"Austria"},   {"ES", u"Spain"},  {"CA", u"canada"},     {"IT", u"Italy"},
        {"DE", u"Germany"},   {"FR", u"France"}, {"BE", u"BELGIUM"},    {"ZW", u"Zimbabwe"},
    };
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return ActAddressCountryCompare(a.code, a.name.c_str(), b.code, b.name.c_str()) < 0;
    });
    std::vector<std::string> codes;
    for (const Entry& e : entries)
        codes.push_back(e.code);
    EXPECT_EQ(codes, std::vector<std::string>(
                         {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US", "AT", "BE", "NO", "ZW"}));
    EXPECT_EQ(ActAddressCountryCompare("XX", u"same", "YY", u"SAME"), 0);

    // The list's values: 0 the none entry, then the country table by index + 1.
    EXPECT_STREQ(ActAddressCountryCode(0), "__");
    EXPECT_STREQ(ActAddressCountryCode(1), ConstCountryGetCode(0));
    EXPECT_STREQ(ActAddressCountryCode(CONST_COUNTRIES + 1), "__") << "past the table";
}

// ---- The panel ----

struct AddressHeard {
    std::vector<uint32_t> notes;
};
AddressHeard& AddressNotes() {
    static AddressHeard heard;
    return heard;
}
int AddressParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId >= FRAME_NOTIFY_EX) {
            AddressNotes().notes.push_back(note->notifyId);
            return 0;
        }
    }
    return FrameDefProc(hdr, param, result);
}

class ActCrAddressTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        AddressNotes() = {};
        m_host =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, AddressParentProc, nullptr, nullptr);
        m_panel = FrameCreate(m_host, 0, 0, ActCrAddressFrameProc, nullptr, u"Address");
        FrameSetRect(m_panel, {100, 100}, {500, 480});
        Turn();
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_panel, code); }
    uint32_t Icon() const {
        uintptr_t index = 0; // the control writes a word
        FrameSendMessage(Child(ACT_ADDRESS_CHILD_ICON), CTL_IMAGELIST_MSG_GET_INDEX, nullptr,
                         &index);
        return uint32_t(index);
    }
    void TypeInto(int32_t code, const char16_t* text) {
        FrameSetKeyFocus(Child(code));
        Type(text);
    }
    ActAddressRecord Read() const {
        ActAddressRecord r;
        std::memset(&r, 0x5A, sizeof(r));
        r.word = 0x12345678;
        FrameSendMessage(m_panel, ACT_ADDRESS_MSG_READ, &r, nullptr);
        return r;
    }
    uint32_t IndexOf(const char* code) const {
        const FrameId list = Child(ACT_ADDRESS_CHILD_COUNTRY);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (!std::strcmp(ActAddressCountryCode(CtlDropListGetItemValue(list, i)), code))
                return i;
        return CTL_DROPLIST_INDEX_NULL;
    }

    FrameId m_host = 0;
    FrameId m_panel = 0;
};

// The list holds the none entry and every country, the none entry selected; the priority
// codes lead in their order.
TEST_F(ActCrAddressTest, TheCountryListStartsWithTheNoneEntryAndThePriorityCodes) {
    const FrameId list = Child(ACT_ADDRESS_CHILD_COUNTRY);
    ASSERT_TRUE(list);
    EXPECT_EQ(CtlDropListGetCount(list), CONST_COUNTRIES + 1);
    EXPECT_EQ(CtlDropListGetSelection(list), 0u);
    EXPECT_EQ(Icon(), ACT_ADDRESS_ICON_INVALID);
    if (!UI_KIT_DECODES)
        return; // the list sorts decoded names: the host has no string files
    // Entries compare once their names are decoded; the fixture's string files lack some
    // country names, so the order is read over the decoded entries.
    struct Shown {
        std::string code;
        std::u16string name;
    };
    auto decoded = [list] {
        std::vector<Shown> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
            char16_t name[128] = {};
            CtlDropListGetItemText(list, i, 128, name);
            if (name[0])
                out.push_back({ActAddressCountryCode(CtlDropListGetItemValue(list, i)), name});
        }
        return out;
    };
    const std::vector<std::string> priority = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};
    std::vector<Shown> shown;
    for (int turn = 0; turn < 100; ++turn) {
        TextUpdate(1);
        Turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    shown = decoded();
    ASSERT_GT(shown.size(), priority.size() + 20);
    std::vector<std::string> first;
    for (size_t i = 0; i < priority.size(); ++i)
        first.push_back(shown[i].code);
    EXPECT_EQ(first, priority);
    EXPECT_TRUE(std::is_sorted(shown.begin() + 8, shown.end(), [](const Shown& a, const Shown& b) {
        return StrCmpI(a.name.c_str(), b.name.c_str()) < 0;
    })) << "the rest by name";
    EXPECT_EQ(CtlDropListGetSelection(list), 0u) << "the none entry stays selected";
}

// A record loaded through message 72 reports 7 even when valid, until the player changes
// a field; then 6 while it stays valid. Reading back fills every field and the code and
// leaves the first word alone.
TEST_F(ActCrAddressTest, ALoadedAddressReportsSevenUntilAFieldChanges) {
    ActAddressRecord r = Complete();
    Put(r.country, u"gb");
    FrameSendMessage(m_panel, ACT_ADDRESS_MSG_LOAD, &r, nullptr);
    EXPECT_EQ(AddressNotes().notes, std::vector<uint32_t>({ACT_ADDRESS_NOTIFY_INVALID}));
    EXPECT_EQ(Icon(), ACT_ADDRESS_ICON_VALID) << "valid, but not changed by the player";
    EXPECT_EQ(CtlDropListGetSelection(Child(ACT_ADDRESS_CHILD_COUNTRY)), IndexOf("GB"));

    AddressNotes() = {};
    TypeInto(ACT_ADDRESS_CHILD_CITY, u"x");
    ASSERT_FALSE(AddressNotes().notes.empty());
    EXPECT_EQ(AddressNotes().notes.back(), ACT_ADDRESS_NOTIFY_VALID);

    const ActAddressRecord back = Read();
    EXPECT_EQ(back.word, 0x12345678u);
    EXPECT_EQ(std::u16string(back.firstName), u"Ada");
    EXPECT_EQ(std::u16string(back.address1), u"12 High Street");
    EXPECT_EQ(std::u16string(back.address2), u"");
    EXPECT_EQ(std::u16string(back.city), u"x") << "the focus selects what was there";
    EXPECT_EQ(std::u16string(back.country), u"GB");

    // The none country keeps it invalid however complete the rest is.
    CtlDropListSelect(Child(ACT_ADDRESS_CHILD_COUNTRY), IndexOf("__"));
    AddressNotes() = {};
    TypeInto(ACT_ADDRESS_CHILD_POSTAL, u"1");
    EXPECT_EQ(AddressNotes().notes.back(), ACT_ADDRESS_NOTIFY_INVALID);
    EXPECT_EQ(Icon(), ACT_ADDRESS_ICON_INVALID);
}

// A record whose fields run to their ends loads each field cut at its end (the edits keep
// what fits), and an unknown code leaves the selection as it was.
TEST_F(ActCrAddressTest, FieldsWithoutTerminatorsAreCutAtTheField) {
    ActAddressRecord r;
    std::memset(&r, 0, sizeof(r));
    std::fill(std::begin(r.firstName), std::end(r.firstName), u'F');
    std::fill(std::begin(r.lastName), std::end(r.lastName), u'L');
    std::fill(std::begin(r.postal), std::end(r.postal), u'9');
    std::fill(std::begin(r.country), std::end(r.country), u'Q');
    CtlDropListSelect(Child(ACT_ADDRESS_CHILD_COUNTRY), IndexOf("FR"));
    FrameSendMessage(m_panel, ACT_ADDRESS_MSG_LOAD, &r, nullptr);
    const ActAddressRecord back = Read();
    const std::u16string first(back.firstName), postal(back.postal);
    EXPECT_LE(first.size(), ACT_ADDRESS_NAME_CHARS - 1);
    EXPECT_EQ(first.find_first_not_of(u'F'), std::u16string::npos) << "no last-name letters";
    EXPECT_EQ(postal.find_first_not_of(u'9'), std::u16string::npos);
    EXPECT_EQ(std::u16string(back.country), u"FR") << "no entry matched: selection kept";
}

} // namespace
