// Action strings: SplitFields, font styles, the kinds and their default strings, the
// typed parameters of each kind, the dispatch of ApplyAction; the ActionList and its files.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/action_kinds.h"
#include "actions/action_list.h"
#include "actions/action_parameters.h"
#include "actions/action_string.h"
#include "actions/apply_action.h"
#include "core/error.h"
#include "core/file_util.h"
#include "operations/geometry.h"
#include "operations/tone.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

using Fields = std::vector<std::string>;

using test::SamePixels;

// The message of the Error that `f` throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F f) {
    // Only Error is caught; any other exception leaves the test. An empty result also means
    // nothing was thrown, so comparing two results needs a separate non-empty check.
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------- SplitFields

TEST(SplitFields, KeepsEveryFieldAsItStands) {
    // n separators give n + 1 fields. The empty text is therefore one empty field, and a trailing
    // separator adds an empty last field; spaces are kept and quotes do not group.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"", {""}},
        {";", {"", ""}},
        {"a;;b", {"a", "", "b"}},
        {"rotate;0;16777215;", {"rotate", "0", "16777215", ""}},
        {"rotate;0;16777215", {"rotate", "0", "16777215"}},
        {";;", {"", "", ""}},
        {"a", {"a"}},
        {" a ; b ", {" a ", " b "}},
        {"x;x;x", {"x", "x", "x"}},
        {"\"a;b\"", {"\"a", "b\""}},  // no quoting
        {"textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;-16777208;Arial;12;;A;B;C",
         {"textwatermark", "4", "5", "5", "pixels", "pixels", "50", "0", "-1", "16777215", "-16777208", "Arial",
          "12", "", "A", "B", "C"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SplitFields(text, ";"), expected) << "text: " << text;
}

TEST(SplitFields, OtherSeparators) {
    // Separators may be several characters long. In "aaa" the match at position 0 is taken first,
    // leaving "" and "a".
    EXPECT_EQ(SplitFields("a b  c", " "), (Fields{"a", "b", "", "c"}));
    EXPECT_EQ(SplitFields("a<>b<>", "<>"), (Fields{"a", "b", ""}));
    EXPECT_EQ(SplitFields("aaa", "aa"), (Fields{"", "a"}));  // scanned from the left
    EXPECT_EQ(SplitFields("abc", "x"), (Fields{"abc"}));
}

// ---------------------------------------------------------------- ActionFields

TEST(ActionFields, Conversions) {
    // Field 0 is the keyword "k"; the other thirteen fields are read by index.
    ActionFields f("k;12;-7;+3;-1;0;TRUE;false;2.5;-16777208;4278190088;pixels;percents;PERCENTS");
    EXPECT_EQ(f.size(), 14u);
    EXPECT_EQ(f.integer(1), 12);
    EXPECT_EQ(f.integer(2), -7);
    // A leading plus sign is accepted.
    EXPECT_EQ(f.integer(3), 3);
    // Booleans read -1 and 0, TRUE and false in any case, and any whole number, where non-zero is
    // true.
    EXPECT_TRUE(f.boolean(4));
    EXPECT_FALSE(f.boolean(5));
    EXPECT_TRUE(f.boolean(6));
    EXPECT_FALSE(f.boolean(7));
    EXPECT_TRUE(f.boolean(1));  // any non-zero number
    EXPECT_DOUBLE_EQ(f.real(8), 2.5);
    // real also reads whole numbers.
    EXPECT_DOUBLE_EQ(f.real(1), 12.0);
    EXPECT_EQ(f.colour(9), kWindowTextColour);
    // 4278190088 is 2^32 - 16777208, the same 32 bits as -16777208.
    EXPECT_EQ(f.colour(10), kWindowTextColour);  // the unsigned spelling of the same bits
    EXPECT_FALSE(f.percents(11));
    EXPECT_TRUE(f.percents(12));
    EXPECT_FALSE(f.percents(13));  // only "percents" means percent
}

TEST(ActionFields, FailuresNameTheAction) {
    // The fields are 1 "abc", 2 empty, 3 "1.5" and 4 "yes"; there is no field 5.
    ActionFields f("contrast;abc;;1.5;yes");
    // Each call fails a different way: not a number, empty, not whole, not a boolean, or missing.
    // Every message quotes the whole action.
    for (auto fail : std::vector<std::function<void()>>{
             [&] { f.integer(1); }, [&] { f.integer(2); }, [&] { f.integer(3); }, [&] { f.boolean(4); },
             [&] { f.boolean(2); }, [&] { f.real(1); }, [&] { f.colour(1); }, [&] { f.text(5); },
             [&] { f.integer(9); }}) {
        std::string message = ErrorOf(fail);
        EXPECT_NE(message.find("contrast;abc;;1.5;yes"), std::string::npos) << message;
    }
    // A missing field is named by its number.
    EXPECT_NE(ErrorOf([&] { f.integer(7); }).find("no field 7"), std::string::npos);
}

TEST(ActionFields, ResolveColour) {
    // Non-negative values hold red in the low byte, so 255 is pure red. The high byte is dropped,
    // so 0x02123456 gives 0x123456. Values with the top byte set are looked up as system colours,
    // and an unknown one gives black.
    EXPECT_EQ(ResolveColour(16777215), kWhite);
    EXPECT_EQ(ResolveColour(0), kBlack);
    EXPECT_EQ(ResolveColour(255), RGB(255, 0, 0));
    EXPECT_EQ(ResolveColour(0x00123456), Color(0x00123456));
    EXPECT_EQ(ResolveColour(kWindowTextColour), kBlack);
    EXPECT_EQ(ResolveColour(static_cast<std::int32_t>(0xFF000005u)), kWhite);  // window background
    EXPECT_EQ(ResolveColour(static_cast<std::int32_t>(0xFF0000F0u)), kBlack);  // no such system colour
    EXPECT_EQ(ResolveColour(0x02123456), Color(0x00123456));
}

TEST(ActionFields, FieldWriters) {
    // Booleans are written as -1 and 0, and colours as signed decimal numbers, so the system
    // colour comes out negative.
    EXPECT_EQ(BooleanField(true), "-1");
    EXPECT_EQ(BooleanField(false), "0");
    EXPECT_EQ(ColourField(0xFFFFFF), "16777215");
    EXPECT_EQ(ColourField(kWindowTextColour), "-16777208");
    EXPECT_EQ(ColourField(0), "0");
}

// ---------------------------------------------------------------- font styles

TEST(FontStyle, TheSixteenWrittenFormsReadBack) {
    // The flags are bold, italic, underline and strike-out. Each combination has exactly one
    // written form: the set flags in that order, in brackets, comma-separated without spaces. No
    // flags at all is written as the empty text.
    const std::vector<std::pair<std::string, FontStyle>> forms = {
        {"", {false, false, false, false}},
        {"[fsBold]", {true, false, false, false}},
        {"[fsItalic]", {false, true, false, false}},
        {"[fsBold,fsItalic]", {true, true, false, false}},
        {"[fsUnderline]", {false, false, true, false}},
        {"[fsBold,fsUnderline]", {true, false, true, false}},
        {"[fsItalic,fsUnderline]", {false, true, true, false}},
        {"[fsBold,fsItalic,fsUnderline]", {true, true, true, false}},
        {"[fsStrikeOut]", {false, false, false, true}},
        {"[fsBold,fsStrikeOut]", {true, false, false, true}},
        {"[fsItalic,fsStrikeOut]", {false, true, false, true}},
        {"[fsBold,fsItalic,fsStrikeOut]", {true, true, false, true}},
        {"[fsUnderline,fsStrikeOut]", {false, false, true, true}},
        {"[fsBold,fsUnderline,fsStrikeOut]", {true, false, true, true}},
        {"[fsItalic,fsUnderline,fsStrikeOut]", {false, true, true, true}},
        {"[fsBold,fsItalic,fsUnderline,fsStrikeOut]", {true, true, true, true}},
    };
    // Each form must read to its flags and write back to the same text.
    for (const auto& [text, style] : forms) {
        EXPECT_EQ(ParseFontStyle(text), style) << text;
        EXPECT_EQ(FormatFontStyle(style), text) << text;
    }
}

TEST(FontStyle, AnyOtherTextIsTheEmptyStyle) {
    // Any other spelling reads as no style rather than failing: out of order, other case, with
    // spaces, duplicated, empty brackets or unclosed.
    for (const char* text :
         {"[fsItalic,fsBold]", "[]", "bold", "fsBold", "[fsbold]", "[FSBOLD]", "[fsBold, fsItalic]", " [fsBold]",
          "[fsBold] ", "[fsBold,]", "[,fsBold]", "[fsBold,fsBold]", "[fsStrikeOut,fsUnderline]", "[fsBold",
          "fsBold]", "[fsBold;fsItalic]", "[fsUnderline,fsItalic,fsBold]"}) {
        EXPECT_TRUE(ParseFontStyle(text).empty()) << text;
    }
}

TEST(FontStyle, WriterExamples) {
    EXPECT_EQ(FormatFontStyle(FontStyle{}), "");  // not "[]"
    EXPECT_EQ(FormatFontStyle({true, false, true, false}), "[fsBold,fsUnderline]");
    EXPECT_EQ(FormatFontStyle({false, true, true, true}), "[fsItalic,fsUnderline,fsStrikeOut]");
}

// ---------------------------------------------------------------- kinds

TEST(ActionKinds, DefaultStringsAndCaptions) {
    // One row per kind, in the order ActionKinds lists them: keyword, default string, caption
    // constant and English caption.
    struct Row {
        ActionKind kind;
        const char* keyword;
        const char* defaultString;
        const char* constant;
        const char* caption;
    };
    const std::vector<Row> rows = {
        {ActionKind::Rotate, "rotate", "rotate;0;16777215;", "sactions_rotate", "Rotate"},
        {ActionKind::Mirror, "mirror", "mirror;0;0", "sactions_mirror", "Mirror"},
        {ActionKind::Resize, "resize", "resize;100;100;pixels;pixels;both", "sactions_resize", "Resize"},
        {ActionKind::CanvasSize, "canvassize", "canvassize;100;100", "sactions_canvassize", "Canvas Size"},
        {ActionKind::Crop, "crop", "crop;edge;10;10;10;10;100;100", "sactions_crop", "Crop"},
        {ActionKind::Contrast, "contrast", "contrast;0", "sactions_contrast", "Contrast"},
        {ActionKind::Brightness, "brightness", "brightness;0", "sactions_brightness", "Brightness"},
        {ActionKind::Blur, "blur", "blur;5", "sactions_blur", "Blur"},
        {ActionKind::TextWatermark, "textwatermark",
         "textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;-16777208;Arial;12;;Your Text", "sactions_textwm",
         "Text watermark"},
        {ActionKind::PictureWatermark, "picturewatermark", "picturewatermark;4;5;5;pixels;pixels;50;0;-1;;16777215",
         "sactions_picturewm", "Picture watermark"},
    };
    // The table holds exactly these ten kinds.
    ASSERT_EQ(ActionKinds().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ActionKindInfo& info = ActionKinds()[i];
        const Row& row = rows[i];
        EXPECT_EQ(info.kind, row.kind);
        EXPECT_STREQ(info.keyword, row.keyword);
        EXPECT_STREQ(info.defaultString, row.defaultString);
        EXPECT_STREQ(info.captionConstant, row.constant);
        EXPECT_STREQ(info.englishCaption, row.caption);
        EXPECT_EQ(DefaultActionString(row.kind), row.defaultString);
        // KindInfo returns a reference into the same table, so the addresses match.
        EXPECT_EQ(&KindInfo(row.kind), &info);
        EXPECT_EQ(KindOfKeyword(row.keyword), row.kind);
        EXPECT_EQ(KindOfAction(row.defaultString), row.kind);
        // The default string's field 0 is the keyword.
        EXPECT_EQ(SplitFields(row.defaultString, ";")[0], row.keyword);
    }
    // The rotate default has an empty field 3; the text watermark default an empty style.
    EXPECT_EQ(SplitFields(DefaultActionString(ActionKind::Rotate), ";").size(), 4u);
    // The text watermark default has 15 fields: an empty style at 13 and one line of text at 14.
    Fields text = SplitFields(DefaultActionString(ActionKind::TextWatermark), ";");
    ASSERT_EQ(text.size(), 15u);
    EXPECT_EQ(text[13], "");
    EXPECT_TRUE(ParseFontStyle(text[13]).empty());
    EXPECT_EQ(text[14], "Your Text");
    // The picture watermark default has 11 fields, ending in an empty file field and the
    // transparent colour.
    EXPECT_EQ(SplitFields(DefaultActionString(ActionKind::PictureWatermark), ";").size(), 11u);
}

TEST(ActionKinds, KeywordsCompareExactly) {
    // Keyword lookup does no case folding, trimming or prefix matching.
    for (const char* keyword : {"Rotate", "ROTATE", "rotate ", " rotate", "", "rot", "rotatex", "canvas size",
                                "watermark", "Crop"})
        EXPECT_FALSE(KindOfKeyword(keyword).has_value()) << keyword;
    // Only field 0 is looked at; the rest may be missing or empty.
    EXPECT_EQ(KindOfAction("rotate"), ActionKind::Rotate);  // a keyword without fields
    EXPECT_EQ(KindOfAction("blur;;;"), ActionKind::Blur);
    EXPECT_FALSE(KindOfAction("Rotate;90;0").has_value());
    EXPECT_FALSE(KindOfAction("").has_value());
}

// ---------------------------------------------------------------- parameters

// Parses with the kind's parse function and formats the result again.
std::string Reformatted(const std::string& action) {
    // Precondition: the action starts with a known keyword, because the optional kind is
    // dereferenced directly. Resize and crop parse to an optional that is empty for an unknown
    // mode. Calling value() on it then throws std::bad_optional_access, which ErrorOf does not
    // catch.
    switch (*KindOfAction(action)) {
        case ActionKind::Rotate: return FormatRotate(ParseRotate(action));
        case ActionKind::Mirror: return FormatMirror(ParseMirror(action));
        case ActionKind::Resize: return FormatResize(ParseResize(action).value());
        case ActionKind::CanvasSize: return FormatCanvasSize(ParseCanvasSize(action));
        case ActionKind::Crop: return FormatCrop(ParseCrop(action).value());
        case ActionKind::Contrast: return FormatTone("contrast", ParseTone(action));
        case ActionKind::Brightness: return FormatTone("brightness", ParseTone(action));
        case ActionKind::Blur: return FormatBlur(ParseBlur(action));
        case ActionKind::TextWatermark: return FormatTextWatermark(ParseTextWatermark(action));
        case ActionKind::PictureWatermark: return FormatPictureWatermark(ParsePictureWatermark(action));
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

// Parsing and formatting again must give each written string back unchanged, so panels and files
// agree on every field.
TEST(ActionParameters, WrittenFormsReadBackByteForByte) {
    // The defaults of every kind, then the forms the panels write with other values.
    std::vector<std::string> actions;
    for (const ActionKindInfo& info : ActionKinds()) actions.push_back(info.defaultString);
    for (const char* action : {
             "rotate;90;-16777208;", "rotate;2.5;255;", "rotate;-45;0;",
             "mirror;-1;0", "mirror;0;-1", "mirror;-1;-1",
             "resize;50;75;percents;pixels;both", "resize;640;0;pixels;pixels;width",
             "resize;0;30;pixels;percents;height", "canvassize;-1;2147483647",
             "crop;edge;0;1;2;3;4;5", "crop;center;0;0;0;0;101;51",
             "contrast;-100", "brightness;255", "blur;-3", "blur;100",
             "textwatermark;0;-5;10;percents;pixels;100;90;0;255;65280;DejaVu Sans;-20;[fsBold,fsStrikeOut];a;;b",
             "textwatermark;3;0;0;pixels;percents;0;0;-1;0;0;Arial;12;[fsItalic]",
             "picturewatermark;2;10;20;percents;percents;75;180;0;/tmp/mark.png;-16777208",
         })
        actions.push_back(action);
    for (const std::string& action : actions) EXPECT_EQ(Reformatted(action), action);
}

TEST(ActionParameters, DefaultsAreTheDefaultStrings) {
    // Default-constructed parameters write exactly each kind's default string.
    EXPECT_EQ(FormatRotate({}), DefaultActionString(ActionKind::Rotate));
    EXPECT_EQ(FormatMirror({}), DefaultActionString(ActionKind::Mirror));
    EXPECT_EQ(FormatResize({}), DefaultActionString(ActionKind::Resize));
    EXPECT_EQ(FormatCanvasSize({}), DefaultActionString(ActionKind::CanvasSize));
    EXPECT_EQ(FormatCrop({}), DefaultActionString(ActionKind::Crop));
    EXPECT_EQ(FormatTone("contrast", {}), DefaultActionString(ActionKind::Contrast));
    EXPECT_EQ(FormatTone("brightness", {}), DefaultActionString(ActionKind::Brightness));
    EXPECT_EQ(FormatBlur({}), DefaultActionString(ActionKind::Blur));
    EXPECT_EQ(FormatTextWatermark({}), DefaultActionString(ActionKind::TextWatermark));
    EXPECT_EQ(FormatPictureWatermark({}), DefaultActionString(ActionKind::PictureWatermark));
}

// Reading a form that formats otherwise: spellings the readers accept, fields the mode
// does not read.
TEST(ActionParameters, AcceptedSpellingsAreWrittenInTheirOwnForm) {
    // Each pair is an accepted input and what formatting writes for it. A missing trailing ";" is
    // added, "+90.50" becomes 90.5, and the unsigned colour spelling is written signed. Extra
    // fields are dropped, any non-zero mirror field becomes -1, and units other than "percents"
    // become pixels.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rotate;0;16777215", "rotate;0;16777215;"},
        {"rotate;+90.50;4278190088;x", "rotate;90.5;-16777208;"},
        {"mirror;True;FALSE", "mirror;-1;0"},
        {"mirror;7;0;extra", "mirror;-1;0"},
        {"resize;640;480;px;PIXELS;both", "resize;640;480;pixels;pixels;both"},
        {"resize;50;x;percents;;width", "resize;50;100;percents;pixels;width"},
        {"resize;50;7;pixels;percents;width", "resize;50;7;pixels;percents;width"},
        {"crop;edge;1;2;3;4;x;y", "crop;edge;1;2;3;4;100;100"},
        {"crop;center;a;b;c;d;8;6", "crop;center;10;10;10;10;8;6"},
        {"textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;255;Arial;12;[fsItalic,fsBold];T",
         "textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;255;Arial;12;;T"},
    };
    // Fields the mode does not read come back as defaults. In width mode the unreadable height "x"
    // becomes 100, while a readable 7 is kept. Edge crop resets width and height, centre crop
    // resets the four edges, and an out-of-order style becomes empty.
    for (const auto& [action, written] : cases) EXPECT_EQ(Reformatted(action), written) << action;
    // A mode must match exactly, so "Both" and "middle" give no parameters. A trailing empty style
    // with nothing after it gives no text lines.
    EXPECT_FALSE(ParseResize("resize;1;1;pixels;pixels;Both").has_value());
    EXPECT_FALSE(ParseCrop("crop;middle;1;1;1;1;1;1").has_value());
    EXPECT_TRUE(ParseTextWatermark("textwatermark;4;5;5;pixels;pixels;50;0;-1;0;0;Arial;12;").lines.empty());
}

// The first field that is missing or does not convert, in the order each kind reads its
// fields, names the action.
TEST(ActionParameters, BadFieldsGiveTheMessageOfTheFirstFieldRead) {
    // Builds the full expected message: the quoted action, then which field failed.
    const auto malformed = [](const std::string& action, const std::string& rest) {
        return "The action \"" + action + "\" is malformed: " + rest;
    };
    // Each kind checks fields in its own order, so the first failure named is not always the
    // lowest field. "resize;abc;x;pixels;pixels" misses its mode in field 5 before abc in field 1
    // is read. Crop has top 2, bottom 3, left 4 and right 5, so "crop;edge;x;y;1;2" fails on the
    // top value x only after left 1 and right 2 convert.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rotate;abc;0", "field 1 \"abc\" is not a number"},
        {"rotate;90", "it has no field 2"},
        {"rotate;90;red", "field 2 \"red\" is not a colour"},
        {"mirror;yes;0", "field 1 \"yes\" is not a boolean"},
        {"canvassize;100;10.5", "field 2 \"10.5\" is not a whole number"},
        {"contrast", "it has no field 1"},
        {"blur;0.5", "field 1 \"0.5\" is not a whole number"},
        // resize reads the mode first, then width, width unit, height, height unit
        {"resize;abc;x;pixels;pixels", "it has no field 5"},
        {"resize;abc;x;pixels;pixels;both", "field 1 \"abc\" is not a whole number"},
        {"resize;10;x;pixels;pixels;both", "field 2 \"x\" is not a whole number"},
        {"resize;10;10;pixels", "it has no field 5"},
        {"resize;10;x;;;height", "field 2 \"x\" is not a whole number"},
        // crop reads left and right before top and bottom
        {"crop", "it has no field 1"},
        {"crop;edge;x;y;1", "it has no field 5"},
        {"crop;edge;x;y;1;2", "field 2 \"x\" is not a whole number"},
        {"crop;center;x;y;1;2;3", "it has no field 7"},
        // the watermarks read their placement first
        {"textwatermark;4;5;5;pixels;pixels;50;0;maybe;0;0;Arial;12;;T", "field 8 \"maybe\" is not a boolean"},
        {"textwatermark;4;5;5;pixels;pixels;50;0;0;0;0;Arial;big;;T", "field 12 \"big\" is not a whole number"},
        {"picturewatermark;4;5;5;pixels;pixels;50;0;-1", "it has no field 9"},
        {"picturewatermark;x;5;5;pixels;pixels;50;0;-1;f", "field 1 \"x\" is not a whole number"},
        {"picturewatermark;4;5;5;pixels;pixels;50;0;-1;f", "it has no field 10"},
    };
    // Reformatted goes through each kind's parse function, so the message is the one that parser
    // gives.
    for (const auto& [action, rest] : cases)
        EXPECT_EQ(ErrorOf([&] { Reformatted(action); }), malformed(action, rest)) << action;
}

// ---------------------------------------------------------------- ActionText

// The field names read the values the written layout puts at their places: the
// defaults' fields, each named by the kind's last field (or the first line).
TEST(ActionText, TheLastNamedFieldOfEachKindIsTheLastWrittenField) {
    // For each default string, the number of fields is one more than the index of the kind's last
    // named field.
    const std::vector<std::pair<ActionKind, std::size_t>> cases = {
        {ActionKind::Rotate, FieldIndex(RotateField::Unused)},
        {ActionKind::Mirror, FieldIndex(MirrorField::TopBottom)},
        {ActionKind::Resize, FieldIndex(ResizeField::Mode)},
        {ActionKind::CanvasSize, FieldIndex(CanvasSizeField::Height)},
        {ActionKind::Crop, FieldIndex(CropField::Height)},
        {ActionKind::Contrast, FieldIndex(ToneField::Amount)},
        {ActionKind::Blur, FieldIndex(BlurField::Tenths)},
        {ActionKind::TextWatermark, FieldIndex(TextWatermarkField::FirstLine)},
        {ActionKind::PictureWatermark, FieldIndex(PictureWatermarkField::TransparentColour)},
    };
    for (const auto& [kind, last] : cases)
        EXPECT_EQ(ActionFields(DefaultActionString(kind)).size(), last + 1) << DefaultActionString(kind);
    // Each watermark's own fields start right after the eight placement fields, at index 9.
    EXPECT_EQ(FieldIndex(PlacementField::Transparency) + 1, FieldIndex(TextWatermarkField::Background));
    EXPECT_EQ(FieldIndex(PlacementField::Transparency) + 1, FieldIndex(PictureWatermarkField::File));

    // Named reads go to the same fields as numbered reads: Position is field 1, Points is field
    // 12, and the lines run from field 14 on.
    const ActionFields text(DefaultActionString(ActionKind::TextWatermark));
    EXPECT_EQ(text.keyword(), "textwatermark");
    EXPECT_EQ(text.integer(PlacementField::Position), 4);
    EXPECT_FALSE(text.percents(PlacementField::OffsetYUnit));
    EXPECT_EQ(text.integer(PlacementField::Opacity), 50);
    EXPECT_TRUE(text.boolean(PlacementField::Transparency));
    EXPECT_EQ(text.colour(TextWatermarkField::Colour), kWindowTextColour);
    EXPECT_EQ(text.text(TextWatermarkField::FontName), "Arial");
    EXPECT_EQ(text.integer(TextWatermarkField::Points), 12);
    EXPECT_EQ(text.textsFrom(TextWatermarkField::FirstLine), Fields{"Your Text"});
    // Crop names map to top 2, bottom 3, left 4, right 5, width 6 and height 7, so
    // "center;1;2;3;4;5;6" has left 3 and width 5.
    const ActionFields crop("crop;center;1;2;3;4;5;6");
    EXPECT_EQ(crop.text(CropField::Mode), "center");
    EXPECT_EQ(crop.integer(CropField::Left), 3);
    EXPECT_EQ(crop.integer(CropField::Width), 5);
    EXPECT_DOUBLE_EQ(ActionFields("rotate;2.5;0").real(RotateField::Angle), 2.5);
}

// What the panels write: each box's text as it stands, an empty box as an empty field.
TEST(ActionText, PanelFormsKeepEveryFieldAsItStands) {
    using P = PlacementField;
    // Writes the eight placement fields, with the given x offset and opacity and an empty
    // rotation.
    const auto placement = [](ActionText& action, const std::string& x, const std::string& opacity) {
        action.set(P::Position, "4").set(P::OffsetX, x).set(P::OffsetY, "5").set(P::OffsetXUnit, "pixels");
        action.set(P::OffsetYUnit, "percents").set(P::Opacity, opacity).set(P::Rotation, "").set(P::Transparency, "-1");
    };
    // Fields may be set by name in any order. format writes them by position, each text unchanged
    // and an unset or empty one as an empty field.
    ActionText text("textwatermark");
    placement(text, "", "50");
    text.set(TextWatermarkField::Background, "0").set(TextWatermarkField::Colour, "255");
    text.set(TextWatermarkField::FontName, "").set(TextWatermarkField::Points, "12").set(TextWatermarkField::Style, "");
    // A copy, so lines appended after the style keep their empty middle line without changing
    // text.
    ActionText lines = text;
    lines.append("a").append("").append("b");
    ActionText picture("picturewatermark");
    placement(picture, "7", "");
    picture.set(PictureWatermarkField::File, "").set(PictureWatermarkField::TransparentColour, "16777215");

    // The rotate panel sets only the angle and the background, so no third field is written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ActionText("canvassize").set(CanvasSizeField::Width, "").set(CanvasSizeField::Height, "100").format(),
         "canvassize;;100"},
        {ActionText("crop")
             .set(CropField::Mode, "center")
             .set(CropField::Top, "")
             .set(CropField::Bottom, "1")
             .set(CropField::Left, "2")
             .set(CropField::Right, "3")
             .set(CropField::Width, "4")
             .set(CropField::Height, "")
             .format(),
         "crop;center;;1;2;3;4;"},
        {ActionText("resize")
             .set(ResizeField::Width, "")
             .set(ResizeField::Height, "")
             .set(ResizeField::WidthUnit, "percents")
             .set(ResizeField::HeightUnit, "pixels")
             .set(ResizeField::Mode, "height")
             .format(),
         "resize;;;percents;pixels;height"},
        // The rotate panel writes no third field.
        {ActionText("rotate").set(RotateField::Angle, "90").set(RotateField::Background, "255").format(),
         "rotate;90;255"},
        {text.format(), "textwatermark;4;;5;pixels;percents;50;;-1;0;255;;12;"},
        {lines.format(), "textwatermark;4;;5;pixels;percents;50;;-1;0;255;;12;;a;;b"},
        {picture.format(), "picturewatermark;4;7;5;pixels;percents;;;-1;;16777215"},
        // A field skipped before a set one is empty; the keyword alone has no ";".
        {ActionText("crop").set(CropField::Top, "1").format(), "crop;;1"},
        {ActionText("blur").format(), "blur"},
        {ActionText("").format(), ""},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

// Reading every field by name and writing it back by the same name gives the string
// again, empty and unconverted fields included; a named read fails as the numbered one.
TEST(ActionText, NamedReadsAndWritesRoundTrip) {
    using C = CropField;
    // Reading each crop field by name as text and setting it back rebuilds the string, even when
    // fields are empty, unconvertible, or all empty.
    for (const std::string action : {"crop;edge;;x;1;;;", "crop;center;1;2;3;4;5;6", "crop;;;;;;;"}) {
        const ActionFields fields(action);
        ActionText again(fields.keyword());
        for (C field : {C::Mode, C::Top, C::Bottom, C::Left, C::Right, C::Width, C::Height})
            again.set(field, fields.text(field));
        EXPECT_EQ(again.format(), action);
    }
    // The same holds for the text watermark: eight placement fields, five own fields, then the
    // lines from textsFrom appended. A trailing empty line is kept as a line.
    for (const std::string action :
         {"textwatermark;4;5;5;pixels;pixels;50;0;-1;0;0;;12;", "textwatermark;;;;;;;;;;;;;;a;"}) {
        const ActionFields fields(action);
        ActionText again(fields.keyword());
        for (PlacementField field : {PlacementField::Position, PlacementField::OffsetX, PlacementField::OffsetY,
                                     PlacementField::OffsetXUnit, PlacementField::OffsetYUnit, PlacementField::Opacity,
                                     PlacementField::Rotation, PlacementField::Transparency})
            again.set(field, fields.text(field));
        using T = TextWatermarkField;
        for (T field : {T::Background, T::Colour, T::FontName, T::Points, T::Style}) again.set(field, fields.text(field));
        for (const std::string& line : fields.textsFrom(TextWatermarkField::FirstLine)) again.append(line);
        EXPECT_EQ(again.format(), action);
    }
    // "crop;edge;x" has top field 2 "x" and no field 4, so the named reads fail exactly as the
    // numbered ones do.
    const ActionFields bad("crop;edge;x");
    EXPECT_EQ(ErrorOf([&] { bad.integer(CropField::Top); }), ErrorOf([&] { bad.integer(2); }));
    EXPECT_EQ(ErrorOf([&] { bad.text(CropField::Left); }), ErrorOf([&] { bad.text(4); }));
    EXPECT_NE(ErrorOf([&] { bad.integer(CropField::Top); }), "");
    // Reading lines from past the end gives none rather than failing.
    EXPECT_TRUE(bad.textsFrom(CropField::Left).empty());
}

// ---------------------------------------------------------------- ApplyAction

TEST(ApplyAction, UnknownKindsArePassedOver) {
    // Each action either names no known kind or, for the picture watermark, has no file. None
    // throws, and the picture keeps its pixels and its 24-bit depth for both purposes.
    const Bitmap original = Gradient(9, 7);
    for (const char* action :
         {"Rotate;90;0", "", ";", "ROTATE;90;0", "rotate90", "sharpen;5", "contrast ;10", "  ", "mirror-1;-1",
          // a picture watermark without a file leaves the picture as it is
          "picturewatermark;4;5;5;pixels;pixels;50;0;-1;;16777215"}) {
        // Both purposes are tried, since ApplyAction treats them differently for at least blur.
        for (ActionPurpose purpose : {ActionPurpose::ConversionRun, ActionPurpose::Preview}) {
            Bitmap b = original;
            EXPECT_NO_THROW(ApplyAction(action, b, purpose)) << action;
            EXPECT_TRUE(SamePixels(b, original)) << action;
            EXPECT_EQ(b.bitsPerPixel(), 24) << action;
        }
    }
}

TEST(ApplyAction, MalformedActionsFailNamingTheAction) {
    // Every kind here converts all its fields before it changes the picture, so a failure leaves
    // the bitmap as it was.
    for (const char* action :
         {"contrast;abc", "contrast", "contrast;", "contrast;1.5", "brightness;x", "brightness", "blur;", "blur;0.5",
          "blur", "mirror;-1", "mirror;yes;0", "mirror;0;maybe", "mirror", "rotate;90", "rotate;abc;0",
          "rotate;90;red", "rotate", "canvassize;100", "canvassize;a;100", "canvassize;100;10.5", "canvassize"}) {
        for (ActionPurpose purpose : {ActionPurpose::ConversionRun, ActionPurpose::Preview}) {
            Bitmap b = Gradient(6, 5);
            const Bitmap before = b;
            const std::string message = ErrorOf([&] { ApplyAction(action, b, purpose); });
            EXPECT_NE(message.find(std::string("\"") + action + "\""), std::string::npos)
                << action << " gave: " << message;
            // These kinds convert all their fields before touching the picture.
            EXPECT_TRUE(SamePixels(b, before)) << action;
        }
    }
}

TEST(ApplyAction, ResizeAndCropReadTheirOwnFields) {
    // A malformed resize or crop fails naming the action.
    for (const char* action : {"resize;abc;100;pixels;pixels;both", "resize", "crop;edge;x;10;10;10;100;100"}) {
        Bitmap b = Gradient(20, 20);
        const std::string message = ErrorOf([&] { ApplyAction(action, b, ActionPurpose::ConversionRun); });
        EXPECT_NE(message.find(action), std::string::npos) << action << " gave: " << message;
    }
    Bitmap b = Gradient(20, 10);
    // 20 by 10 halved is 10 by 5. Cutting 1 from top and bottom and 2 from left and right leaves
    // 10 - 4 = 6 by 5 - 2 = 3.
    ApplyAction("resize;50;50;percents;percents;both", b, ActionPurpose::ConversionRun);
    EXPECT_EQ(b.width(), 10);
    EXPECT_EQ(b.height(), 5);
    ApplyAction("crop;edge;1;1;2;2;100;100", b, ActionPurpose::Preview);
    EXPECT_EQ(b.width(), 6);
    EXPECT_EQ(b.height(), 3);
}

TEST(ApplyAction, FailuresOfTheOperationNameTheAction) {
    // A canvas size that leaves no pixels is refused; the message says
    // which action.
    Bitmap b = Gradient(6, 5);
    // A width of 0 leaves no pixels; the operation's error still names the action in quotes.
    const std::string message = ErrorOf([&] { ApplyAction("canvassize;0;5", b, ActionPurpose::ConversionRun); });
    EXPECT_NE(message.find("\"canvassize;0;5\""), std::string::npos) << message;
}

TEST(ApplyAction, MirrorFlags) {
    const Bitmap original = Gradient(5, 4);
    // Returns a mirrored copy, so each case starts from the original.
    auto apply = [&](const char* action) {
        Bitmap b = original;
        ApplyAction(action, b, ActionPurpose::ConversionRun);
        return b;
    };
    auto check = [&](const char* action, bool leftRight, bool topBottom) {
        Bitmap b = apply(action);
        ASSERT_EQ(b.width(), 5);
        ASSERT_EQ(b.height(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(b.pixel(x, y), original.pixel(leftRight ? 4 - x : x, topBottom ? 3 - y : y))
                    << action << " at " << x << "," << y;
    };
    check("mirror;0;0", false, false);
    check("mirror;-1;0", true, false);
    check("mirror;0;-1", false, true);
    check("mirror;-1;-1", true, true);
    check("mirror;True;false", true, false);
    check("mirror;FALSE;TRUE", false, true);
    // "1" and "7" set both flags because any non-zero number is true, and fields after the second
    // flag are ignored.
    check("mirror;1;7;extra;fields", true, true);
}

TEST(ApplyAction, RotateCanvasSizeContrastBrightness) {
    Bitmap b = Gradient(3, 2);
    const Bitmap source = b;
    // A quarter turn makes 3 by 2 into 2 by 3, with the source's bottom-left at the top-left.
    ApplyAction("rotate;90;0", b, ActionPurpose::ConversionRun);
    ASSERT_EQ(b.width(), 2);
    ASSERT_EQ(b.height(), 3);
    EXPECT_EQ(b.pixel(0, 0), source.pixel(0, 1));

    // The rotate default string (with its empty field 3) and the form without it.
    for (const char* action : {"rotate;0;16777215;", "rotate;0;16777215", "rotate;360;255"}) {
        // Each of these leaves every pixel as it was, including the default string with its empty
        // field 3.
        Bitmap c = source;
        ApplyAction(action, c, ActionPurpose::ConversionRun);
        EXPECT_TRUE(SamePixels(c, source)) << action;
    }

    // A general rotation gives the bitmap its background colour as fill colour.
    Bitmap r(100, 100, 24);
    r.fill(RGB(0, 128, 0));
    ApplyAction("rotate;45;255", r, ActionPurpose::ConversionRun);
    EXPECT_EQ(r.width(), 142);
    EXPECT_EQ(r.height(), 141);
    EXPECT_EQ(r.pixel(0, 0), RGB(255, 0, 0));
    // The rotation leaves its background as the bitmap's fill colour, which the canvassize below
    // uses for its new area.
    EXPECT_EQ(r.fillColor(), RGB(255, 0, 0));
    ApplyAction("canvassize;150;150", r, ActionPurpose::ConversionRun);
    EXPECT_EQ(r.width(), 150);
    EXPECT_EQ(r.height(), 150);
    EXPECT_EQ(r.pixel(149, 149), RGB(255, 0, 0));

    // The window-text system colour is black.
    Bitmap w(10, 10, 24);
    w.fill(kWhite);
    // -16777208 resolves to black, so the corners around the turned white square are black.
    ApplyAction("rotate;45;-16777208", w, ActionPurpose::ConversionRun);
    EXPECT_EQ(w.pixel(0, 0), kBlack);

    // A 2 by 2 grey square, 50 on top and 150 below, so the mean is 100.
    Bitmap g(2, 2, 24);
    g.setPixel(0, 0, RGB(50, 50, 50));
    g.setPixel(1, 0, RGB(50, 50, 50));
    g.setPixel(0, 1, RGB(150, 150, 150));
    g.setPixel(1, 1, RGB(150, 150, 150));
    Bitmap c = g;
    // The preview changes contrast the same way as the run: about the mean 100, 50 goes to 0 and
    // 150 to 200.
    ApplyAction("contrast;10", c, ActionPurpose::Preview);
    EXPECT_EQ(c.pixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.pixel(1, 1), RGB(200, 200, 200));
    c = g;
    // Brightness -10 subtracts 10 from each channel.
    ApplyAction("brightness;-10", c, ActionPurpose::ConversionRun);
    EXPECT_EQ(c.pixel(0, 0), RGB(40, 40, 40));
    EXPECT_EQ(c.pixel(1, 1), RGB(140, 140, 140));
}

TEST(ApplyAction, BlurOfTheRunIsGaussian) {
    Bitmap b(7, 7, 24);
    b.fill(kBlack);
    b.setPixel(3, 3, kWhite);
    Bitmap expected = b;
    // The run reads blur;5 as a Gaussian radius of 0.5, because the field is in tenths.
    GaussianBlur(expected, 0.5);
    ApplyAction("blur;5", b, ActionPurpose::ConversionRun);
    EXPECT_TRUE(SamePixels(b, expected));
    EXPECT_EQ(GetR(b.pixel(3, 3)), 157u);
}

TEST(ApplyAction, BlurOfThePreviewIsQuickBlurFieldPlusOneTimes) {
    const Bitmap original = Gradient(12, 10);
    // The preview makes field + 1 QuickBlur passes: -3 and -1 give no pass, 0 gives one, and 5
    // gives six.
    for (int field : {-3, -1, 0, 1, 2, 5}) {
        Bitmap b = original;
        ApplyAction("blur;" + std::to_string(field), b, ActionPurpose::Preview);
        Bitmap expected = original;
        for (int i = 0; i < field + 1; ++i) QuickBlur(expected);
        EXPECT_TRUE(SamePixels(b, expected)) << "blur;" << field;
        // Negative fields therefore leave the picture as it was.
        if (field < 0) {
            EXPECT_TRUE(SamePixels(b, original)) << "blur;" << field;
        }
    }
}

TEST(ApplyAction, AListAppliesInOrder) {
    // Halve, then cut 10 pixels from each edge of the halved picture.
    Bitmap b = Gradient(200, 100);
    // Actions work in list order, each on the previous result. 200 by 100 is halved to 100 by 50,
    // then cut by 10 at each edge to 80 by 30.
    for (const char* action : {"resize;50;50;percents;percents;both", "crop;edge;10;10;10;10;100;100"})
        ApplyAction(action, b, ActionPurpose::ConversionRun);
    EXPECT_EQ(b.width(), 80);
    EXPECT_EQ(b.height(), 30);
}

// ---------------------------------------------------------------- ActionList

TEST(ActionList, EveryChangeRaisesOneNotification) {
    // Each successful change raises exactly one notification, even a duplicate add, a replace with
    // the same text, or a load of many strings.
    ActionList list;
    int count = 0;
    list.addListener([&] { ++count; });
    auto expectOne = [&](const char* what, auto change) {
        const int before = count;
        change();
        EXPECT_EQ(count, before + 1) << what;
    };
    expectOne("add", [&] { list.add("rotate;0;16777215;"); });
    expectOne("add", [&] { list.add("blur;5"); });
    expectOne("add a duplicate", [&] { list.add("blur;5"); });
    EXPECT_EQ(list.items(), (Fields{"rotate;0;16777215;", "blur;5", "blur;5"}));
    expectOne("replace", [&] { list.replace(1, "blur;7"); });
    expectOne("replace with the same", [&] { list.replace(1, "blur;7"); });
    // exchange swaps the two items, here the first and the last.
    expectOne("exchange", [&] { list.exchange(0, 2); });
    EXPECT_EQ(list.items(), (Fields{"blur;5", "blur;7", "rotate;0;16777215;"}));
    expectOne("remove", [&] { list.remove(1); });
    EXPECT_EQ(list.items(), (Fields{"blur;5", "rotate;0;16777215;"}));
    expectOne("load", [&] { list.load({"a", "b", "c", "d"}); });
    // loadText treats CR LF, LF and CR as line ends, and the final CR adds no empty line.
    expectOne("load text", [&] { list.loadText("x\r\ny\nz\r"); });
    EXPECT_EQ(list.items(), (Fields{"x", "y", "z"}));
    // Loading an empty list still counts as one change.
    expectOne("load empty", [&] { list.load({}); });
    list.add("mirror;0;0");
    expectOne("clear", [&] { list.clear(); });
    EXPECT_TRUE(list.empty());

    // Clearing an empty list is no change.
    int before = count;
    list.clear();
    EXPECT_EQ(count, before);

    // Failed operations change nothing and raise nothing.
    list.add("contrast;0");
    // With one item, remove(1), replace(5), exchange(0, 1) and at(1) are out of range, and the
    // file does not exist. Each throws Error without notifying or changing the list.
    before = count;
    EXPECT_THROW(list.remove(1), Error);
    EXPECT_THROW(list.replace(5, "x"), Error);
    EXPECT_THROW(list.exchange(0, 1), Error);
    EXPECT_THROW(list.at(1), Error);
    EXPECT_THROW(list.loadFile("/nonexistent/folder/list.acf"), Error);
    EXPECT_EQ(count, before);
    EXPECT_EQ(list.items(), (Fields{"contrast;0"}));
}

TEST(ActionList, ListenersCanBeRemoved) {
    ActionList list;
    int a = 0, b = 0;
    // addListener returns an id that removeListener takes; the other listener stays.
    auto idA = list.addListener([&] { ++a; });
    list.addListener([&] { ++b; });
    list.add("x");
    list.removeListener(idA);
    list.add("y");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    // A copy holds the strings, not the listeners.
    ActionList copy = list;
    // The copy has no listeners, so adding to it leaves b unchanged.
    copy.add("z");
    EXPECT_EQ(b, 2);
    EXPECT_EQ(copy.size(), 3u);
    // Assigning into a list is a load of it: one notification.
    list = copy;
    EXPECT_EQ(b, 3);
    EXPECT_EQ(list.items(), (Fields{"x", "y", "z"}));
}

TEST(ActionList, FileRoundTrip) {
    TempDir dir;
    ActionList list;
    // Every default string, an empty line, an unknown keyword and non-ASCII text go in; the list
    // keeps strings without checking them.
    for (const ActionKindInfo& info : ActionKinds()) list.add(info.defaultString);
    list.add("");  // an empty line in the middle is kept
    list.add("Rotate;90;0");
    list.add("textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;-16777208;Arial;12;[fsBold,fsUnderline];Grüße;B");
    const std::string path = dir.file("list.acf");
    list.saveFile(path);

    std::string expected;
    // Each action, the last one included, is followed by CR LF.
    for (const std::string& action : list) expected += action + "\r\n";
    EXPECT_EQ(ReadText(path), expected);

    ActionList back;
    int count = 0;
    back.addListener([&] { ++count; });
    // Loading a whole file notifies once.
    back.loadFile(path);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(back.items(), list.items());

    // Saving again gives the same bytes; an existing file is replaced.
    back.saveFile(path);
    EXPECT_EQ(ReadText(path), expected);
    // Removing the first action drops the first line and its CR LF from the file.
    back.remove(0);
    back.saveFile(path);
    EXPECT_EQ(ReadText(path), expected.substr(expected.find("\r\n") + 2));
    EXPECT_EQ(dir.names(), (Fields{"list.acf"}));  // no temporary left behind
}

TEST(ActionList, TwoActionsAreTwoCrLfLines) {
    TempDir dir;
    ActionList list;
    list.add("crop;edge;10;10;10;10;100;100");
    list.add("blur;5");
    list.saveFile(dir.file("two.acf"));
    // Two actions become two CR LF-terminated lines.
    EXPECT_EQ(ReadText(dir.file("two.acf")), "crop;edge;10;10;10;10;100;100\r\nblur;5\r\n");
    ActionList empty;
    // An empty list saves as an empty file, and loading that file empties a list that held items.
    empty.saveFile(dir.file("empty.acf"));
    EXPECT_EQ(ReadText(dir.file("empty.acf")), "");
    ActionList back;
    back.add("something");
    back.loadFile(dir.file("empty.acf"));
    EXPECT_TRUE(back.empty());
}

TEST(ActionList, LineEndsOnReading) {
    // Every CR LF, LF or CR ends a line, and LF followed by CR counts as two. A last line without
    // an end is kept, and a line end after the last line adds no empty one.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"  rotate;90;0  \r\n", {"  rotate;90;0  "}},  // nothing trimmed
    };
    TempDir dir;
    for (const auto& [text, expected] : cases) {
        // Each case rewrites the same file and loads it into a new list.
        WriteText(dir.file("x.acf"), text);
        ActionList list;
        list.loadFile(dir.file("x.acf"));
        EXPECT_EQ(list.items(), expected) << "text: " << ::testing::PrintToString(text);
    }
}

TEST(ActionList, LfOnlyFileLoadsLikeCrLf) {
    TempDir dir;
    WriteText(dir.file("crlf.acf"), "resize;50;50;percents;percents;both\r\nmirror;-1;0\r\nblur;5\r\n");
    WriteText(dir.file("lf.acf"), "resize;50;50;percents;percents;both\nmirror;-1;0\nblur;5");
    ActionList a, b;
    a.loadFile(dir.file("crlf.acf"));
    b.loadFile(dir.file("lf.acf"));
    // An LF-only file without a final line end loads the same three actions as the CR LF one.
    EXPECT_EQ(a.items(), b.items());
    EXPECT_EQ(a.size(), 3u);
}

TEST(ActionList, FailedSaveWritesNothing) {
    TempDir dir;
    ActionList list;
    list.add("blur;5");
    // The folder "missing" does not exist, so saving throws and leaves the directory empty.
    EXPECT_THROW(list.saveFile(dir.file("missing/list.acf")), Error);
    EXPECT_TRUE(dir.names().empty());
}

TEST(ActionList, SaveNameUnderTheFirstFilter) {
    // ".acf" is appended unless the name already ends in exactly ".acf". The check is
    // case-sensitive and looks only at the final name, so dots in a folder do not count, and
    // "/home/me/.acf" is kept as it stands.
    EXPECT_EQ(WithAcfExtension("list"), "list.acf");
    EXPECT_EQ(WithAcfExtension("list.acf"), "list.acf");
    EXPECT_EQ(WithAcfExtension("list.ACF"), "list.ACF.acf");
    EXPECT_EQ(WithAcfExtension("list.txt"), "list.txt.acf");
    EXPECT_EQ(WithAcfExtension("/home/me/my.dir/list"), "/home/me/my.dir/list.acf");
    EXPECT_EQ(WithAcfExtension("/home/me/my.acf/list"), "/home/me/my.acf/list.acf");
    EXPECT_EQ(WithAcfExtension("/home/me/.acf"), "/home/me/.acf");
}
