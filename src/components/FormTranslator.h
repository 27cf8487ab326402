#pragma once
// Form translation: puts the application's windows into another language from
// a language file and translates message texts on request.
//
// A language file (".lng") is INI text in CP1251 with two sections:
//   [TRANSLATIONS]  FormName.ComponentName.PropertyName=Text
//                   (an empty component name, "FormName..Caption", addresses
//                   the form itself)
//   [Messages]      English message text=its translation
// The translator never writes a language file.
//
// File names (LanguageFile, the folders) are native file-system paths; the
// texts of a language file are CP1251.
//
// This half is headless: reading language files, message look-up, choosing
// the file and remembering the choice. Whatever touches live windows (the
// "Choose language" notice, the open-file dialog, setting a property of a
// window) goes through TFormTranslatorUi, which the Qt side implements
// (components/ui/FormTranslatorQt.h) and tests answer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TIniStore;

// One line of the TRANSLATIONS section, split into its parts. All texts are
// CP1251 bytes as they stand in the file.
struct TTranslationLine {
    std::string FormName;
    std::string ComponentName; // empty: the form itself
    std::string PropertyName;
    std::string Text;
};

// Splits "Form.Component.Property=Text": the key ends at the first "=", the
// form name at the key's first ".", the component name at the next "."; the
// text is everything after the first "=" (it may hold more "="). Blanks around
// the names are dropped (names never hold blanks); the text is kept as is.
// False for a line that has no "=", fewer than two dots in its key, or an
// empty form or property name.
bool ParseTranslationLine(std::string_view line, TTranslationLine &out);

// The parsed TRANSLATIONS section of a language file, in file order; lines
// that do not parse are left out. A missing file or section gives nothing; a
// file that cannot be read raises EIniFileError.
std::vector<TTranslationLine> ReadTranslations(const std::string &fileName);

class TFormTranslatorUi {
public:
    virtual ~TFormTranslatorUi() = default;
    // The "Choose language" notice (a confirmation with the one button OK),
    // shown when the default language file is missing.
    virtual void ShowChooseLanguage() = 0;
    // The open-file dialog for a language file, starting in initialDir with
    // the given filter; true with the chosen file on OK, false on cancel.
    virtual bool SelectLanguageFile(const std::string &initialDir, const std::string &filter,
                                    std::string &fileName) = 0;
    // Applies one TRANSLATIONS line to every existing form of that name.
    // May throw; the translator skips the line then.
    virtual void ApplyTranslation(const TTranslationLine &line) = 0;
};

class TFormTranslator {
public:
    static constexpr const char *DefaultLanguageFile = "russian.lng";
    // The caption of the language dialog's filter ("Language Files |*.lng"),
    // shown as the "Messages" section of the language in use translates it.
    static constexpr const char *LanguageFilterCaption = "Language Files";
    static constexpr const char *LanguageSection = "Language";

    explicit TFormTranslator(TFormTranslatorUi *ui = nullptr);
    ~TFormTranslator();
    TFormTranslator(const TFormTranslator &) = delete;
    TFormTranslator &operator=(const TFormTranslator &) = delete;

    // Full path of the current language file; empty until one is chosen or
    // found.
    std::string LanguageFile;

    // The file an earlier ChooseLanguage recorded for formName, when it still
    // exists, else "russian.lng" in the program's folder: when that exists it
    // becomes the language file and is applied; otherwise the "Choose
    // language" notice and ChooseLanguage(formName).
    void LoadLanguage(const std::string &formName);
    // The open-file dialog in the program's folder; on OK the file becomes
    // the language file, is recorded in the program's INI file (section
    // "Language", key formName; a file in the program's folder by its name
    // alone) and applied to every form. Cancel changes nothing. True when a
    // file was chosen.
    bool ChooseLanguage(const std::string &formName);
    // Applies the TRANSLATIONS section of fileName to every existing form it
    // names (formName does not restrict the lines). A line that fails is
    // skipped; nothing is reported.
    void TranslateForms(const std::string &formName, const std::string &fileName);
    // Applies the current language file's lines for formName only: for a
    // window created after the language was applied (an editor window, the
    // about box). Re-applying the whole file instead would reset captions
    // the other windows have changed since.
    void TranslateNewForm(const std::string &formName);
    // The translation of ident from the "Messages" section of the language
    // file, or ident itself when there is none; "" for an empty ident
    // (without touching the file).
    std::string MessageText(std::string_view ident) const;

    TFormTranslatorUi *Ui() const { return ui_; }
    void SetUi(TFormTranslatorUi *ui) { ui_ = ui; }

private:
    // The recorded choice for formName as a path (a bare name taken in the
    // program's folder); empty when there is none.
    static std::string SavedLanguageFile(const std::string &formName);
    const TIniStore *Messages() const;
    void Apply(const std::string &fileName, const std::string *onlyForm);

    TFormTranslatorUi *ui_;
    // The language file held in memory for message look-ups, reloaded when
    // LanguageFile names another file or the file changes on disk.
    mutable std::unique_ptr<TIniStore> cache_;
    mutable std::string cachedName_;
    mutable std::int64_t cachedStamp_ = 0;
    mutable std::uintmax_t cachedSize_ = 0;
};

// The folder of the running program, without a trailing separator.
std::string ProgramFolder();
// The running program's path with the extension ".ini" (the file TAppIniFile
// opens).
std::string ProgramIniName();
// Lets tests place the program in a folder of their own: the two functions
// above then answer for this program path. An empty path restores the
// running program.
void SetProgramFileName(const std::string &path);
