#include "forms/Unit1.h"

#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"

using ui::Div;

TForm1* Form1 = nullptr;

void TForm1::DeclareMembers(ui::MemberRegistry& members) {
    members.AddField("Panel1", &Panel1);
    members.Add("FormShow", this, &TForm1::FormShow);
    members.Add("FormCloseQuery", this, &TForm1::FormCloseQuery);
}

// Puts the drag ring in the middle of the panel, counted from the board's outer corner.
void TForm1::FormShow(ui::TObject* /*Sender*/) {
    Form2->SetLeft(Form1->Left() + (Div(Panel1->Width(), 2) - Div(Form2->Width(), 2)));
    Form2->SetTop(Form1->Top() + (Div(Panel1->Height(), 2) - Div(Form2->Height(), 2)));
}

// Closing the board closes the rings; the mirror ring is the main window, so this ends the
// program.
void TForm1::FormCloseQuery(ui::TObject* /*Sender*/, bool& /*CanClose*/) {
    Form2->Close();
    Form3->Close();
    Form4->Close();
}
