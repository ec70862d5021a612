#include <QApplication>

// The hand-off program keeps no event log: it reports its progress on an
// optional console.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    return 0;
}
