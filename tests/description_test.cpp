// Reading and applying window descriptions: the four real ones give exactly their windows,
// and each kind of broken one is refused with its resource, line and fault.
#include <gtest/gtest.h>

#include "forms/Descriptions.h"
#include "forms/Unit2.h"
#include "tests/description_cases.h"
#include "tests/fixture.h"
#include "ui/colors.h"
#include "ui/description.h"

namespace {

using namespace ui;
using namespace descriptions;

// The count is checked first, so a fifth embedded description fails here until this test covers
// it. What follows reads the finished form objects, not the description text, so it covers both
// reading and applying.
TEST_F(ProgramTest, TheFourDescriptionsGiveTheirWindows) {
    EXPECT_EQ(EmbeddedDescriptions().size(), 4u);

    EXPECT_EQ(Form1->Name, "Form1");
    EXPECT_EQ(Form1->Caption, "Form1");
    EXPECT_EQ(Form1->BorderStyle, bsSingle);
    EXPECT_EQ(Form1->ClientWidth, 625);
    EXPECT_EQ(Form1->ClientHeight, 622);
    EXPECT_EQ(Form1->Color, clBtnFace);
    EXPECT_EQ(Form1->Position, poDefaultPosOnly);
    EXPECT_EQ(Form1->DesignPosition, (TPoint{231, 31}));
    EXPECT_TRUE(Form1->OnShow && Form1->OnCloseQuery);
    // Asserted, because the lines below go through the pointer and a null one would crash the
    // whole test program.
    ASSERT_NE(Form1->Panel1, nullptr);
    EXPECT_EQ(Form1->Panel1->BoundsRect(), (TRect{0, 0, 601, 601}));
    EXPECT_EQ(Form1->Panel1->Caption, "Panel1");
    EXPECT_EQ(Form1->Panel1->Color, clWhite);
    EXPECT_EQ(Form1->Panel1->BevelOuter, bvRaised);
    EXPECT_EQ(Form1->Panel1->BevelWidth, 1);
    EXPECT_EQ(Form1->Font.Name, "MS Sans Serif");
    EXPECT_EQ(Form1->Font.Height, -11);

    // Holds only what differs between the three frameless windows; what they share is written once
    // in the loop.
    struct Ring {
        TForm* Form;
        int32_t Size;
        TColor Key;
        bool Enabled;
        TPosition Position;
    };
    for (const Ring& r : {Ring{Form2, 353, clCream, true, poMainFormCenter},
                          Ring{Form3, 305, 16744576, false, poDefaultPosOnly},
                          Ring{Form4, 353, clCream, false, poDefaultPosOnly}}) {
        // The expectations are shared by three windows, so a failure has to say which one it came
        // from.
        SCOPED_TRACE(r.Form->Name);
        EXPECT_EQ(r.Form->BorderStyle, bsNone);
        EXPECT_EQ(r.Form->ClientWidth, r.Size);  // AutoSize keeps it: Shape1 fills the window
        EXPECT_EQ(r.Form->ClientHeight, r.Size);
        EXPECT_TRUE(r.Form->AlphaBlend);
        EXPECT_EQ(r.Form->AlphaBlendValue, 150);
        EXPECT_TRUE(r.Form->TransparentColor);
        EXPECT_EQ(r.Form->TransparentColorValue, r.Key);
        EXPECT_EQ(r.Form->FormStyle, fsStayOnTop);
        EXPECT_EQ(r.Form->Enabled, r.Enabled);
        EXPECT_EQ(r.Form->Position, r.Position);
        EXPECT_TRUE(r.Form->AutoSize);
        EXPECT_EQ(r.Form->ControlList().size(), 2u);
    }
    const auto* shape1 = Form2->Shape1;
    ASSERT_NE(shape1, nullptr);
    EXPECT_EQ(shape1->Shape, stCircle);
    EXPECT_EQ(shape1->Brush.Color, 16744576u);
    EXPECT_EQ(shape1->Pen.Color, clNavy);
    EXPECT_EQ(shape1->Pen.Width, 3);
    EXPECT_TRUE(shape1->OnMouseDown && shape1->OnMouseMove && shape1->OnMouseUp);
    // The last two numbers are a width and a height, not a right and bottom edge: 89 as an edge
    // would lie before the start at 136.
    EXPECT_EQ(Form2->Shape2->BoundsRect(), (TRect{136, 136, 89, 89}));
    EXPECT_FALSE(Form2->Shape2->OnMouseDown);

    // These shapes are reached by their place in the control list, so the order of controls in the
    // description matters here. A control that is not a TShape makes the reference cast throw,
    // which fails the test.
    const auto& mirror1 = dynamic_cast<const TShape&>(*Form4->ControlList()[0]);
    const auto& mirror2 = dynamic_cast<const TShape&>(*Form4->ControlList()[1]);
    EXPECT_EQ(mirror1.Pen.Style, psDot);
    EXPECT_EQ(mirror1.Pen.Color, clBlack);
    EXPECT_EQ(mirror1.Brush.Color, clYellow);
    EXPECT_EQ(mirror2.Pen.Style, psDot);
    EXPECT_EQ(mirror2.Pen.Color, clNavy);
    const auto& fixed1 = dynamic_cast<const TShape&>(*Form3->ControlList()[0]);
    EXPECT_EQ(fixed1.Pen.Width, 1);
    EXPECT_EQ(fixed1.Brush.Color, clGreen);
}

class BrokenDescriptionTest : public ::testing::TestWithParam<BrokenCase> {};

// Every row is applied under the one resource name TFORMX, to a form of an application given no
// descriptions, so the row's text is the only input. An exception of another type is not caught
// here and fails the test too.
TEST_P(BrokenDescriptionTest, NamesResourceLineAndFault) {
    FakeBackend backend;
    const std::vector<DescriptionResource> none;
    TApplication app(backend, none);
    TFormX form(app);
    try {
        ApplyDescription(form, {"TFORMX", GetParam().Text});
        FAIL() << "accepted";
    } catch (const DescriptionError& e) {
        EXPECT_STREQ(e.what(), GetParam().Error);
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BrokenDescriptionTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each nested control used to be one more level of the reader's recursion: a deep enough
// text overflowed the stack.
TEST(DescriptionTest, DeepNestingIsRefusedAtTheSecondLevel) {
    std::string text = "TFormX FormX {\n";
    // About 2.2 MB of text in which no brace is ever closed; the refusal has to come from the
    // reader as a DescriptionError, without a stack frame spent on each level.
    for (int i = 0; i < 200000; ++i) text += "TShape S {\n";
    EXPECT_THROW(ParseDescription("T", text), DescriptionError);
}

TEST(DescriptionTest, ReadsEveryKindOfValue) {
    const ObjectDescription d =
        ParseDescription("T",
                         "# a comment\nTFormX FormX {  # trailing\n  A = -12\n  B = 0xFF8080\n"
                         "  C = \"say \\\"hi\\\"\"\n  D.E = ident\n  F = []\n  G = [x, y]\n}\n");
    ASSERT_EQ(d.Settings.size(), 6u);
    EXPECT_EQ(d.Settings[0].Val.Number, -12);
    EXPECT_EQ(d.Settings[1].Val.Number, 0xFF8080);
    // In the text the inner quotes are escaped with a backslash; the value keeps the quotes and
    // drops the backslashes and the outer pair.
    EXPECT_EQ(d.Settings[2].Val.Text, "say \"hi\"");
    // A dotted name stays one string, and a bare identifier lands in Text just as a quoted string
    // does.
    EXPECT_EQ(d.Settings[3].Name, "D.E");
    EXPECT_EQ(d.Settings[3].Val.Text, "ident");
    EXPECT_TRUE(d.Settings[4].Val.Items.empty());
    EXPECT_EQ(d.Settings[5].Val.Items, (std::vector<std::string>{"x", "y"}));
    // Lines count from 1 and the leading comment counts too: the comment is 1, the header 2, A is
    // 3, and so G is 8.
    EXPECT_EQ(d.Settings[5].Line, 8);
}

// What the desktop's scale must leave room for: the largest framed window each way, frameless
// ones and descriptions that do not read left out.
TEST(DescriptionTest, TheLargestFramedClientIsTakenEachWayFramelessAndBrokenOnesLeftOut) {
    EXPECT_EQ(LargestFramedClient(EmbeddedDescriptions()), (ClientSize{625, 622}));
    // The result is 900 from TWIDE and 700 from TTALL, a size that no single window has. TWIDE
    // names no border style and still counts as framed. TRING is larger both ways but frameless,
    // and TBROKEN's 3000 is dropped because its closing brace is missing.
    const std::vector<DescriptionResource> resources = {
        {"TWIDE", "TWide W {\n ClientWidth = 900\n ClientHeight = 100\n}\n"},
        {"TTALL",
         "TTall T {\n BorderStyle = bsSingle\n ClientWidth = 200\n ClientHeight = 700\n}\n"},
        {"TRING",
         "TRing R {\n BorderStyle = bsNone\n ClientWidth = 2000\n ClientHeight = 2000\n}\n"},
        {"TBROKEN", "TBroken B {\n ClientWidth = 3000\n"},
        {"TJUNK", "TJunk J {\n ClientWidth = \"wide\"\n ClientHeight = -5\n}\n"},
    };
    EXPECT_EQ(LargestFramedClient(resources), (ClientSize{900, 700}));
}

TEST(DescriptionTest, AMissingResourceIsNamed) {
    const std::vector<DescriptionResource> none;
    try {
        FindDescription(none, "TForm7");
        FAIL();
    } catch (const DescriptionError& e) {
        // The name is reported in capitals although it was asked for as TForm7, and the line is 0
        // because there is no text to point into.
        EXPECT_STREQ(e.what(), "TFORM7:0: no such description is embedded");
    }
}

}  // namespace
