#pragma once
// Pictures of the main window's pages and of its dialogs, in every language
// whose file lies beside the program, for a person to look at: the program
// takes them when the screenshot test asks (see main.cpp).
#include <QString>

class TFormMain;

// Writes "<language>-<page or dialog>.png" into folder for the languages
// "ru" (russian.lng) and "en" (english.lng) found in the program's folder;
// with a base open, last "en-main-trained.png": the forecast page after a
// short training on it, a forecast and its comparison.
// False, with the reason in *error, when a picture was not written.
bool TakeScreenshots(TFormMain &window, const QString &folder, QString *error);
