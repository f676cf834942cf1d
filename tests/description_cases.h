// Broken window descriptions and the messages they must be refused with, and a form class
// to apply them to; shared by the description tests and the fuzzer's seeds.
#pragma once

#include <string>

#include "ui/form.h"

namespace descriptions {

// A form class to apply broken descriptions to, with one handler of each kind.
class TFormX : public ui::TForm {
  public:
    using ui::TForm::TForm;
    // Must match the class that opens a description: WrongClass starts with TForm9 and is refused
    // because it differs from this.
    std::string_view ClassName() const override { return "TFormX"; }
    // A description refers to handlers and fields by the strings given here. FormShow is not among
    // them, so OnShow = FormShow is refused as unknown.
    void DeclareMembers(ui::MemberRegistry& m) override {
        m.Add("Shown", this, &TFormX::Shown);
        m.Add("Pressed", this, &TFormX::Pressed);
        // Takes the address of the pointer, so that applying a description can set it. The
        // pointer's type is why a TShape named Panel1 is refused.
        m.AddField("Panel1", &Panel1);
    }
    void Shown(ui::TObject*) {}
    // The mouse parameters set it apart from Shown: OnShow = Pressed names a handler that exists
    // and still does not fit.
    void Pressed(ui::TObject*, ui::TMouseButton, ui::TShiftState, int32_t, int32_t) {}
    ui::TPanel* Panel1 = nullptr;
};

struct BrokenCase {
    // Becomes part of a test name and of a seed's file name, so it must be unique and keep to
    // letters, digits and underscores.
    const char* Name;
    const char* Text;
    // Starts with the resource name the test passes, TFORMX, and the line of the fault counted
    // from 1. It is compared character for character.
    const char* Error;  // the whole message
};

inline const BrokenCase kBroken[] = {
    {"UnknownSetting", "TFormX FormX {\n  Colour = clWhite\n}",
     "TFORMX:2: unknown setting 'Colour' for TFormX"},
    {"UnknownColour", "TFormX FormX {\n  Color = clPink\n}", "TFORMX:2: unknown colour 'clPink'"},
    {"ColourOutOfRange", "TFormX FormX {\n\n  Color = 0x1000000\n}",
     "TFORMX:3: Color must be a colour from 0 to 0xFFFFFF"},
    {"UnknownIdentifier", "TFormX FormX {\n  BorderStyle = bsDialog\n}",
     "TFORMX:2: BorderStyle takes one of bsNone, bsSingle"},
    {"WrongKind", "TFormX FormX {\n  ClientWidth = \"wide\"\n}",
     "TFORMX:2: ClientWidth takes a number"},
    {"BadBoolean", "TFormX FormX {\n  Visible = Yes\n}", "TFORMX:2: Visible takes True or False"},
    {"UnknownHandler", "TFormX FormX {\n  OnShow = FormShow\n}",
     "TFORMX:2: no handler 'FormShow' in TFormX"},
    {"HandlerOfTheWrongKind", "TFormX FormX {\n  OnShow = Pressed\n}",
     "TFORMX:2: handler 'Pressed' does not fit OnShow"},
    {"UnknownControlClass", "TFormX FormX {\n  TButton Button1 {\n  }\n}",
     "TFORMX:2: unknown control class 'TButton'"},
    {"FieldOfTheWrongClass", "TFormX FormX {\n  TShape Panel1 {\n  }\n}",
     "TFORMX:2: TFormX.Panel1 is not a TShape"},
    {"UnknownControlSetting", "TFormX FormX {\n  TShape S {\n    Brush.Colour = 1\n  }\n}",
     "TFORMX:3: unknown setting 'Brush.Colour' for TShape"},
    {"UnknownFontStyle", "TFormX FormX {\n  Font.Style = [fsBold, fsWavy]\n}",
     "TFORMX:2: unknown font style 'fsWavy'"},
    {"WrongClass", "TForm9 FormX {\n}",
     "TFORMX:1: the description is of TForm9, the window of TFormX"},
    {"MissingEquals", "TFormX FormX {\n  Caption \"x\"\n}", "TFORMX:2: expected '=' after Caption"},
    {"TwoValuesOnALine", "TFormX FormX {\n  Left = 1 2\n}",
     "TFORMX:2: expected the end of the line after the value of Left"},
    {"UnterminatedText", "TFormX FormX {\n  Caption = \"x\n}", "TFORMX:2: unterminated text"},
    {"MissingBrace", "TFormX FormX {\n  Left = 1\n", "TFORMX:3: expected '}' before the end"},
    {"TextAfterTheEnd", "TFormX FormX {\n}\nTFormX Again {\n}",
     "TFORMX:3: expected the end after the window's '}'"},
    {"MalformedNumber", "TFormX FormX {\n  Left = 12px\n}", "TFORMX:2: malformed number '12px'"},
    {"StrayCharacter", "TFormX FormX {\n  Left = 1;\n}", "TFORMX:2: unexpected character ';'"},
    {"DuplicateControl", "TFormX FormX {\n  TShape S {\n  }\n  TShape S {\n  }\n}",
     "TFORMX:4: a control named 'S' exists already"},
    {"ControlInAControl", "TFormX FormX {\n  TShape S {\n    TShape T {\n    }\n  }\n}",
     "TFORMX:3: TShape cannot hold controls"},
    {"AlphaOutOfRange", "TFormX FormX {\n  AlphaBlendValue = 256\n}",
     "TFORMX:2: AlphaBlendValue must lie between 0 and 255"},
};

}  // namespace descriptions
