#pragma once

#include "Source/CEF/Engine/CefBase.h"

#include <QByteArray>

#include <functional>
#include <vector>

// Value objects passed between the launcher's handlers and the engine.

class CefListValue : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefListValue> Create() { return new CefListValue(); }
    size_t GetSize() const { return m_items.size(); }
    bool SetSize(size_t size) { m_items.resize(size); return true; }
    bool SetString(size_t index, const CefString& value);
    CefString GetString(size_t index) const;

private:
    std::vector<CefString> m_items;
};

// A named message between the browser side and the page side of a browser.
class CefProcessMessage : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);
    CefString GetName() const { return m_name; }
    CefRefPtr<CefListValue> GetArgumentList() const { return m_arguments; }

private:
    explicit CefProcessMessage(const CefString& name) : m_name(name), m_arguments(CefListValue::Create()) {}
    CefString m_name;
    CefRefPtr<CefListValue> m_arguments;
};

class CefPostDataElement : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefPostDataElement> Create() { return new CefPostDataElement(); }
    void SetToBytes(size_t size, const void* bytes)
    {
        m_bytes = QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    }
    size_t GetBytesCount() const { return static_cast<size_t>(m_bytes.size()); }
    const QByteArray& Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class CefPostData : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefPostData> Create() { return new CefPostData(); }
    bool AddElement(CefRefPtr<CefPostDataElement> element)
    {
        m_elements.push_back(element);
        return true;
    }
    size_t GetElementCount() const { return m_elements.size(); }
    QByteArray Bytes() const;

private:
    std::vector<CefRefPtr<CefPostDataElement>> m_elements;
};

// A web request: built by the launcher for a POST load, or handed to the
// request handlers so they can read the address and change the headers.
class CefRequest : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefRequest> Create() { return new CefRequest(); }

    CefString GetURL() const { return m_url; }
    void SetURL(const CefString& url) { m_url = url; }
    CefString GetMethod() const { return m_method; }
    void SetMethod(const CefString& method) { m_method = method; }
    void GetHeaderMap(CefRequestHeaderMap& headers) const { headers = m_headers; }
    void SetHeaderMap(const CefRequestHeaderMap& headers) { m_headers = headers; }
    CefRefPtr<CefPostData> GetPostData() const { return m_postData; }
    void SetPostData(CefRefPtr<CefPostData> postData) { m_postData = postData; }

private:
    CefString m_url;
    CefString m_method = "GET";
    CefRequestHeaderMap m_headers;
    CefRefPtr<CefPostData> m_postData;
};

// The entries of a context menu before it is shown; a handler that clears it
// suppresses the menu.
class CefMenuModel : public virtual CefBaseRefCounted
{
public:
    explicit CefMenuModel(size_t count) : m_count(count) {}
    size_t GetCount() const { return m_count; }
    bool Clear() { m_count = 0; return true; }

private:
    size_t m_count;
};

class CefContextMenuParams : public virtual CefBaseRefCounted
{
public:
    CefContextMenuParams(int x, int y) : m_x(x), m_y(y) {}
    int GetXCoord() const { return m_x; }
    int GetYCoord() const { return m_y; }

private:
    int m_x;
    int m_y;
};

// Ends a page dialog the handler took over; the page waits until it is called.
class CefJSDialogCallback : public virtual CefBaseRefCounted
{
public:
    using Done = std::function<void(bool success, const QString& userInput)>;
    explicit CefJSDialogCallback(Done done) : m_done(std::move(done)) {}
    void Continue(bool success, const CefString& userInput);

private:
    Done m_done;
};

// Resumes or cancels a request a handler held back.
class CefCallback : public virtual CefBaseRefCounted
{
public:
    void Continue() {}
    void Cancel() {}
};

// Paint information of windowless browsers; the launcher never creates one.
struct CefAcceleratedPaintInfo
{
};
