// The mirror ring, the program's main window: the drag ring moves it; it takes no input.
// It has no code of its own: its description says all.
#pragma once

#include "ui/form.h"

class TForm4 : public ui::TForm {
  public:
    using TForm::TForm;
    std::string_view ClassName() const override { return "TForm4"; }
};

extern TForm4* Form4;
