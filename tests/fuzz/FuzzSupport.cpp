/*
 * Scratch files for the fuzz targets live in one folder per process, made on the first
 * ScratchFolder call and removed at exit. WriteFile and ReadFile move raw bytes in binary mode,
 * Check aborts with a message when a condition fails, and Lines splits text on any line end.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fuzz {

namespace {

std::string MakeScratch()
{
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    // /dev/shm is used only when it is a writable folder; otherwise the system temp folder is
    // used.
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
        base = std::filesystem::temp_directory_path();
    const std::filesystem::path dir = base / ("prognovik_fuzz_" + std::to_string(::getpid()));
    // Clears a folder left by an earlier process with the same pid.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    // Static so that the capture-less atexit lambda can still reach the path.
    static const std::string kept = dir.string();
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(kept, e);
    });
    return kept;
}

} // namespace

const std::string &ScratchFolder()
{
    // Made on the first call; later calls return the same folder.
    static const std::string dir = MakeScratch();
    return dir;
}

std::string ScratchFile(std::string_view name)
{
    return ScratchFolder() + "/" + std::string(name);
}

void WriteFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out), "the scratch file could not be written");
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Check(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // "a\r\nb\rc" gives "a", "b", "c": CR LF counts as one end, a final line end adds no empty
    // line, and "a\n\nb" keeps the empty middle line.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        out.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        out.emplace_back(text.substr(start));
    return out;
}

} // namespace fuzz
