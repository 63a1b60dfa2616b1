// Product identity: the same on every platform, and part of the data archive's
// header, so the portable archive code needs it too.
#include "Base/Os/Product.h"

const char16_t* ProductGetCode() {
    return u"kv1";
}

uint32_t ProductGetId() {
    return 1;
}

const char16_t* ProductGetShortName() {
    return u"Kv";
}

const char16_t* ProductGetName() {
    return u"Quorvast";
}
