/*
 * Checks MachineQuery against a temporary folder that stands in for the file system root, with
 * proc and sys files written by the test. Class and property names are matched without regard to
 * case. An unknown class or property, or a missing source file, gives empty text.
 */
#include "Platform/MachineQuery.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using D7XPlatform::MachineQuery;

TEST(MachineQuery, AnswersTheKnownClassesFromSystemFiles)
{
    D7XTest::TempFolder root;
    // Two processor blocks; the expected name is the first block's model name.
    root.writeFile(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                                   "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n\n"
                                                   "processor\t: 1\nmodel name\t: second\n");
    // 16314428 kB × 1024 = 16705974272 bytes, the value expected for TotalPhysicalMemory.
    root.writeFile(QStringLiteral("proc/meminfo"), "MemTotal:       16314428 kB\nMemFree:  1 kB\n");
    root.writeFile(QStringLiteral("sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon\n");
    const MachineQuery query(root.path());

    EXPECT_EQ(query.Value(QStringLiteral("Win32_Processor"), QStringLiteral("Name")),
              QStringLiteral("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"));
    EXPECT_EQ(query.Value(QStringLiteral("WIN32_COMPUTERSYSTEM"), QStringLiteral("model")),
              QStringLiteral("ThinkPad X1 Carbon"));
    EXPECT_EQ(query.Value(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("TotalPhysicalMemory")),
              QStringLiteral("16705974272"));
    EXPECT_EQ(query.Value(QStringLiteral("Win32_Processor"), QStringLiteral("NoSuchProperty")), QString());
    EXPECT_EQ(query.Value(QStringLiteral("Win32_BIOS"), QStringLiteral("Name")), QString());
}

TEST(MachineQuery, MissingSourcesGiveEmptyText)
{
    D7XTest::TempFolder root;
    // An empty root, so each source file is missing.
    const MachineQuery query(root.path());
    EXPECT_EQ(query.ProcessorName(), QString());
    EXPECT_EQ(query.MachineModel(), QString());
    EXPECT_EQ(query.TotalPhysicalMemoryBytes(), QString());
}

} // namespace
