#pragma once
// The options dialog "Настройка": the end-of-training sound (page "Звук") and
// the folder of draw bases (page "Пути"); its auto-save controls are hidden.
// Created once at start-up; FormCreate copies the settings cells into the
// controls, OK copies them back and sets the auto-save timer.
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "app/model/SettingsCells.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSoundEffect;
class QSpinBox;
class QTabWidget;
class QTimer;
class QWidget;
class TDirectoryEdit;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // cells: the window's settings; autoSaveTimer: the timer OK sets.
    TfrmOptions(TSettingsCells &cells, QTimer *autoSaveTimer, QWidget *parent);

    // The cells into the controls (once, after the settings are loaded).
    void FormCreate();
    void btnOKClick();
    void btnCancelClick();
    void btnWaveFileOpenClick();
    void btnTestClick();

    // Plays a wave file without waiting for it (a sound effect of the
    // dialog unless replaced; without an audio device it stays silent).
    std::function<void(const QString &fileName)> PlayWave;

    QTabWidget *PageControlOptions;
    QWidget *tsSound, *tsPaths;
    QCheckBox *cbWaveEnd;
    QLabel *lblWaveFile;
    QLineEdit *editWaveFile;
    QPushButton *btnWaveFileOpen, *btnTest;
    QLabel *lblDBPath;
    // A folder edit: its text is the folder; its button picks one.
    TDirectoryEdit *edtDBPath;
    QCheckBox *cbAutoSave;
    QLabel *lblAutoSaveTime, *lblAutoSaveName;
    QSpinBox *seAutoSaveTime;
    QLineEdit *editAutoSaveName;
    QPushButton *btnOK, *btnCancel;

protected:
    // The open dialog of the wave file (tests answer it without a dialog).
    // Nothing when cancelled.
    virtual std::optional<QString> ChooseWaveFile();

private:
    TSettingsCells &cells_;
    QTimer *autoSaveTimer_;
    QSoundEffect *sound_ = nullptr;
};
