// The page turner of the page-turning book: where the turning sheet lies, which page is
// open and which is turning, what a press, drag and release of the pointer make of it, and
// the layout of a sheet for a position. Plain arithmetic without frames, so that the book
// frame only carries it out. Game thread only.
#pragma once

#include <cstdint>

constexpr float BK_BOOK_WIDTH = 512, BK_BOOK_HEIGHT = 450;
// The hit zones: four corners, then the two halves; BK_TURN_ZONES is "no drag".
constexpr uint32_t BK_TURN_ZONES = 6;
constexpr uint32_t BK_TURN_ZONE_LEFT_HALF = 4, BK_TURN_ZONE_RIGHT_HALF = 5;
constexpr uint32_t BK_TURN_SIDE_BACKWARD = 0, BK_TURN_SIDE_FORWARD = 1, BK_TURN_SIDE_NONE = 2;
constexpr float BK_TURN_SMOOTH_DRAG = 0.15f, BK_TURN_SMOOTH_AUTO = 0.1f;
// A sheet let go of in a half turns only when dragged past these.
constexpr float BK_TURN_FORWARD_PAST = 332.8f, BK_TURN_BACKWARD_PAST = 179.2f;
constexpr uint32_t BK_TURN_QUICK_MS = 1000;
// Turns further than this jump first and animate only the last ones.
constexpr int32_t BK_TURN_MAX_ANIMATED = 3;
// Sounds: a page turn, a riffle through many pages, a slow or given-up turn.
constexpr uint32_t BK_SOUND_TURN = 332789, BK_SOUND_RIFFLE = 332791, BK_SOUND_SETTLE = 332785;

struct BkTurnZone {
    float x0, y0, x1, y1;
    uint32_t side;
};
extern const BkTurnZone g_bkTurnZones[BK_TURN_ZONES];
// The first zone holding the point (x0, y0 inclusive); BK_TURN_ZONES for none.
uint32_t BkTurnFindZone(float x, float y);

struct BkTurnSheet {
    uint32_t front; // the sheet lies open (1) or turns (0)
    int32_t page;   // -1: none
};

class BkTurner {
public:
    // Opens at page 0 of a book of pageCount pages (1 or more).
    void Open(uint32_t pageCount);
    // The book's page count changed (a reopen); an open page past it goes back to 0.
    void SetPageCount(uint32_t pageCount);
    bool IsOpen() const { return m_pageFront >= 0; }
    // One update. Returns the sound to play (0: none); changed[i] is set for a sheet whose
    // page changed.
    uint32_t Tick(float dt, bool changed[2]);
    // The pointer in the book's pixels (y upward). True when a drag began.
    bool Press(float x, float y, uint32_t timeMs);
    void Drag(float x);
    // Returns the sound to play (0: none).
    uint32_t Release(float x, float y, uint32_t timeMs);
    bool IsDragging() const { return m_dragZone < BK_TURN_ZONES; }
    uint32_t SetTarget(int32_t page, bool jump);
    // Turns to a page: a long way jumps first. Returns the sound to play.
    uint32_t GoTo(int32_t page);

    // The sheet that lies open and the one that turns (after a tick).
    uint32_t FrontSheet() const { return m_sheets[0].front ? 0 : 1; }
    uint32_t BackSheet() const { return 1 - FrontSheet(); }

    float m_smoothTime = BK_TURN_SMOOTH_DRAG;
    float m_position = 0;
    float m_target = 0;
    float m_velocity = 0;
    bool m_soundFlag = false;
    uint32_t m_side = BK_TURN_SIDE_NONE;
    uint32_t m_dragZone = BK_TURN_ZONES;
    float m_pressX = 0, m_pressY = 0;
    uint32_t m_pressTime = 0;
    int32_t m_backPage = -1;
    uint32_t m_pageCount = 0;
    int32_t m_pageFront = -1;
    int32_t m_pageTarget = -1;
    BkTurnSheet m_sheets[2] = {{1, -1}, {0, -1}};

private:
    void Spring(float dt);
    uint32_t PageStep();
    void AssignSheets(bool changed[2]);
};

// The critically damped spring of the books: value follows target in about smoothTime.
void BkSpringStep(float* value, float* velocity, float target, float smoothTime, float dt);

// A sheet's halves and curl shadings for a position of the turning sheet.
struct BkSheetLayout {
    bool visible;     // false: every page child and curl hidden (a sheet that does not turn)
    bool halvesShown; // both halves shown (the half width above 8)
    float leftX, rightX, width; // whole pixels; the left half sits half a pixel to the right
    float rightOffset;          // the right half's content offset (shifted left)
    bool curl;                  // a turning sheet: the curl shadings are shown
    bool curlSwapped;           // a backward turn: the left curl goes with the right half
    uint32_t curlMode;          // 1 for forward turns (mirrored)
    float curlOpacity, curlWidth;
    float curlLeftX, curlRightX; // the shading ending at the fold and the one starting at it
};
BkSheetLayout BkSheetGetLayout(float position, bool front, uint32_t side);

// The contents halves of page 0: column 0 lists pages 1..9, column 1 pages 10..18, each
// range cut to the book's pages (end excluded).
void BkSheetGetTocRange(uint32_t pageCount, uint32_t column, uint32_t* first, uint32_t* end);
