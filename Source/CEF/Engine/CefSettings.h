#pragma once

#include "Source/CEF/Engine/CefBase.h"

#include <cstdint>

// The process's arguments, handed to the engine's entry points. Qt WebEngine
// reads Chromium switches from the application's own command line, so this is
// also where the browser process's switches start from.
struct CefMainArgs
{
    CefMainArgs() = default;
    CefMainArgs(int argc_, char** argv_) : argc(argc_), argv(argv_) {}
    int argc = 0;
    char** argv = nullptr;
};

// Process-wide settings of the engine. Fields that Qt WebEngine has no
// equivalent for are accepted and recorded, so callers keep one shape.
struct CefSettings
{
    int no_sandbox = 0;
    int multi_threaded_message_loop = 0;
    int external_message_pump = 0;
    int windowless_rendering_enabled = 0;
    int command_line_args_disabled = 0;
    CefString log_file;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    CefString locale;
    CefString resources_dir_path;
    CefString locales_dir_path;
    CefString root_cache_path;
    CefString cache_path;
    CefString user_agent;
    int persist_session_cookies = 0;
    int remote_debugging_port = 0;
    std::uint32_t background_color = 0;
};

struct CefBrowserSettings
{
    int windowless_frame_rate = 30;
    std::uint32_t background_color = 0;
};

// Where a browser's window goes: a child of a native window, or (for developer
// tools) a top-level window of its own.
struct CefWindowInfo
{
    CefWindowHandle parent_window = kNullWindowHandle;
    CefRect bounds;
    std::uint32_t style = 0;
    CefString window_name;
    bool as_popup = false;

    void SetAsChild(CefWindowHandle parent, const CefRect& rect)
    {
        parent_window = parent;
        bounds = rect;
        as_popup = false;
    }
    void SetAsPopup(CefWindowHandle parent, const CefString& name)
    {
        parent_window = parent;
        window_name = name;
        as_popup = true;
    }
};

// Window styles the hosts name; kept for their records, Qt decides the look.
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

struct CefKeyEvent
{
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    unsigned modifiers = EVENTFLAG_NONE;
    // The key as a Windows virtual-key code, so key tables stay as designed.
    int windows_key_code = 0;
    int native_key_code = 0;
    char16_t character = 0;
};
