#include "Base/Rtl/List.h"

void ListInitLinks2(void* record) {
    // Word 0 is the record's own (a hash value); words 1-2 and 3-4 are links.
    auto words = static_cast<uintptr_t*>(record);
    for (uintptr_t* link = words + 1; link != words + 5; link += 2) {
        link[0] = reinterpret_cast<uintptr_t>(link);
        link[1] = reinterpret_cast<uintptr_t>(link) + 1;
    }
}
