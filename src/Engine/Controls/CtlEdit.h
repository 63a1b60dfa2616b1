// The edit box's instance records and its text rules, shared by the single-line and the
// multi-line box. Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"

#include <cstdint>

// Whitespace: 9..13 and the space.
bool CtlEditIsSpace(uint32_t c);
// The character to insert between p and n (0 at either end), or 0 when refused.
char16_t CtlEditFilter(uint32_t style, char16_t c, char16_t p, char16_t n);
uint32_t CtlEditWordForward(const char16_t* text, uint32_t length, uint32_t i);
uint32_t CtlEditWordBack(const char16_t* text, uint32_t length, uint32_t i);
// The plain look's colour of an element kind; 0 draws nothing.
uint32_t CtlEditPaintColor(uint32_t kind, bool focusedEditable);

// An input-method clause as the composition record carries it.
struct EditClause {
    uint32_t first;
    uint32_t term;
    uint32_t attribute;
};
static_assert(sizeof(EditClause) == 12);

// The text one layout shows and the indices it draws and keeps in view.
struct EditDisplay {
    TArray<char16_t> text{128};
    bool placeholder = false;
    uint32_t primaryVisualFocusIndex = 0, secondaryVisualFocusIndex = 0, cursorIndex = 0, selectionIndex = 0;
    bool blinkSelection = false, showCaret = true;
};

class CCtlEdit {
public:
    CCtlEdit(FrameId frameId, uint32_t style);
    virtual ~CCtlEdit();
    // Sets the cursor from a frame point; true when it did.
    virtual bool HitTest(Coord2f point);
    virtual void SetText(const char16_t* text);
    virtual void Layout(const FramePaintDoneMsg& done);
    virtual void OnCreated();
    // False when the frame died.
    virtual bool KeyDown(const FrameKeyMsg& key);
    void MouseDown(const FrameMouseMsg& mouse);
    virtual void Wheel(int32_t) {}
    virtual void OnNotify(const FrameNotifyMsg&) {}

    // False when the frame died; *stop: not passed on.
    bool Message(const FrameMsgHdr* hdr, const void* param, void* result, bool* stop);
    void EndComposition(bool notify);
    uint32_t TestCursor() const { return cursorIndex; }
    uint32_t TestSelection() const { return selectionIndex; }
    float TestScroll() const { return m_scroll; }
    float TestWidth() const { return m_size.x; }

protected:
    bool Focused() const;
    bool ImeFocused() const;
    bool PlaceholderShown() const;
    const char16_t* PlaceholderText() const;
    int64_t Room() const;
    uint32_t Length() const;
    void Redraw();
    void TellImeText();
    void TellImeSelection();
    void CompleteComposition();
    void Validate(bool refilter, bool tellIme);
    void DeleteSelection();
    void Erase(uint32_t at, uint32_t count);
    void Insert(uint32_t at, const char16_t* chars, uint32_t count);
    void Type(char16_t ch);
    void Copy();
    bool Paste();
    bool Cut(bool* changed);
    void Collapse(bool shift);
    void MouseMove(const FrameMouseMsg& mouse);
    void BuildDisplay(EditDisplay* d) const;
    float PrefixWidth(const EditDisplay& d, uint32_t count) const;
    float LineWidth(const char16_t* start, uint32_t count) const;
    void Paint(uint32_t kind, const Rect2f& rect, uint32_t layer);
    void PaintRange(const EditDisplay& d, const TArray<FrameTextLine>& lines, Coord2f origin,
                    uint32_t first, uint32_t term, uint32_t kind, const Rect2f& margins);
    void PaintClassesAndClauses(const EditDisplay& d, const TArray<FrameTextLine>& lines, Coord2f origin);
    void PlaceImeWindows();
    void ShowCapsIndicator();
    void FadeCapsIndicator(bool);
    void PlaceCapsIndicator();
    void SetImeState(uint32_t value);
    bool Focus(bool gained);
    void ImeChild(int32_t code, const void* record);
    void Composition(const FrameImeCompositionMsg& msg);
    void SetPlaceholder(const char16_t* coded);
    void PlaceholderDecoded(const char16_t* text);
    void LanguageChanged();
    void SetClasses(uint32_t count, const uint32_t* classes);
    void SetMaxChars(uint32_t count);

    FrameId m_frameId;
    uint32_t m_style;
    uint32_t cursorIndex = 0;
    uint32_t selectionIndex = 0;
    TArray<EditClause> m_clauses{21};
    uint32_t m_compositionLength = 0;
    uint32_t m_imeOpen = 0;
    uint32_t m_targetFlag = 0;
    uint32_t m_imeActive = 0;
    uint32_t m_imeKind = 0;
    Coord2f m_caretPos{0, 0};
    float m_scroll = 0;
    uint32_t m_maxCharCount = CTL_EDIT_MAX_CHARS;
    bool readOnly = false;
    TArray<char16_t> m_text{128};
    TArray<char16_t> m_placeholder{128};
    int32_t m_mark = -1;
    TArray<uint32_t> m_classes{64};
    Coord2f m_press{0, 0};
    // The last laid-out size and client rectangle.
    Coord2f m_size{0, 0};
    Rect2f m_client{0, 0, 0, 0};
};

// The multi-line box: wrapped lines, a scroll bar (child 0) and line and page moves.
struct EditRange {
    uint32_t min, max;
};

class CCtlEditMl : public CCtlEdit {
public:
    CCtlEditMl(FrameId frameId, uint32_t style);
    bool HitTest(Coord2f point) override;
    void SetText(const char16_t* text) override;
    void Layout(const FramePaintDoneMsg& done) override;
    void OnCreated() override;
    bool KeyDown(const FrameKeyMsg& key) override;
    void Wheel(int32_t delta) override;
    void OnNotify(const FrameNotifyMsg& msg) override;

private:
    void ShowRange(const EditRange& range);
    bool MoveVertically(bool down, bool shift);
    // The next layout shows a page around the caret's line.
    void CentreCaret();

    EditRange m_displayedChars{0, 0};
    EditRange m_lineUp{0, 0}, m_lineDown{0, 0}, m_pageUp{0, 0}, m_pageDown{0, 0}, m_centred{0, 0};
    EditRange m_current{0, 0}, m_previous{0, 0}, m_next{0, 0};
    int32_t m_pendingFirst = -1;
    float m_preferredX = 0;
    bool m_rememberX = false;
    bool m_centreCaret = false;
    Rect2f m_area{0, 0, 0, 0};
};
