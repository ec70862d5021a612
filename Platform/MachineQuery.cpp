/*
 * Answers a few WMI-style class and property queries by reading Linux system files beneath a
 * configurable root. Value dispatches on the two names to one of three readers, each of which
 * reads one file through ReadSystemFile and parses it. Every failure yields an empty string.
 */
#include "Platform/MachineQuery.h"

#include <QDir>
#include <QFile>

namespace D7XPlatform {

// cleanPath drops a trailing slash, so "/tmp/root/" and "/tmp/root" produce the same paths.
MachineQuery::MachineQuery(QString systemRoot)
    : m_systemRoot(QDir::cleanPath(std::move(systemRoot)))
{
}

QString MachineQuery::ReadSystemFile(const QString& relativePath) const
{
    // With the root "/", the base is empty, so the path is "/proc/cpuinfo" rather than
    // "//proc/cpuinfo".
    const QString base = m_systemRoot == QLatin1String("/") ? QString() : m_systemRoot;
    QFile file(base + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Kernel files report a size of 0; read to the end, bounded.
    return QString::fromUtf8(file.read(1 << 20));
}

QString MachineQuery::Value(const QString& className, const QString& property) const
{
    const auto is = [](const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; };
    if (is(className, "Win32_Processor") && is(property, "Name"))
        return ProcessorName();
    if (is(className, "Win32_ComputerSystem") && is(property, "Model"))
        return MachineModel();
    if (is(className, "Win32_ComputerSystem") && is(property, "TotalPhysicalMemory"))
        return TotalPhysicalMemoryBytes();
    return QString();
}

QString MachineQuery::ProcessorName() const
{
    // The first "model name" line wins, which on a machine with several cores is the first core's:
    // "model name\t: Some CPU" gives "Some CPU".
    const QStringList lines = ReadSystemFile(QStringLiteral("proc/cpuinfo")).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        if (line.left(colon).trimmed().compare(QLatin1String("model name"), Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

QString MachineQuery::MachineModel() const
{
    return ReadSystemFile(QStringLiteral("sys/class/dmi/id/product_name")).trimmed();
}

QString MachineQuery::TotalPhysicalMemoryBytes() const
{
    const QStringList lines = ReadSystemFile(QStringLiteral("proc/meminfo")).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("MemTotal:")))
            continue;
        // Skips the 9 characters of "MemTotal:": "MemTotal:   16318256 kB" gives the parts
        // "16318256" and "kB", and so 16709894144 bytes.
        const QStringList parts = line.mid(9).simplified().split(QLatin1Char(' '));
        bool ok = false;
        const qulonglong amount = parts.value(0).toULongLong(&ok);
        if (!ok)
            return QString();
        const QString unit = parts.value(1).toLower();
        if (unit == QLatin1String("kb"))
            return QString::number(amount * 1024ULL);
        // A bare number is taken as bytes; any other unit gives empty.
        if (unit.isEmpty())
            return QString::number(amount);
        return QString();
    }
    return QString();
}

} // namespace D7XPlatform
