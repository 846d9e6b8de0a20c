// Every test program runs in a home of its own: a fresh folder under the
// temporary folder holds HOME and the XDG folders (the runtime folder too,
// which Qt would otherwise make in the temporary folder and leave), and the
// temporary folder the test itself uses, and it is removed when the program
// ends. What a test, or Qt on its behalf, writes for "the user" (the program
// folder the program falls back to, Qt's own settings, caches) or as a
// temporary folder never lands in the real home and never outlives the run.
// It is set up before main(), so before any QApplication reads the
// environment.
//
// A test program that is killed (a test's time limit, a crash of the
// runtime) cannot remove its home. Each home is therefore held by a lock on
// a file in it for as long as its program (or a child forked from it)
// lives; the system lets the lock go with the last of them, however they
// end. Each test program, as it starts, removes the homes that nobody holds
// any more, so a run clears what an earlier killed program left.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "quorvel-test-";
constexpr char kLock[] = "/held";

// Removes the homes under temp whose programs are all gone. Only folders of
// this user, by this name, with a lock file nobody holds: a home still being
// made has no lock file yet, and one of another user, or left by a version
// that made none, stays as it is.
void removeHomesOfEndedPrograms(const std::string &temp)
{
    std::error_code error;
    std::filesystem::directory_iterator it(temp, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const std::string folder = it->path().string();
        struct stat info = {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        const int lock = ::open((folder + kLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0)
            continue;
        // Held while the folder goes, so that no other program starting
        // now takes it at the same time.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        ::close(lock);
    }
}

class TestHome
{
public:
    TestHome()
    {
        const char *temp = std::getenv("TMPDIR");
        const std::string systemTemp = temp && *temp ? temp : "/tmp";
        removeHomesOfEndedPrograms(systemTemp);
        std::string pattern = systemTemp + '/' + kPrefix + "XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("quorvel test home");
            std::abort();
        }
        m_root = pattern;
        // The lock is taken under another name and then put in place, so
        // that a program clearing meanwhile never finds it free.
        const std::string made = m_root + "/holding";
        m_lock = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0
            || ::rename(made.c_str(), (m_root + kLock).c_str()) != 0) {
            std::perror("quorvel test home");
            std::abort();
        }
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
        // The test's temporary folders (QTemporaryDir and the like) go
        // inside the home, so they go with it. Tests run work as another
        // user in folders they hand over: the way down stays open to
        // others, and the temporary folder is open to all as /tmp is.
        const std::string tmp = m_root + "/tmp";
        std::error_code ignored;
        std::filesystem::create_directory(tmp, ignored);
        using std::filesystem::perms;
        std::filesystem::permissions(
            m_root, perms::owner_all | perms::group_exec | perms::others_exec, ignored);
        std::filesystem::permissions(tmp, perms::all | perms::sticky_bit, ignored);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~TestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        ::close(m_lock);
    }
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

private:
    std::string m_root;
    int m_lock = -1;
};

const TestHome home;

} // namespace
