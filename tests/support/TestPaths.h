#pragma once

#include <QString>

namespace D7XTest {

// Where the build put the four programs and Resource/ (the install folder).
inline QString ProgramDir()
{
    return QStringLiteral(D7X_PROGRAM_DIR);
}

// Where the test executables and their helper programs live.
inline QString TestProgramDir()
{
    return QStringLiteral(D7X_TEST_PROGRAM_DIR);
}

inline QString SourceDir()
{
    return QStringLiteral(D7X_SOURCE_DIR);
}

inline QString BinaryDir()
{
    return QStringLiteral(D7X_BINARY_DIR);
}

} // namespace D7XTest
