/*
 * Declares the interfaces that client code subclasses. Each derives virtually from
 * CefBaseRefCounted, so one class may implement several of them and still share a single reference
 * count. CefApp and CefClient are the entry points: their getters hand out the other handlers, and
 * a null result means that kind is not supplied. The default bodies ignore their arguments and
 * return the answer that lets the engine continue: false, RV_CONTINUE or null.
 */
#pragma once

#include "Source/CEF/Engine/CefBrowser.h"
#include "Source/CEF/Engine/CefCommandLine.h"

#include <vector>

// The handler interfaces the engine calls. Every operation has the engine's
// default behaviour, so an implementation overrides only what it needs. Under
// Qt WebEngine all of them are called on the GUI thread.

class CefBrowserProcessHandler;
class CefRenderProcessHandler;
// Declared ahead because CefRenderProcessHandler returns it before its definition below.
class CefLoadHandler;

// Engine features the launcher does not use; they exist so handlers keep their shape.
class CefResourceBundleHandler : public virtual CefBaseRefCounted
{
};
// Has no members, so the extraInfo passed to OnBrowserCreated carries nothing.
class CefDictionaryValue : public virtual CefBaseRefCounted
{
};
// Not reference-counted: it and the preference registrar are passed as plain pointers, and having
// no members they register nothing.
class CefSchemeRegistrar
{
};
class CefPreferenceRegistrar
{
};

// The two values are 0 and 1.
enum cef_preferences_type_t { CEF_PREFERENCES_TYPE_GLOBAL = 0, CEF_PREFERENCES_TYPE_REQUEST_CONTEXT };

// A page's script context. Under Qt WebEngine it stands for the document of the
// main frame; it carries no handle into the page.
class CefV8Context : public virtual CefBaseRefCounted
{
public:
    // Holds only the document's URL; GetURL returns a copy of it.
    explicit CefV8Context(const CefString& url) : m_url(url) {}
    CefString GetURL() const { return m_url; }

private:
    CefString m_url;
};

class CefApp : public virtual CefBaseRefCounted
{
public:
    // Receives the command line for editing before the engine starts; the default leaves it
    // unchanged.
    virtual void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine)
    {
        (void)processType;
        (void)commandLine;
    }
    virtual void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) { (void)registrar; }
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler();
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler();
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler();
};

class CefBrowserProcessHandler : public virtual CefBaseRefCounted
{
public:
    virtual void OnRegisterCustomPreferences(cef_preferences_type_t type, CefPreferenceRegistrar* registrar)
    {
        (void)type;
        (void)registrar;
    }
    // CefEngine::Start queues this with a zero-delay timer, so it runs on the event loop's first
    // pass after Start has returned.
    virtual void OnContextInitialized() {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) { (void)commandLine; }
    // Returns false by default.
    virtual bool OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine> commandLine, const CefString& currentDirectory)
    {
        (void)commandLine;
        (void)currentDirectory;
        return false;
    }
    // The delay is in milliseconds.
    virtual void OnScheduleMessagePumpWork(long long delayMs) { (void)delayMs; }
    virtual CefRefPtr<CefClient> GetDefaultClient();
};

class CefRenderProcessHandler : public virtual CefBaseRefCounted
{
public:
    // CefEngine::Start calls this synchronously on the page app's render handler, before
    // OnContextInitialized.
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extraInfo)
    {
        (void)browser;
        (void)extraInfo;
    }
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) { (void)browser; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler();
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context)
    {
        (void)browser;
        (void)frame;
        (void)context;
    }
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context)
    {
        (void)browser;
        (void)frame;
        (void)context;
    }
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) { (void)browser; (void)frame; }
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message)
    {
        (void)browser;
        (void)frame;
        (void)sourceProcess;
        (void)message;
        return false;
    }
};

class CefLifeSpanHandler : public virtual CefBaseRefCounted
{
public:
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    virtual bool DoClose(CefRefPtr<CefBrowser> browser) { (void)browser; return false; }
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

class CefContextMenuHandler : public virtual CefBaseRefCounted
{
public:
    // The view passes a model created with the standard menu's action count; removing every item
    // suppresses the menu, and any other content shows the standard one.
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)
    {
        (void)browser;
        (void)frame;
        (void)params;
        (void)model;
    }
};

class CefResourceRequestHandler : public virtual CefBaseRefCounted
{
public:
    // RV_CONTINUE lets the load go ahead.
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback)
    {
        (void)browser;
        (void)frame;
        (void)request;
        (void)callback;
        return RV_CONTINUE;
    }
};

class CefRequestHandler : public virtual CefBaseRefCounted
{
public:
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect)
    {
        (void)browser;
        (void)frame;
        (void)request;
        (void)userGesture;
        (void)isRedirect;
        return false;
    }
    // The default, in the source file, returns null and leaves disableDefaultHandling untouched.
    virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
        CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool isNavigation,
        bool isDownload, const CefString& requestInitiator, bool& disableDefaultHandling);
};

class CefLoadHandler : public virtual CefBaseRefCounted
{
public:
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode)
    {
        (void)browser;
        (void)frame;
        (void)httpStatusCode;
    }
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                             const CefString& errorText, const CefString& failedUrl)
    {
        (void)browser;
        (void)frame;
        (void)errorCode;
        (void)errorText;
        (void)failedUrl;
    }
};

// The default returns false and leaves suppressMessage as it was.
class CefJSDialogHandler : public virtual CefBaseRefCounted
{
public:
    // True: the handler shows the dialog and ends it through the callback.
    virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl, cef_jsdialog_type_t dialogType,
                            const CefString& messageText, const CefString& defaultPromptText,
                            CefRefPtr<CefJSDialogCallback> callback, bool& suppressMessage)
    {
        (void)browser;
        (void)originUrl;
        (void)dialogType;
        (void)messageText;
        (void)defaultPromptText;
        (void)callback;
        (void)suppressMessage;
        return false;
    }
};

class CefKeyboardHandler : public virtual CefBaseRefCounted
{
public:
    // True swallows the key: the page never sees it.
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, const void* osEvent,
                               bool* isKeyboardShortcut)
    {
        (void)browser;
        (void)event;
        (void)osEvent;
        (void)isKeyboardShortcut;
        return false;
    }
};

// Used by the engine for windowless browsers only; the launcher creates none.
class CefRenderHandler : public virtual CefBaseRefCounted
{
public:
    using RectList = std::vector<CefRect>;
    // Pure virtual: every subclass must supply the view rectangle, even though the other methods
    // have bodies.
    virtual void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
    // The buffer covers width by height pixels; dirtyRects lists the regions that changed.
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
                         const void* buffer, int width, int height)
    {
        (void)browser;
        (void)type;
        (void)dirtyRects;
        (void)buffer;
        (void)width;
        (void)height;
    }
    virtual void OnAcceleratedPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                                    const RectList& dirtyRects, const CefAcceleratedPaintInfo& info)
    {
        (void)browser;
        (void)type;
        (void)dirtyRects;
        (void)info;
    }
};

// One client serves a browser; each getter returns null by default.
class CefClient : public virtual CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler();
    virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler();
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler();
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler();
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler();
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler();
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler();
    // Returns false by default, leaving the message unhandled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          cef_process_id_t sourceProcess, CefRefPtr<CefProcessMessage> message)
    {
        (void)browser;
        (void)frame;
        (void)sourceProcess;
        (void)message;
        return false;
    }
};
