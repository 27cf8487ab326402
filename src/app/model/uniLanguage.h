#pragma once
// Message translation for the whole application. Every English user text
// (the constants of uniConstants.h and a few button captions) is shown as
// Translate(text): the current language file's "Messages" entry for it, or
// the English text itself. Texts are CP1251 bytes.
//
// The translator itself belongs to the main window (InitLanguage in
// app/ui/uniLanguageUi.h creates it); this unit only keeps a pointer to it,
// so the model can translate without Qt and tests can install their own.
#include <initializer_list>
#include <string>
#include <string_view>

class TFormTranslator;

// The current language's text for an English text. Never fails: without a
// translator, a language file or an entry the English text is returned.
std::string Translate(std::string_view text);

// A message with numbered places (%1 .. %9) in the current language, each
// place then filled with its value: the whole message is one text to
// translate, so that a language may order its words.
std::string TranslateArgs(std::string_view text, std::initializer_list<std::string_view> values);

// A dialog filter ("Caption|*.ext|Caption|*.ext|...") with each caption as
// Translate() gives it (leading and trailing blanks of a caption are kept
// around its translation).
std::string TranslateFilter(std::string_view filter);

// The translator Translate() asks; nullptr detaches it. The caller keeps
// ownership and detaches it before destroying it.
void SetTranslator(TFormTranslator *translator);
TFormTranslator *Translator();

// File name of the help document for the current language: "helprus.doc"
// when the language file is "russian.lng", else "helpeng.doc". Set by
// InitLanguage and ChangeLanguage; empty before.
extern std::string sHelpFile;

inline constexpr const char *HelpFileRussian = "helprus.doc";
inline constexpr const char *HelpFileEnglish = "helpeng.doc";

// The help document that goes with a language file (by its file name,
// letter case aside).
std::string HelpFileFor(const std::string &languageFile);
