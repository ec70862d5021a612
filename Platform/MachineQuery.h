#pragma once

#include <QString>

namespace D7XPlatform {

// Answers the machine-description queries the programs make (one property of the
// first instance of a class, as WMI would) from Linux's own sources:
//   Win32_Processor.Name                     /proc/cpuinfo "model name"
//   Win32_ComputerSystem.Model               /sys/class/dmi/id/product_name
//   Win32_ComputerSystem.TotalPhysicalMemory /proc/meminfo MemTotal, in bytes
// Class and property names compare without regard to case, as in WQL. Anything
// else, or a source that cannot be read, gives the empty text.
class MachineQuery
{
public:
    // systemRoot lets tests supply their own /proc and /sys files.
    explicit MachineQuery(QString systemRoot = QStringLiteral("/"));

    QString Value(const QString& className, const QString& property) const;

    QString ProcessorName() const;
    QString MachineModel() const;
    QString TotalPhysicalMemoryBytes() const;

private:
    QString ReadSystemFile(const QString& relativePath) const;

    QString m_systemRoot;
};

} // namespace D7XPlatform
