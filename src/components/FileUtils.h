#pragma once
// Path routines of the folder edits. Paths are the system's own (UTF-8 bytes,
// "/" between elements).
//
// This file system keeps one name per element, so the "long" and the "short"
// form of a path are the same: each element as it is found on disk, and an
// element that is not found contributes an empty name.
#include <string>
#include <string_view>

inline constexpr char PathDelim = '/';

// True when the name is an existing directory.
bool DirectoryExists(std::string_view name);
// True when the name is an existing file that is not a directory.
bool FileExists(std::string_view name);

// A path longer than one character loses one trailing "/" ("/" itself stays).
std::string StripTrailingBackslash(std::string_view path);

// The name of the last element of path as found on disk; empty when there is
// no such entry.
std::string LongNameOf(std::string_view path);
std::string ShortNameOf(std::string_view path);

// Every element of path replaced by its name as found on disk, from the last
// element backwards; an element that is not found gives an empty name.
std::string LongPathOf(std::string_view path);
std::string ShortPathOf(std::string_view path);

// The directory part of a file name, with its trailing "/" ("" for a bare name).
std::string ExtractFilePath(std::string_view fileName);
