// A per-thread context with a text context, as the game thread has, for the controls
// that encode or decode coded texts.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"

struct UiCtlTestTextContext {
    UiCtlTestTextContext() {
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // The context's clock runs from its start, as the event loop's does.
        TimeSetRealTime(0, 0x01D00000, 1000);
    }
    ~UiCtlTestTextContext() {
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    UiCtlTestTextContext(const UiCtlTestTextContext&) = delete;
    UiCtlTestTextContext& operator=(const UiCtlTestTextContext&) = delete;
    PropContext* m_previous;
    PropContext* m_context;
};
