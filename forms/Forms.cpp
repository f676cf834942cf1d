/*
 * Fills the global form pointers, null until then, through one CreateForm call per window.
 */
#include "forms/Forms.h"

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"

void CreateForms(ui::TApplication& application) {
    application.CreateForm(Form4);
    application.CreateForm(Form3);
    application.CreateForm(Form2);
    application.CreateForm(Form1);
}
