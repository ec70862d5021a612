# The libraries the system links, all from Debian (scripts/setup-deps).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg Test LinguistTools DBus)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Header-only streaming JSON reader: the download engine reads a manifest of
# many thousand entries in one pass, without a document tree.
pkg_check_modules(RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
# The X client library Qt's xcb platform speaks through: the launcher names a
# second start's start-up id on its window and asks the window manager to raise it.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
