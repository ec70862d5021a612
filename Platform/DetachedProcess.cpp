#include "Platform/DetachedProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace D7XPlatform {
namespace {

class FileActions
{
public:
    FileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // Each step keeps the first failure, so the caller looks once at the end.
    void Open(int fd, int flags)
    {
        Take(::posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", flags, 0));
    }
    void ChangeFolder(const QByteArray& folder)
    {
        Take(::posix_spawn_file_actions_addchdir_np(&m_actions, folder.constData()));
    }
    void CloseFrom(int lowest) { Take(::posix_spawn_file_actions_addclosefrom_np(&m_actions, lowest)); }

    int Result() const { return m_ok ? m_result : ENOMEM; }
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    void Take(int result)
    {
        if (m_result == 0)
            m_result = result;
    }
    posix_spawn_file_actions_t m_actions {};
    bool m_ok = false;
    int m_result = 0;
};

class Attributes
{
public:
    Attributes()
    {
        m_ok = ::posix_spawnattr_init(&m_attributes) == 0;
        if (!m_ok)
            return;
        // A fresh program starts with every signal at its default (this
        // process ignores SIGPIPE) and none blocked (a thread may block some),
        // in a session of its own, so a signal to the launcher's process group
        // or terminal does not reach it.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        m_ok = ::posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&m_attributes, &all) == 0 &&
               ::posix_spawnattr_setflags(&m_attributes,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID) == 0;
    }
    ~Attributes() { ::posix_spawnattr_destroy(&m_attributes); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    bool ok() const { return m_ok; }
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes {};
    bool m_ok = false;
};

// The child is this process's own until it is waited for; a thread per child
// waits, as a detached start would have the system do.
void ReapWhenItEnds(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the ended child stays a zombie until this process
        // ends; it is started all the same.
    }
}

QString ErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool StartDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                          ChildStreams streams, qint64* processId, QString* error)
{
    if (processId)
        *processId = 0;
    if (program.isEmpty())
        return Fail(error, QStringLiteral("no program to start"));

    std::vector<QByteArray> words;
    words.reserve(static_cast<size_t>(arguments.size()) + 1);
    words.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    FileActions actions;
    if (streams != ChildStreams::Inherited)
        actions.Open(STDIN_FILENO, O_RDONLY);
    if (streams == ChildStreams::Null) {
        actions.Open(STDOUT_FILENO, O_WRONLY);
        actions.Open(STDERR_FILENO, O_WRONLY);
    }
    if (!workingDirectory.isEmpty())
        actions.ChangeFolder(QFile::encodeName(workingDirectory));
    actions.CloseFrom(STDERR_FILENO + 1);
    const Attributes attributes;
    const int prepared = actions.Result() != 0 ? actions.Result() : (attributes.ok() ? 0 : ENOMEM);
    if (prepared != 0)
        return Fail(error, QStringLiteral("cannot prepare the start of %1: %2").arg(program, ErrorText(prepared)));

    pid_t pid = 0;
    // glibc reports a failed change of folder or exec here, not only a failed fork.
    const int result = ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    if (result != 0)
        return Fail(error, QStringLiteral("cannot start %1: %2").arg(program, ErrorText(result)));
    ReapWhenItEnds(pid);
    if (processId)
        *processId = pid;
    return true;
}

} // namespace D7XPlatform
