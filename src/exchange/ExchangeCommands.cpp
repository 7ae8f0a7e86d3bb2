/*
 * Defines three TMainForm click methods with empty bodies: calling them does nothing.
 */
#include "app/MainForm.h"

void TMainForm::N2Click() {}
void TMainForm::N3Click() {}
void TMainForm::P1Click() {}
