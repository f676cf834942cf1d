/*
 * Start-up creates each window through its global pointer.
 */
#include "forms/Forms.h"

void CreateForms(ui::TApplication& application) {
    // Taken by reference so the global itself is filled, not a copy.
    ForEachForm([&](auto*& form) { application.CreateForm(form); });
}
