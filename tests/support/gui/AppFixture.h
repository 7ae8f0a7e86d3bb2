#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "app/MainWindow.h"
#include "app/WindowSettings.h"
#include "browse/IndexTabs.h"
#include "browse/RecordCommandState.h"
#include "browse/TabControl.h"
#include "clip/ClipboardAndLinks.h"
#include "dbctrl/DBGrid.h"
#include "dbctrl/DBNavigator.h"
#include "store/AccountModule.h"
#include "support/TableFixture.h"
#include "support/gui/WindowPart.h"

// The program as it runs: a data module and a main window over a table in a temporary
// program directory. The window is shown (which runs its opening sequence) by start().
// Tests reach its controls by name with part(); the types of those controls come with
// this header.
class AppFixture : public testing::Test {
  protected:
    void TearDown() override;

    // Creates the table with rows, then the module and the window, and shows it.
    void start(const std::vector<Account>& rows = {});
    // Creates the module and the window over whatever the directory holds.
    void startWithoutTable();

    // The window's list, DBG.
    DBGrid* grid() const;
    // The rows the grid shows, column by column as the model gives them.
    std::vector<std::string> shownNames() const;
    void selectTab(const QString& caption);

    TableDir dir;
    std::unique_ptr<AccountModule> module;
    std::unique_ptr<MainWindow> form;
};
