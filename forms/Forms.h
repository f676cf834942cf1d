// The program's four windows, created as the program starts: the one start-up sequence that
// the program, the tests and the benchmarks share.
#pragma once

#include "ui/application.h"

// Creates the four windows in their order. The mirror ring comes first, so it becomes the main
// window; the board comes last, as its show handler places the drag ring made before it.
void CreateForms(ui::TApplication& application);
