// The text-editor window with scripted answers: the unsaved-changes question
// and the paths where a save does not happen must never lose the text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <deque>
#include <optional>
#include <utility>

#include "components/RichText.h"
#include "components/ui/RichTextDocument.h"
#include "components/ui/TextEditor.h"

namespace {

// Replaces each dialog hook of the window with a scripted answer and records what was asked, so
// close, New, Open and Save can be driven without a modal dialog.
class ScriptedEditor : public TEditForm {
public:
    // Consumed front first, one per unsaved-changes question; once empty every further question
    // gets Cancel, so an unscripted question keeps the text.
    std::deque<QMessageBox::StandardButton> answers;
    QStringList questions;
    // The names the open and save dialogs return. Left empty, saveName makes the save dialog act
    // as cancelled, as the first close of the untitled test relies on.
    QString openName, saveName;
    int saveDialogs = 0;
    QStringList errors;
    // The font dialog's answer: none cancels it.
    std::optional<std::pair<QFont, QColor>> fontAnswer;
    // Recorded before the scripted answer is applied, so a test can check which font and colour
    // the dialog started from.
    std::pair<QFont, QColor> fontShown;
    // The window's own font dialog.
    bool SystemAskFont(QFont &font, QColor &color) { return TEditForm::AskFont(font, color); }

protected:
    QMessageBox::StandardButton AskSaveChanges(const QString &text) override
    {
        questions << text;
        if (answers.empty())
            return QMessageBox::Cancel;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    QString ChooseOpenFileName() override { return openName; }
    QString ChooseSaveFileName(const QString &) override
    {
        ++saveDialogs;
        return saveName;
    }
    void ShowError(const QString &text) override { errors << text; }
    // Returning false leaves font and colour untouched, as a cancelled dialog would; true writes
    // the scripted pair back through the references.
    bool AskFont(QFont &font, QColor &color) override
    {
        fontShown = {font, color};
        if (!fontAnswer)
            return false;
        font = fontAnswer->first;
        color = fontAnswer->second;
        return true;
    }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; a failed open yields empty bytes and the test continues.
QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Here ASSERT is allowed because the function is void, but a failure returns only from this
// helper, not from the calling test.
void WriteAll(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Replaces the text as typing would (setPlainText counts as a fresh load).
void Type(QTextEdit *editor, const QString &text)
{
    editor->selectAll();
    editor->insertPlainText(text);
}

// Delivers pending deferred deletions, so a window that scheduled its own deletion on close is
// actually destroyed and QPointers to it become null.
void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class TextEditorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A QPointer so that a window which deletes itself leaves ed null and TearDown does not delete
    // it twice.
    QPointer<ScriptedEditor> ed = new ScriptedEditor;
    void TearDown() override
    {
        // Queues No before deleting, so any unsaved-changes question raised on the way out
        // discards rather than falling back to the Cancel default.
        if (ed) {
            ed->answers = {QMessageBox::No};
            delete ed.data();
        }
    }
    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Checks a byte-exact round trip of an unchanged file: the window shows the file name as title,
// keeps the full path, shows LF-separated lines, starts unmodified with the cursor at 0, and
// writes back the same bytes. A failed open then reports one error and keeps the previous path.
TEST_F(TextEditorTest, OpenEditSaveRoundTripsCp1251Text)
{
    // "[GameName=Спортлото]" in CP1251, CR LF ended.
    const QByteArray bytes("[GameName=\xD1\xEF\xEE\xF0\xF2\xEB\xEE\xF2\xEE]\r\n5.1.2004;2004;1\r\n");
    WriteAll(Path("base.pgv"), bytes);
    ASSERT_TRUE(ed->Open(Path("base.pgv")));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("base.pgv"));
    EXPECT_EQ(ed->PathName(), Path("base.pgv"));
    // The file's final CR LF does not become a trailing empty line: two CR LF-ended lines show as
    // two lines joined by one "\n".
    EXPECT_EQ(ed->Editor()->toPlainText(), QStringLiteral("[GameName=Спортлото]\n5.1.2004;2004;1"));
    EXPECT_FALSE(ed->Editor()->document()->isModified());
    EXPECT_EQ(ed->Editor()->textCursor().position(), 0);

    ASSERT_TRUE(ed->FileSave());
    EXPECT_EQ(ReadAll(Path("base.pgv")), bytes);

    // A failed open counts exactly one error and leaves the window on the previously opened file.
    EXPECT_FALSE(ed->Open(Path("missing.pgv")));
    EXPECT_EQ(ed->errors.size(), 1);
    EXPECT_EQ(ed->PathName(), Path("base.pgv"));
}

TEST_F(TextEditorTest, ClosingModifiedTextAsks)
{
    WriteAll(Path("base.pgv"), "old\r\n");
    ed->Open(Path("base.pgv"));
    ed->show();
    Type(ed->Editor(), QStringLiteral("new"));

    // Cancel refuses the close: close() returns false and the question names the full path, not
    // only the title.
    ed->answers = {QMessageBox::Cancel};
    EXPECT_FALSE(ed->close());
    ASSERT_EQ(ed->questions, QStringList{QStringLiteral("Save changes to %1?").arg(Path("base.pgv"))});

    // Yes saves and then closes; the window is freed after Flush, and the saved text gains a final
    // CR LF.
    ed->answers = {QMessageBox::Yes};
    EXPECT_TRUE(ed->close());
    Flush();
    EXPECT_TRUE(ed.isNull()); // freed on close
    EXPECT_EQ(ReadAll(Path("base.pgv")), QByteArray("new\r\n"));
}

TEST_F(TextEditorTest, UnsavedTextSurvivesCancelledOrFailedSave)
{
    ed->show();
    Type(ed->Editor(), QStringLiteral("draft"));

    // Yes on an untitled text opens the save dialog; cancelling it keeps the window.
    ed->answers = {QMessageBox::Yes};
    EXPECT_FALSE(ed->close());
    // With no scripted saveName the save dialog returns empty, which counts as cancelled, so the
    // close is refused after exactly one dialog.
    EXPECT_EQ(ed->saveDialogs, 1);

    // A write that fails keeps it too.
    ed->saveName = Path("no/such/folder/x.txt");
    ed->answers = {QMessageBox::Yes};
    EXPECT_FALSE(ed->close());
    // The save to a folder that does not exist reports one error, and the close is refused.
    EXPECT_EQ(ed->errors.size(), 1);

    // New and Open ask first, and Cancel keeps the text.
    ed->answers = {QMessageBox::Cancel};
    // Cancel on New's question leaves the draft in place.
    ed->FileNew();
    WriteAll(Path("other.txt"), "other");
    ed->openName = Path("other.txt");
    // openName is already set, so only the Cancel answer stops this Open.
    ed->answers = {QMessageBox::Cancel};
    ed->FileOpen();
    EXPECT_EQ(ed->Editor()->toPlainText(), QStringLiteral("draft"));
    // An untitled window reports "Untitled" as its path.
    EXPECT_EQ(ed->PathName(), QStringLiteral("Untitled"));

    // Save as takes the chosen name.
    ed->saveName = Path("draft.txt");
    // FileSave on an untitled text goes through the save dialog and takes saveName as its path and
    // title.
    EXPECT_TRUE(ed->FileSave());
    EXPECT_EQ(ed->PathName(), Path("draft.txt"));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("draft.txt"));
    EXPECT_EQ(ReadAll(Path("draft.txt")), QByteArray("draft\r\n"));

    // No on Open goes on without saving.
    Type(ed->Editor(), QStringLiteral("changed"));
    ed->answers = {QMessageBox::No};
    // No discards the edited text, loads other.txt, and leaves draft.txt as last saved.
    ed->FileOpen();
    EXPECT_EQ(ed->Editor()->toPlainText(), QStringLiteral("other"));
    EXPECT_EQ(ReadAll(Path("draft.txt")), QByteArray("draft\r\n"));
}

TEST_F(TextEditorTest, WordWrapSwitchesScrollBars)
{
    EXPECT_FALSE(ed->WordWrap());
    ed->ToggleWordWrap();
    EXPECT_TRUE(ed->WordWrap());
    // With wrapping on, the horizontal bar is always off and the vertical one always on; off again
    // brings the horizontal bar back.
    EXPECT_EQ(ed->Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(ed->Editor()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ed->ToggleWordWrap();
    EXPECT_FALSE(ed->WordWrap());
    EXPECT_EQ(ed->Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Each "caption|patterns" pair becomes "caption (patterns)" joined by ";;", with ";" inside
    // patterns turned into spaces. A caption already ending in its own pattern list, "(*.txt)",
    // gets no second copy.
    EXPECT_EQ(EditorFilterToQt(QStringLiteral("Plain text files (*.txt)|*.txt|All files|*.*")),
              QStringLiteral("Plain text files (*.txt);;All files (*.*)"));
    // A caption naming other patterns than it filters by keeps both.
    EXPECT_EQ(EditorFilterToQt(QStringLiteral("Prognovik data files (*.rtf)|*.pgv|Pictures|*.png;*.bmp")),
              QStringLiteral("Prognovik data files (*.rtf) (*.pgv);;Pictures (*.png *.bmp)"));
}

TEST_F(TextEditorTest, RichTextKeepsFontsColoursAndAlignment)
{
    ed->show();
    Type(ed->Editor(), QStringLiteral("Прогноз 3,17,22\nsecond line"));
    // "Прогноз" in a chosen font and colour, the first paragraph centred.
    QTextCursor cursor(ed->Editor()->document());
    // Selects the first seven characters, the first word, so the font applies only to them.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 7);
    ed->Editor()->setTextCursor(cursor);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(14);
    font.setBold(true);
    font.setItalic(true);
    font.setUnderline(true);
    ed->fontAnswer = std::make_pair(font, QColor(0xC0, 0, 0));
    // Captured before ChooseFont, to compare with what the dialog was given.
    const QFont before = ed->Editor()->currentFont();
    ed->ChooseFont();
    EXPECT_EQ(ed->fontShown.first.family(), before.family()); // the dialog starts with the text's font
    EXPECT_EQ(ed->Editor()->currentFont().family(), QStringLiteral("DejaVu Serif"));
    // Centres only the paragraph holding the selection; the second paragraph stays left, as the
    // saved alignments show.
    ed->SetAlignment(Qt::AlignHCenter);
    // Snapshot of the shown formatting, compared against the saved file and the reopened window.
    const TRichDocument shown = RichFromDocument(*ed->Editor()->document());

    ed->saveName = Path("forecast.rtf");
    // An .rtf name makes the save write RTF, as IsRtf confirms.
    ASSERT_TRUE(ed->FileSaveAs());
    const QByteArray bytes = ReadAll(Path("forecast.rtf"));
    ASSERT_TRUE(IsRtf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    const TRichDocument saved = ReadRtf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    ASSERT_EQ(saved.Paragraphs.size(), 2u);
    EXPECT_EQ(saved.Paragraphs[0].Alignment, TRichAlignment::Center);
    EXPECT_EQ(saved.Paragraphs[1].Alignment, TRichAlignment::Left);
    const TRichRun &styled = saved.Paragraphs[0].Runs.at(0);
    EXPECT_EQ(styled.Text, "Прогноз");
    EXPECT_EQ(styled.Format.FontName, "DejaVu Serif");
    // 14 points is stored as 28 half points.
    EXPECT_EQ(styled.Format.HalfPoints, 28);
    EXPECT_TRUE(styled.Format.Bold && styled.Format.Italic && styled.Format.Underline);
    // The colour comes back packed as 0xRRGGBB: red 0xC0, green and blue 0.
    EXPECT_EQ(styled.Format.Color, 0xC00000u);
    // The selection's end splits the paragraph: the rest is a second run in the plain format.
    EXPECT_EQ(saved.Paragraphs[0].Runs.at(1).Text, " 3,17,22");
    EXPECT_FALSE(saved.Paragraphs[0].Runs.at(1).Format.Bold);
    EXPECT_EQ(saved, shown);

    // Opened again: the same text, formats and alignment.
    QPointer<ScriptedEditor> again = new ScriptedEditor;
    ASSERT_TRUE(again->Open(Path("forecast.rtf")));
    EXPECT_EQ(again->Editor()->toPlainText(), QStringLiteral("Прогноз 3,17,22\nsecond line"));
    EXPECT_EQ(RichFromDocument(*again->Editor()->document()), shown);
    EXPECT_FALSE(again->Editor()->document()->isModified());

    // Saved under a plain-text name, only the text goes.
    again->saveName = Path("forecast.txt");
    ASSERT_TRUE(again->FileSaveAs());
    // A plain-text name keeps only the characters and CR LF line ends, with no RTF markup.
    EXPECT_EQ(ReadAll(Path("forecast.txt")),
              QByteArray("\xCF\xF0\xEE\xE3\xED\xEE\xE7 3,17,22\r\nsecond line\r\n"));
    delete again.data();

    // A cancelled font dialog changes nothing.
    ed->fontAnswer.reset();
    ed->Editor()->selectAll();
    // With fontAnswer empty the scripted dialog returns false, so even a whole-text selection
    // keeps every format.
    ed->ChooseFont();
    EXPECT_EQ(RichFromDocument(*ed->Editor()->document()), shown);
}

TEST_F(TextEditorTest, OpensWhatWordProcessorsWrite)
{
    for (const char *name : {"word.rtf", "libreoffice.rtf", "wordpad.rtf"}) {
        // The fixtures folder is a compile-time string literal joined to the file name.
        const QString file = QStringLiteral(PROGNOVIK_FIXTURES "/rtf/") + QString::fromLatin1(name);
        ASSERT_TRUE(ed->Open(file)) << name;
        EXPECT_EQ(ed->errors.size(), 0) << name;
        EXPECT_FALSE(ed->Editor()->document()->isModified());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const TRichDocument read = ReadRtf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // What the editor shows is what the file says, to the editor's fonts.
        const TRichDocument shown = RichFromDocument(*ed->Editor()->document());
        // Paragraph count, alignment and each paragraph's joined text must match the reader's
        // output; run splits and fonts are not compared, since fonts are mapped to the editor's.
        ASSERT_EQ(shown.Paragraphs.size(), read.Paragraphs.size()) << name;
        for (std::size_t i = 0; i < read.Paragraphs.size(); ++i) {
            EXPECT_EQ(shown.Paragraphs[i].Alignment, read.Paragraphs[i].Alignment) << name << " " << i;
            std::string shownText, readText;
            for (const auto &r : shown.Paragraphs[i].Runs) shownText += r.Text;
            for (const auto &r : read.Paragraphs[i].Runs) readText += r.Text;
            EXPECT_EQ(shownText, readText) << name << " " << i;
        }
    }
    // Word's first paragraph: bold, then plain; the second right-aligned in red.
    ed->Open(QStringLiteral(PROGNOVIK_FIXTURES "/rtf/word.rtf"));
    const QTextBlock first = ed->Editor()->document()->begin();
    EXPECT_TRUE(first.begin().fragment().charFormat().font().bold());
    // The mask drops the non-horizontal alignment flags, so only right alignment is compared.
    EXPECT_EQ(first.next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(first.next().begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
    // Saved under its own name it stays RTF.
    QFile::copy(QStringLiteral(PROGNOVIK_FIXTURES "/rtf/word.rtf"), Path("copy.doc"));
    ASSERT_TRUE(ed->Open(Path("copy.doc")));
    // SavesRichText answers per path: true for the RTF copy under a .doc name, false for a .pgv
    // name.
    EXPECT_TRUE(ed->SavesRichText(Path("copy.doc")));
    EXPECT_FALSE(ed->SavesRichText(Path("copy.pgv")));
    ASSERT_TRUE(ed->FileSave());
    // The saved copy starts with the RTF header, so it was not written as plain text.
    EXPECT_TRUE(ReadAll(Path("copy.doc")).startsWith("{\\rtf1"));
}

TEST_F(TextEditorTest, FontDialogOffersTheColourToo)
{
    for (const bool accept : {true, false}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        QColor color(0xFF, 0, 0);
        bool labelShown = false;
        // Queued before the modal dialog starts, this runs inside the dialog's own event loop. It
        // finds the dialog by object name, picks blue and closes the dialog. With ed as context,
        // the call is dropped if the window is gone.
        QTimer::singleShot(0, ed.data(), [&] {
            auto *dialog = ed->findChild<QDialog *>(QStringLiteral("FontDialog1"));
            ASSERT_NE(dialog, nullptr);
            auto *colors = dialog->findChild<QComboBox *>(QStringLiteral("cbxFontColor"));
            ASSERT_NE(colors, nullptr);
            EXPECT_EQ(colors->currentData().value<QColor>(), QColor(0xFF, 0, 0)); // starts with the text's
            colors->setCurrentIndex(colors->findData(QColor(0, 0, 0xFF)));
            labelShown = dialog->findChild<QLabel *>(QStringLiteral("lblFontColor")) != nullptr;
            accept ? dialog->accept() : dialog->reject();
        });
        // Calls the real font dialog through the base class, not the scripted override.
        EXPECT_EQ(ed->SystemAskFont(font, color), accept);
        EXPECT_TRUE(labelShown);
        // The colour is written back only when the dialog is accepted; a rejected one leaves the
        // red it started with.
        EXPECT_EQ(color, accept ? QColor(0, 0, 0xFF) : QColor(0xFF, 0, 0));
        // The caption stays with the window, where language files reach it.
        auto *label = ed->findChild<QLabel *>(QStringLiteral("lblFontColor"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parent(), ed.data());
    }
}

} // namespace

TEST_F(TextEditorTest, AnOpenedCentredParagraphShowsCentred)
{
    // A centred heading over lines wider than itself, in a window that held
    // plain text before: the heading stands where centring it by hand puts it.
    QByteArray text = "{\\rtf1\\ansi\\pard\\qc Heading\\par\n";
    // Sixty data lines wider than the heading, so centring moves the heading well away from the
    // left edge.
    for (int i = 0; i < 60; ++i)
        text += "\\pard 14.12.2005;2005;100;42;5;27;4;13;10\\par\n";
    text += "}";
    WriteAll(Path("base.rtf"), text);
    WriteAll(Path("base.pgv"), "plain\r\n");
    ed->show();
    // Plain text is loaded first, and then the RTF replaces it in the same window.
    ASSERT_TRUE(ed->Open(Path("base.pgv")));
    ASSERT_TRUE(ed->Open(Path("base.rtf")));
    // Lets layout run so cursorRect reflects the laid-out heading.
    QCoreApplication::processEvents();
    // After Open the cursor is at position 0, so its x is where the heading starts.
    const int shown = ed->Editor()->cursorRect().x();
    ed->SetAlignment(Qt::AlignLeft);
    const int left = ed->Editor()->cursorRect().x();
    ed->SetAlignment(Qt::AlignHCenter);
    // Centred, the heading starts more than 50 pixels right of its left-aligned place, and exactly
    // where centring it by hand puts it.
    EXPECT_GT(shown, left + 50);
    EXPECT_EQ(shown, ed->Editor()->cursorRect().x());
}
