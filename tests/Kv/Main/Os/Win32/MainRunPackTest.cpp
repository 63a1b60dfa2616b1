// The offline content pack (tools/gen/pack): the same bytes at every build, string
// files whose records walk as the string cache reads them and hold the table's texts,
// pictures the BMP reader takes at their drawn size, the built-in font's records at
// every game font's first range, and a damaged copy that the readers refuse.
#include "Base/Rtl/File.h"
#include "Engine/Gr/Fnt/FntRle.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Model/MdlBloatStoreMem.h"
#include "Engine/Model/MdlWriter.h"
#include "Kv/Const/ConstFont.h"
#include "Kv/Const/ConstText.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrItemColor.h"
#include "cpsdata/CpsDataGen.h"
#include "pack/PackChar.h"
#include "pack/PackGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t PACK_TEST_STRINGS_PER_FILE = 1024;

uint32_t PackTestLe16(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | uint32_t(bytes[at + 1]) << 8;
}

// The texts of a string file by id, walked record by record as the cache reads it;
// false at the first record that does not fit.
bool PackTestReadStrings(const std::vector<uint8_t>& file, uint32_t first,
                         std::map<uint32_t, std::u16string>* texts) {
    size_t at = 0;
    for (uint32_t id = first; id < first + PACK_TEST_STRINGS_PER_FILE; ++id) {
        if (at + 6 > file.size())
            return false;
        const uint32_t bytes = PackTestLe16(file, at), base = PackTestLe16(file, at + 2);
        const uint32_t bits = file[at + 4];
        if (bytes < 6 || at + bytes > file.size() || bits == 0 || bits > 16)
            return false;
        if (bytes > 6) {
            EXPECT_EQ(base, 0u) << id;
            EXPECT_EQ(bits, 16u) << id;
            std::u16string text;
            for (size_t k = at + 6; k + 1 < at + bytes; k += 2)
                text += char16_t(PackTestLe16(file, k));
            (*texts)[id] = text;
        }
        at += bytes;
    }
    return at == file.size();
}

TEST(MainRunPackTest, TheSameBuildMakesTheSameBytesAndCountsThem) {
    packgen::Stats stats;
    const std::vector<packgen::File> a = packgen::Make(&stats);
    const std::vector<packgen::File> b = packgen::Make();
    ASSERT_EQ(a.size(), b.size());
    uint64_t bytes = 0;
    std::set<uint32_t> ids;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].fileId, b[i].fileId);
        EXPECT_TRUE(a[i].bytes == b[i].bytes) << std::hex << a[i].fileId;
        EXPECT_TRUE(ids.insert(a[i].fileId).second) << "twice: " << std::hex << a[i].fileId;
        bytes += a[i].bytes.size();
    }
    EXPECT_EQ(stats.files, a.size());
    EXPECT_EQ(stats.bytes, bytes);
    // Small enough for every seeding of the road's archive.
    EXPECT_LT(bytes, uint64_t(4) << 20);
}

// The game view's widgets that draw have their places in the form file, in the view's
// top-right corner and along its bottom: a widget without one takes the whole view.
TEST(MainRunPackTest, TheFormsPlaceTheGameViewsWidgets) {
    constexpr uint32_t formsFile = 0x01017A50;
    std::string text;
    for (const packgen::File& file : packgen::Make())
        if (file.fileId == formsFile)
            for (size_t k = 2; k + 1 < file.bytes.size(); k += 2)
                text += char(PackTestLe16(file.bytes, k));
    const size_t section = text.find("[GmView]\r\n");
    ASSERT_NE(section, std::string::npos) << text;
    const std::string body = text.substr(section, text.find('[', section + 1) - section);
    const struct {
        const char* name;
        int x0, y0, x1, y1; // the region of the 1024 x 768 design it stays inside
    } widgets[] = {{"Compass", 768, 0, 1024, 256}, {"SkillBar", 128, 640, 896, 768}};
    for (const auto& w : widgets) {
        const size_t at = body.find(std::string("\n") + w.name + "=");
        ASSERT_NE(at, std::string::npos) << w.name;
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_EQ(std::sscanf(body.c_str() + at + std::strlen(w.name) + 2, "%d,%d,%d,%d", &x, &y,
                              &width, &height),
                  4)
            << w.name;
        EXPECT_TRUE(x >= w.x0 && y >= w.y0 && x + width <= w.x1 && y + height <= w.y1)
            << w.name << " " << x << "," << y << "," << width << "," << height;
    }
}

// The form file's text.
std::string PackTestForms() {
    constexpr uint32_t formsFile = 0x01017A50;
    std::string text;
    for (const packgen::File& file : packgen::Make())
        if (file.fileId == formsFile)
            for (size_t k = 2; k + 1 < file.bytes.size(); k += 2)
                text += char(PackTestLe16(file.bytes, k));
    return text;
}

struct PackTestForm {
    bool found = false;
    int width = 0, height = 0; // DefSize
    struct Place {
        int x, y, width, height;
    };
    std::map<std::string, Place> places;
};

// A section of the form file read as the frame system does: its design size and the
// place of each named control (the first four numbers of its key).
PackTestForm PackTestReadForm(const std::string& text, const std::string& name) {
    PackTestForm form;
    const std::string header = "[" + name + "]\r\n";
    const size_t section = text.find(header);
    if (section == std::string::npos)
        return form;
    EXPECT_EQ(text.find(header, section + 1), std::string::npos) << "twice: " << name;
    form.found = true;
    const size_t start = section + header.size();
    const std::string body = text.substr(start, text.find('[', start) - start);
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find("\r\n", at);
        const std::string line = body.substr(at, end - at);
        at = end == std::string::npos ? body.size() : end + 2;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        PackTestForm::Place place = {};
        const int n = std::sscanf(line.c_str() + equals + 1, "%d,%d,%d,%d", &place.x, &place.y,
                                  &place.width, &place.height);
        if (key == "DefSize") {
            EXPECT_EQ(n, 2) << name;
            form.width = place.x;
            form.height = place.y;
            continue;
        }
        EXPECT_EQ(n, 4) << name << " " << key;
        EXPECT_TRUE(form.places.emplace(key, place).second) << "twice: " << name << " " << key;
    }
    return form;
}

std::string PackTestNarrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}

// Character creation lays out each state by its form: every child the state shows has
// its place in that state's form (a child without one covers the whole screen), inside
// the design size; the panels' own forms place their named children the same way.
TEST(MainRunPackTest, TheFormsPlaceEveryChildOfCharacterCreation) {
    const std::string text = PackTestForms();
    auto expectPlaced = [](const PackTestForm& form, const std::string& name,
                           const std::string& child) {
        const auto place = form.places.find(child);
        ASSERT_NE(place, form.places.end()) << name << " lacks " << child;
        const PackTestForm::Place& p = place->second;
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.width > 0 && p.height > 0 &&
                    p.x + p.width <= form.width && p.y + p.height <= form.height)
            << name << " " << child << ": " << p.x << "," << p.y << "," << p.width << ","
            << p.height << " in " << form.width << " x " << form.height;
    };
    for (uint32_t state = 0; state < CREATE_STATES; ++state) {
        const std::string name = PackTestNarrow(CharCreateStateForm(state));
        const PackTestForm form = PackTestReadForm(text, name);
        ASSERT_TRUE(form.found) << name;
        EXPECT_EQ(form.width, 1024) << name;
        EXPECT_EQ(form.height, 768) << name;
        uint32_t shown = 0;
        for (int32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
            const CharCreateChildRow* row = CharCreateGetChildRow(code);
            if (!(row->stateMask & (1u << state)))
                continue;
            ++shown;
            expectPlaced(form, name, PackTestNarrow(row->name));
        }
        // Nothing the state does not show.
        EXPECT_EQ(form.places.size(), shown) << name;
    }
    const struct {
        std::string form;
        std::vector<std::string> children;
    } panels[] = {
        {"CharCreate-Doll", {"Download"}},
        {"CharCreate-CameraHelp", {"ImgHelp", "TxtHelp"}},
        {"CharCreate-Profession", {"Name"}},
        {"CharCreate-AppearancePick", {"Label"}},
        {PackTestNarrow(CrItemColorGroupForm(1)),
         {"Head", "Torso", "Legs", "Hands", "Feet", "HeadLabel", "TorsoLabel", "LegsLabel",
          "HandsLabel", "FeetLabel"}},
        {PackTestNarrow(CrItemColorGroupForm(6)),
         {"Head", "Torso", "Legs", "Hands", "Feet", "HeadLabel", "TorsoLabel", "LegsLabel",
          "HandsLabel", "FeetLabel"}},
        {PackTestNarrow(CrItemColorSlotForm(1, false)), {"ItemIcon", "Colors"}},
        {PackTestNarrow(CrItemColorSlotForm(0, false)), {"ItemIcon", "Colors", "ShowHead"}},
        {PackTestNarrow(CrItemColorSlotForm(0, true)), {"ItemIcon", "ShowHead"}},
    };
    for (const auto& panel : panels) {
        const PackTestForm form = PackTestReadForm(text, panel.form);
        ASSERT_TRUE(form.found) << panel.form;
        for (const std::string& child : panel.children)
            expectPlaced(form, panel.form, child);
        EXPECT_EQ(form.places.size(), panel.children.size()) << panel.form;
    }
}

TEST(MainRunPackTest, TheStringFilesHoldTheTextsOfTheEnglishFiles) {
    std::map<uint32_t, std::u16string> texts;
    const ConstTextFiles* english = ConstTextGetFiles(0);
    uint32_t files = 0;
    for (const packgen::File& file : packgen::Make()) {
        if (std::strcmp(file.kind, "strings"))
            continue;
        uint32_t index = 0;
        uint8_t stream = 0;
        while (index < CONST_TEXT_FILES_PER_LANGUAGE &&
               (!english->file[index] ||
                ExtractArchiveFileId(english->file[index], &stream) != file.fileId))
            ++index;
        ASSERT_LT(index, CONST_TEXT_FILES_PER_LANGUAGE) << std::hex << file.fileId;
        EXPECT_TRUE(PackTestReadStrings(file.bytes, index * PACK_TEST_STRINGS_PER_FILE, &texts));
        // Cut short, the file fails the walk before its end, as the cache logs it.
        std::map<uint32_t, std::u16string> cut;
        EXPECT_FALSE(PackTestReadStrings(packgen::Damaged(file.bytes),
                                         index * PACK_TEST_STRINGS_PER_FILE, &cut));
        ++files;
    }
    EXPECT_GE(files, 2u);
    for (const packgen::Text& text : packgen::Texts())
        EXPECT_EQ(texts[text.id], std::u16string(text.text)) << text.id;
    // The loading screen's status label.
    EXPECT_EQ(texts[680], u"Waiting for the server...");
}

// The rows a font file's glyphs ink, walked as the font reads them: lowest and highest
// row of any glyph in its line box, and the record count.
struct PackTestInk {
    uint32_t records = 0;
    int32_t top = 1000, bottom = -1;
    bool bad = false;
};

PackTestInk PackTestFontInk(const std::vector<uint8_t>& bytes) {
    PackTestInk ink;
    const uint32_t size = uint32_t(bytes.size());
    for (uint32_t offset = 0; offset < size;) {
        CFntGlyphInfo info{};
        const uint32_t used = GlyphInfoInit(&info, bytes.data(), size, offset, 0);
        if (!used) {
            ink.bad = true;
            break;
        }
        constexpr uint32_t rows = 64, cols = 32;
        uint8_t canvas[rows * cols] = {};
        if (!GlyphInfoBlit(info, canvas, bytes.data(), size, cols, {0, 0, int32_t(cols), int32_t(rows)}))
            ink.bad = true;
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < cols; ++c) {
                if (canvas[r * cols + c]) {
                    ink.top = std::min(ink.top, int32_t(r));
                    ink.bottom = std::max(ink.bottom, int32_t(r));
                }
            }
        }
        ++ink.records;
        offset += used;
    }
    return ink;
}

TEST(MainRunPackTest, PicturesAndFontsAreWhatTheirReadersTake) {
    // Font file -> the line height its font is registered with.
    std::map<uint32_t, uint32_t> fontIds;
    for (uint32_t index = 0; index < CONST_FONTS; ++index) {
        uint8_t stream = 0;
        if (const char16_t* path = ConstFontGetData(index)->files[0])
            fontIds.emplace(ExtractArchiveFileId(path, &stream), ConstFontGetData(index)->height);
    }
    uint32_t pictures = 0, fonts = 0;
    for (const packgen::File& file : packgen::Make()) {
        if (!std::strcmp(file.kind, "art")) {
            uint32_t format = 0, levels = 0;
            Coord2u dims = {};
            EXPECT_TRUE(ImgBmpReadHeader(file.bytes.data(), uint32_t(file.bytes.size()), &format,
                                         &dims, &levels))
                << std::hex << file.fileId;
            EXPECT_GE(dims.x, 32u);
            EXPECT_GE(dims.y, 16u);
            const std::vector<uint8_t> cut = packgen::Damaged(file.bytes);
            EXPECT_FALSE(
                ImgBmpReadHeader(cut.data(), uint32_t(cut.size()), &format, &dims, &levels))
                << std::hex << file.fileId;
            ++pictures;
        } else if (!std::strcmp(file.kind, "font")) {
            ASSERT_EQ(fontIds.count(file.fileId), 1u) << std::hex << file.fileId;
            // The characters 33 to 126, inside the line the font clips its glyphs to (the
            // layout measures and cuts a line at the font's height): a 21-row glyph in a
            // 14-row font loses its foot. Small fonts' glyphs reach down into the line's
            // last rows (descenders), large ones take the built-in records.
            const uint32_t height = fontIds[file.fileId];
            const PackTestInk ink = PackTestFontInk(file.bytes);
            EXPECT_FALSE(ink.bad) << std::hex << file.fileId;
            EXPECT_EQ(ink.records, 94u) << std::hex << file.fileId;
            EXPECT_GE(ink.top, 0) << std::hex << file.fileId;
            EXPECT_LT(ink.bottom, int32_t(std::min(height, 21u))) << std::hex << file.fileId << " " << height;
            if (height <= 21)
                EXPECT_GE(ink.bottom, int32_t(height) - 3) << std::hex << file.fileId << " " << height;
            else
                EXPECT_EQ(file.bytes, std::vector<uint8_t>(FONT_DEFAULT_DATA, FONT_DEFAULT_DATA + FONT_DEFAULT_BYTES));
            ++fonts;
        }
    }
    // The loading screen's 27 pictures and its band, cards, panels, buttons, cursors.
    EXPECT_GE(pictures, 40u);
    EXPECT_EQ(fonts, fontIds.size());
}

} // namespace

namespace {

// The runtime chunk of a stored chunk file, read into the loader's record.
template <class TRecord>
uint32_t PackTestParse(const CMdlMemStore& store, uint32_t id, uint32_t chunk, TRecord* record,
                       uint32_t (*parse)(TRecord*, const void*, uint32_t)) {
    bool present = false;
    const MdlBytes bytes = store.Chunk(id, MDL_STREAM_RUNTIME, chunk, &present);
    if (!present)
        return MDL_LOAD_HEADER;
    return parse(record, bytes.data(), uint32_t(bytes.size()));
}

// Every model of the pack as a download brings it: the bloat expands it without a line,
// and the loader takes its geometry (one geoset, its texture named) and its skeleton (an
// idle sequence); each texture it names is a picture of the pack. The damaged copy
// the road's fault serves is refused by the loader.
TEST(MainRunPackTest, ModelsAreWhatTheBloatAndTheLoaderTake) {
    const std::vector<packgen::File> pack = packgen::Make();
    std::set<uint32_t> textures;
    for (const packgen::File& file : pack)
        if (!std::strcmp(file.kind, "texture"))
            textures.insert(file.fileId);
    uint32_t models = 0;
    for (const packgen::File& file : pack) {
        if (std::strcmp(file.kind, "model"))
            continue;
        ++models;
        for (const bool damaged : {false, true}) {
            CMdlMemStore store;
            const std::vector<uint8_t> bytes =
                damaged ? packgen::DamagedChunk(file.bytes) : file.bytes;
            store.Put(file.fileId, MDL_STREAM_STORED, bytes);
            const bool bloated =
                MdlBloatFile(file.fileId, uint32_t(bytes.size()), bytes.data(), nullptr);
            CModelGeom* geom = CModelGeom::Create(u"pack");
            CModelSkel* skel = CModelSkel::Create(u"pack");
            const MdlBytes names =
                store.Chunk(file.fileId, MDL_STREAM_RUNTIME, MDL_CHUNK_TEXTURE_NAMES);
            MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
            const uint32_t geomCode =
                PackTestParse(store, file.fileId, MDL_CHUNK_GEOMETRY, geom, MdlParseGeometry);
            const uint32_t skelCode =
                PackTestParse(store, file.fileId, MDL_CHUNK_SKELETON, skel, MdlParseSkeleton);
            if (damaged) {
                EXPECT_TRUE(!bloated || geomCode != MDL_LOAD_OK || skelCode != MDL_LOAD_OK)
                    << std::hex << file.fileId;
            } else {
                EXPECT_TRUE(bloated) << std::hex << file.fileId;
                EXPECT_TRUE(store.m_lines.empty()) << std::hex << file.fileId;
                EXPECT_EQ(geomCode, MDL_LOAD_OK) << std::hex << file.fileId;
                EXPECT_EQ(skelCode, MDL_LOAD_OK) << std::hex << file.fileId;
                EXPECT_EQ(geom->m_geoCount, 1u) << std::hex << file.fileId;
                EXPECT_GE(skel->m_seqCount, 1u) << std::hex << file.fileId;
                ASSERT_EQ(geom->m_texNames.count, 1u) << std::hex << file.fileId;
                uint8_t stream = 0;
                EXPECT_EQ(textures.count(ExtractArchiveFileId(geom->m_texNames.names[0], &stream)),
                          1u)
                    << std::hex << file.fileId;
            }
            geom->Destroy();
            skel->Destroy();
        }
    }
    // The map's two props and seven ground covers, and the pregame's eight scene models.
    EXPECT_EQ(models, 17u);
}

} // namespace

namespace {

// The characters' composite parts. For each profession the pack holds and each sex, the
// file of every part the character screens dress a figure from (both skeleton types and
// the first face, hair and body part of each type in the pack's row) is in the pack.
// Each skeleton bloats to eleven composited bones (one-based parents) with the idle and
// the walk, bones turning in both; each part to one geoset in the composite's vertex
// format (position, bone group, normal, one coordinate set), on bones of the skeleton,
// drawn with a blit texture the composite paints.
TEST(MainRunPackTest, CharacterPartsAreWhatTheCompositeCombines) {
    const std::vector<packgen::File> pack = packgen::Make();
    std::map<uint32_t, const packgen::File*> byId;
    for (const packgen::File& file : pack)
        byId[file.fileId] = &file;
    cpsgen::Data data = cpsgen::Default();
    for (uint32_t profession : packgen::PACK_CHAR_PROFESSIONS)
        for (uint32_t type : {1u, 2u, 10u, 11u, 12u, 13u, 3u, 4u, 5u, 6u}) {
            const std::vector<uint16_t>& list = data.List(packgen::PACK_CHAR_ROW, profession, type);
            ASSERT_FALSE(list.empty()) << profession << " " << type;
            const cpsgen::Record& record = data.records[list[0]];
            // Slots 0 and 5 hold the geometries of the two sexes; a record lists the
            // files of its set slots in slot order.
            ASSERT_EQ(record.header & 0x21, 0x21u);
            for (uint32_t sex : {0u, 1u}) {
                const uint32_t file =
                    record.files[sex ? __builtin_popcount(record.header & 0x1F) : 0];
                ASSERT_EQ(byId.count(file), 1u) << profession << " " << type << " " << sex;
                EXPECT_STREQ(byId[file]->kind, type <= 2 ? "skeleton" : "part");
            }
        }
    uint32_t skeletons = 0, parts = 0;
    uint64_t partBytes = 0;
    for (const packgen::File& file : pack) {
        const bool skeleton = !std::strcmp(file.kind, "skeleton");
        if (!skeleton && std::strcmp(file.kind, "part"))
            continue;
        partBytes += file.bytes.size();
        CMdlMemStore store;
        store.Put(file.fileId, MDL_STREAM_STORED, file.bytes);
        ASSERT_TRUE(
            MdlBloatFile(file.fileId, uint32_t(file.bytes.size()), file.bytes.data(), nullptr))
            << std::hex << file.fileId;
        EXPECT_TRUE(store.m_lines.empty()) << std::hex << file.fileId;
        if (skeleton) {
            ++skeletons;
            CModelSkel* skel = CModelSkel::Create(u"pack");
            bool present = false;
            const MdlBytes bytes =
                store.Chunk(file.fileId, MDL_STREAM_RUNTIME, MDL_CHUNK_SKELETON, &present);
            ASSERT_TRUE(present);
            EXPECT_EQ(MdlParseSkeleton(skel, bytes.data(), uint32_t(bytes.size())), MDL_LOAD_OK);
            EXPECT_TRUE(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED);
            ASSERT_EQ(skel->m_seqCount, 2u);
            EXPECT_EQ(skel->m_seqs[0].id, packgen::PACK_CHAR_SEQ_IDLE);
            EXPECT_EQ(skel->m_seqs[1].id, packgen::PACK_CHAR_SEQ_WALK);
            ASSERT_EQ(skel->m_nodeCount, 11u);
            skel->Destroy();
            // The runtime nodes after the header and the bounding cylinder: the entries,
            // then each node's key counts and keys.
            size_t at = sizeof(MdlFileSkelHeader) + sizeof(MdlFileCylinder);
            ASSERT_LE(at + 16 * 11, bytes.size());
            uint32_t turning = 0;
            for (uint32_t n = 0; n < 11; ++n) {
                uint32_t parent = 0;
                std::memcpy(&parent, bytes.data() + at + 16 * n + 12, 4);
                EXPECT_LE(parent & 0xFF, n) << "node " << n << " before its parent";
            }
            at += 16 * 11;
            for (uint32_t n = 0; n < 11; ++n) {
                uint16_t keys[3];
                ASSERT_LE(at + 6, bytes.size());
                std::memcpy(keys, bytes.data() + at, 6);
                turning += keys[1] > 0;
                at += 6 + 16 * (size_t(keys[0]) + keys[2]) + 20 * size_t(keys[1]);
            }
            EXPECT_LE(at, bytes.size());
            EXPECT_GE(turning, 7u);
        } else {
            ++parts;
            CModelGeom* geom = CModelGeom::Create(u"pack");
            const MdlBytes bytes = store.Chunk(file.fileId, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
            const MdlBytes names =
                store.Chunk(file.fileId, MDL_STREAM_RUNTIME, MDL_CHUNK_TEXTURE_NAMES);
            MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
            EXPECT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), MDL_LOAD_OK);
            ASSERT_EQ(geom->m_geoCount, 1u);
            MdlFileGeosetHeader header;
            std::memcpy(&header, geom->m_geoHdrs[0], sizeof(header));
            EXPECT_EQ(header.fvf, 0x107u) << std::hex << file.fileId;
            EXPECT_GE(header.paletteCount, 1u);
            // In the runtime chunk: the header, the material (8 bytes) and its layer (10),
            // the geoset header, its indices, vertices (36 bytes), groups and palette.
            const size_t palette = sizeof(MdlFileGeomHeader) + 8 + 10 + sizeof(header) +
                                   2 * size_t(header.indexCount[0]) +
                                   36 * size_t(header.vertexCount) + 4 * size_t(header.groupCount);
            ASSERT_LE(palette + 4 * size_t(header.paletteCount), bytes.size());
            for (uint32_t p = 0; p < header.paletteCount; ++p) {
                uint32_t bone = 0;
                std::memcpy(&bone, bytes.data() + palette + 4 * p, 4);
                EXPECT_LT(bone, 11u);
            }
            ASSERT_EQ(geom->m_layeredMtls.texCount, 1u);
            EXPECT_LT(geom->m_layeredMtls.Tex(MDL_LTEX_MODE)[0], 2u);
            geom->Destroy();
        }
    }
    // Two skeleton types and eight parts, two sexes each, per profession.
    EXPECT_EQ(skeletons, 2u * 2 * std::size(packgen::PACK_CHAR_PROFESSIONS));
    EXPECT_EQ(parts, 8u * 2 * std::size(packgen::PACK_CHAR_PROFESSIONS));
    // Simple shapes: a small share of the pack.
    EXPECT_LT(partBytes, 64u << 10);
}

} // namespace
