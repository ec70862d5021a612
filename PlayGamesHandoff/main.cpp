#include "Source/D7XHttpPolicy.h"

#include <QApplication>

// The hand-off program keeps no event log: it reports its progress on an
// optional console.
int main(int argc, char* argv[])
{
    D7XHttpPolicy::GlobalInit(); // before any thread can make a libcurl handle
    QApplication app(argc, argv);
    return 0;
}
