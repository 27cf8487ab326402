#pragma once
// Logic of the date edit, free of any widget: the date format and edit mask
// from the locale, reading and writing the date of the text, the exit check,
// the keys that step the date, and the exchange with the popup calendar.
// The edit's text itself belongs to the widget: the model reads and writes
// it through GetText and SetText (CP1251, as the masked edit shows it, blank
// characters included).
#include <functional>
#include <string>
#include <vector>

#include "components/DateUtils.h"

enum TYearDigits { dyDefault = 0, dyFour = 1, dyTwo = 2 };

// What a key did.
enum class TDateKeyResult {
    NotHandled, // the combo edit's (and then the edit's) own handling
    Handled,    // consumed
    ToPopup,    // passed to the open popup calendar
};

class TDateEditModel {
public:
    TDateEditModel();

    std::function<std::string()> GetText;
    std::function<void(const std::string &)> SetText;
    // The mask changed (old text is rewritten right after).
    std::function<void(const std::string &mask)> OnMaskChanged;
    // Select the whole text (after a date set by a key).
    std::function<void()> OnSelectAll;

    char BlanksChar() const { return blanksChar_; }
    // Values below 32 become a blank.
    void SetBlanksChar(char c);
    TYearDigits YearDigits() const { return yearDigits_; }
    void SetYearDigits(TYearDigits digits);
    bool DefaultToday = false;
    bool CheckOnExit = false;
    bool DirectInput = true;

    bool FourDigitYear() const;
    // "DD/MM/YYYY" and the like; "/" stands for the locale's separator.
    const std::string &DateFormat() const { return format_; }
    // "!99/99/9999;1;" and the like, followed by the blank character.
    std::string EditMask() const;
    // The text of an empty edit: separators in place, blanks elsewhere.
    std::string BlankText() const;
    // Recomputes format and mask from the locale and rewrites the date.
    void RefreshDateMask();

    // The date of the text: 0 (or today with DefaultToday) when the text is
    // empty or holds no date. Two-digit years follow the century window of
    // the date utilities.
    TDateTime GetDate() const;
    // Writes the date (an invalid or null date: today with DefaultToday,
    // else empty) and sets Modified when the date of the text changed.
    void SetDate(TDateTime value);
    // SetDate, then the whole text selected (with direct input).
    void SetDateAndSelect(TDateTime value);
    bool Modified = false;
    // True while the exit check rewrites the text: no change event then.
    bool Formatting() const { return formatting_; }

    // The text holds nothing but blanks, separators and NULs.
    bool TextIsBlank() const;
    // The date of the text read strictly: a text that holds no date, a blank
    // one included, raises EConvertError "''<text>'' is not a valid date".
    TDateTime StrictDate() const;
    // Leaving the edit with CheckOnExit: a text that is not blank and no date
    // raises EConvertError "''<text>'' is not a valid date"; a date is
    // rewritten in the canonical form without a change event.
    void CheckExit();

    // Keys (virtual key codes of ComboEditModel.h); anyModifier: Shift, Ctrl
    // or Alt held. The popup gets page, arrow and numeric-pad +/- keys while
    // open; otherwise numeric-pad + and - step the date by a day.
    TDateKeyResult KeyDown(int vk, bool anyModifier, bool popupOpen);
    // Typed characters: "T" today; "+" and "-" dropped (the popup gets them
    // while open).
    TDateKeyResult KeyPress(char c, bool popupOpen);

    // The date the popup calendar opens on: the text's date, or today.
    TDateTime PopupDate() const;
    // OnAcceptDate may change the date the popup or dialog returns, or
    // refuse it (action false).
    std::function<void(TDateTime &date, bool &action)> OnAcceptDate;
    // The popup's date is offered: false when refused; date may be changed.
    bool ConfirmPopupValue(TDateTime &date) const;
    // The confirmed date is taken: true when the date changed (the change
    // event fires then).
    bool ApplyPopupValue(TDateTime date);

    // Up to four hints of the calendar buttons; longer lists are cut.
    const std::vector<std::string> &CalendarHints() const { return hints_; }
    void SetCalendarHints(std::vector<std::string> hints);
    // "Select a Date" unless given.
    std::string DialogTitle = "Select a Date";

private:
    std::string Text() const { return GetText ? GetText() : std::string(); }
    void PutText(const std::string &text);

    char blanksChar_ = ' ';
    TYearDigits yearDigits_ = dyDefault;
    std::string format_;
    std::string mask_;
    // The separator the mask was last given with: the edit writes it into
    // its mask, so a new one is a new mask.
    char separator_ = '\0';
    bool formatting_ = false;
    std::vector<std::string> hints_;
};
