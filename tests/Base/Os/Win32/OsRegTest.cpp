/*
 * Checks the registry helpers against a real key under the current user, and the clipboard helpers
 * against the real clipboard. The registry fixture creates a key named after the process and
 * deletes it afterwards. Values are written either through the helpers or directly through the
 * Windows API, where a wrong type or size is wanted, and are then read back through the helpers.
 */
#include "Base/Os/Win32/OsClipboard.h"
#include "Base/Os/Win32/OsReg.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A key of its own per process under the current user, removed afterwards.
class OsRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = u"Software\\KvRegTest-" + IPid();
        m_key = RegKeyCreate(HKEY_CURRENT_USER, m_name.c_str(), KEY_ALL_ACCESS);
        ASSERT_NE(m_key, nullptr);
    }
    void TearDown() override {
        RegKeyClose(m_key);
        RegKeyDelete(HKEY_CURRENT_USER, m_name.c_str());
    }
    static std::u16string IPid() {
        std::string pid = std::to_string(GetCurrentProcessId());
        return std::u16string(pid.begin(), pid.end());
    }
    // Goes past the helpers to the Windows API, so a test can store a type, a size or a missing
    // terminator of its own choosing.
    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes),
                  ERROR_SUCCESS);
    }
    std::u16string m_name;
    HKEY m_key = nullptr;
};

TEST_F(OsRegTest, StringsAndNumbersOnlyOfTheirOwnType) {
    RegSetString(m_key, u"Text", u"C:\\Games\\100% & \"Q\"");
    RegSetDword(m_key, u"Number", 0xfffffffeu);
    // Six characters and the terminator make 7 * 2 = 14 bytes.
    SetRaw(L"Expand", REG_EXPAND_SZ, L"%TEMP%", 14);
    // The right size for a number but the wrong type; the next value has the right type but only
    // two bytes. Both must be refused.
    SetRaw(L"Binary", REG_BINARY, "\x01\x00\x00\x00", 4);
    SetRaw(L"Short", REG_DWORD, "\x01\x00", 2);
    // Six bytes hold the three letters alone, so the stored text has no terminator and the reader
    // has to add one.
    SetRaw(L"Unterminated", REG_SZ, L"abc", 6);

    char16_t text[64] = u"junk";
    RegGetString(m_key, u"Text", 64, text);
    EXPECT_EQ(std::u16string(text), u"C:\\Games\\100% & \"Q\"");
    RegGetString(m_key, u"Text", 5, text); // cut at chars - 1
    EXPECT_EQ(std::u16string(text), u"C:\\G");
    RegGetString(m_key, u"Unterminated", 64, text);
    EXPECT_EQ(std::u16string(text), u"abc");
    for (const char16_t* name : {u"Expand", u"Number", u"Missing"}) {
        // Refilled on each turn, so the empty string must come from this call and not from an
        // earlier one.
        text[0] = u'x';
        RegGetString(m_key, name, 64, text);
        EXPECT_EQ(text[0], 0);
    }
    text[0] = u'x';
    RegGetString(nullptr, u"Text", 64, text);
    EXPECT_EQ(text[0], 0);

    uint32_t number = 7;
    EXPECT_TRUE(RegGetDword(m_key, u"Number", &number));
    EXPECT_EQ(number, 0xfffffffeu);
    for (const char16_t* name : {u"Text", u"Binary", u"Short", u"Missing"}) {
        // A refused read must set the number to 0, not leave the 7 in place.
        number = 7;
        EXPECT_FALSE(RegGetDword(m_key, name, &number));
        EXPECT_EQ(number, 0u);
    }
    EXPECT_FALSE(RegGetDword(nullptr, u"Number", &number));

    RegValueDelete(m_key, u"Number");
    EXPECT_FALSE(RegGetDword(m_key, u"Number", &number));
    RegSetString(nullptr, u"Text", u"ignored"); // null keys are accepted
    RegSetDword(nullptr, u"Number", 1);
    RegValueDelete(nullptr, u"Number");
}

TEST_F(OsRegTest, KeysOpenCreateDeleteAndProgramStrings) {
    std::u16string sub = m_name + u"\\Sub";
    // Opening must not create the key: it is missing until the next call makes it.
    EXPECT_EQ(RegKeyOpen(HKEY_CURRENT_USER, sub.c_str(), KEY_READ), nullptr);
    HKEY key = RegKeyCreate(HKEY_CURRENT_USER, sub.c_str(), KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    RegSetString(key, u"Path", u"C:\\Q\\Kv.exe");
    RegKeyClose(key);

    char16_t text[MAX_PATH] = u"junk";
    std::u16string program = m_name.substr(9) + u"\\Sub"; // below "Software\"
    // The name is given relative to "Software\" and without a root key; the value lies under the
    // current user here.
    RegGetProgramString(program.c_str(), u"Path", text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"C:\\Q\\Kv.exe");
    RegGetProgramString(u"KvRegTest-None", u"Path", text, MAX_PATH);
    EXPECT_EQ(text[0], 0);

    RegKeyDelete(HKEY_CURRENT_USER, sub.c_str());
    EXPECT_EQ(RegKeyOpen(HKEY_CURRENT_USER, sub.c_str(), KEY_READ), nullptr);
    RegKeyClose(nullptr);
    RegKeyDelete(nullptr, u"x");

    // Makes creation under the machine root fail whatever rights the account has, while the
    // current user's root keeps working. It is switched off again at the end, because it outlasts
    // the calls made here.
    RegTestSetMachineWritesFail(true);
    EXPECT_EQ(RegKeyCreate(HKEY_LOCAL_MACHINE, u"Software\\KvRegTestSeam", KEY_ALL_ACCESS), nullptr);
    HKEY user = RegKeyCreate(HKEY_CURRENT_USER, sub.c_str(), KEY_ALL_ACCESS);
    EXPECT_NE(user, nullptr);
    RegKeyClose(user);
    RegKeyDelete(HKEY_CURRENT_USER, sub.c_str());
    RegTestSetMachineWritesFail(false);
}

TEST(OsClipboardTest, TextRoundTripAndCutToTheField) {
    std::u16string longText(300, u'a');
    longText[299] = u'z';
    OsClipboardSetText(longText.c_str());
    TArray<char16_t> text;
    // The count includes the terminator: 255 characters and the zero at index 255. The 'z' at
    // index 299 is cut off.
    EXPECT_EQ(OsClipboardGetText(256, &text), 256u);
    EXPECT_EQ(text[254], u'a');
    EXPECT_EQ(text[255], 0);

    OsClipboardSetText(u"x \u00e9\u4e2d");
    TArray<char16_t> whole;
    // Four characters, each a single UTF-16 unit, and the terminator.
    EXPECT_EQ(OsClipboardGetText(256, &whole), 5u);
    EXPECT_EQ(std::u16string(whole.Ptr()), u"x \u00e9\u4e2d");

    // No text on the clipboard: only the terminator.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    TArray<char16_t> none;
    EXPECT_EQ(OsClipboardGetText(256, &none), 1u);
    EXPECT_EQ(none[0], 0);
}

} // namespace
