#pragma once

#include <string>
#include <string_view>

// Where the table file and the settings file live: the one rule, shared by every program
// that opens the table.
//
// Portable: when the program's folder already holds the table or the settings file, or
// the program may write there, both live beside the program. Otherwise (an installed
// program) they live in the user's folders by the XDG base directory rules: the table in
// $XDG_DATA_HOME/vantry/ (~/.local/share/vantry/), the settings in $XDG_CONFIG_HOME/vantry/
// (~/.config/vantry/).
//
// The folder the program is installed to (CMAKE_INSTALL_FULL_BINDIR) never counts as
// writable: root may write to /usr/bin, and a program run by root from there must not
// leave a table in it. Files already there still count.
class ProgramFolders {
  public:
    // The environment the rule reads; an unset variable is empty.
    struct Environment {
        std::string home;
        std::string dataHome;    // XDG_DATA_HOME
        std::string configHome;  // XDG_CONFIG_HOME

        static Environment ofProcess();
    };

    // What the rule needs to know of the program's folder.
    struct ProgramFolder {
        std::string path;  // ends with a separator
        bool writable = false;
        bool isInstallFolder = false;
        bool holdsTable = false;
        bool holdsSettings = false;
    };

    static constexpr std::string_view kSettingsName = "tesk.ini";
    // The folder of this program in the user's data and configuration folders.
    static constexpr std::string_view kUserFolderName = "vantry";

    // The rule itself. Throws ProgramFoldersError when the user's folders are needed and
    // neither HOME nor the XDG variable names one.
    static ProgramFolders choose(const ProgramFolder& program, const Environment& environment);
    // The rule for the program file at programFile, its folder looked at on disk; the
    // program is installed to installFolder.
    static ProgramFolders find(const std::string& programFile, const Environment& environment,
                               const std::string& installFolder);
    // The rule for this program as built: the process's environment and install folder.
    static ProgramFolders forProgram(const std::string& programFile);

    bool portable() const { return portable_; }
    // Both end with a separator.
    const std::string& tableFolder() const { return tableFolder_; }
    const std::string& settingsFolder() const { return settingsFolder_; }
    std::string tablePath() const;
    std::string settingsPath() const;

    // Make the folder and any missing folder above it, each mode 0700, before the first
    // file is written there; a folder that exists is left as it is. Throw
    // ProgramFoldersError.
    void makeTableFolder() const;
    void makeSettingsFolder() const;

  private:
    ProgramFolders(bool portable, std::string tableFolder, std::string settingsFolder);

    bool portable_;
    std::string tableFolder_;
    std::string settingsFolder_;
};
