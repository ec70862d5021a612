/*
 * Writes a text crash record when a fatal signal arrives and reads such records back on a later
 * start. Install opens a uniquely named record file under an exclusive flock, warms up backtrace,
 * gives the thread an alternate stack and installs OnFatalSignal for every signal in kSignals,
 * saving the earlier actions. The handler formats the record with SignalSafeWriter straight to
 * that descriptor, then HandOn restores the earlier action and raises the signal again.
 * SetScopeSnapshot publishes a string through an atomic pointer the handler reads. CollectCrashed
 * takes each .crash file whose lock it can get, and Parse turns its lines back into a Record.
 */
#include "Platform/CrashSignalHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace D7XPlatform {
namespace {

// The handled signals, in the order that indexes HandlerState::previous; HandOn and Uninstall find
// a signal's saved action by its position here.
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Most return addresses written per record; backtrace stops at this many, so a deeper stack loses
// its outermost frames.
constexpr int kMaxFrames = 64;
// First line of every record; Parse rejects any text whose first line differs.
const char kRecordHeader[] = "D7X-CRASH 1";

// Everything the handler reads is set up before it is installed. The state is
// never freed: a close abandoned by its caller may still run at process exit.
struct HandlerState
{
    // Descriptor of this process's record file, -1 while not installed; the handler writes nothing
    // while it is negative.
    int recordFd = -1;
    std::string recordPath;
    // Actions in place before Install, one per entry of kSignals at the same index.
    struct sigaction previous[std::size(kSignals)];
    bool installed = false;
    // Claimed by the first thread to enter the handler; a later fatal signal sees true and waits
    // instead of writing.
    std::atomic<bool> handling{false};
    // The snapshot the handler prints, or null; atomic so the handler always loads a whole pointer
    // while SetScopeSnapshot swaps it.
    std::atomic<const std::string*> scope{nullptr};
    // Old snapshots stay alive until Uninstall: a crashing thread may still read one.
    std::mutex snapshotMutex;
    // Every snapshot made since Install, owned here and deleted only in Uninstall.
    std::vector<const std::string*> snapshots;
};
HandlerState* const g_state = new HandlerState;

// A stack for the handler, so a stack overflow can still be written down.
alignas(16) char g_alternateStack[64 * 1024];

// Text formatting without the allocator or stdio.
class SignalSafeWriter
{
public:
    // Writes only to fd; the writer neither opens nor closes it.
    explicit SignalSafeWriter(int fd) : m_fd(fd) {}
    // Flushing on destruction sends the last partial buffer to the file when OnFatalSignal's block
    // ends.
    ~SignalSafeWriter() { Flush(); }

    void Text(const char* text)
    {
        while (*text)
            Put(*text++);
    }
    void Text(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
            Put(text[i]);
    }
    // Formats without snprintf: digits go into a local array least significant first and come out
    // reversed, so -305 is stored as 5,0,3 and written as -305. The magnitude is taken in unsigned
    // arithmetic so the most negative long long still converts.
    void Decimal(long long value)
    {
        char digits[24];
        int count = 0;
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        // A do-while, so zero still writes one digit.
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            Put('-');
        while (count > 0)
            Put(digits[--count]);
    }
    // Same reversal as Decimal at four bits per digit, lowercase with a 0x prefix; zero is written
    // as 0x0, and 16 slots fit any 64-bit value.
    void Hex(std::uint64_t value)
    {
        static const char kDigits[] = "0123456789abcdef";
        char digits[16];
        int count = 0;
        do {
            digits[count++] = kDigits[value & 0xf];
            value >>= 4;
        } while (value != 0);
        Text("0x");
        while (count > 0)
            Put(digits[--count]);
    }

private:
    void Put(char c)
    {
        // A full buffer is written out before the next character goes in, so text of any length
        // passes through 512 bytes.
        if (m_used == sizeof(m_buffer))
            Flush();
        m_buffer[m_used++] = c;
    }
    // Loops until the buffer is out, retrying on EINTR; any other error or a zero-byte write drops
    // the rest, since the handler has nowhere to report it.
    void Flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t written = ::write(m_fd, m_buffer + done, m_used - done);
            if (written <= 0) {
                if (written < 0 && errno == EINTR)
                    continue;
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        // Reset even after a dropped write, so Put never runs past the buffer.
        m_used = 0;
    }

    int m_fd;
    char m_buffer[512];
    std::size_t m_used = 0;
};

// Reads the interrupted instruction's address from the ucontext passed with SA_SIGINFO; 0 when
// there is no context or the build is neither x86-64 nor AArch64.
std::uint64_t ProgramCounter(void* context)
{
    if (!context)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Restores the action saved at Install, turning an ignored one into the default so the process
// still ends. Since the handler is installed without SA_NODEFER, the raised signal stays pending
// until OnFatalSignal returns and is then delivered under the restored action.
void HandOn(int signal)
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != signal)
            continue;
        struct sigaction next = g_state->previous[i];
        if (next.sa_handler == SIG_IGN) {
            next.sa_handler = SIG_DFL;
            next.sa_flags = 0;
        }
        ::sigaction(signal, &next, nullptr);
    }
    // A fault repeats when the instruction runs again; a raised signal must be
    // raised again. Either way the next handler, or the default action, sees it.
    ::raise(signal);
}

// Runs on the alternate stack. Only the first fatal signal writes a record; errno is saved and put
// back so the next handler sees the value the crash left.
void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // exchange tests and claims in one step, so two crashing threads never write into the file
    // together.
    if (g_state->handling.exchange(true)) {
        // Another thread is writing its record: give it time to finish before
        // this signal ends the process.
        for (int i = 0; i < 50; ++i) {
            // 50 pauses of 100 ms each, about five seconds in all.
            timespec pause{0, 100 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    } else if (g_state->recordFd >= 0) {
        SignalSafeWriter out(g_state->recordFd);
        out.Text(kRecordHeader);
        out.Text("\nsignal ");
        out.Decimal(signal);
        out.Text("\ncode ");
        // A null info gives code 0 and address 0x0.
        out.Decimal(info ? info->si_code : 0);
        out.Text("\naddress ");
        out.Hex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
        out.Text("\npc ");
        out.Hex(ProgramCounter(context));
        // Milliseconds are tv_nsec / 1000000, so 123456789 ns is written as 123; Parse reads the
        // pair back into timeSeconds and timeMilliseconds.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        out.Text("\ntime ");
        out.Decimal(now.tv_sec);
        out.Text(" ");
        out.Decimal(now.tv_nsec / 1000000);
        void* frames[kMaxFrames];
        // Each frame gets its own line, innermost first, and Parse appends them in that order.
        const int count = ::backtrace(frames, kMaxFrames);
        for (int i = 0; i < count; ++i) {
            out.Text("\nframe ");
            out.Hex(reinterpret_cast<std::uintptr_t>(frames[i]));
        }
        // Loaded once, so size and bytes come from the same snapshot even while SetScopeSnapshot
        // installs a newer one.
        if (const std::string* scope = g_state->scope.load()) {
            out.Text("\nscope ");
            out.Text(scope->data(), scope->size());
        }
        // Parse does not look for this line: a record cut short still parses once it has a signal
        // line.
        out.Text("\nend\n");
    }
    errno = savedErrno;
    HandOn(signal);
}

// Gives the calling thread the 64 KiB stack that SA_ONSTACK needs, unless it already has one
// enabled; other threads keep whatever they had.
void UseAlternateStack()
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // someone already gave this thread one
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof(g_alternateStack);
    ::sigaltstack(&stack, nullptr);
}

// Base 0 accepts decimal, 0x hex and leading-zero octal; any text stoull rejects or finds out of
// range becomes 0.
std::uint64_t ParseNumber(const std::string& text)
{
    try {
        return std::stoull(text, nullptr, 0);
    } catch (...) {
        return 0;
    }
}

} // namespace

// A second call first undoes the earlier one, removing its record file.
bool CrashSignalHandler::Install(const std::string& crashFolder)
{
    if (g_state->installed)
        Uninstall();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The pid, a dash, then seconds and nanoseconds run together without padding: pid 4211 at 12 s
    // and 345 ns gives 4211-12345.crash.
    const std::string path = crashFolder + "/" + std::to_string(::getpid()) + "-" + std::to_string(now.tv_sec)
                             + std::to_string(now.tv_nsec) + ".crash";
    // O_EXCL makes a name clash fail Install rather than share a file; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The lock is held for the life of the process and dropped by the kernel when it ends, which
    // is how CollectCrashed tells a dead process's record from a running one's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    g_state->recordFd = fd;
    g_state->recordPath = path;
    // Reset so the first fatal signal after this Install writes a record.
    g_state->handling = false;

    // The first backtrace loads the unwinder; inside the handler it must not.
    void* warmUp[4];
    ::backtrace(warmUp, 4);
    UseAlternateStack();

    struct sigaction action{};
    action.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK runs the handler on the alternate stack, so a thread whose own stack overflowed
    // can still write its record.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_state->previous[i]);
    g_state->installed = true;
    return true;
}

// Restores the actions before closing the file, so no signal after this point reaches a handler
// whose descriptor is gone.
void CrashSignalHandler::Uninstall()
{
    if (!g_state->installed)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_state->previous[i], nullptr);
    g_state->installed = false;
    const int fd = g_state->recordFd;
    // Set to -1 before close, so the handler would skip writing rather than write to a reused
    // descriptor.
    g_state->recordFd = -1;
    ::unlink(g_state->recordPath.c_str());
    ::close(fd);
    g_state->recordPath.clear();

    // The lock keeps SetScopeSnapshot from adding while the list is freed; scope is nulled before
    // any string is deleted.
    std::lock_guard lock(g_state->snapshotMutex);
    g_state->scope.store(nullptr);
    for (const std::string* snapshot : g_state->snapshots)
        delete snapshot;
    g_state->snapshots.clear();
}

// Copies json into a new string on each call and keeps every copy until Uninstall, so memory grows
// with the number of calls.
void CrashSignalHandler::SetScopeSnapshot(const std::string& json)
{
    std::lock_guard lock(g_state->snapshotMutex);
    auto* snapshot = new std::string(json);
    g_state->snapshots.push_back(snapshot);
    // Published only after the copy is complete, so the handler sees either the old string or the
    // whole new one.
    g_state->scope.store(snapshot);
}

// A folder that cannot be listed ends the loop at once and gives an empty list.
std::vector<std::pair<std::string, CrashSignalHandler::Record>>
CrashSignalHandler::CollectCrashed(const std::string& crashFolder)
{
    std::vector<std::pair<std::string, Record>> records;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(crashFolder, error)) {
        if (entry.path().extension() != ".crash")
            continue;
        const std::string path = entry.path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A held lock means its process is alive; this process's own file is locked through
        // another descriptor, so it is skipped as well.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // its process is still running
            continue;
        }
        std::string text;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        ::close(fd);
        // Records that parse stay on disk for the caller; only empty or unparsable ones are
        // deleted here.
        std::optional<Record> record = text.empty() ? std::nullopt : Parse(text);
        if (!record) {
            // A process that was killed outright, or a record cut off before its
            // signal line: nothing to report.
            ::unlink(path.c_str());
            continue;
        }
        records.emplace_back(path, std::move(*record));
    }
    return records;
}

// Each line after the header is a key, a space and a value. Unknown keys are ignored, a repeated
// key overwrites the earlier value except frame, which appends; nullopt unless the header matches
// and the last signal line holds a positive number.
std::optional<CrashSignalHandler::Record> CrashSignalHandler::Parse(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kRecordHeader)
        return std::nullopt;
    Record record;
    bool haveSignal = false;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (key == "signal") {
            record.signal = static_cast<int>(ParseNumber(value));
            // A later signal line decides: signal 0 after signal 11 leaves the record rejected.
            haveSignal = record.signal > 0;
        } else if (key == "code") {
            // stoi rather than ParseNumber, so a negative code written by Decimal, such as -6,
            // reads back as -6.
            try {
                record.code = std::stoi(value);
            } catch (...) {
                record.code = 0;
            }
        } else if (key == "address") {
            record.address = ParseNumber(value);
        } else if (key == "pc") {
            record.programCounter = ParseNumber(value);
        } else if (key == "time") {
            // The value is seconds, a space, milliseconds; without the space timeMilliseconds
            // stays 0, and a value of 1234 is reduced to 234.
            const std::size_t space = value.find(' ');
            record.timeSeconds = static_cast<std::int64_t>(ParseNumber(value.substr(0, space)));
            if (space != std::string::npos)
                record.timeMilliseconds = static_cast<int>(ParseNumber(value.substr(space + 1)) % 1000);
        } else if (key == "frame") {
            record.frames.push_back(ParseNumber(value));
        } else if (key == "scope") {
            record.scopeJson = value;
        }
    }
    if (!haveSignal)
        return std::nullopt;
    return record;
}

// Names only the five handled signals; any other number gives the generic text.
const char* CrashSignalHandler::SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "SIGNAL";
    }
}

const char* CrashSignalHandler::SignalDescription(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGABRT:
        return "Aborted";
    case SIGBUS:
        return "Bus error";
    case SIGFPE:
        return "Floating-point exception";
    case SIGILL:
        return "Illegal instruction";
    default:
        return "Fatal signal";
    }
}

} // namespace D7XPlatform
