#include "store/ProgramFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "files/SystemReason.h"
#include "store/ProgramFoldersError.h"
#include "store/TableFileName.h"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The XDG folder: the variable when it holds an absolute path (a relative or empty one
// is ignored, as the XDG rules say), else the default under HOME.
std::string userFolder(const std::string& xdg, const std::string& home, const char* underHome,
                       const char* variableName, const char* what) {
    std::string base;
    if (!xdg.empty() && xdg.front() == '/')
        base = xdg;
    else if (!home.empty() && home.front() == '/')
        base = withSeparator(home) + underHome;
    else
        throw ProgramFoldersError(std::string(what) +
                                  "を置くフォルダーが決められません: 環境変数 HOME も " +
                                  variableName + " も設定されていません");
    return withSeparator(withSeparator(base) + std::string(ProgramFolders::kUserFolderName));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The folder with every symbolic link resolved; empty when it cannot be resolved.
std::string resolved(const std::string& folder) {
    char buffer[PATH_MAX];
    return ::realpath(folder.c_str(), buffer) ? std::string(buffer) : "";
}

void makeFolder(const std::string& folder) {
    const auto fail = [&](int error) {
        throw ProgramFoldersError("フォルダー " + folder + " を作れません: " + systemReason(error));
    };
    for (std::size_t end = folder.find('/', 1); end != std::string::npos;
         end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) == 0) {
            // Exactly 0700, whatever the umask; only a folder made here is changed.
            if (::chmod(part.c_str(), 0700) != 0) fail(errno);
        } else if (errno != EEXIST) {
            fail(errno);
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) fail(errno);
    if (!S_ISDIR(st.st_mode)) fail(ENOTDIR);
}

}  // namespace

ProgramFolders::Environment ProgramFolders::Environment::ofProcess() {
    return {variable("HOME"), variable("XDG_DATA_HOME"), variable("XDG_CONFIG_HOME")};
}

ProgramFolders::ProgramFolders(bool portable, std::string tableFolder, std::string settingsFolder)
    : portable_(portable),
      tableFolder_(std::move(tableFolder)),
      settingsFolder_(std::move(settingsFolder)) {}

ProgramFolders ProgramFolders::choose(const ProgramFolder& program,
                                      const Environment& environment) {
    if (program.holdsTable || program.holdsSettings ||
        (program.writable && !program.isInstallFolder))
        return ProgramFolders(true, program.path, program.path);
    // The table's folder first, so that its variable is the one an error names.
    std::string table = userFolder(environment.dataHome, environment.home, ".local/share",
                                   "XDG_DATA_HOME", "データ");
    std::string settings =
        userFolder(environment.configHome, environment.home, ".config", "XDG_CONFIG_HOME", "設定");
    return ProgramFolders(false, std::move(table), std::move(settings));
}

ProgramFolders ProgramFolders::find(const std::string& programFile, const Environment& environment,
                                    const std::string& installFolder) {
    ProgramFolder program;
    program.path = withSeparator(std::filesystem::absolute(programFile).parent_path().string());
    // The effective rights decide, as they do when the file is made.
    program.writable = ::faccessat(AT_FDCWD, program.path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    const std::string here = resolved(program.path);
    program.isInstallFolder = !here.empty() && here == resolved(installFolder);
    program.holdsTable = exists(tablefilename::in(program.path));
    program.holdsSettings = exists(program.path + std::string(kSettingsName));
    return choose(program, environment);
}

// VANTRY_INSTALL_BINDIR, the folder `cmake --install` puts the program in, comes from the
// build configuration.
ProgramFolders ProgramFolders::forProgram(const std::string& programFile) {
    return find(programFile, Environment::ofProcess(), VANTRY_INSTALL_BINDIR);
}

std::string ProgramFolders::tablePath() const {
    return tablefilename::in(tableFolder_);
}

std::string ProgramFolders::settingsPath() const {
    return settingsFolder_ + std::string(kSettingsName);
}

void ProgramFolders::makeTableFolder() const {
    makeFolder(tableFolder_);
}

void ProgramFolders::makeSettingsFolder() const {
    makeFolder(settingsFolder_);
}
