#include "app/model/BaseDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"
#include "platform/FileOpen.h"
#include "platform/FileReplace.h"

namespace {

std::string Tr(std::string_view english) { return Translate(english); }

// A file name inside a CP1251 message.
std::string NameInText(const std::string &fileName) { return platform::FromUtf8(fileName); }

bool IsExistingFile(const std::string &fileName)
{
    std::error_code ec;
    return !fileName.empty() && std::filesystem::is_regular_file(fileName, ec);
}

} // namespace

const char *const OpenBaseFilter = "Prognovik Data|*.pgv|Vendaril Data|*.vdr|All Files|*.*";
const char *const SaveBaseFilter = "Prognovik Data Files|*.pgv|Vendaril Data Files|*.vdr|All Files|*.*";

std::string FileExtension(const std::string &fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return fileName.substr(dot);
}

std::vector<std::string> SplitTextLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::string WithFileName(const std::string &fileName, const std::string &reason)
{
    const std::string name = NameInText(fileName);
    if (!name.empty() && reason.find(name) != std::string::npos)
        return reason;
    return "\"" + name + "\": " + reason;
}

std::string LoadTextFile(const std::string &fileName)
{
    const int fd = platform::OpenFileToRead(fileName);
    if (fd < 0)
        throw std::runtime_error(Tr(errno == EISDIR || errno == ENODEV ? "Cannot read file" : "Cannot open file") +
                                 " " + NameInText(fileName));
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error(Tr("Cannot read file") + " " + NameInText(fileName));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

void SaveTextFile(const std::string &fileName, const std::string &text)
{
    try {
        platform::ReplaceFile(fileName, text);
    } catch (const platform::EFileReplaceError &e) {
        throw std::runtime_error(Tr("Cannot write file") + " " + NameInText(fileName) + ": " + Tr(e.what()));
    }
}

TBaseDocument::TBaseDocument(TUserInterface &ui, TBaseFormats &formats, TBaseView &view)
    : ui_(ui), formats_(formats), view_(view)
{
}

std::string TBaseDocument::DialogFolder() const
{
    if (!dataBasePath_.empty())
        return dataBasePath_;
    return (std::filesystem::path(programFolder_) / "Database").string();
}

void TBaseDocument::ShowStatus(const std::string &text, int panel)
{
    if (panel < 0 || panel >= TUserInterface::StatusPanels)
        panel = 1;
    ui_.ShowStatus(text, panel);
}

void TBaseDocument::ClearStatus() { ui_.ClearStatus(); }

bool TBaseDocument::CheckOpened()
{
    if (formats_.TableOpen())
        return true;
    ShowStatus(Tr(msgBaseNotOpen), 1);
    return false;
}

void TBaseDocument::SetModified(bool value)
{
    baseModified_ = value;
    ShowStatus(value ? Tr("Modified") : Tr("Unmodified"), 0);
}

void TBaseDocument::OpenCommand(const std::string &recentFile)
{
    ClearStatus();
    view_.BeforeOpen();
    baseReadError_ = false;

    std::string fileName;
    if (IsExistingFile(recentFile)) {
        fileName = recentFile;
    } else {
        TFileDialogRequest request;
        request.Name = "OpenDialogMain";
        request.Filter = OpenBaseFilter;
        request.DefaultExt = "pgv";
        request.InitialDir = DialogFolder();
        const auto chosen = ui_.ChooseOpenFile(request);
        if (!chosen || chosen->empty())
            return;
        fileName = *chosen;
    }
    try {
        OpenBase(fileName);
    } catch (const std::exception &e) {
        ui_.ShowMessage(e.what());
    }
}

bool TBaseDocument::OpenBase(const std::string &fileName)
{
    // The open base goes first, with its save question; when its changes
    // cannot be saved it stays open and nothing of the new file is read.
    if (!CloseBase())
        return false;

    currentBaseFile_ = fileName;
    const std::string ext = FileExtension(fileName);
    // The raw lines of the file (the hidden memo IntReadRaw): its text, held
    // once and only while it is read; the raw view shows the file itself. A
    // .pgv base is read straight from its file, never held whole.
    const TTextLines IntReadRaw =
        ext == ".pgv" ? TTextLines::OfFile(fileName, Tr("Cannot open file") + " " + NameInText(fileName),
                                           Tr("Cannot read file") + " " + NameInText(fileName))
                      : TTextLines(LoadTextFile(fileName));

    int type;
    if (ext == ".pgv")
        type = btPgv;
    else if (ext == ".pdb")
        type = btPdb;
    else if (ext == ".vdr")
        type = btVdr;
    else
        return true; // not a base: the command ends here, without a word

    baseType_ = type;
    try {
        formats_.ReadBase(type, fileName, IntReadRaw);
    } catch (const std::exception &e) {
        baseReadError_ = true;
        const auto *own = dynamic_cast<const EBaseReadError *>(&e);
        const std::string status = own ? own->StatusText() : Tr(msgFileOpenError);
        ui_.ShowRawView(fileName);
        ShowStatus(status, 1);
        // What the reader found (the line and why it failed) goes to the user.
        ui_.ShowMessage(status + ": " + e.what());
    }

    struct LoadingFlag {
        bool &flag;
        explicit LoadingFlag(bool &f) : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading(baseLoading_);
    if (!formats_.TableOpen())
        formats_.OpenTable();
    SetModified(false);
    view_.BaseShown();
    AddRecentFile(fileName);
    return true;
}

void TBaseDocument::AddRecentFile(const std::string &fileName)
{
    lastOpenedFile_ = fileName;
    view_.RecentFileChanged(fileName);
}

bool TBaseDocument::CanSave()
{
    if (!CheckOpened())
        return false;
    if (baseReadError_ &&
        ui_.Ask(Tr(msgErrorSaveAnyway), TQuestionButtons::YesNo) != TAnswer::Yes)
        return false;
    return true;
}

bool TBaseDocument::SaveBaseAs(const std::string &fileName, int type)
{
    bool written = false;
    try {
        switch (type) {
        case btPgv:
        case btVdr:
            written = formats_.WriteBase(type, fileName);
            break;
        case btPdb: // read only
            written = false;
            break;
        default:
            ShowStatus(Tr(msgUnknownFileType), 2);
            break;
        }
    } catch (const std::exception &e) {
        // Why it failed (a read-only file, a full disk) goes with the message.
        ShowStatus(Tr(msgSaveToFileError) + ": " + e.what(), 2);
        written = false;
    }
    if (written) {
        baseModified_ = false;
        // What a failed save before this one reported is no longer so.
        if (saveFailed_) {
            ShowStatus(std::string(), 1);
            ShowStatus(std::string(), 2);
        }
        ShowStatus(Tr(msgSaved), 0);
        view_.BaseSaved();
    } else {
        ShowStatus(Tr(msgDataNotSaved), 1);
    }
    saveFailed_ = !written;
    return written;
}

void TBaseDocument::SaveCommand()
{
    if (CanSave())
        SaveBase(currentBaseFile_);
}

void TBaseDocument::SaveAsCommand()
{
    if (!CanSave())
        return;
    TFileDialogRequest request;
    request.Name = "SaveDialogMain";
    request.Filter = SaveBaseFilter;
    request.InitialDir = DialogFolder();
    const auto chosen = ui_.ChooseSaveFile(request);
    if (!chosen || chosen->FileName.empty())
        return;

    int type = baseType_;
    std::string ext;
    if (chosen->FilterIndex == 1) {
        type = btPgv;
        ext = ".pgv";
    } else if (chosen->FilterIndex == 2) {
        type = btVdr;
        ext = ".vdr";
    }
    std::string fileName = chosen->FileName;
    if (FileExtension(fileName).empty())
        fileName += ext;

    // The base takes the new name and type only once it is written there:
    // a failed write leaves it as it was.
    if (SaveBaseAs(fileName, type)) {
        baseType_ = type;
        currentBaseFile_ = fileName;
        AddRecentFile(fileName);
        ui_.ShowMessage(Tr(msgReopenNewFile));
    }
}

bool TBaseDocument::CloseBase(bool allowCancel)
{
    // A typed draw counts as a change: it is posted before the question.
    if (formats_.TableOpen()) {
        try {
            formats_.PostPendingEdit();
        } catch (const std::exception &e) {
            // Closing would lose it: the base stays open with the draw.
            ui_.ShowMessage(e.what());
            return false;
        }
    }
    // Only an open table has anything to save: after a close the options page
    // may still report edits, and saving then would write an empty base over
    // the last file.
    if (baseModified_ && formats_.TableOpen()) {
        const TAnswer answer = ui_.Ask(
            Tr(msgSaveChanges), allowCancel ? TQuestionButtons::YesNoCancel : TQuestionButtons::YesNo);
        if (answer == TAnswer::Cancel)
            return false;
        if (answer == TAnswer::Yes && !SaveBase(currentBaseFile_))
            return false;
    }
    formats_.CloseTables();
    view_.BaseClosed();
    SetModified(false);
    return true;
}

void TBaseDocument::RawViewCommand()
{
    if (CheckOpened())
        ui_.ShowRawView(currentBaseFile_);
}
