#pragma once
// The date setting of the date-edit tests for a test's life: "now" is
// 10 March 2004 noon, and dates are day-month-year with "." between. The
// system clock and the default locale come back when the object goes.
#include "components/DateUtils.h"

namespace testsupport {

class FixedDate {
public:
    FixedDate()
    {
        TDateLocale loc;
        loc.ShortDateFormat = "dd/mm/yyyy";
        loc.DateSeparator = '.';
        SetDateLocale(loc);
        SetDateClock([] { return EncodeDate(2004, 3, 10) + 0.5; });
    }
    ~FixedDate()
    {
        SetDateClock(nullptr);
        SetDateLocale(TDateLocale{});
    }
    FixedDate(const FixedDate &) = delete;
    FixedDate &operator=(const FixedDate &) = delete;
};

} // namespace testsupport
