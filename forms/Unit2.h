// The drag ring: dragged with the right button inside a band over the board, while the
// mirror ring follows, mirrored about a fixed point of the screen.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/form.h"

class TForm2 : public ui::TForm {
  public:
    using TForm::TForm;
    std::string_view ClassName() const override { return "TForm2"; }
    void DeclareMembers(ui::MemberRegistry& members) override;

    ui::TShape* Shape1 = nullptr;
    ui::TShape* Shape2 = nullptr;

    void Shape1MouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift,
                         int32_t X, int32_t Y);
    void Shape1MouseMove(ui::TObject* Sender, ui::TShiftState Shift, int32_t X, int32_t Y);
    void Shape1MouseUp(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift,
                       int32_t X, int32_t Y);
    void PlacedByWindowSystem() override;

  private:
    // The ring's corner the mirror ring was last placed from, each axis once a drag has
    // moved it: where the window manager keeps the ring elsewhere, the mirror follows it.
    std::optional<int32_t> MirroredLeft, MirroredTop;
    void MirrorLeft();
    void MirrorTop();
};

extern TForm2* Form2;

// The drag state, one for the whole program.
extern bool DragActive;       // from a right press on the ring until a right release on it
extern ui::TPoint CursorPos;  // the pointer as last read, in screen pixels
extern int32_t DragOffsetX;   // Form2's corner minus the pointer, at the last press
extern int32_t DragOffsetY;
