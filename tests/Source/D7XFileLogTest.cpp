#include "Source/D7XFileLog.h"

#include "Platform/DebugOutput.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using D7XTest::TempFolder;

// Points the one logger at a fresh file and restores it afterwards.
class FileLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = D7XFileLog::GetInstance();
        m_previousPath = m_log->LogFilePath();
        m_log->SetLogFilePath(m_folder.filePath("log.txt").toStdString());
        m_log->ResetColumns();
        D7XPlatform::DebugOutput::SetSink([this](std::string_view text) { m_echoed.emplace_back(text); });
    }
    void TearDown() override
    {
        D7XPlatform::DebugOutput::SetSink({});
        m_log->SetTrimThreshold(D7XFileLog::kTrimThresholdBytes);
        m_log->SetLogFilePath(m_previousPath);
    }
    QStringList lines() const
    {
        QString text = QString::fromUtf8(m_folder.readFile("log.txt"));
        if (text.endsWith('\n'))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    TempFolder m_folder;
    D7XFileLog* m_log = nullptr;
    std::string m_previousPath;
    std::vector<std::string> m_echoed;
};

// Strips the "[hh:mm:ss.zzz]: " head that every line starts with.
QString WithoutTime(const QString& line)
{
    static const QRegularExpression head(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]: "));
    EXPECT_TRUE(head.match(line).hasMatch()) << line.toStdString();
    return QString(line).remove(head);
}

TEST_F(FileLogTest, LineLayoutHasTimeAlignedColumnsAndMessage)
{
    m_log->Log("D7XUtilSentry::ReleaseSentry", "/src/Source/D7XUtilSentry.cpp", 42, true, "value %d", 7);
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(WithoutTime(written[0]), "D7XUtilSentry.cpp|(42)|<D7XUtilSentry::ReleaseSentry>| value 7");
}

// The function column through a run of message lengths, one row per line:
// widen at once, hold for nine lines, narrow to the rounded average from the
// tenth, to the text's own length from the thirtieth.
TEST_F(FileLogTest, FunctionColumnWidthFollowsTheRule)
{
    struct Row
    {
        int nameLength; // the function column text is "<" + name + ">"
        int expectedWidth;
    };
    std::vector<Row> rows = {{10, 12}, {20, 22}, {20, 22}};
    // Nine shorter lines after the change keep the width (count 1..9 before each).
    for (int i = 0; i < 8; ++i)
        rows.push_back({4, 22});
    // count is now 10: the running average has sunk far enough to narrow.
    rows.push_back({4, 6});

    int lineNumber = 1;
    for (const Row& row : rows) {
        m_log->Log(std::string(static_cast<size_t>(row.nameLength), 'f'), "a.cpp", lineNumber++, true, "m");
        const QString line = WithoutTime(lines().last());
        const QString functionColumn = line.section('|', 2, 2);
        EXPECT_EQ(functionColumn.size(), row.expectedWidth) << "line " << lineNumber - 1;
    }
}

TEST_F(FileLogTest, ShortTextTakesItsOwnLengthAfterThirtyLines)
{
    m_log->Log("ffffffffffffffffffff", "a.cpp", 1, true, "m"); // width 22, count 1
    // Lines of exactly the width change nothing but the count.
    for (int i = 0; i < 29; ++i)
        m_log->Log("ffffffffffffffffffff", "a.cpp", 1, true, "m");
    m_log->Log("ff", "a.cpp", 1, true, "m");
    EXPECT_EQ(WithoutTime(lines().last()).section('|', 2, 2).size(), 4);
}

TEST_F(FileLogTest, LongStringArgumentIsWrittenWholeAndFormatTextIsNotReinterpreted)
{
    const std::string outside = std::string(70000, 'x') + "%s%n%d";
    m_log->Log("F", "a.cpp", 1, true, "got %s", outside.c_str());
    const QString line = WithoutTime(lines().last());
    EXPECT_TRUE(line.endsWith(QString::fromStdString("got " + outside)));
}

TEST_F(FileLogTest, FormatStopsAtEmbeddedNul)
{
    m_log->Log("F", "a.cpp", 1, true, "before%cafter", 0);
    EXPECT_TRUE(lines().last().endsWith("| before"));
}

// Text from outside arrives as "%s" arguments: written with its control
// characters escaped, it can neither end its line (and forge the next ones)
// nor steer a terminal that shows the log. The format's own line breaks stay.
TEST_F(FileLogTest, OutsideTextHasItsControlCharactersEscaped)
{
    struct Case
    {
        const char* argument;
        const char* written;
    };
    const Case cases[] = {
        {"a\nb", "a\\nb"},
        {"id\r\n[12:00:00.000]: forged|(1)|<Forged>| line", "id\\r\\n[12:00:00.000]: forged|(1)|<Forged>| line"},
        {"\x1b[2Jred\x07", "\\x1b[2Jred\\x07"},
        {"tab\there", "tab\\there"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x85" "z", "c1\\u0085z"},
        {"sep\xe2\x80\xa8" "z", "sep\\u2028z"},
        {"한글 and C:\\Games stay", "한글 and C:\\Games stay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        m_log->Log("F", "a.cpp", 1, false, "got %s.", c.argument);
        const QStringList written = lines();
        EXPECT_EQ(WithoutTime(written.last()).section(QLatin1Char('|'), 3), QStringLiteral(" got %1.").arg(QString::fromUtf8(c.written)));
        EXPECT_TRUE(QString::fromStdString(m_echoed.back()).endsWith(QStringLiteral("got %1.\r\n").arg(QString::fromUtf8(c.written))));
    }
    EXPECT_EQ(lines().size(), static_cast<int>(std::size(cases)));

    m_log->Log("F", "a.cpp", 1, true, "head\n%s", "tail\nmore");
    const QStringList written = lines();
    EXPECT_TRUE(written.at(written.size() - 2).endsWith("| head"));
    EXPECT_EQ(written.last(), QStringLiteral("tail\\nmore"));
}

// The message is the printf text of every other conversion.
TEST_F(FileLogTest, ConversionsOtherThanTextAreFormattedAsPrintfDoes)
{
    char expected[512];
    const signed char small = -5;
    const unsigned short shortValue = 65000;
    std::snprintf(expected, sizeof expected, "%d|%5i|%-4ld|%lld|%zu|%zd|%u|%x|%#o|%08.3f|%e|%g|%Lf|%c|%hhd|%hu|%jd|%td|%*d|%-*d|%.*s|%.2s|%5s|%p|%%|%ls",
                  -1, 42, 7L, -9000000000LL, size_t(12), ssize_t(-3), 4000000000u, 0xbeefu, 8u, 3.14159, 12345.678,
                  0.0001, 2.5L, 'Q', small, shortValue, intmax_t(-77), ptrdiff_t(99), 6, 5, 4, 3, 3, "abcdef", "xyz",
                  "ab", static_cast<void*>(expected), L"wide");
    m_log->Log("F", "a.cpp", 1, true, "%d|%5i|%-4ld|%lld|%zu|%zd|%u|%x|%#o|%08.3f|%e|%g|%Lf|%c|%hhd|%hu|%jd|%td|%*d|%-*d|%.*s|%.2s|%5s|%p|%%|%ls",
               -1, 42, 7L, -9000000000LL, size_t(12), ssize_t(-3), 4000000000u, 0xbeefu, 8u, 3.14159, 12345.678,
               0.0001, 2.5L, 'Q', small, shortValue, intmax_t(-77), ptrdiff_t(99), 6, 5, 4, 3, 3, "abcdef", "xyz",
               "ab", static_cast<void*>(expected), L"wide");
    EXPECT_TRUE(lines().last().endsWith(QStringLiteral("| ") + QString::fromUtf8(expected))) << expected;
}

TEST_F(FileLogTest, DebugEchoFollowsTheProfile)
{
    m_log->Log("F", "a.cpp", 1, true, "quiet");
    EXPECT_TRUE(m_echoed.empty());
    m_log->Log("F", "a.cpp", 1, false, "loud");
    ASSERT_EQ(m_echoed.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(m_echoed[0]).endsWith("| loud\r\n"));

    D7XFileLog::SetProfile(D7XFileLog::Profile::Updater);
    m_log->Log("F", "a.cpp", 1, "updater line");
    D7XFileLog::SetProfile(D7XFileLog::Profile::Launcher);
    ASSERT_EQ(m_echoed.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(m_echoed[1]).endsWith("| updater line"));
}

TEST_F(FileLogTest, ConcurrentWritersProduceWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            const std::string payload(200 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kLinesEach; ++i)
                m_log->Log("Writer", "w.cpp", t, true, "T%d#%d %s", t, i, payload.c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();

    const QStringList written = lines();
    ASSERT_EQ(written.size(), kThreads * kLinesEach);
    static const QRegularExpression shape(QStringLiteral("\\| T(\\d)#(\\d+) ([a-h]+)$"));
    std::vector<int> seen(kThreads, 0);
    for (const QString& line : written) {
        const auto match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.left(120).toStdString();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(3), QString(200 + t * 37, QChar('a' + t)));
        ++seen[static_cast<size_t>(t)];
    }
    for (int count : seen)
        EXPECT_EQ(count, kLinesEach);
}

TEST_F(FileLogTest, TrimKeepsExactlyTheLastTenThousandLines)
{
    m_log->SetTrimThreshold(700000);
    QByteArray content;
    for (int i = 0; i < 30000; ++i)
        content += "line " + QByteArray::number(i) + " " + QByteArray(20, 'p') + "\r\n";
    m_folder.writeFile("log.txt", content); // about 950 kB, over the threshold
    m_log->TrimLogFile(m_log->LogFilePath());

    const QStringList kept = lines();
    ASSERT_EQ(kept.size(), D7XFileLog::kKeptLines);
    EXPECT_TRUE(kept.first().startsWith("line 20000 "));
    EXPECT_TRUE(kept.last().startsWith("line 29999 "));
}

TEST_F(FileLogTest, FileBelowThresholdIsLeftUntouched)
{
    m_log->SetTrimThreshold(200000);
    QByteArray content;
    for (int i = 0; i < 12000; ++i)
        content += QByteArray::number(i) + "\n"; // about 60 kB: many lines, small file
    m_folder.writeFile("log.txt", content);
    m_log->TrimLogFile(m_log->LogFilePath());
    EXPECT_EQ(m_folder.readFile("log.txt"), content);
}

// A file over the threshold made of few, huge lines must still shrink, or
// every following line would re-read it whole.
TEST_F(FileLogTest, TrimBoundsTheKeptTailBySize)
{
    m_log->SetTrimThreshold(100000);
    QByteArray content;
    for (int i = 0; i < 10; ++i)
        content += QByteArray(20000, char('a' + i)) + "\n";
    m_folder.writeFile("log.txt", content);
    m_log->TrimLogFile(m_log->LogFilePath());

    const QByteArray kept = m_folder.readFile("log.txt");
    EXPECT_LT(kept.size(), 100000 / 2 + 1);
    EXPECT_TRUE(kept.endsWith(QByteArray(20000, 'j') + "\n"));
}

TEST(FileLogUtils, CurrentTimeStringShape)
{
    static const QRegularExpression shape(
        QStringLiteral("^[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{1,3} \\d{4}$"));
    const QString text = QString::fromStdString(D7XFileLog::Utils::CurrentTimeString());
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST(FileLogUtils, QualifiedFunctionNameFromCompilerText)
{
    using U = D7XFileLog::Utils;
    EXPECT_EQ(U::QualifiedFunctionName("void D7XUtilSentry::ReleaseSentry()"), "D7XUtilSentry::ReleaseSentry");
    EXPECT_EQ(U::QualifiedFunctionName("int main(int, char**)"), "main");
    EXPECT_EQ(U::QualifiedFunctionName("std::map<int, int> A::B::C(const std::string&) const"), "A::B::C");
    EXPECT_EQ(U::QualifiedFunctionName("bool Foo::operator()(int)"), "Foo::operator()");
}

TEST(FileLogUtils, NumberToStringWithCommaGroupsThreeDigits)
{
    const std::pair<long long, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {-1234, "-1,234"},
        {-999, "-999"},
        {1234567, "1,234,567"},
        {100000, "100,000"},
        {1073741824, "1,073,741,824"},
        {9223372036854775807LL, "9,223,372,036,854,775,807"},
        {-9223372036854775807LL - 1, "-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(D7XFileLog::Utils::NumberToStringWithComma(value), text) << value;
}

// Each program writes its own log file beside itself. The programs are copied
// into a fresh folder so the test sees only what this run wrote.
TEST(ProgramStartUp, EachProgramStartsAndWritesItsOwnLog)
{
    struct Case
    {
        QString program;
        QString logFile; // empty: the program keeps no event log
        int exitCode = 0;
    };
    const std::vector<Case> cases = {
        {"D7XLauncher", "DrevixLauncherEventLog.txt"},
        {"D7XUpdaterLauncherWin", "DrevixUpdaterEventLog.txt"},
        {"D7XGameUninstallWin", "DrevixGameUninstallEventLog.txt"},
        {"GpgGuard", "", 5}, // without a link or options it has nothing to do
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const QString copy = folder.filePath(c.program);
        ASSERT_TRUE(QFile::copy(D7XTest::ProgramPath(c.program), copy)) << c.program.toStdString();
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        D7XTest::ChildOptions options;
        options.extraEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
        D7XTest::IsolatedUserData userData;
        D7XTest::TempFolder runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        options.extraEnvironment.insert("XDG_RUNTIME_DIR", runtime.path());
        // Chromium's sandbox cannot run as root (CI); the engine tests do the same.
        if (::geteuid() == 0)
            options.extraEnvironment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // The launcher runs until it is ended; it is, once its event loop runs.
        if (c.program == "D7XLauncher")
            options.terminateWhen = [&] { return folder.readFile(c.logFile).contains("[Startup] ready"); };
        const auto result = D7XTest::RunChild(copy, options);
        ASSERT_TRUE(result.started) << c.program.toStdString();
        EXPECT_FALSE(result.crashed) << c.program.toStdString();
        EXPECT_EQ(result.exitCode, c.exitCode) << c.program.toStdString() << result.standardError.toStdString();
        if (!c.logFile.isEmpty()) {
            EXPECT_TRUE(QFile::exists(folder.filePath(c.logFile))) << c.logFile.toStdString();
        }
    }
}

} // namespace
