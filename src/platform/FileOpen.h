#pragma once
// Opening a user's file to read it: a regular file or nothing. A base, a
// network or a language file may come from a folder someone else prepared;
// a pipe under its name would make the program wait for ever, a device
// such as /dev/zero would be read without end.
#include <string>

namespace platform {

// Opens the file for reading without waiting (links followed: the user's
// own path). -1 with errno set when it cannot be opened, or when it is no
// regular file: EISDIR for a folder, ENODEV for a pipe, a device or a
// socket (nothing is read from those).
int OpenFileToRead(const std::string &fileName);

} // namespace platform
