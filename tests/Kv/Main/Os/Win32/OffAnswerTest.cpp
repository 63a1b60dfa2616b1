// The offline game server's answers to a new character's requests: each reads the client's
// message as the codec unpacks it, answers a good one and refuses anything else with a
// reason.
#include "offline/OffServers.h"

#include "Kv/Const/ConstChar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

Bytes Cut(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

uint32_t WordAt(const Bytes& bytes, size_t offset) {
    uint32_t word = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// {0x8a, name[20], bytes[8]}: the name's characters as given (no terminator added), the
// appearance in the first four bytes.
Bytes CreateRequest(const std::u16string& name, uint32_t appearance, size_t bytes = 52) {
    Bytes out(4 + 40 + 8, 0);
    const uint32_t id = 0x8a;
    std::memcpy(out.data(), &id, 4);
    std::memcpy(out.data() + 4, name.data(), std::min<size_t>(name.size(), 20) * 2);
    std::memcpy(out.data() + 44, &appearance, 4);
    out.resize(bytes, 0);
    return out;
}

constexpr uint16_t OFF_TEST_START_PORT = 0x1234;

bool OffAnswerTestTravel(const Bytes& request, Bytes* reply, std::string* error) {
    return OffAnswerTravel(request, OFF_TEST_START_PORT, reply, error);
}

struct OffAnswerCase {
    const char* what;
    bool (*answer)(const Bytes&, Bytes*, std::string*);
    Bytes request;
    bool answered;
};

TEST(OffAnswerTest, EachRequestIsAnsweredOnlyWhenWellFormed) {
    const OffAnswerCase cases[] = {
        {"profession 1", OffAnswerProfession, Words({0x5f, 1, 1}), true},
        {"the last profession", OffAnswerProfession, Words({0x5f, 1, CHAR_PROFESSIONS - 1}), true},
        {"profession none", OffAnswerProfession, Words({0x5f, 1, 0}), false},
        {"one past the professions", OffAnswerProfession, Words({0x5f, 1, CHAR_PROFESSIONS}),
         false},
        {"profession request one byte short", OffAnswerProfession, Cut(Words({0x5f, 1, 1})),
         false},
        {"profession request one word long", OffAnswerProfession, Words({0x5f, 1, 1, 0}), false},
        {"another message as a profession request", OffAnswerProfession, Words({0x5e, 1, 1}),
         false},
        {"empty message", OffAnswerProfession, Bytes(), false},
        {"a name of 19 characters", OffAnswerCreate, CreateRequest(u"Abcdefghi Jklmnopqr", 5),
         true},
        {"a name of 20 characters, no terminator", OffAnswerCreate,
         CreateRequest(u"Abcdefghij Klmnopqrs", 5), false},
        {"no name", OffAnswerCreate, CreateRequest(u"", 5), false},
        {"a control character in the name", OffAnswerCreate, CreateRequest(u"Ced\nric", 5), false},
        {"create request one byte short", OffAnswerCreate, CreateRequest(u"Cedric Vale", 5, 51),
         false},
        {"create request one byte long", OffAnswerCreate, CreateRequest(u"Cedric Vale", 5, 53),
         false},
        {"travel to the start mission", OffAnswerTestTravel,
         Words({0xb0, OFF_NEW_START_MISSION, 3, 0, 0, 0}), true},
        {"travel to another mission", OffAnswerTestTravel,
         Words({0xb0, OFF_NEW_START_MISSION + 1, 3, 0, 0, 0}), false},
        {"travel request one word short", OffAnswerTestTravel,
         Words({0xb0, OFF_NEW_START_MISSION, 3, 0, 0}), false},
        {"travel request one word long", OffAnswerTestTravel,
         Words({0xb0, OFF_NEW_START_MISSION, 3, 0, 0, 0, 0}), false},
    };
    for (const OffAnswerCase& c : cases) {
        Bytes reply = {1, 2, 3};
        std::string error;
        EXPECT_EQ(c.answer(c.request, &reply, &error), c.answered) << c.what << ": " << error;
        EXPECT_EQ(reply.empty(), !c.answered) << c.what;
        EXPECT_EQ(error.empty(), c.answered) << c.what << ": " << error;
    }
}

TEST(OffAnswerTest, TheAnswersCarryWhatTheClientAskedFor) {
    Bytes reply;
    std::string error;
    // The professions of the new character's agent: the one asked for, no secondary.
    ASSERT_TRUE(OffAnswerProfession(Words({0x5f, 2, 6}), &reply, &error)) << error;
    EXPECT_EQ(reply, Words({0xb6, OFF_NEW_AGENT, 6, 0, 0}));

    // The created character: key, the name as asked, the start mission, then the summary
    // (a version-6 record carrying the key's byte and the appearance asked for).
    ASSERT_TRUE(OffAnswerCreate(CreateRequest(u"Cedric Vale", 0x12345678), &reply, &error))
        << error;
    ASSERT_EQ(reply.size(), 4u + 16 + 40 + 4 + 4 + 1024);
    EXPECT_EQ(WordAt(reply, 0), 0x187u);
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 20), Bytes(16, OFF_NEW_CHARACTER_ID_BYTE));
    std::u16string name(reinterpret_cast<const char16_t*>(reply.data() + 20), 20);
    EXPECT_EQ(name, std::u16string(u"Cedric Vale") + std::u16string(9, u'\0'));
    EXPECT_EQ(WordAt(reply, 60), OFF_NEW_START_MISSION);
    EXPECT_EQ(WordAt(reply, 64), 37u);
    EXPECT_EQ(reply[68], 6);
    EXPECT_EQ(reply[68 + 4], OFF_NEW_CHARACTER_ID_BYTE);
    EXPECT_EQ(WordAt(reply, 68 + 8), 0x12345678u);

    // The travel's answer: the redirect to the start mission's server on its loopback
    // address (the port in network order), in the account's territory, to the start
    // mission, kind 0.
    ASSERT_TRUE(OffAnswerTestTravel(Words({0xb0, OFF_NEW_START_MISSION, 3, 0, 0, 0}), &reply, &error))
        << error;
    ASSERT_EQ(reply.size(), 4u + 24 + 5 * 4);
    EXPECT_EQ(WordAt(reply, 0), 0x1a4u);
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 12),
              Bytes({2, 0, 0x12, 0x34, 127, 0, 0, OFF_START_LOOPBACK}));
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.begin() + 28), Bytes(16, 0));
    EXPECT_EQ(WordAt(reply, 28), uint32_t(OFF_TERRITORY));
    EXPECT_EQ(WordAt(reply, 32), uint32_t(OFF_TERRITORY));
    EXPECT_EQ(WordAt(reply, 36), OFF_NEW_START_MISSION);
    EXPECT_EQ(WordAt(reply, 40), 0u);
    EXPECT_EQ(WordAt(reply, 44), 0u);
}

} // namespace
