// Marked-up texts: the markup parser over a 64 KB help text (headings, paragraphs, bold,
// colours, links and list items) with a sink that lays nothing out, against md4c's
// parser over the same text written in Markdown with empty callbacks (characters per
// second; both texts are ASCII). Then the markup-text control's measure pass over a
// decoded text of 2,000 characters: the full relayout through the frame system's text
// layout, in milliseconds (no peer). Last, a text of 10,000 nested style tags, each
// with a word, in milliseconds (no peer): the parse must stay linear in the tags.
// bench-libs: Controls Frame
// bench-pkgs: md4c
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlTextMlParse.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include "BenchUtil.h"

#include <md4c.h>

#include <string>

namespace {

// One section of help text in both languages.
void TextMlBenchSection(uint32_t n, std::u16string* markup, std::string* markdown) {
    std::string num = std::to_string(n);
    std::string m = "<font=1>Section " + num + "</font><p>";
    std::string d = "# Section " + num + "\n\n";
    m += "Open the <b>inventory</b> with the <c=@Label>I</c> key, then drag an item onto a "
         "free slot of the <a=" + num + ">storage window</a>. Items that are <u>bound</u> stay "
         "with the character.<p>";
    d += "Open the **inventory** with the *I* key, then drag an item onto a "
         "free slot of the [storage window](" + num + "). Items that are _bound_ stay "
         "with the character.\n\n";
    for (int i = 0; i < 3; ++i) {
        std::string item = "Hint " + std::to_string(i) + ": press the button twice to confirm the trade";
        m += "<li>" + item + "</li>";
        d += "- " + item + "\n";
    }
    m += "<br>";
    d += "\n";
    markdown->append(d);
    for (char c : m)
        markup->push_back(char16_t(c));
}

class CTextMlBenchSink : public CtlTextMl::Sink {
public:
    uint32_t Snippet(const CtlTextMlStyle&, const char16_t*, uint32_t count, const Rect2f& area,
                     Coord2f*, Rect2f* box) override {
        *box = {area.x0, area.y1 - 20, area.x0 + 1, area.y1};
        chars += count;
        return count;
    }
    float StyleHeight(int32_t) const override { return 24; }
    uint64_t chars = 0;
};

int TextMlBenchBlock(MD_BLOCKTYPE, void*, void* user) {
    ++*static_cast<uint64_t*>(user);
    return 0;
}
int TextMlBenchSpan(MD_SPANTYPE, void*, void* user) {
    ++*static_cast<uint64_t*>(user);
    return 0;
}
int TextMlBenchText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* user) {
    *static_cast<uint64_t*>(user) += size;
    return 0;
}

} // namespace

int main() {
    std::u16string markup;
    std::string markdown;
    for (uint32_t n = 0; markup.size() < 64 * 1024; ++n)
        TextMlBenchSection(n, &markup, &markdown);

    CtlTextMlStyle base{};
    base.anchorColor = 0xff64beeb;
    base.anchorHoverColor = 0xff78d2ff;
    base.anchorTextFlags = 0x100;
    base.textStyle = -1;
    CTextMlBenchSink sink;
    double ours = bench::BestSeconds([&] {
        bench::Keep(CtlTextMl::Markup(markup.c_str(), base, {0, 0, 1000, 1e9f}, 20, &sink));
    });
    MD_PARSER parser{};
    parser.enter_block = TextMlBenchBlock;
    parser.leave_block = TextMlBenchBlock;
    parser.enter_span = TextMlBenchSpan;
    parser.leave_span = TextMlBenchSpan;
    parser.text = TextMlBenchText;
    uint64_t seen = 0;
    double peer = bench::BestSeconds([&] {
        md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, &seen);
        bench::Keep(seen);
    });

    // 10,000 nested style tags, each opened before a word and all closed at the end.
    std::u16string nested;
    const char16_t* const opens[] = {u"<b>", u"<c=#ff8040>", u"<u>", u"<a=7>", u"<indent>", u"<font=1>"};
    const char16_t* const closes[] = {u"</b>", u"</c>", u"</u>", u"</a>", u"</indent>", u"</font>"};
    const uint32_t nestedTags = 10000;
    for (uint32_t i = 0; i < nestedTags; ++i)
        nested += std::u16string(opens[i % 6]) + u"word ";
    for (uint32_t i = nestedTags; i--;)
        nested += closes[i % 6];
    CTextMlBenchSink nestedSink;
    double deep = bench::BestSeconds([&] {
        bench::Keep(CtlTextMl::Markup(nested.c_str(), base, {0, 0, 1000, 1e9f}, 20, &nestedSink));
    });

    // The control's relayout over 2,000 decoded characters.
    ImgStartup();
    FrameInitialize();
    FrameComputeScale(1920, 1080);
    const char16_t* none = nullptr;
    FrameFontRegister(0, 0, 0, 0, {18, 21}, 0, &none, nullptr);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameTextStyleRegister(1, 0, 0, 0xFFFFFFFF, u"Title");
    FrameId frame = FrameCreate(0, 0, 1, CtlTextMlProc, nullptr, nullptr);
    std::u16string text = markup.substr(0, 2000);
    FrameTextDecodedMsg decoded{0, text.c_str()};
    FrameMsgSendToClasses(FrameFromId(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    Coord2f desired{0, 0};
    FrameMeasureMsg measure{400, 100000, &desired};
    const int reps = 20;
    double relayout = bench::BestSeconds([&] {
        for (int i = 0; i < reps; ++i)
            FrameMsgSendToClasses(FrameFromId(frame), FRAME_MSG_MEASURE, &measure, nullptr);
        bench::Keep(desired);
    });

    std::printf("\nhelp text: %u characters of markup, %u of Markdown\n", uint32_t(markup.size()),
                uint32_t(markdown.size()));
    bench::Table table("Markup parsing", "MB/s", "md4c");
    table.Row("parse 64 KB help text", double(markup.size()) / ours / 1e6,
              double(markdown.size()) / peer / 1e6);
    std::printf("\nmarkup-text control: relayout (measure pass) of %u characters in a 400-unit column: "
                "%.3f ms (%.0f x %.0f)\n",
                uint32_t(text.size()), relayout / reps * 1e3, double(desired.x), double(desired.y));
    std::printf("markup parse of %u nested style tags (%u characters): %.3f ms\n", nestedTags,
                uint32_t(nested.size()), deep * 1e3);
    FrameDestroy(frame);
    FrameShutdown();
    FrameFontReset();
    return 0;
}
