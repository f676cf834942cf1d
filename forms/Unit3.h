// The fixed ring: shown at the screen's corner for the whole run; it takes no input.
// It has no code of its own: its description says all.
#pragma once

#include "ui/form.h"

class TForm3 : public ui::TForm {
  public:
    using TForm::TForm;
    std::string_view ClassName() const override { return "TForm3"; }
};

extern TForm3* Form3;
