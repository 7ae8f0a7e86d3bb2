// Settings file: window position and clipboard field.
#include "app/MainForm.h"

void TMainForm::RestoreSettings() {}

void TMainForm::SaveSettings() {}

void TMainForm::FormClose() {
    SaveSettings();
}
