#pragma once

#include <string>
#include <string_view>

// The texts vantry-cli says, in Japanese when the locale asks for it (LC_ALL, else
// LC_MESSAGES, else LANG starting with "ja") and in English otherwise. A small table
// rather than gettext: the tool has a few dozen lines to say.
class CliMessages {
  public:
    enum class Language { English, Japanese };
    enum class Id {
        WrongPassword,
        NoSuchAccount,
        DuplicateName,
        TableInUse,
        TableMissing,
        PlainTable,
        NoTerminal,
        PasswordsDiffer,
        EmptyPassword,
        EmptyName,
        ValueTooLong,
        UnknownCommand,
        UnknownOption,
        MissingValue,
        BadValue,
        MissingArgument,
        ExtraArgument,
        OptionConflict,
        ImportNeedsMode,
        ExportLossy,
        ImportLosses,
        ReplaceLosses,
        BackupWarning,
        OutputFailed,
        PromptMaster,
        PromptPassword,
        PromptRepeat,
        PromptNewMaster,
        PromptRepeatMaster,
        LabelName,
        LabelUser,
        LabelPassword,
        LabelHomepage,
        LabelMail,
        LabelNotes,
    };

    explicit CliMessages(Language language) : language_(language) {}
    // The language of the process's locale variables.
    static Language languageOfProcess();
    // The rule itself, on the values of LC_ALL, LC_MESSAGES and LANG (nullptr when unset).
    static Language languageOf(const char* lcAll, const char* lcMessages, const char* lang);

    Language language() const { return language_; }
    std::string text(Id id) const;
    // The text with its %s replaced by argument.
    std::string text(Id id, std::string_view argument) const;
    std::string text(Id id, std::string_view first, std::string_view second) const;

  private:
    Language language_;
};
