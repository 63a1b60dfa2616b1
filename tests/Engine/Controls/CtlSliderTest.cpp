/*
 * Drives the slider control with keys, presses, drags and ticks, and checks its value, its notes
 * and where its track and thumb are drawn. Slider builds one whose thumb has 100 units of free
 * way, so with a range of 0..10 each value is 10 units apart. It also empties the notes, so a test
 * sees just what its own input causes. A value set by message sends no note, while input is
 * reported as pressed, changed and released.
 */
#include "CtlRangeTest.h"

#include "Base/Os/OsInput.h"

class CtlSliderTest : public CtlRangeTest {
protected:
    // 108 x 16 with the plain metrics: a thumb 8 wide, 100 of free track.
    FrameId Slider(CtlRangeMsg range, int32_t value, uint32_t style = 0) {
        Coord2f size = (style & CTL_SLIDER_STYLE_VERT) ? Coord2f{16, 108} : Coord2f{108, 16};
        FrameId id = Make(CtlSliderProc, style, size, &range);
        FrameSendMessage(id, CTL_SLIDER_MSG_SET_VALUE,
                         reinterpret_cast<const void*>(intptr_t(value)), nullptr);
        Update();
        Taken();
        return id;
    }
    static int32_t Value(FrameId id) { return int32_t(intptr_t(CtlGetMsg73(id))); }
};

TEST_F(CtlSliderTest, ArrowKeysStepOneValueAndStopAtTheEnds) {
    FrameId id = Slider({0, 10}, 0);
    // Eleven presses for ten steps: the last one meets the end of the range and sends no note.
    for (int i = 0; i < 11; ++i)
        Key(id, KEY_RIGHT);
    Notes wanted;
    for (intptr_t v = 1; v <= 10; ++v)
        wanted.push_back({CTL_SLIDER_NOTIFY_CHANGED, v});
    EXPECT_EQ(Taken(), wanted);
    EXPECT_EQ(Value(id), 10);
    Key(id, KEY_LEFT);
    Key(id, KEY_UP);
    Key(id, KEY_DOWN);
    Key(id, KEY_A);
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_CHANGED, 9},
                              {CTL_SLIDER_NOTIFY_CHANGED, 8},
                              {CTL_SLIDER_NOTIFY_CHANGED, 9}}));
    // A range of one value has nothing to step.
    FrameId one = Slider({5, 5}, 5);
    Key(one, KEY_RIGHT);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(Value(one), 5);
}

TEST_F(CtlSliderTest, ATrackPressStepsTowardsThePointer) {
    FrameId id = Slider({0, 10}, 0);
    // The pointer's fraction is taken at the thumb's centre: (75 - 4) / 100 = 0.71. The press
    // moves one step towards it, to 1, and does not jump there.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 75, 8, 1); // towards 0.71
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_PRESSED, 0}, {CTL_SLIDER_NOTIFY_CHANGED, 1}}));
    Tick(0.2f);
    EXPECT_TRUE(Taken().empty());
    Tick(0.05f);
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_CHANGED, 2}}));
    // Then a value each 1 / (max - min) seconds until a step would not come closer.
    for (int i = 0; i < 7; ++i)
        Tick(0.1f);
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_CHANGED, 3},
                              {CTL_SLIDER_NOTIFY_CHANGED, 4},
                              {CTL_SLIDER_NOTIFY_CHANGED, 5},
                              {CTL_SLIDER_NOTIFY_CHANGED, 6},
                              {CTL_SLIDER_NOTIFY_CHANGED, 7}}));
    Mouse(id, FRAME_MSG_MOUSE_UP, 75, 8, 0);
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_RELEASED, 7}}));
    // Released early, the steps stop.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 5, 8, 1);
    Mouse(id, FRAME_MSG_MOUSE_UP, 5, 8, 0);
    Taken();
    Tick(1);
    EXPECT_TRUE(Taken().empty());
}

TEST_F(CtlSliderTest, TheThumbMovesByItsTransformAndSnapsOnRelease) {
    FrameId id = Slider({0, 10}, 3);
    // The handle is kept so that a later comparison can tell a moved model from a rebuilt one.
    HGrModel thumb = Model(id, CTL_SLIDER_THUMB_LAYER);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(Placed(thumb), (Rect2f{30, 0, 38, 16}));
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 35, 8, 1); // 1 right of the thumb's centre
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 52, 8, 1); // 0.47
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 53, 8, 1); // 0.48: still 5
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_PRESSED, 0}, {CTL_SLIDER_NOTIFY_CHANGED, 5}}));
    Update();
    EXPECT_EQ(Model(id, CTL_SLIDER_THUMB_LAYER), thumb) << "moved, not rebuilt";
    // This is the place of value 5. The pointer less its grab offset would put the thumb's left
    // edge at 48, so the drawn thumb stands at the rounded value during the drag.
    EXPECT_EQ(Placed(thumb), (Rect2f{50, 0, 58, 16}));
    Mouse(id, FRAME_MSG_MOUSE_UP, 48, 8, 0); // 0.43: the nearer value is 4
    // The release rounds once more, from 4.3 to 4, and carries the new value itself; no changed
    // note is sent for the step from 5 to 4.
    EXPECT_EQ(Taken(), (Notes{{CTL_SLIDER_NOTIFY_RELEASED, 4}}));
    EXPECT_EQ(Value(id), 4);
    EXPECT_EQ(Placed(thumb), (Rect2f{40, 0, 48, 16}));
    // Vertical: the same along y.
    FrameId vert = Slider({0, 10}, 3, CTL_SLIDER_STYLE_VERT);
    EXPECT_EQ(Placed(Model(vert, CTL_SLIDER_THUMB_LAYER)), (Rect2f{0, 30, 16, 38}));
    // A new range rebuilds the thumb where the fraction stands.
    CtlRangeMsg wider{0, 20};
    FrameSendMessage(id, CTL_SLIDER_MSG_SET_RANGE, &wider, nullptr);
    Update();
    EXPECT_EQ(Value(id), 8);
    EXPECT_EQ(Placed(Model(id, CTL_SLIDER_THUMB_LAYER)), (Rect2f{40, 0, 48, 16}));
}

TEST_F(CtlSliderTest, MetricsMeasureAndThePlainLook) {
    FrameId id = Slider({0, 10}, 0);
    CtlSliderMetrics metrics{};
    FrameSendMessage(id, CTL_SLIDER_MSG_GET_METRICS, nullptr, &metrics);
    EXPECT_EQ((std::vector<float>{metrics.trackThickness, metrics.thumbHeight, metrics.thumbWidth}),
              (std::vector<float>{4, 16, 8}));
    for (uint32_t style : {0u, CTL_SLIDER_STYLE_VERT}) {
        FrameId s = Slider({0, 10}, 0, style);
        // The slider asks for its own 80 x 16 out of the 500 x 500 offered, with the sides swapped
        // when vertical.
        Coord2f desired{-1, -1};
        FrameMeasureMsg msg{500, 500, &desired};
        FrameMsgSendToClasses(F(s), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_EQ(desired, style ? (Coord2f{16, 80}) : (Coord2f{80, 16}));
    }
    ASSERT_EQ(ModelCount(id, CTL_SLIDER_TRACK_LAYER), 1u);
    // The track runs the full 108 and its thickness of 4 is centred in the height of 16: 6..10.
    EXPECT_EQ(Placed(Model(id, CTL_SLIDER_TRACK_LAYER)), (Rect2f{0, 6, 108, 10}));
    EXPECT_TRUE(SolidIn(Model(id, CTL_SLIDER_TRACK_LAYER), 0xFFC8C8C8));
    EXPECT_TRUE(SolidIn(Model(id, CTL_SLIDER_THUMB_LAYER), 0xFF808080));
    FrameEnable(id, 0);
    // Clearing the content has the update paint the slider again, now disabled, with the thumb in
    // the track's colour.
    FrameContentClear(id);
    Update();
    EXPECT_TRUE(SolidIn(Model(id, CTL_SLIDER_THUMB_LAYER), 0xFFC8C8C8));
}

TEST_F(CtlSliderTest, AValueOutsideTheRangeIsRefused) {
    FrameId id = Slider({-5, 5}, -5);
    EXPECT_EQ(Value(id), -5);
    FrameSendMessage(id, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<const void*>(intptr_t(2)),
                     nullptr);
    EXPECT_EQ(Value(id), 2);
    EXPECT_TRUE(Taken().empty()) << "setting says nothing";
    // Unlike the scroll bar, which clamps a position, the slider stops the program on a value
    // outside its range. -6 and 6 are the nearest such values on each side.
    EXPECT_DEATH(FrameSendMessage(id, CTL_SLIDER_MSG_SET_VALUE,
                                  reinterpret_cast<const void*>(intptr_t(-6)), nullptr),
                 "value >= m_range.min");
    EXPECT_DEATH(FrameSendMessage(id, CTL_SLIDER_MSG_SET_VALUE,
                                  reinterpret_cast<const void*>(intptr_t(6)), nullptr),
                 "value <= m_range.max");
    EXPECT_DEATH(FrameSendMessage(id, CTL_SLIDER_MSG_GET_VALUE, nullptr, nullptr), "value");
}
