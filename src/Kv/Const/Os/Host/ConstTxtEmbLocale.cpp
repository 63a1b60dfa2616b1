// The host build has no Windows locale: English.
#include "Kv/Const/ConstTxtEmb.h"

const char* ConstTxtEmbGetText(uint32_t textEmb) {
    return ConstTxtEmbGetTextFor(textEmb, 0, 0);
}
