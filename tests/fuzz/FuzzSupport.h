#pragma once
// What the fuzz targets share: a scratch folder of the process for the files
// they hand to the readers, and the check that turns a broken promise into a
// crash the fuzzer reports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A folder of this process (in /dev/shm when there is one), emptied and
// removed when the process ends.
const std::string &ScratchFolder();
// ScratchFolder() + "/" + name.
std::string ScratchFile(std::string_view name);
void WriteFile(const std::string &path, std::string_view bytes);
std::string ReadFile(const std::string &path);

// Aborts with the message when ok is false.
void Check(bool ok, const char *what);

// The input's lines: CR LF, CR and LF end a line.
std::vector<std::string> Lines(std::string_view text);

} // namespace fuzz
