// Every test program runs in a home of its own: a fresh folder under the
// temporary folder holds HOME and the XDG folders (the runtime folder too,
// which Qt would otherwise make in the temporary folder and leave), and it is
// removed when the program ends. What a test, or Qt on its behalf, writes for "the user" (the
// program folder the program falls back to, Qt's own settings, caches) never
// lands in the real home and never outlives the run. It is set up before
// main(), so before any QApplication reads the environment.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class TestHome
{
public:
    TestHome()
    {
        const char *temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/quorvel-test-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("quorvel test home");
            std::abort();
        }
        m_root = pattern;
        setenv("HOME", m_root.c_str(), 1);
        const struct
        {
            const char *variable, *folder;
        } folders[] = {
            { "XDG_CONFIG_HOME", "/.config" },
            { "XDG_DATA_HOME", "/.local/share" },
            { "XDG_CACHE_HOME", "/.cache" },
            { "XDG_STATE_HOME", "/.local/state" },
            { "XDG_RUNTIME_DIR", "/runtime" },
        };
        for (const auto &f : folders) {
            const std::string path = m_root + f.folder;
            std::error_code ignored;
            std::filesystem::create_directories(path, ignored);
            // Qt takes a runtime folder only when it is its owner's alone.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
            setenv(f.variable, path.c_str(), 1);
        }
    }
    ~TestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

private:
    std::string m_root;
};

const TestHome home;

} // namespace
