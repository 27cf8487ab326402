/*
 * Keeps two process-wide settings in function-local statics that the setters overwrite. The
 * decimal separator is read once from the user's default locale, falling back to '.' when that
 * locale cannot be built. The short date format starts as "dd.MM.yyyy".
 */
#include "platform/Locale.h"

#include <locale>

namespace platform {
namespace {
char SystemDecimalSeparator()
{
    try {
        // std::locale("") throws when the environment names a locale the system lacks, which the
        // catch turns into '.'.
        const std::locale loc("");
        return std::use_facet<std::numpunct<char>>(loc).decimal_point();
    } catch (...) {
        return '.';
    }
}

char &Separator()
{
    static char sep = SystemDecimalSeparator();
    return sep;
}
} // namespace

char DecimalSeparator()
{
    return Separator();
}

void SetDecimalSeparator(char sep)
{
    Separator() = sep;
}

namespace {
std::string &DateFormat()
{
    static std::string format = "dd.MM.yyyy";
    return format;
}
} // namespace

std::string ShortDateFormat() { return DateFormat(); }

void SetShortDateFormat(const std::string &format) { DateFormat() = format; }

} // namespace platform
