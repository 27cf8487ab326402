#pragma once
// Locale facts the engines need without Qt: the decimal separator used when
// numbers are written to INI files. Taken from the system locale on first use;
// the GUI and tests may set it explicitly.
namespace platform {

char DecimalSeparator();
void SetDecimalSeparator(char sep);

} // namespace platform
