#include "forms/Unit2.h"

#include "forms/Unit1.h"
#include "forms/Unit4.h"
#include "ui/application.h"

using ui::Div;
using ui::GetCursorPos;

TForm2* Form2 = nullptr;

bool DragActive = false;
ui::TPoint CursorPos;
int32_t DragOffsetX = 0;
int32_t DragOffsetY = 0;

void TForm2::DeclareMembers(ui::MemberRegistry& members) {
    members.AddField("Shape1", &Shape1);
    members.AddField("Shape2", &Shape2);
    members.Add("Shape1MouseDown", this, &TForm2::Shape1MouseDown);
    members.Add("Shape1MouseMove", this, &TForm2::Shape1MouseMove);
    members.Add("Shape1MouseUp", this, &TForm2::Shape1MouseUp);
}

// Every button takes the press offsets; only the right one starts a drag.
void TForm2::Shape1MouseDown(ui::TObject* /*Sender*/, ui::TMouseButton Button,
                             ui::TShiftState /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {
    if (Button == ui::mbRight) DragActive = true;
    CursorPos = GetCursorPos();
    DragOffsetX = Form2->Left() - CursorPos.X;
    DragOffsetY = Form2->Top() - CursorPos.Y;
}

// Each axis on its own: a place outside the band over the board is dropped, not clamped. The
// band is the board's panel counted from the board's outer corner, shifted 5 pixels right and
// 45 down, ends excluded. The mirror ring's corner is the drag ring's, reflected about the
// screen point (W div 2, H div 2).
void TForm2::Shape1MouseMove(ui::TObject* /*Sender*/, ui::TShiftState /*Shift*/, int32_t /*X*/,
                             int32_t /*Y*/) {
    if (!DragActive) return;
    CursorPos = GetCursorPos();

    const int32_t NewLeft = CursorPos.X + DragOffsetX;
    const int32_t B = Form1->Left();
    const int32_t W = Form1->Panel1->Width();
    const int32_t w = Form2->Width();
    if (B + 5 < NewLeft && NewLeft < B + W - w + 5) {
        Form2->SetLeft(NewLeft);
        Form2->MirrorLeft();
    }

    const int32_t NewTop = CursorPos.Y + DragOffsetY;
    const int32_t T = Form1->Top();
    const int32_t H = Form1->Panel1->Height();
    const int32_t h = Form2->Height();
    if (T + 45 < NewTop && NewTop < T + H - h + 45) {
        Form2->SetTop(NewTop);
        Form2->MirrorTop();
    }
}

void TForm2::MirrorLeft() {
    const int32_t W = Form1->Panel1->Width();
    const int32_t L = Left();
    MirroredLeft = L;
    Form4->SetLeft(Div(W, 2) - (L - Div(W, 2)));
}

void TForm2::MirrorTop() {
    const int32_t H = Form1->Panel1->Height();
    const int32_t P = Top();
    MirroredTop = P;
    Form4->SetTop(Div(H, 2) - (P - Div(H, 2)));
}

// The mirror is of the ring's real place: where the window manager kept the ring elsewhere
// than the drag put it, the mirror ring follows the ring, on each axis a drag has moved.
void TForm2::PlacedByWindowSystem() {
    if (Form1 == nullptr || Form4 == nullptr) return;
    if (MirroredLeft && *MirroredLeft != Left()) MirrorLeft();
    if (MirroredTop && *MirroredTop != Top()) MirrorTop();
}

void TForm2::Shape1MouseUp(ui::TObject* /*Sender*/, ui::TMouseButton Button,
                           ui::TShiftState /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {
    if (Button == ui::mbRight) DragActive = false;
}
