// The text-editor window with scripted answers: the unsaved-changes question
// and the paths where a save does not happen must never lose the text.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextEdit>

#include <deque>

#include "components/ui/TextEditor.h"

namespace {

class ScriptedEditor : public TEditForm {
public:
    std::deque<QMessageBox::StandardButton> answers;
    QStringList questions;
    QString openName, saveName;
    int saveDialogs = 0;
    QStringList errors;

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
};

QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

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

void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class TextEditorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QPointer<ScriptedEditor> ed = new ScriptedEditor;
    void TearDown() override
    {
        if (ed) {
            ed->answers = {QMessageBox::No};
            delete ed.data();
        }
    }
    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(TextEditorTest, OpenEditSaveRoundTripsCp1251Text)
{
    // "[GameName=Спортлото]" in CP1251, CR LF ended.
    const QByteArray bytes("[GameName=\xD1\xEF\xEE\xF0\xF2\xEB\xEE\xF2\xEE]\r\n5.1.2004;2004;1\r\n");
    WriteAll(Path("base.pgv"), bytes);
    ASSERT_TRUE(ed->Open(Path("base.pgv")));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("base.pgv"));
    EXPECT_EQ(ed->PathName(), Path("base.pgv"));
    EXPECT_EQ(ed->Editor()->toPlainText(), QStringLiteral("[GameName=Спортлото]\n5.1.2004;2004;1"));
    EXPECT_FALSE(ed->Editor()->document()->isModified());
    EXPECT_EQ(ed->Editor()->textCursor().position(), 0);

    ASSERT_TRUE(ed->FileSave());
    EXPECT_EQ(ReadAll(Path("base.pgv")), bytes);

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

    ed->answers = {QMessageBox::Cancel};
    EXPECT_FALSE(ed->close());
    ASSERT_EQ(ed->questions, QStringList{QStringLiteral("Save changes to %1?").arg(Path("base.pgv"))});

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
    EXPECT_EQ(ed->saveDialogs, 1);

    // A write that fails keeps it too.
    ed->saveName = Path("no/such/folder/x.txt");
    ed->answers = {QMessageBox::Yes};
    EXPECT_FALSE(ed->close());
    EXPECT_EQ(ed->errors.size(), 1);

    // New and Open ask first, and Cancel keeps the text.
    ed->answers = {QMessageBox::Cancel};
    ed->FileNew();
    WriteAll(Path("other.txt"), "other");
    ed->openName = Path("other.txt");
    ed->answers = {QMessageBox::Cancel};
    ed->FileOpen();
    EXPECT_EQ(ed->Editor()->toPlainText(), QStringLiteral("draft"));
    EXPECT_EQ(ed->PathName(), QStringLiteral("Untitled"));

    // Save as takes the chosen name.
    ed->saveName = Path("draft.txt");
    EXPECT_TRUE(ed->FileSave());
    EXPECT_EQ(ed->PathName(), Path("draft.txt"));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("draft.txt"));
    EXPECT_EQ(ReadAll(Path("draft.txt")), QByteArray("draft\r\n"));

    // No on Open goes on without saving.
    Type(ed->Editor(), QStringLiteral("changed"));
    ed->answers = {QMessageBox::No};
    ed->FileOpen();
    EXPECT_EQ(ed->Editor()->toPlainText(), QStringLiteral("other"));
    EXPECT_EQ(ReadAll(Path("draft.txt")), QByteArray("draft\r\n"));
}

TEST_F(TextEditorTest, WordWrapSwitchesScrollBars)
{
    EXPECT_FALSE(ed->WordWrap());
    ed->ToggleWordWrap();
    EXPECT_TRUE(ed->WordWrap());
    EXPECT_EQ(ed->Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(ed->Editor()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ed->ToggleWordWrap();
    EXPECT_FALSE(ed->WordWrap());
    EXPECT_EQ(ed->Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    EXPECT_EQ(EditorFilterToQt(QStringLiteral("Plain text files (*.txt)|*.txt|All files|*.*")),
              QStringLiteral("Plain text files (*.txt);;All files (*.*)"));
    // A caption naming other patterns than it filters by keeps both.
    EXPECT_EQ(EditorFilterToQt(QStringLiteral("Prognovik data files (*.rtf)|*.pgv|Pictures|*.png;*.bmp")),
              QStringLiteral("Prognovik data files (*.rtf) (*.pgv);;Pictures (*.png *.bmp)"));
}

} // namespace
