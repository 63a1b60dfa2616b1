#include "Base/Rtl/Err.h"
#include "Kv/Composite/Data/CpsData.h"

// The host build has no file layer: only parsing is there.
void CompositeDataLoad(uint32_t) {
    ErrFatal("Failed to open composite data file");
}
