#include "app/MainForm.h"

void TMainForm::DBGCellClick() {}
void TMainForm::IDClick(QAction*) {}
void TMainForm::HP_JumpClick() {}
void TMainForm::Mail_SendClick() {}
