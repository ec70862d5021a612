#pragma once

// The launcher's browser classes are written against a small CEF-style API
// (reference-counted handlers, UTF-16 strings, window handles, settings records).
// This folder provides that API over Qt WebEngine; nothing here comes from CEF.

#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <map>
#include <string>
#include <utility>

// Every engine object and handler is shared between the engine and its users and
// lives as long as the last reference. Interfaces inherit this base virtually, so
// a class that implements several handlers still has exactly one count.
class CefBaseRefCounted
{
public:
    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    bool HasOneRef() const { return m_refCount.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const { return m_refCount.load(std::memory_order_acquire) > 0; }

protected:
    CefBaseRefCounted() = default;
    virtual ~CefBaseRefCounted() = default;

private:
    mutable std::atomic<int> m_refCount{0};
};

// Intrusive smart pointer: taking a raw pointer adds a reference, so an object
// made with `new` and handed around through CefRefPtr is freed with its last user.
template <class T>
class CefRefPtr
{
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* object) : m_object(object) { if (m_object) m_object->AddRef(); }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.m_object) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
    CefRefPtr(CefRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~CefRefPtr() { if (m_object) m_object->Release(); }

    CefRefPtr& operator=(const CefRefPtr& other) { return assign(other.m_object); }
    CefRefPtr& operator=(T* object) { return assign(object); }
    CefRefPtr& operator=(std::nullptr_t) { return assign(nullptr); }
    CefRefPtr& operator=(CefRefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const CefRefPtr& other) const { return m_object == other.m_object; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

private:
    CefRefPtr& assign(T* object)
    {
        if (object) object->AddRef();
        T* old = std::exchange(m_object, object);
        if (old) old->Release();
        return *this;
    }

    T* m_object = nullptr;
};

// The engine's string: UTF-16 inside, UTF-8 std::string at the edges.
class CefString
{
public:
    CefString() = default;
    CefString(const char* utf8) : m_text(QString::fromUtf8(utf8)) {}
    CefString(const std::string& utf8) : m_text(QString::fromStdString(utf8)) {}
    CefString(const QString& text) : m_text(text) {}

    std::string ToString() const { return m_text.toStdString(); }
    const QString& ToQString() const { return m_text; }
    bool empty() const { return m_text.isEmpty(); }
    size_t length() const { return static_cast<size_t>(m_text.size()); }
    bool operator==(const CefString& other) const { return m_text == other.m_text; }
    bool operator<(const CefString& other) const { return m_text < other.m_text; }

private:
    QString m_text;
};

// A window: a handle the engine gives a widget (CefWindowHandleFor) or a
// browser's window; it stays valid as long as the widget. Zero means none.
using CefWindowHandle = WId;
constexpr CefWindowHandle kNullWindowHandle = 0;

struct CefRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    CefRect() = default;
    CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
    void Set(int x_, int y_, int w, int h) { *this = CefRect(x_, y_, w, h); }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    QRect ToQRect() const { return QRect(x, y, width, height); }
};

struct CefPoint
{
    int x = 0;
    int y = 0;
};

using CefRequestHeaderMap = std::multimap<CefString, CefString>;

enum cef_process_id_t { PID_BROWSER, PID_RENDERER };

enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT = 0,
    LOGSEVERITY_VERBOSE = 1,
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO = 2,
    LOGSEVERITY_WARNING = 3,
    LOGSEVERITY_ERROR = 4,
    LOGSEVERITY_FATAL = 5,
    LOGSEVERITY_DISABLE = 99,
};

enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE = 1, RV_CONTINUE_ASYNC = 2 };

enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };

enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

enum cef_paint_element_type_t { PET_VIEW = 0, PET_POPUP };

enum cef_errorcode_t { ERR_NONE = 0, ERR_FAILED = -2, ERR_ABORTED = -3 };

// Modifier flags of a key event.
enum cef_event_flags_t : unsigned {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
};
