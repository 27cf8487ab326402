#pragma once
// The program's text at the Qt boundary: CP1251 bytes to and from QString.
#include <QString>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace platform {

inline QString FromCp1251(std::string_view bytes) { return QString::fromStdString(ToUtf8(bytes)); }
// Characters CP1251 cannot hold become '?'.
inline std::string ToCp1251(const QString &text) { return FromUtf8(text.toStdString()); }

// A text written in the source (UTF-8), as the windows' code gives its
// Russian captions.
inline QString U(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace platform
