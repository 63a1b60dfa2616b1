// The host build has no native windows: the drawn controls show no text.
#include "Kv/Alert/AlertDraw.h"

void AlertDrawText(const AlertSurface&, uint32_t, const AlertRect&, uint32_t, const char*) {}

int32_t AlertTextWidth(const AlertSurface&, uint32_t, const char*) {
    return 0;
}

int32_t AlertFontHeight(const AlertSurface&, uint32_t) {
    return 0;
}
