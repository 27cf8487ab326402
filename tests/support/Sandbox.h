#pragma once
// A throwaway home folder, as a player's computer has one: the user's own
// files (a key, a shell profile, a table of theirs in another folder) and a
// folder "base" where a base someone else prepared is put. Outside() takes
// everything outside the base folder (bytes, permissions, link targets), so
// that a test can say that nothing there changed.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "support/TempDir.h"

namespace testsupport {

class SandboxHome {
public:
    explicit SandboxHome(const std::string &tag = "sandbox") : FRoot(tag)
    {
        namespace fs = std::filesystem;
        Home = FRoot / "home";
        Base = Home / "downloads" / "base";
        fs::create_directories(Base);
        fs::create_directories(Home / ".ssh");
        fs::create_directories(Home / "lottery");
        Write(Home / ".ssh" / "id_rsa", "the user's key\n", 0600);
        Write(Home / ".bashrc", "export PATH=$HOME/bin:$PATH\n", 0644);
        Write(Home / "lottery" / "notes.txt", "draws to watch\n", 0644);
    }

    // A file with its bytes and permissions.
    static void Write(const std::filesystem::path &path, const std::string &bytes, mode_t mode = 0644)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                      static_cast<std::streamsize>(bytes.size()));
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    }

    // Every entry of the sandbox outside the base folder: its kind,
    // permissions and bytes (a link: where it leads).
    std::map<std::string, std::string> Outside() const
    {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> seen;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(FRoot.path(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const fs::path &p = it->path();
            if (p == Base) {
                it.disable_recursion_pending();
                continue;
            }
            struct stat st{};
            if (::lstat(p.c_str(), &st) != 0)
                continue;
            std::string what = std::to_string(st.st_mode) + " ";
            if (S_ISLNK(st.st_mode)) {
                what += "-> " + fs::read_symlink(p, ec).string();
            } else if (S_ISREG(st.st_mode)) {
                std::ifstream in(p, std::ios::binary);
                what += std::string(std::istreambuf_iterator<char>(in), {});
            }
            seen[fs::relative(p, FRoot.path()).string()] = what;
        }
        return seen;
    }

    const std::filesystem::path &Root() const { return FRoot.path(); }

    std::filesystem::path Home;
    std::filesystem::path Base;

private:
    TempDir FRoot;
};

} // namespace testsupport
