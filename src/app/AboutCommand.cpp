#include "app/MainForm.h"

void TMainForm::VarClick() {}
