/*
 * Browser test entry point; all setup happens in RunBrowserTestMain.
 */
#include "tests/Source/CEF/BrowserTestSupport.h"

int main(int argc, char** argv)
{
    return D7XTest::RunBrowserTestMain(argc, argv);
}
