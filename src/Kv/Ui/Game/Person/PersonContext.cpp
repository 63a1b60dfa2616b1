/*
 * Merges name reports about one character into a notice and holds it until its time runs out. Both
 * setters go through one find-or-add on a shared list, and the tick walks that list to count down,
 * check and free. The list exists between create and destroy, and the other calls assert it; reset
 * empties it but keeps it usable.
 */
#include "Kv/Ui/Game/Person/PersonContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace Person {

// Null outside create and destroy. The notices on it are heap objects, deleted by the tick, the
// reset or the destroy.
TList<PersonNotice>* s_context;

} // namespace Person

namespace {

// A name as the clients hand it, cut to PERSON_NAME_CHARS characters and terminated.
void IPersonCopyName(TArray<char16_t>* dest, const char16_t* name) {
    // The limit is tested before the character is read. A name of 25 characters is stored as 20
    // plus the zero, so the array counts 21.
    uint32_t count = 0;
    while (count < PERSON_NAME_CHARS && name[count])
        ++count;
    dest->SetCount(count + 1);
    for (uint32_t i = 0; i < count; ++i)
        (*dest)[i] = name[i];
    (*dest)[count] = 0;
}

// The count includes the terminator: an array holding an empty string counts 1, one never set
// counts 0, and both are empty here.
bool IPersonNameIsEmpty(const TArray<char16_t>& name) {
    return name.Count() < 2 || !name[0];
}

// A found notice comes back with its countdown untouched, so further reports about the same
// character do not put off its dispatch.
PersonNotice* IPersonFindOrAdd(uint32_t type, const char16_t* characterName) {
    ASSERT_MSG(type < NOTIFICATION_TYPES, "type < NOTIFICATION_TYPES");
    // Compared as stored, so a long name matches its own earlier, cut report.
    TArray<char16_t> name;
    IPersonCopyName(&name, characterName);
    for (PersonNotice* iterator = Person::s_context->Head(); iterator;
         iterator = Person::s_context->Next(iterator)) {
        ASSERT_MSG(iterator->type < NOTIFICATION_TYPES, "iterator->type < NOTIFICATION_TYPES");
        ASSERT_MSG(!IPersonNameIsEmpty(iterator->characterName), "iterator->characterName.Count()");
        if (iterator->type == type && !StrCmpI(iterator->characterName.Ptr(), name.Ptr()))
            return iterator;
    }
    PersonNotice* notice = new PersonNotice();
    notice->type = type;
    notice->secondsUntilDispatch = PERSON_NOTICE_DELAY;
    // The name is filled in before the notice is linked, because the walk above asserts a name on
    // each notice it meets.
    IPersonCopyName(&notice->characterName, characterName);
    Person::s_context->LinkTail(notice);
    return notice;
}

// Neither kind of notice shows anything: a due one is only checked and dropped.
void IPersonDispatch(const PersonNotice& notification) {
    ASSERT_MSG(notification.type < NOTIFICATION_TYPES, "notification.type < NOTIFICATION_TYPES");
    ASSERT_MSG(notification.secondsUntilDispatch <= 0, "notification.secondsUntilDispatch <= 0");
    ASSERT_MSG(!IPersonNameIsEmpty(notification.characterName),
               "notification.characterName.Count()");
}

void IPersonFreeAll() {
    while (PersonNotice* notice = Person::s_context->Head())
        delete notice; // its link unlinks it
}

bool IPersonCheckName(const char* op, uint32_t type, const char16_t* characterName) {
    if (characterName[0])
        return true;
    LogMsg(LOG_ERROR, "%s (type %u): no character name", op, type);
    return false;
}

} // namespace

void PersonContextCreate() {
    ASSERT_MSG(!Person::s_context, "!Person::s_context");
    Person::s_context = new TList<PersonNotice>(LinkOffset<PersonNotice>(&PersonNotice::link));
}

void PersonContextReset() {
    ASSERT_MSG(Person::s_context, "Person::s_context");
    IPersonFreeAll();
}

void PersonContextDestroy() {
    ASSERT_MSG(Person::s_context, "Person::s_context");
    // The notices go first, while the list their links belong to still exists.
    IPersonFreeAll();
    delete Person::s_context;
    Person::s_context = nullptr;
}

void PersonSetFriendName(uint32_t type, const char16_t* friendName, const char16_t* characterName) {
    ASSERT_MSG(Person::s_context, "Person::s_context");
    ASSERT_MSG(friendName, "friendName");
    ASSERT_MSG(characterName, "characterName");
    if (!IPersonCheckName("PersonSetFriendName", type, characterName))
        return;
    // Sets this one name and leaves guildMemberName as it was; a later friend report overwrites
    // the earlier one.
    IPersonCopyName(&IPersonFindOrAdd(type, characterName)->friendName, friendName);
}

void PersonSetGuildMemberName(uint32_t type, const char16_t* guildMemberName,
                              const char16_t* characterName) {
    ASSERT_MSG(Person::s_context, "Person::s_context");
    ASSERT_MSG(guildMemberName, "guildMemberName");
    ASSERT_MSG(characterName, "characterName");
    if (!IPersonCheckName("PersonSetGuildMemberName", type, characterName))
        return;
    IPersonCopyName(&IPersonFindOrAdd(type, characterName)->guildMemberName, guildMemberName);
}

void PersonContextTick(float elapsedSeconds) {
    ASSERT_MSG(Person::s_context, "Person::s_context");
    PersonNotice* notice = Person::s_context->Head();
    while (notice) {
        // Taken before the delete, which unlinks the notice and ends the use of its link.
        PersonNotice* next = Person::s_context->Next(notice);
        notice->secondsUntilDispatch -= elapsedSeconds;
        // Zero counts as due: with a delay of 2 seconds and ticks of 0.5, the fourth tick
        // dispatches.
        if (notice->secondsUntilDispatch <= 0) {
            IPersonDispatch(*notice);
            delete notice;
        }
        notice = next;
    }
}

const TList<PersonNotice>& PersonContextGetNotices() {
    ASSERT_MSG(Person::s_context, "Person::s_context");
    return *Person::s_context;
}
