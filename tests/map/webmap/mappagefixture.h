#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRectF>
#include <QSignalSpy>
#include <QStringList>
#include <QWebFrame>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "demoserver.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webbridge.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

// The map page served by an in-process demo server over loopback HTTP, and
// helpers to read back what the page recorded.
namespace MapPage {

inline std::unique_ptr<DemoServer> startServer()
{
    auto server = std::make_unique<DemoServer>();
    QString error;
    if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error)
        || !server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR))) {
        qWarning("map page server not started: %s", qPrintable(error));
        return nullptr;
    }
    return server;
}

inline QUrl pageUrl(const DemoServer &server)
{
    return QUrl(server.urls().value(QStringLiteral("maps")));
}

inline QUrl fileUrl()
{
    return QUrl::fromLocalFile(QStringLiteral(DEMOSERVER_MAP_DIR "/index.html"));
}

// The page's own record, read straight from its frame (not through the queue).
inline QJsonObject dump(WebKitScriptsManager &manager)
{
    const QVariant text = manager.page()->mainFrame()->evaluateJavaScript(QStringLiteral("dump()"));
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// One statement the page recorded.
struct Call
{
    QString name;
    QJsonArray args;
};

// The calls the page recorded after it had recorded mark calls in all.
inline QList<Call> callsSince(WebKitScriptsManager &manager, int mark)
{
    const QJsonObject page = dump(manager);
    const QJsonArray calls = page.value(QStringLiteral("calls")).toArray();
    const int newCalls = page.value(QStringLiteral("callCount")).toInt() - mark;
    QList<Call> result;
    for (int i = std::max(0, calls.size() - newCalls); i < calls.size(); ++i) {
        const QJsonObject call = calls.at(i).toObject();
        result.append({call.value(QStringLiteral("name")).toString(), call.value(QStringLiteral("args")).toArray()});
    }
    return result;
}

// Of those, the calls of one page function.
inline QList<Call> callsNamed(WebKitScriptsManager &manager, int mark, const QString &name)
{
    QList<Call> result;
    for (const Call &call : callsSince(manager, mark)) {
        if (call.name == name)
            result.append(call);
    }
    return result;
}

inline QVariant eval(WebKitScriptsManager &manager, const QString &script)
{
    return manager.page()->mainFrame()->evaluateJavaScript(script);
}

// A box of the page's dump ({"left", "top", "right", "bottom"}).
inline QRectF boxOf(const QJsonValue &value)
{
    const QJsonObject box = value.toObject();
    return QRectF(QPointF(box.value(QStringLiteral("left")).toDouble(), box.value(QStringLiteral("top")).toDouble()),
                  QPointF(box.value(QStringLiteral("right")).toDouble(), box.value(QStringLiteral("bottom")).toDouble()));
}

// The track labels shown (of the page's dumped track) that cover another
// shown label or any event's sign, as "label / what it covers".
inline QStringList coveringTrackLabels(const QJsonObject &track)
{
    const QJsonArray events = track.value(QStringLiteral("events")).toArray();
    QStringList found;
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject event = events.at(i).toObject();
        if (!event.value(QStringLiteral("labelShown")).toBool())
            continue;
        const QRectF label = boxOf(event.value(QStringLiteral("label")));
        const QString name = event.value(QStringLiteral("textA")).toString();
        for (int j = 0; j < events.size(); ++j) {
            const QJsonObject other = events.at(j).toObject();
            const QString otherName = other.value(QStringLiteral("textA")).toString();
            if (label.intersects(boxOf(other.value(QStringLiteral("sign")))))
                found << name + QStringLiteral(" / sign of ") + otherName;
            if (j > i && other.value(QStringLiteral("labelShown")).toBool()
                && label.intersects(boxOf(other.value(QStringLiteral("label")))))
                found << name + QStringLiteral(" / ") + otherName;
        }
    }
    return found;
}

// Collects log lines while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines().clear();
        s_previous() = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous()); }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex());
        return s_lines();
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker lock(&s_mutex());
            s_lines().append(message);
        }
        if (type != QtDebugMsg && s_previous())
            s_previous()(type, context, message);
    }
    static QStringList &s_lines()
    {
        static QStringList lines;
        return lines;
    }
    static QMutex &s_mutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static QtMessageHandler &s_previous()
    {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
};

}
