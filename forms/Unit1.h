// The board window: a framed window with a white panel, over which the drag ring is
// dragged. Its handlers place the drag ring when the board is shown and close the rings,
// and so the program, when the board is closed.
#pragma once

#include "ui/form.h"

class TForm1 : public ui::TForm {
  public:
    using TForm::TForm;
    std::string_view ClassName() const override { return "TForm1"; }
    void DeclareMembers(ui::MemberRegistry& members) override;

    ui::TPanel* Panel1 = nullptr;

    void FormShow(ui::TObject* Sender);
    void FormCloseQuery(ui::TObject* Sender, bool& CanClose);
};

extern TForm1* Form1;
