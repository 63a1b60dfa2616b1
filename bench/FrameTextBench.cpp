// Frame text with the built-in font: FrameTextLayout over a paragraph of 640 characters in
// a 300-unit column (lines only, and with a text model per line), and FrameMeasureText
// calls on a label of 24 characters. The peer is the font alone: greedy lines cut where
// GrFontMeasureText stops (no break rules, alignment, snapping or styles), the same lines
// built with GrFontBuildModel, and one GrFontMeasureText call per label.
// bench-libs: Frame
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include "BenchUtil.h"

#include <string>

namespace {

// Builds one paragraph, one font and one frame, then times each Frame text call beside a loop that
// uses only the raw font, and prints both as rates. The setup registers a font and a text style
// before it creates the frame, and takes the font handle and height that the plain loops need. An
// untimed pass of each layout records how many characters it covers; those counts later turn
// seconds into characters per second. Timed lambdas reuse the same arrays, so each pass clears
// what the one before left.
constexpr float TEXT_BENCH_WIDTH = 300;

std::u16string TextBenchParagraph() {
    const char16_t* words[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"a", u"lazy",
                               u"dog", u"while", u"seven", u"(small)", u"wizards", u"hex", u"boxing", u"tips,"};
    std::u16string text;
    for (uint32_t i = 0; text.size() < 640; ++i) {
        // A step of 7 shares no factor with 16, so 16 successive values of i pick each word once:
        // i = 0, 1, 2, 3 gives "the", "lazy", "boxing", "over".
        text += words[(i * 7) % 16];
        text += i % 23 == 22 ? u"\n" : u" ";
    }
    // The loop stops at or past 640, since the last word can overshoot; the cut gives an exact
    // length and may fall inside a word.
    text.resize(640);
    return text;
}

// Greedy lines of the font's own measure; returns the characters laid out.
uint32_t TextBenchPlainLines(HGrFont font, const std::u16string& text, float height, TArray<HGrModel>* models) {
    uint32_t at = 0, lines = 0;
    while (at < text.size()) {
        uint32_t n = 0;
        float width = 0;
        GrFontMeasureText(font, text.data() + at, uint32_t(text.size()) - at, TEXT_BENCH_WIDTH, height, 0, &n, &width);
        // With no character fitting, at would not advance and the loop would never end. The return
        // value is then less than the text's length.
        if (!n)
            break;
        if (models) {
            // Lines go down from 1000 by height + 2: at a height of 18 the first two lie at 980
            // and 960.
            float y = 1000 - float(++lines) * (height + 2);
            HGrModel model = GrFontBuildModel(font, text.data() + at, n, height, {0, y, 0}, {0, y, width, y + height},
                                              0xFFFFFFFF, 0);
            if (model)
                models->Add(model);
        }
        at += n;
    }
    return at;
}

void TextBenchClose(TArray<HGrModel>* models) {
    // Handles are closed before the array is cleared, because afterwards nothing here could reach
    // them.
    for (HGrModel model : *models)
        HandleClose(model);
    models->Clear();
}

} // namespace

int main() {
    ImgStartup();
    FrameInitialize();
    FrameComputeScale(1920, 1080);
    const char16_t* none = nullptr;
    FrameFontRegister(0, 0, 0, 0, {18, 21}, 0, &none, nullptr);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameId frame = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    CFrameText* part = &FrameFromId(frame)->text;
    HGrFont font = nullptr;
    float height = 0;
    FrameFontGet(0, &font, &height, nullptr);

    std::u16string paragraph = TextBenchParagraph();
    const Rect2f column{0, 0, TEXT_BENCH_WIDTH, 1000};
    TArray<FrameTextLine> lines(64);
    uint32_t consumed = 0;
    FrameTextParams params{FRAME_TEXT_PARAM_LINES | FRAME_TEXT_PARAM_CONSUMED, nullptr, &consumed, &lines, nullptr};
    // Untimed pass that sets consumed and the line count printed below.
    FrameTextLayout(part, paragraph.c_str(), FRAME_TEXT_ALL, column, 0, 0, 0, 0, &params, nullptr);
    uint32_t lineCount = lines.Count();
    uint32_t plainChars = TextBenchPlainLines(font, paragraph, height, nullptr);

    const int reps = 200;
    double layout = bench::BestSeconds([&] {
        for (int i = 0; i < reps; ++i) {
            lines.Clear();
            FrameTextLayout(part, paragraph.c_str(), FRAME_TEXT_ALL, column, 0, 0, 0, 0, &params, nullptr);
        }
        bench::Keep(consumed);
    });
    double plainLayout = bench::BestSeconds([&] {
        for (int i = 0; i < reps; ++i)
            bench::Keep(TextBenchPlainLines(font, paragraph, height, nullptr));
    });
    TArray<HGrModel> models(64);
    const int modelReps = 20;
    double withModels = bench::BestSeconds([&] {
        for (int i = 0; i < modelReps; ++i) {
            // No params are passed here, so consumed keeps its value from the passes above, and
            // the models row relies on that.
            FrameTextLayout(part, paragraph.c_str(), FRAME_TEXT_ALL, column, 0, 0, 0, 0, nullptr, &models);
            // Closing the models is inside the timing here and in the plain loop, so both sides
            // pay for it.
            TextBenchClose(&models);
        }
    });
    double plainModels = bench::BestSeconds([&] {
        for (int i = 0; i < modelReps; ++i) {
            TextBenchPlainLines(font, paragraph, height, &models);
            TextBenchClose(&models);
        }
    });

    const char16_t* label = u"Inventory: 24 items (3)";
    // Counted once outside the timed loop, because the font call takes an explicit length.
    const uint32_t labelChars = StrLen(label);
    const int calls = 20000;
    double measure = bench::BestSeconds([&] {
        for (int i = 0; i < calls; ++i)
            bench::Keep(FrameMeasureText(frame, label, FRAME_TEXT_ALL, {0, 0, 1000, 100}, 0, -1, 0, 0, nullptr));
    });
    double plainMeasure = bench::BestSeconds([&] {
        for (int i = 0; i < calls; ++i) {
            uint32_t n = 0;
            float width = 0;
            GrFontMeasureText(font, label, labelChars, 1000, height, 0, &n, &width);
            bench::Keep(width);
        }
    });

    std::printf("\nparagraph: %u characters in %u lines of a %g-unit column, font height %g\n",
                uint32_t(paragraph.size()), lineCount, double(TEXT_BENCH_WIDTH), double(height));
    bench::Table table("Frame text layout and measuring", "k/s", "font only");
    // The best time covers all reps, hence the factor: 640 characters consumed 200 times make
    // 128,000 per timed run.
    table.Row("FrameTextLayout chars (lines)", double(consumed) * reps / layout / 1e3,
              double(plainChars) * reps / plainLayout / 1e3);
    table.Row("FrameTextLayout chars (models)", double(consumed) * modelReps / withModels / 1e3,
              double(plainChars) * modelReps / plainModels / 1e3);
    table.Row("FrameMeasureText calls", calls / measure / 1e3, calls / plainMeasure / 1e3);
    HandleClose(font);
    FrameShutdown();
    FrameFontReset();
    return 0;
}
