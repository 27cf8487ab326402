/*
 * Saves PNG pictures of the main window's pages and of its dialogs into a given folder, once for
 * each language file found in the program folder. TakeScreenshots switches the window's language
 * and then drives a TShooter for that language. All() visits each page and dialog and restores the
 * tabs and views it changes. Trained() runs a short training, forecast and comparison on the open
 * base, for the last language only. Every picture goes through Take(), and the first failure stops
 * the run with its message in error_.
 */
#include "app/ui/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <functional>

#include "app/model/BaseDocument.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "app/ui/OptionsPage.h"
#include "app/ui/uniAbout.h"
#include "app/ui/uniCreatePGVBase.h"
#include "app/ui/uniFindDraw.h"
#include "app/ui/uniLanguageUi.h"
#include "app/ui/uniMain.h"
#include "app/ui/uniOptions.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/MonthCalendar.h"
#include "components/ui/TextEditor.h"
#include "platform/qt/QtText.h"

namespace {

// Lets the window system show what changed.
void Settle()
{
    // A nested event loop runs for 150 ms so that pending paint and layout events are processed
    // before a grab.
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
}

class TShooter {
public:
    TShooter(TFormMain &window, const QString &folder, const QString &language)
        : window_(window), folder_(folder), language_(language)
    {
    }

    bool Take(QWidget *widget, const QString &name)
    {
        widget->show();
        widget->raise();
        Settle();
        // Files are named language tag, dash, picture name: "ru" and "main-draws" give
        // "ru-main-draws.png".
        const QString file = QDir(folder_).filePath(language_ + QLatin1Char('-') + name + QStringLiteral(".png"));
        // grab() renders the widget into a pixmap. A failed save records the path and stops the
        // caller's chain of pictures.
        if (!widget->grab().save(file, "PNG")) {
            error_ = QStringLiteral("Cannot write ") + file;
            return false;
        }
        return true;
    }

    // The main window on the page of `tabs` at `index`.
    bool Page(QTabWidget *tabs, int index, const QString &name)
    {
        tabs->setCurrentIndex(index);
        return Take(&window_, name);
    }

    // A dialog shown without its modal loop, pictured and hidden again.
    bool Dialog(QWidget *dialog, const QString &name)
    {
        // The dialog is hidden whether or not its picture was written.
        const bool ok = Take(dialog, name);
        dialog->hide();
        return ok;
    }

    bool All()
    {
        TFormMain &w = window_;
        QTabWidget *pages = w.PageControlMain;
        // Kept so that the main page shown before the run comes back after the page pictures.
        const int shownPage = pages->currentIndex();
        // The table control shows its table for the draws picture. main-game then switches it to
        // the options page, and both controls are put back further down.
        w.PageControlTable->setCurrentIndex(w.PageControlTable->indexOf(w.tsTable));
        if (!Page(pages, pages->indexOf(w.tsBase), QStringLiteral("main-draws")) ||
            !Page(w.PageControlTable, w.PageControlTable->indexOf(w.tsOptions), QStringLiteral("main-game")) ||
            !Page(pages, pages->indexOf(w.tsInput), QStringLiteral("main-input")) ||
            !Page(pages, pages->indexOf(w.tsConfig), QStringLiteral("main-network")) ||
            !Page(pages, pages->indexOf(w.tsPrognoz), QStringLiteral("main-forecast")))
            return false;
        // The forecast by date shows only for the date-only input.
        const int date = pages->indexOf(w.tsDatePrognoz);
        // The date tab may be hidden. It is forced visible for its picture, and its visibility is
        // restored afterwards even if the picture failed.
        const bool dateShown = pages->isTabVisible(date);
        pages->setTabVisible(date, true);
        bool dateOk = Page(pages, date, QStringLiteral("main-forecast-date"));
        // Its drop-down calendar.
        w.deDatePrognoz->OpenPopup();
        // The popup is pictured only when the page picture succeeded and the edit actually has a
        // popup widget.
        if (QWidget *popup = w.deDatePrognoz->Popup(); dateOk && popup)
            dateOk = Take(popup, QStringLiteral("date-popup"));
        w.deDatePrognoz->ClosePopup(false);
        pages->setTabVisible(date, dateShown);
        if (!dateOk || !Page(pages, pages->indexOf(w.tsCompare), QStringLiteral("main-compare")))
            return false;
        pages->setCurrentIndex(shownPage);
        w.PageControlTable->setCurrentIndex(w.PageControlTable->indexOf(w.tsTable));

        // The options dialog may not exist. Its tab is set back to 0 before the result is checked,
        // so a failure on the second tab still leaves the first one current.
        if (auto *options = w.frmOptions) {
            options->PageControlOptions->setCurrentIndex(0);
            if (!Dialog(options, QStringLiteral("options-sound")))
                return false;
            options->PageControlOptions->setCurrentIndex(1);
            const bool ok = Dialog(options, QStringLiteral("options-paths"));
            options->PageControlOptions->setCurrentIndex(0);
            if (!ok)
                return false;
        }
        // Looked up by object name among the window's children. The calendar's view style is saved
        // and restored around its two pictures.
        if (auto *find = w.findChild<TfrmFindDraw *>(QStringLiteral("frmFindDraw"))) {
            // The calendar opens on the months of the year; a click shows the
            // days of one.
            const int view = find->pickDateTime->ViewStyle();
            find->pickDateTime->SetViewStyle(cvYearView);
            bool ok = Dialog(find, QStringLiteral("find-draw"));
            find->pickDateTime->SetViewStyle(cvMonthView);
            ok = ok && Dialog(find, QStringLiteral("find-draw-month"));
            find->pickDateTime->SetViewStyle(view);
            if (!ok)
                return false;
        }
        if (auto *create = w.findChild<TfrmCreatePGVBase *>(QStringLiteral("frmCreatePGVBase")))
            if (!Dialog(create, QStringLiteral("create-base")))
                return false;
        {
            TAboutBox about(&w);
            if (!Dialog(&about, QStringLiteral("about")))
                return false;
        }
        // Editors are found by comparing the window's children before and after ShowRawView. Each
        // new one is pictured and then closed, and a failure returns only after closing it.
        if (!w.Document().CurrentBaseFile().empty()) {
            const QList<TEditForm *> before = w.findChildren<TEditForm *>();
            w.ShowRawView(w.Document().CurrentBaseFile());
            for (TEditForm *editor : w.findChildren<TEditForm *>()) {
                if (before.contains(editor))
                    continue;
                const bool ok = Take(editor, QStringLiteral("editor"));
                editor->close();
                if (!ok)
                    return false;
            }
        }
        {
            // Qt's own buttons and dialogs speak the program's language.
            QMessageBox question(QMessageBox::Question, w.windowTitle(), TranslateQ(msgSaveChanges.data()),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &w);
            if (!Dialog(&question, QStringLiteral("question")))
                return false;
            // Closing the window after training.
            QMessageBox exit(QMessageBox::Question, w.windowTitle(), TranslateQ(msgSaveTrainedNetwork.data()),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &w);
            if (!Dialog(&exit, QStringLiteral("exit-question")))
                return false;
            // The filter is translated caption by caption, converted by EditorFilterToQt and split
            // on ";;" into one entry per file type.
            QFileDialog open(&w, QString(), w.ProgramFolder());
            ShowDatesInProgramLocale(open);
            open.setNameFilters(
                EditorFilterToQt(platform::FromCp1251(TranslateFilter(OpenBaseFilter))).split(QStringLiteral(";;")));
            if (!Dialog(&open, QStringLiteral("open-file")))
                return false;
        }
        return true;
    }

    // The main window after a short training on the open base, the forecast
    // of the draw after the last one trained on and its comparison with the
    // draws that followed.
    bool Trained()
    {
        TFormMain &w = window_;
        // Without an open base there is nothing to train on, and that counts as success.
        if (w.Document().CurrentBaseFile().empty())
            return true;
        // The counts of patterns come up in a message box: it is answered.
        QTimer answer;
        // Every 100 ms, any active modal message box is accepted, so the clicks below that raise
        // one do not wait for a user. The timer stops when this function returns.
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
        answer.start(100);
        // The sequence sets input draw 2 and trains on 2004 draws 1..100 for 300 epochs. It then
        // forecasts from 2004 draw 100 and compares over 2004 draw 101 .. 2005 draw 105 with 2
        // coincidences.
        w.speInputDraw->setValue(2);
        w.btnApplyDraw->click();
        w.seYearFromNeuro->setValue(2004);
        w.seDrawFromNeuro->setValue(1);
        w.seYearToNeuro->setValue(2004);
        w.seDrawToNeuro->setValue(100);
        w.btnINIt->click();
        w.cbxEpoch->setChecked(true);
        w.speEpochCount->setValue(300);
        w.btnBeginTeach->click();
        w.speYearCheckIn->setValue(2004);
        w.speDrawCheckIn->setValue(100);
        w.btnPrognoz->click();
        w.seYearFromCheck->setValue(2004);
        w.seDrawFromCheck->setValue(101);
        w.seYearToCheck->setValue(2005);
        w.seDrawToCheck->setValue(105);
        w.seNumOfCoins->setValue(2);
        w.btnCompare->click();
        return Page(w.PageControlMain, w.PageControlMain->indexOf(w.tsPrognoz), QStringLiteral("main-trained"));
    }

    const QString &Error() const { return error_; }

private:
    TFormMain &window_;
    QString folder_, language_;
    QString error_;
};

} // namespace

bool TakeScreenshots(TFormMain &window, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot make ") + folder;
        return false;
    }
    const struct {
        const char *file;
        const char *tag;
    } languages[] = {{"russian.lng", "ru"}, {"english.lng", "en"}};
    for (const auto &language : languages) {
        const QString file = QDir(window.ProgramFolder()).filePath(QString::fromLatin1(language.file));
        // A language whose file is missing is skipped without error. With neither file present the
        // function returns true having saved nothing.
        if (!QFileInfo::exists(file))
            continue;
        // The language is set before the shooter is made, so every picture of this pass shows it.
        window.SetLanguage(file);
        TShooter shooter(window, folder, QString::fromLatin1(language.tag));
        // The trained window last: in English, for the README.
        const bool last = &language == &languages[std::size(languages) - 1];
        if (!shooter.All() || (last && !shooter.Trained())) {
            if (error)
                *error = shooter.Error();
            return false;
        }
    }
    return true;
}
