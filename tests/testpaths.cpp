#include "testpaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The build folder holds the test programs (below it) and CMake's cache,
// which names the source folder. Read from the program's own file, so that
// it serves before main() too (tests keep paths in globals) and in children
// a test starts of itself.
std::string findSourceDir()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::filesystem::path folder = program.parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            std::ifstream cache(folder / "CMakeCache.txt");
            for (std::string line; cache && std::getline(cache, line);) {
                if (line.rfind(key, 0) == 0)
                    return line.substr(key.size());
            }
            if (folder == folder.root_path())
                break;
        }
    }
    std::fprintf(stderr, "quorvel test: no CMakeCache.txt above %s names the source folder\n",
        program.c_str());
    std::abort();
}

} // namespace

QString QuorvelTest::sourceDir()
{
    static const QString folder = QString::fromStdString(findSourceDir());
    return folder;
}
