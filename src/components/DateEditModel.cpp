/*
 * Holds the state behind a date edit: the date format and edit mask, built from the locale, the
 * year-digit setting and the blanks character, and conversion between the edit's text and a
 * TDateTime. Text and SetText are the only ways this code reads and writes the shown text.
 * Changing the blanks character or year digits rebuilds the mask and rewrites the current date in
 * the new format. Key handlers step the date, jump to today, or route keys to an open calendar
 * popup. OnAcceptDate can veto or change a date picked in the popup.
 */
#include "components/DateEditModel.h"

namespace {

constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
              kVkAdd = 0x6B, kVkSubtract = 0x6D;

// The format's (or mask's) "/" as the locale's separator.
std::string WithSeparator(std::string s)
{
    const char sep = DateLocale().DateSeparator;
    for (char &c : s)
        if (c == '/')
            c = sep;
    return s;
}

} // namespace

TDateEditModel::TDateEditModel() { RefreshDateMask(); }

void TDateEditModel::SetBlanksChar(char c)
{
    // Control characters cannot act as blanks and become a space.
    if (static_cast<unsigned char>(c) < 32)
        c = ' ';
    if (c == blanksChar_)
        return;
    blanksChar_ = c;
    RefreshDateMask();
}

void TDateEditModel::SetYearDigits(TYearDigits digits)
{
    if (digits == yearDigits_)
        return;
    yearDigits_ = digits;
    RefreshDateMask();
}

bool TDateEditModel::FourDigitYear() const
{
    switch (yearDigits_) {
    case dyFour: return true;
    case dyTwo: return false;
    // Any other setting follows the global FourDigitYear.
    default: return ::FourDigitYear;
    }
}

std::string TDateEditModel::EditMask() const { return DefDateMask(blanksChar_, FourDigitYear()); }

std::string TDateEditModel::BlankText() const
{
    // Example: format "dd/mm/yyyy" with separator '.' and blanks ' ' gives "  .  .    ".
    std::string text = WithSeparator(format_);
    for (char &c : text)
        if (c != DateLocale().DateSeparator)
            c = blanksChar_;
    return text;
}

void TDateEditModel::PutText(const std::string &text)
{
    if (SetText)
        SetText(text);
}

void TDateEditModel::RefreshDateMask()
{
    // The date is read in the old format before format_ changes. format_ is empty only on the
    // constructor's call, when no text is read yet.
    const TDateTime date = format_.empty() ? 0 : GetDate();
    const std::string oldFormat = format_;
    format_ = DefDateFormat(FourDigitYear());
    const std::string mask = EditMask();
    const char separator = DateLocale().DateSeparator;
    const bool changed = mask != mask_ || format_ != oldFormat || separator != separator_;
    mask_ = mask;
    separator_ = separator;
    if (changed && OnMaskChanged)
        OnMaskChanged(mask_);
    // Rewrites the text in the new format, and restores Modified so that reformatting alone does
    // not count as an edit.
    if (!oldFormat.empty() || date != 0) {
        const bool modified = Modified;
        SetDate(date);
        Modified = modified;
    }
}

TDateTime TDateEditModel::GetDate() const
{
    // Unparsable text gives today when DefaultToday is set, and 0 otherwise. Empty text gives 0 in
    // both cases.
    const TDateTime def = DefaultToday ? CurrentDate() : 0;
    const std::string text = Text();
    if (text.empty())
        return 0;
    return StrToDateFmtDef(WithSeparator(format_), text, def);
}

void TDateEditModel::SetDate(TDateTime value)
{
    // A zero or invalid date becomes today or empty, depending on DefaultToday.
    if (value == 0 || !IsValidDate(value))
        value = DefaultToday ? CurrentDate() : 0;
    const TDateTime old = GetDate();
    PutText(value == 0 ? std::string() : FormatDateTime(format_, value));
    // Modified compares the parsed dates rather than the texts.
    Modified = GetDate() != old;
}

void TDateEditModel::SetDateAndSelect(TDateTime value)
{
    SetDate(value);
    if (DirectInput && OnSelectAll)
        OnSelectAll();
}

bool TDateEditModel::TextIsBlank() const
{
    const char sep = DateLocale().DateSeparator;
    for (char c : Text())
        if (c != '\0' && c != ' ' && c != sep && c != blanksChar_)
            return false;
    return true;
}

TDateTime TDateEditModel::StrictDate() const { return StrToDateFmt(WithSeparator(format_), Text()); }

void TDateEditModel::CheckExit()
{
    if (!CheckOnExit || TextIsBlank())
        return;
    const TDateTime date = StrictDate(); // raises EConvertError
    // formatting_ is held while the strict date is written back, and cleared even when SetDate
    // throws.
    formatting_ = true;
    try {
        SetDate(date);
    } catch (...) {
        formatting_ = false;
        throw;
    }
    formatting_ = false;
}

TDateKeyResult TDateEditModel::KeyDown(int vk, bool anyModifier, bool popupOpen)
{
    const bool calendarKey = vk == kVkPrior || vk == kVkNext || vk == kVkLeft || vk == kVkUp || vk == kVkRight ||
                             vk == kVkDown || vk == kVkAdd || vk == kVkSubtract;
    // With the calendar open, navigation and +/- keys go to the popup and do not change the text.
    if (popupOpen && calendarKey)
        return TDateKeyResult::ToPopup;
    if (!anyModifier && DirectInput && (vk == kVkAdd || vk == kVkSubtract)) {
        TDateTime base = GetDate();
        // With an empty or unparsable date, the step starts from the current date and time.
        if (base == 0)
            base = CurrentDateTime();
        SetDateAndSelect(base + (vk == kVkAdd ? 1 : -1));
        return TDateKeyResult::Handled;
    }
    return TDateKeyResult::NotHandled;
}

TDateKeyResult TDateEditModel::KeyPress(char c, bool popupOpen)
{
    const bool dateKey = c == '+' || c == '-' || c == 'T' || c == 't';
    if (popupOpen && dateKey)
        return TDateKeyResult::ToPopup;
    if (DirectInput && dateKey) {
        // '+' and '-' are consumed here without changing the date. Only the numpad keys step it,
        // in KeyDown.
        if (c == 'T' || c == 't')
            SetDateAndSelect(CurrentDate());
        return TDateKeyResult::Handled;
    }
    return TDateKeyResult::NotHandled;
}

TDateTime TDateEditModel::PopupDate() const
{
    const std::string text = Text();
    if (text.empty())
        return CurrentDate();
    const TDateTime d = StrToDateFmtDef(WithSeparator(format_), text, 0);
    // The popup opens on today when the text is empty or cannot be parsed.
    return d == 0 ? CurrentDate() : d;
}

bool TDateEditModel::ConfirmPopupValue(TDateTime &date) const
{
    if (!OnAcceptDate)
        return true;
    // The handler works on a copy, so a vetoed date leaves the caller's value unchanged.
    TDateTime d = date;
    bool action = true;
    OnAcceptDate(d, action);
    if (action)
        date = d;
    return action;
}

bool TDateEditModel::ApplyPopupValue(TDateTime date)
{
    SetDate(date);
    return Modified;
}

void TDateEditModel::SetCalendarHints(std::vector<std::string> hints)
{
    // At most four hints are kept, and any beyond the fourth are dropped.
    if (hints.size() > 4)
        hints.resize(4);
    hints_ = std::move(hints);
}
