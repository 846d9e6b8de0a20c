#pragma once

// Files whose reads never return, as on a network folder whose server has
// gone: a FUSE file system of the test's own, served from a thread of the
// test over /dev/fuse (no library needed), mounted in a mount namespace of
// the test's main thread, which the programs it starts inherit and nothing
// else on the machine sees. Reads by the main thread of one process are
// answered (the program looking at a file while it starts or opens a
// project); the reads of any other thread (a worker's) are held for good,
// and counted. Needs the right to mount (root, or a system that lets the
// test have its own namespaces); Mount() says why not.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

class StuckFiles
{
public:
    ~StuckFiles() { Unmount(); }

    // Serves files (name: content) at folder, an empty folder; false with
    // the reason in *error.
    bool Mount(
        const QString &folder, const std::map<std::string, QByteArray> &files, QString *error)
    {
        m_files = files;
        const auto fail = [error](const char *what) {
            *error = QStringLiteral("%1: %2").arg(
                QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        };
        // The mount stays the test's own and goes with it.
        if (::unshare(CLONE_NEWNS) != 0)
            return fail("no mount namespace of the test's own");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail("the mounts could not be made private");
        m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return fail("/dev/fuse");
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return fail("pipe");
        const QByteArray options
            = "fd=" + QByteArray::number(m_fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
        m_folder = QFile::encodeName(folder);
        if (::mount("quorvel-test", m_folder.constData(), "fuse.quorvel-test", MS_NOSUID | MS_NODEV,
                options.constData())
            != 0)
            return fail("mount");
        m_mounted = true;
        m_server = std::thread([this] { serve(); });
        return true;
    }

    enum class InPlace { Done, MountRefused, Failed };

    // Serves the bytes of file at mount, a folder made for it, and puts a
    // link to them in the file's place. Else the reason is in *error: the
    // right to mount is missing (MountRefused), or something else failed.
    InPlace MountInPlaceOf(const QString &file, const QString &mount, QString *error)
    {
        QFile bytes(file);
        if (!QDir().mkpath(mount) || !bytes.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1 cannot be read").arg(file);
            return InPlace::Failed;
        }
        const QString name = QFileInfo(file).fileName();
        if (!Mount(mount, { { name.toStdString(), bytes.readAll() } }, error))
            return InPlace::MountRefused;
        bytes.close();
        if (!QFile::remove(file) || !QFile::link(mount + u'/' + name, file)) {
            *error = QStringLiteral("%1 cannot be replaced by a link").arg(file);
            return InPlace::Failed;
        }
        return InPlace::Done;
    }

    // Reads of this process's main thread are answered.
    void AnswerMainThreadOf(qint64 pid) { m_answered = pid; }
    // Reads held so far.
    int HeldReads() const { return m_held.load(); }

    void Unmount()
    {
        if (m_server.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
            m_server.join();
        }
        // Closed, the connection ends: a read still held fails.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
        for (int &end : m_stop) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }

private:
    static constexpr quint64 kRoot = FUSE_ROOT_ID;

    void serve()
    {
        std::string buffer(1 << 20, '\0');
        for (;;) {
            pollfd ready[2] = { { m_fd, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[1].revents)
                return;
            const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOENT)
                    continue;
                return; // ENODEV: unmounted
            }
            if (size_t(got) < sizeof(fuse_in_header))
                continue;
            fuse_in_header head;
            std::memcpy(&head, buffer.data(), sizeof head);
            answer(head, buffer.data() + sizeof head);
        }
    }

    void reply(const fuse_in_header &head, int error, const void *body = nullptr, size_t size = 0)
    {
        std::string bytes(sizeof(fuse_out_header) + size, '\0');
        fuse_out_header out {};
        out.len = uint32_t(bytes.size());
        out.error = -error;
        out.unique = head.unique;
        std::memcpy(bytes.data(), &out, sizeof out);
        if (size)
            std::memcpy(bytes.data() + sizeof out, body, size);
        [[maybe_unused]] const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    }

    // Node 1 is the folder, node 2 + i the i-th file.
    const std::pair<const std::string, QByteArray> *fileOf(quint64 node) const
    {
        if (node < 2 || node - 2 >= m_files.size())
            return nullptr;
        return &*std::next(m_files.begin(), qint64(node - 2));
    }

    void attributes(quint64 node, fuse_attr *attr) const
    {
        *attr = {};
        attr->ino = node;
        if (const auto *file = fileOf(node)) {
            attr->mode = S_IFREG | 0644;
            attr->nlink = 1;
            attr->size = quint64(file->second.size());
        } else {
            attr->mode = S_IFDIR | 0755;
            attr->nlink = 2;
        }
        attr->blksize = 4096;
        attr->blocks = (attr->size + 511) / 512;
    }

    void answer(const fuse_in_header &head, const char *body)
    {
        switch (head.opcode) {
        case FUSE_INIT: {
            fuse_init_in in;
            std::memcpy(&in, body,
                sizeof in.major + sizeof in.minor + sizeof in.max_readahead + sizeof in.flags);
            fuse_init_out out {};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = std::min<uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = in.max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 65536;
            out.time_gran = 1;
            reply(head, 0, &out, sizeof out);
            return;
        }
        case FUSE_LOOKUP: {
            const std::string name(body);
            quint64 node = 2;
            for (const auto &file : m_files) {
                if (head.nodeid == kRoot && file.first == name) {
                    fuse_entry_out out {};
                    out.nodeid = node;
                    attributes(node, &out.attr);
                    reply(head, 0, &out, sizeof out);
                    return;
                }
                ++node;
            }
            reply(head, ENOENT);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out {};
            attributes(head.nodeid, &out.attr);
            reply(head, 0, &out, sizeof out);
            return;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out {};
            out.fh = head.nodeid;
            // Every read comes here, none is answered from a cache.
            out.open_flags = head.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
            reply(head, 0, &out, sizeof out);
            return;
        }
        case FUSE_READ: {
            fuse_read_in in;
            std::memcpy(&in, body, sizeof in);
            const auto *file = fileOf(head.nodeid);
            if (!file) {
                reply(head, EISDIR);
                return;
            }
            if (qint64(head.pid) != m_answered.load()) {
                ++m_held;
                m_heldRequests.insert(head.unique);
                return; // answered only when interrupted
            }
            const QByteArray part = file->second.mid(qsizetype(in.offset), qsizetype(in.size));
            reply(head, 0, part.constData(), size_t(part.size()));
            return;
        }
        case FUSE_READDIR:
            reply(head, 0); // nothing listed
            return;
        case FUSE_INTERRUPT: {
            // The system interrupts a held read only for a fatal signal
            // here: the process is going.
            fuse_interrupt_in in;
            std::memcpy(&in, body, sizeof in);
            if (m_heldRequests.erase(in.unique)) {
                fuse_in_header held = head;
                held.unique = in.unique;
                reply(held, EINTR);
            }
            return;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
            return; // no answer is expected
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS:
            reply(head, 0);
            return;
        default:
            reply(head, ENOSYS);
            return;
        }
    }

    std::map<std::string, QByteArray> m_files;
    std::set<quint64> m_heldRequests;
    QByteArray m_folder;
    int m_fd = -1;
    int m_stop[2] = { -1, -1 };
    bool m_mounted = false;
    std::thread m_server;
    std::atomic<qint64> m_answered { -1 };
    std::atomic_int m_held { 0 };
};

// The threads of a job stopped where they stand, as a job stuck in a read
// that never returns would be, without the right to mount: the test is the
// program's parent, and a parent may trace its child as an ordinary user.
// A thread of the test's own seizes and interrupts every thread of the
// program with the job's name (its threads' threads take the name too),
// holds them, reaps them when the program ends (its end waits for that),
// and lets them go on (PTRACE_DETACH) when released first.
//
// Stopped anywhere, a thread may hold what the rest of the program waits
// for (the memory allocator's lock, the lock of the event queue a post goes
// to), which a thread stuck in a read never holds. Held at a read or a
// sync instead (AtReadOrSync), it is let go on and stopped again until it
// stands at one of those calls of the system.
class FrozenThreads
{
public:
    enum Where { Anywhere, AtReadOrSync };

    ~FrozenThreads() { Release(); }

    // Stops the threads of process pid named name (/proc/<pid>/task/*/comm);
    // false, with the reason in *error, when none could be stopped.
    bool Freeze(qint64 pid, const QByteArray &name, QString *error, Where where = Anywhere)
    {
        m_where = where;
        m_tracer = std::thread([this, pid, name] { trace(pid_t(pid), name); });
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [this] { return m_frozen >= 0; });
        if (m_frozen == 0)
            *error = m_error.isEmpty()
                ? QStringLiteral("no thread named %1").arg(QString::fromUtf8(name))
                : m_error;
        return m_frozen > 0;
    }

    // Lets the threads still held go on.
    void Release()
    {
        {
            const std::lock_guard hold(m_lock);
            m_release = true;
        }
        m_changed.notify_all();
        if (m_tracer.joinable())
            m_tracer.join();
    }

private:
    static std::set<pid_t> named(pid_t pid, const QByteArray &name)
    {
        std::set<pid_t> threads;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                threads.insert(pid_t(task.toInt()));
        }
        return threads;
    }

    // The call of the system the stopped thread stands at: a read of a file
    // or the sync of one (/proc/<pid>/task/<thread>/syscall).
    static bool atReadOrSync(pid_t pid, pid_t thread)
    {
        QFile call(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(thread));
        if (!call.open(QIODevice::ReadOnly))
            return false;
        bool isNumber = false;
        const long number = call.readAll().split(' ').value(0).trimmed().toLong(&isNumber);
        return isNumber
            && (number == SYS_read || number == SYS_pread64 || number == SYS_readv
                || number == SYS_preadv || number == SYS_fsync || number == SYS_fdatasync);
    }

    // Stops the seized thread; false when it ended instead. A signal it
    // stops for first is kept in *signal, to be handed on.
    static bool stop(pid_t thread, int *signal)
    {
        if (::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0)
            return false;
        for (;;) {
            int status = 0;
            if (::waitpid(thread, &status, __WALL) != thread || !WIFSTOPPED(status))
                return false;
            if ((status >> 16) == PTRACE_EVENT_STOP)
                return true;
            // A signal for it: handed on once it goes on.
            *signal = WSTOPSIG(status);
            if (::ptrace(PTRACE_CONT, thread, nullptr, reinterpret_cast<void *>(long(*signal)))
                != 0)
                return false;
            *signal = 0;
        }
    }

    void trace(pid_t pid, const QByteArray &name)
    {
        std::map<pid_t, int> held; // each thread, and the signal it stopped for
        QString error;
        // Until no new one comes: a held thread starts no other. One that
        // ended meanwhile may have started one.
        for (bool added = true; added;) {
            added = false;
            for (const pid_t thread : named(pid, name)) {
                if (held.count(thread))
                    continue;
                if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) {
                    error = QStringLiteral("ptrace: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(errno)));
                    continue;
                }
                int signal = 0;
                bool stopped = stop(thread, &signal);
                bool ended = !stopped;
                // Let go on until it stands at a read or a sync; a thread
                // that never comes to one is not held.
                for (int tries = 0;
                     stopped && m_where == AtReadOrSync && !atReadOrSync(pid, thread); ++tries) {
                    if (tries == 100000 || ::ptrace(PTRACE_CONT, thread, nullptr, nullptr) != 0) {
                        ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
                        error = QStringLiteral("a thread never came to a read or a sync");
                        stopped = false;
                        break;
                    }
                    std::this_thread::yield();
                    stopped = stop(thread, &signal);
                    ended = !stopped;
                }
                if (stopped)
                    held[thread] = signal;
                added = added || stopped || ended;
            }
        }
        {
            const std::lock_guard hold(m_lock);
            m_frozen = int(held.size());
            m_error = error;
        }
        m_changed.notify_all();
        std::unique_lock hold(m_lock);
        while (!held.empty()) {
            for (auto it = held.begin(); it != held.end();) {
                int status = 0;
                const pid_t got = ::waitpid(it->first, &status, __WALL | WNOHANG);
                if (got == it->first && (WIFEXITED(status) || WIFSIGNALED(status))) {
                    it = held.erase(it);
                    continue;
                }
                // A signal for it stops it again: it is handed on when the
                // thread goes on.
                if (got == it->first && WIFSTOPPED(status) && (status >> 16) == 0)
                    it->second = WSTOPSIG(status);
                if (got < 0 && errno == ECHILD) {
                    it = held.erase(it);
                    continue;
                }
                ++it;
            }
            if (m_release) {
                for (const auto &[thread, signal] : held)
                    ::ptrace(
                        PTRACE_DETACH, thread, nullptr, reinterpret_cast<void *>(long(signal)));
                return;
            }
            // Looks again for the program's end while it waits for the word.
            m_changed.wait_for(hold, std::chrono::milliseconds(20));
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_frozen = -1; // -1 until the tracer has tried
    QString m_error;
    bool m_release = false;
    Where m_where = Anywhere;
    std::thread m_tracer;
};
