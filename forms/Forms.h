// The program's four windows, created as the program starts: the one start-up sequence that
// the program, the tests and the benchmarks share.
#pragma once

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "ui/application.h"

// The four windows, each by the global that names it, in their order of creation; whoever
// needs each class (the start-up, the description fuzzer) visits them here.
template <class Visit>
void ForEachForm(Visit&& visit) {
    visit(Form4);
    visit(Form3);
    visit(Form2);
    visit(Form1);
}

// Creates the four windows in their order. The mirror ring comes first, so it becomes the main
// window; the board comes last, as its show handler places the drag ring made before it.
void CreateForms(ui::TApplication& application);
