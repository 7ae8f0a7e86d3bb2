#include <memory>

#include "app/About.h"
#include "app/MainForm.h"

void TMainForm::VarClick() {
    const auto box = std::make_unique<TAboutBox>(this);
    AboutBox = box.get();
    // Cleared before the box is freed, also when showing it fails.
    const struct ClearReference {
        ~ClearReference() { AboutBox = nullptr; }
    } clear;
    box->exec();
}
