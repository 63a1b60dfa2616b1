#include "Kv/Friend/FriendApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

struct FriendEntry {
    char16_t* name;
    uint32_t category;
    uint32_t status;
};

TArray<FriendEntry>& IFriendList() {
    static TArray<FriendEntry> list(8);
    return list;
}

FriendEntry* IFriendFind(const char16_t* name) {
    for (FriendEntry& entry : IFriendList())
        if (!StrCmp(entry.name, name))
            return &entry;
    return nullptr;
}

} // namespace

bool FriendIsIgnored(const char16_t* name) {
    if (!name)
        return false;
    const FriendEntry* entry = IFriendFind(name);
    return entry && entry->category == FRIEND_CATEGORY_IGNORED;
}

void FriendTestReset() {
    for (FriendEntry& entry : IFriendList())
        MemFree(entry.name);
    IFriendList().Clear();
}

void FriendTestSet(const char16_t* name, uint32_t category) {
    if (FriendEntry* entry = IFriendFind(name)) {
        entry->category = category;
        return;
    }
    IFriendList().Add({StrDup(name), category, 4});
}

bool FriendFindByName(const char16_t* name, uint32_t* status) {
    const FriendEntry* entry = name ? IFriendFind(name) : nullptr;
    if (entry)
        *status = entry->status;
    return entry != nullptr;
}

void FriendTestSetStatus(const char16_t* name, uint32_t status) {
    if (!IFriendFind(name))
        FriendTestSet(name, FRIEND_CATEGORY_FRIEND);
    IFriendFind(name)->status = status;
}
