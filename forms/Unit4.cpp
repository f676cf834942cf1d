/*
 * Defines the mirror ring's global pointer, null until CreateForms; Shape1MouseMove moves the ring
 * through it.
 */
#include "forms/Unit4.h"

TForm4* Form4 = nullptr;
