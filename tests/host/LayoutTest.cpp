/*
 * Tests the layout parser on inline text and then on the main window's layout file. Objects nest,
 * with their properties and children kept in source order. Each property value is read as an
 * integer, string, identifier or set. Malformed text is refused with an ELayoutError whose message
 * names the line, and nesting deeper than MaxLayoutDepth is refused too. The second half reads the
 * file at UNIT1_LAYOUT, checks the form's and controls' geometry and captions through Find,
 * IntegerOf and TextOf, and compares every On... property against a fixed list of handler names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "classlib/forms/Layout.h"

namespace {

// The text mixes \n and \r\n endings and has a blank line, so line counting is checked too: Line
// is 1-based, so Tags on the seventh text line is 7 and Button1 on the twelfth is 12.
TEST(ParseLayout, ReadsObjectsPropertiesAndChildrenInOrder) {
    const auto root = ParseLayout("object Form1: TForm1\n"
                                  "  Left = 585\n"
                                  "  Font.Height = -12\n"
                                  "  Caption = 'アップデーター'\n"
                                  "  Color = clBtnFace\n"
                                  "  Font.Style = [fsBold, fsItalic]\n"
                                  "  Tags = []\n"
                                  "\r\n"
                                  "  object Image1: TImage\n"
                                  "    Width = 512\n"
                                  "  end\n"
                                  "  object Button1: TButton\r\n"
                                  "    OnClick = Button1Click\r\n"
                                  "  end\n"
                                  "end\n");
    EXPECT_EQ(root.Name, "Form1");
    EXPECT_EQ(root.ClassName, "TForm1");
    // Six, not more: the blank line adds no property, and the nested objects go into Children
    // rather than Properties.
    ASSERT_EQ(root.Properties.size(), 6u);
    using K = TLayoutValue::TKind;
    EXPECT_EQ(root.Properties[0].Name, "Left");
    EXPECT_EQ(root.Properties[0].Value.Kind, K::Integer);
    EXPECT_EQ(root.Properties[0].Value.Integer, 585);
    EXPECT_EQ(root.Properties[1].Name, "Font.Height");
    EXPECT_EQ(root.Properties[1].Value.Integer, -12);
    EXPECT_EQ(root.Properties[2].Value.Kind, K::String);
    EXPECT_EQ(root.Properties[2].Value.Text, "アップデーター");
    EXPECT_EQ(root.Properties[3].Value.Kind, K::Identifier);
    EXPECT_EQ(root.Properties[3].Value.Text, "clBtnFace");
    EXPECT_EQ(root.Properties[4].Value.Kind, K::Set);
    EXPECT_EQ(root.Properties[4].Value.Items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(root.Properties[5].Value.Items.empty());
    EXPECT_EQ(root.Properties[5].Line, 7);
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Name, "Image1");
    EXPECT_EQ(root.Children[0].Properties[0].Value.Integer, 512);
    EXPECT_EQ(root.Children[1].ClassName, "TButton");
    EXPECT_EQ(root.Children[1].Properties[0].Value.Text, "Button1Click");
    EXPECT_EQ(root.Children[1].Line, 12);
}

TEST(ParseLayout, StringsKeepShiftJisTrailBytesAndUndoubleQuotes) {
    // "ソ" and "表" end in 5C, "ー" in 5B: none of them may end or escape anything.
    const auto root = ParseLayout("object A: TLabel\nCaption = 'ソ表ー''s'\nHint = ''\nend");
    // The doubled quote becomes a single quote in the text, and on the next line an empty quoted
    // string is still a valid value, with empty text.
    EXPECT_EQ(root.Properties[0].Value.Text, "ソ表ー's");
    EXPECT_EQ(root.Properties[1].Value.Text, "");
}

struct BadCase {
    const char* Text;
    int Line;
};

const BadCase BadCases[] = {
    {"", 1},
    {"   \n\n", 3},
    {"object Form1 TForm1\nend", 1},
    {"object Form1: TForm1\n  Left = 1\n", 3},
    {"object Form1: TForm1\n  Caption = 'open\nend", 2},
    {"object Form1: TForm1\n  Left 1\nend", 2},
    {"object Form1: TForm1\n  Left =\nend", 2},
    {"object Form1: TForm1\n  Left = 99999999999\nend", 2},
    {"object Form1: TForm1\n  Left = 12px\nend", 2},
    {"object Form1: TForm1\n  Left = 1 2\nend", 2},
    {"object Form1: TForm1\n  Style = [a, ]\nend", 2},
    {"object Form1: TForm1\n  Style = [a\nend", 2},
    {"object Form1: TForm1\nend\nobject Form2: TForm2\nend", 3},
    {"object Form1: TForm1\nend x\n", 2},
    {"\xFF\xFE", 1},
};

TEST(ParseLayout, RefusesMalformedTextNamingTheLine) {
    for (const auto& c : BadCases) {
        try {
            ParseLayout(c.Text);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const ELayoutError& e) {
            // Only the line number with the space before it and the suffix after it is matched, so
            // the rest of the message can change freely.
            EXPECT_NE(e.Message().find(L" " + std::to_wstring(c.Line) + L" 行目"),
                      std::wstring::npos)
                << c.Text << " -> " << e.what();
        }
    }
}

// 100000 nested opens with no end must raise ELayoutError rather than exhaust the stack;
// MaxLayoutDepth nested objects, all closed, must still parse, so the limit itself is allowed.
TEST(ParseLayout, RefusesNestingBeyondTheLimitInsteadOfRecursing) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "object A: T\n";
    EXPECT_THROW(ParseLayout(text), ELayoutError);

    std::string deepest;
    for (int i = 0; i < MaxLayoutDepth; ++i)
        deepest += "object A: T\n";
    for (int i = 0; i < MaxLayoutDepth; ++i)
        deepest += "end\n";
    EXPECT_NO_THROW(ParseLayout(deepest));
}

} // namespace

namespace {

// Reads the whole file in binary mode, with no text-mode translation, so the parser sees the bytes
// and line endings exactly as they are stored.
std::string ReadFile(const char* Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the first property with that name, or null when there is none.
const TLayoutProperty* Find(const TLayoutObject& Object, const std::string& Name) {
    for (const auto& p : Object.Properties)
        if (p.Name == Name)
            return &p;
    return nullptr;
}

// -1 means missing or not an integer; every expected geometry value is positive, so -1 can never
// match by accident.
int IntegerOf(const TLayoutObject& Object, const std::string& Name) {
    const TLayoutProperty* p = Find(Object, Name);
    return p && p->Value.Kind == TLayoutValue::TKind::Integer ? p->Value.Integer : -1;
}

// Also serves identifier values, which keep their word in Text; this is how Scaled is read as
// "False" below.
std::string TextOf(const TLayoutObject& Object, const std::string& Name) {
    const TLayoutProperty* p = Find(Object, Name);
    return p ? p->Value.Text : "";
}

// The main window's layout as the program carries it (Shift-JIS): it parses, its texts are the
// window's, every handler it names is one the window has (and none is Button4Click, which no
// control may reach), and its geometry is what the window shows.
TEST(MainWindowLayout, ParsesBindsTheHandlersAndHoldsTheWindowsGeometry) {
    const TLayoutObject form = ParseLayout(ReadFile(UNIT1_LAYOUT));
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.ClassName, "TForm1");
    EXPECT_EQ(TextOf(form, "Caption"), "アップデーター");
    EXPECT_EQ(IntegerOf(form, "Width"), 538);
    EXPECT_EQ(IntegerOf(form, "Height"), 291);
    EXPECT_EQ(TextOf(form, "Scaled"), "False") << "the layout is in pixels";

    // Gathers the value of every property whose name starts with "On", from the form and then from
    // each child, and sorts them afterwards so the order in the file does not matter.
    std::vector<std::string> bound;
    const auto collect = [&](const TLayoutObject& Object) {
        for (const auto& p : Object.Properties)
            if (p.Name.starts_with("On"))
                bound.push_back(p.Value.Text);
    };
    collect(form);
    const struct {
        const char* Name;
        const char* Class;
        int Left, Top, Width, Height;
        const char* Caption;
    } controls[] = {
        {"Image1", "TImage", 8, 8, 512, 193, ""},
        {"Button1", "TButton", 8, 216, 113, 33, "アップデート開始"},
        {"Button3", "TButton", 432, 216, 83, 33, "終了"},
    };
    // Children are compared by position, and the count must equal the table's, so an extra,
    // missing or reordered control fails.
    ASSERT_EQ(form.Children.size(), std::size(controls));
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const TLayoutObject& child = form.Children[i];
        SCOPED_TRACE(controls[i].Name);
        EXPECT_EQ(child.Name, controls[i].Name);
        EXPECT_EQ(child.ClassName, controls[i].Class);
        EXPECT_EQ(IntegerOf(child, "Left"), controls[i].Left);
        EXPECT_EQ(IntegerOf(child, "Top"), controls[i].Top);
        EXPECT_EQ(IntegerOf(child, "Width"), controls[i].Width);
        EXPECT_EQ(IntegerOf(child, "Height"), controls[i].Height);
        EXPECT_EQ(TextOf(child, "Caption"), controls[i].Caption);
        collect(child);
    }
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound,
              (std::vector<std::string>{"Button1Click", "Button3Click", "FormCreate", "FormShow"}));
}

} // namespace
