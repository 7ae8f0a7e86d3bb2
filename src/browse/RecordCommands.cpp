// The commands that need a record follow the row count of the shown query.
#include "app/MainForm.h"
#include "store/TQuery.h"

void TMainForm::UpdateRecordCommands() {
    const int count = CurrentQuery()->RecordCount();
    setRecordCommandsEnabled(count != 0);
    if (count == 0) ClipBD->setText(QString());
}
