#include "Source/CEF/Engine/CefPageScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Each document numbers its queries; the wire id adds a per-document key so an
// answer meant for a document that is gone never reaches its successor.
// Only the main frame's messages reach the launcher (Qt drops the others), so a
// sub-frame is refused at once, as the launcher would refuse it.
const char kRouterScript[] = R"JS(
(function () {
    'use strict';
    var queryName = %1, cancelName = %2, bridgeName = %3;
    if (typeof window[queryName] === 'function')
        return;
    var isMainFrame = (window === window.top);
    var documentKey = Math.random().toString(36).slice(2) + Date.now().toString(36);
    var nextId = 1;
    var pending = {};
    var bridge = null;
    var waiting = [];

    function whenConnected(work) {
        if (bridge) work(); else waiting.push(work);
    }

    window[queryName] = function (options) {
        if (!options || typeof options.request !== 'string')
            throw new TypeError(queryName + ': the request must be a string');
        var id = nextId++;
        var entry = {
            onSuccess: options.onSuccess,
            onFailure: options.onFailure,
            persistent: !!options.persistent
        };
        if (!isMainFrame) {
            setTimeout(function () {
                if (typeof entry.onFailure === 'function') entry.onFailure(404, 'Unknown Request');
            }, 0);
            return id;
        }
        pending[id] = entry;
        whenConnected(function () { bridge.query(documentKey + ':' + id, options.request, entry.persistent); });
        return id;
    };

    window[cancelName] = function (id) {
        if (!pending[id]) return;
        delete pending[id];
        whenConnected(function () { bridge.cancel(documentKey + ':' + id); });
    };

    if (!isMainFrame)
        return;

    function onAnswer(wireId, success, code, text) {
        var prefix = documentKey + ':';
        if (typeof wireId !== 'string' || wireId.indexOf(prefix) !== 0) return;
        var id = Number(wireId.slice(prefix.length));
        var entry = pending[id];
        if (!entry) return;
        if (!entry.persistent || !success) delete pending[id];
        if (success) {
            if (typeof entry.onSuccess === 'function') entry.onSuccess(text);
        } else if (typeof entry.onFailure === 'function') {
            entry.onFailure(code, text);
        }
    }

    function connect(attempt) {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            if (attempt < 500) setTimeout(function () { connect(attempt + 1); }, 10);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            var object = channel.objects[bridgeName];
            if (!object) return;
            object.answered.connect(onAnswer);
            bridge = object;
            var queued = waiting;
            waiting = [];
            queued.forEach(function (work) { work(); });
        });
    }
    connect(0);
})();
)JS";

QString JsString(const QString& text)
{
    // A JSON string is a valid JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString WebChannelClient()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

} // namespace

QString CefPageScript::Source(const CefMessageRouterConfig& config)
{
    // The web-channel client is only useful (and only defined) in the main frame.
    const QString client = QStringLiteral("if (window === window.top) {\n%1\n}\n").arg(WebChannelClient());
    return client + QString::fromLatin1(kRouterScript)
                        .arg(JsString(config.js_query_function.ToQString()),
                             JsString(config.js_cancel_function.ToQString()), JsString(kBridgeObjectName));
}
