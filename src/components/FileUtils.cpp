#include "components/FileUtils.h"

#include <sys/stat.h>

namespace {

bool StatOf(std::string_view name, struct stat &st)
{
    const std::string n(name);
    return !n.empty() && ::stat(n.c_str(), &st) == 0;
}

// Working on a copy, from the last "/" backwards: the path up to the end is
// looked up and its last element replaced by the name found, "/" + name goes
// in front of the result, and the path is cut at that "/". What is left
// before the first "/" goes in front.
std::string ConvertPath(std::string_view path, std::string (*nameOf)(std::string_view))
{
    std::string rest(path);
    std::string result;
    for (;;) {
        const size_t slash = rest.rfind(PathDelim);
        if (slash == std::string::npos)
            break;
        const std::string name = slash + 1 < rest.size() ? nameOf(rest) : std::string();
        result = PathDelim + name + result;
        rest.erase(slash);
    }
    return rest + result;
}

} // namespace

bool DirectoryExists(std::string_view name)
{
    struct stat st;
    return StatOf(name, st) && S_ISDIR(st.st_mode);
}

bool FileExists(std::string_view name)
{
    struct stat st;
    return StatOf(name, st) && !S_ISDIR(st.st_mode);
}

std::string StripTrailingBackslash(std::string_view path)
{
    if (path.size() > 1 && path.back() == PathDelim)
        path.remove_suffix(1);
    return std::string(path);
}

std::string LongNameOf(std::string_view path)
{
    struct stat st;
    if (!StatOf(path, st))
        return {};
    const size_t slash = path.rfind(PathDelim);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ShortNameOf(std::string_view path) { return LongNameOf(path); }

std::string LongPathOf(std::string_view path) { return ConvertPath(path, LongNameOf); }

std::string ShortPathOf(std::string_view path) { return ConvertPath(path, ShortNameOf); }

std::string ExtractFilePath(std::string_view fileName)
{
    const size_t slash = fileName.rfind(PathDelim);
    return slash == std::string_view::npos ? std::string() : std::string(fileName.substr(0, slash + 1));
}
