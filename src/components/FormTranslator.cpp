#include "components/FormTranslator.h"

#include <filesystem>
#include <system_error>

#include "components/IniStore.h"
#include "platform/Trim.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TranslationsSection = "TRANSLATIONS";
constexpr std::string_view MessagesSection = "Messages";

// The language file read into a store bound to no file, so it can never be
// written back.
std::unique_ptr<TIniStore> LoadLanguageFile(const std::string &fileName)
{
    auto store = std::make_unique<TIniStore>();
    store->LoadFile(fileName);
    return store;
}

} // namespace

bool ParseTranslationLine(std::string_view line, TTranslationLine &out)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    const std::string_view key = line.substr(0, eq);
    const auto dot1 = key.find('.');
    if (dot1 == std::string_view::npos)
        return false;
    const auto dot2 = key.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos)
        return false;
    using platform::IsSpaceOrTab;
    const std::string_view form = platform::Trim(key.substr(0, dot1), IsSpaceOrTab);
    const std::string_view component = platform::Trim(key.substr(dot1 + 1, dot2 - dot1 - 1), IsSpaceOrTab);
    const std::string_view property = platform::Trim(key.substr(dot2 + 1), IsSpaceOrTab);
    if (form.empty() || property.empty())
        return false;
    out.FormName = form;
    out.ComponentName = component;
    out.PropertyName = property;
    out.Text = line.substr(eq + 1);
    return true;
}

std::vector<TTranslationLine> ReadTranslations(const std::string &fileName)
{
    std::vector<TTranslationLine> result;
    std::vector<std::string> lines;
    LoadLanguageFile(fileName)->ReadSectionValues(TranslationsSection, lines);
    result.reserve(lines.size());
    for (const std::string &line : lines) {
        TTranslationLine parsed;
        if (ParseTranslationLine(line, parsed))
            result.push_back(std::move(parsed));
    }
    return result;
}

TFormTranslator::TFormTranslator(TFormTranslatorUi *ui) : ui_(ui) {}

TFormTranslator::~TFormTranslator() = default;

std::string TFormTranslator::SavedLanguageFile(const std::string &formName)
{
    std::string saved;
    try {
        const TIniStore ini(ProgramIniName());
        saved = ini.ReadString(LanguageSection, formName, "");
    } catch (...) {
        // An unreadable INI file has no choice in it.
        return {};
    }
    if (saved.empty())
        return {};
    // A bare name is a file in the program's folder, wherever that is now.
    const fs::path path(saved);
    return (path.has_parent_path() ? path : fs::path(ProgramFolder()) / path).string();
}

void TFormTranslator::LoadLanguage(const std::string &formName)
{
    // The language chosen last time while its file is there; else the
    // default file.
    std::error_code ec;
    LanguageFile = SavedLanguageFile(formName);
    if (LanguageFile.empty() || !fs::is_regular_file(LanguageFile, ec))
        LanguageFile = (fs::path(ProgramFolder()) / DefaultLanguageFile).string();
    if (!fs::is_regular_file(LanguageFile, ec)) {
        if (ui_)
            ui_->ShowChooseLanguage();
        ChooseLanguage(formName);
        return;
    }
    TranslateForms(formName, LanguageFile);
}

bool TFormTranslator::ChooseLanguage(const std::string &formName)
{
    std::string chosen;
    // The filter's caption in the language in use, as the file says it.
    const std::string filter = MessageText(LanguageFilterCaption) + " |*.lng";
    if (!ui_ || !ui_->SelectLanguageFile(ProgramFolder(), filter, chosen) || chosen.empty())
        return false;
    LanguageFile = chosen;
    try {
        // A file in the program's folder is recorded by its name, so the
        // choice holds when the folder moves.
        const fs::path file(LanguageFile);
        std::error_code ec;
        const bool inProgramFolder = fs::equivalent(file.parent_path(), ProgramFolder(), ec) && !ec;
        TIniStore ini(ProgramIniName());
        ini.WriteString(LanguageSection, formName, inProgramFolder ? file.filename().string() : LanguageFile);
        ini.FlushFile();
    } catch (...) {
        // An INI file that cannot be written (read-only folder, damaged
        // file) only loses the record of the choice; the language still
        // changes.
    }
    TranslateForms(formName, LanguageFile);
    return true;
}

void TFormTranslator::TranslateForms(const std::string & /*formName*/, const std::string &fileName)
{
    Apply(fileName, nullptr);
}

void TFormTranslator::TranslateNewForm(const std::string &formName)
{
    if (!LanguageFile.empty())
        Apply(LanguageFile, &formName);
}

void TFormTranslator::Apply(const std::string &fileName, const std::string *onlyForm)
{
    if (!ui_)
        return;
    std::vector<TTranslationLine> lines;
    try {
        lines = ReadTranslations(fileName);
    } catch (...) {
        // An unreadable language file leaves the windows as they are.
        return;
    }
    for (const TTranslationLine &line : lines) {
        if (onlyForm && line.FormName != *onlyForm)
            continue;
        try {
            ui_->ApplyTranslation(line);
        } catch (...) {
            // A setter that fails must not break the window being created:
            // the line is skipped like any other that does not apply.
        }
    }
}

std::string TFormTranslator::MessageText(std::string_view ident) const
{
    if (ident.empty())
        return {};
    try {
        if (const TIniStore *messages = Messages())
            return messages->ReadString(MessagesSection, ident, ident);
    } catch (...) {
        // An unreadable language file leaves the English text.
    }
    return std::string(ident);
}

const TIniStore *TFormTranslator::Messages() const
{
    if (LanguageFile.empty())
        return nullptr;
    std::error_code ec;
    const auto size = fs::file_size(LanguageFile, ec);
    const std::uintmax_t sizeNow = ec ? 0 : size;
    const auto time = fs::last_write_time(LanguageFile, ec);
    const std::int64_t stampNow = ec ? 0 : time.time_since_epoch().count();
    if (!cache_ || cachedName_ != LanguageFile || cachedStamp_ != stampNow || cachedSize_ != sizeNow) {
        cache_.reset();
        cachedName_ = LanguageFile;
        cachedStamp_ = stampNow;
        cachedSize_ = sizeNow;
        cache_ = LoadLanguageFile(LanguageFile);
    }
    return cache_.get();
}

namespace {
std::string &ProgramFileOverride()
{
    static std::string path;
    return path;
}
} // namespace

void SetProgramFileName(const std::string &path)
{
    ProgramFileOverride() = path;
}

std::string ProgramIniName()
{
    const std::string &program = ProgramFileOverride();
    if (program.empty())
        return TAppIniFile::DefaultFileName();
    return fs::path(program).replace_extension(".ini").string();
}

std::string ProgramFolder()
{
    return fs::path(ProgramIniName()).parent_path().string();
}
