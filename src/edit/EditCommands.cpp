#include "app/MainForm.h"

void TMainForm::TuikaClick() {}
void TMainForm::HenkouClick() {}
void TMainForm::Re_deleteClick() {}
void TMainForm::GridDeleteRequested() {}
