#pragma once

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>

#include "webscriptsmanager/abstractwebscriptsmanager.h"
#include "webscriptsmanager/webbridge.h"

// A script runner without a map view: a ready page with its bridge, where
// each script goes to the one-argument runScript of the subclass.
class ScriptRunnerStub : public AbstractWebScriptsManager
{
public:
    using AbstractWebScriptsManager::runScript;

    WebBridge *webBridge() override { return &bridge; }
    void runScript(const QString &script, bool, bool, const ResultCallback &) override { runScript(script); }
    bool isReady() override { return true; }
    void refreshNetworkConfiguration() override {}
    void reset() override {}
    bool isNetworkAccessible() override { return true; }
    void setTimeoutCheckInterval(int) override {}
    void setGeocoderName(const QString &) override {}

    WebBridge bridge;
};

// Records every script instead of running it on a page.
class RecordingRunner : public ScriptRunnerStub
{
public:
    using ScriptRunnerStub::runScript;
    void runScript(const QString &script) override { scripts << script; }

    QStringList scripts;
};

// The ids that the scripts hand to the page's drawGeoZone, in order, as
// the page's JavaScript receives them.
inline QList<int> drawnGeozoneIds(const QStringList &scripts)
{
    QJSEngine engine;
    engine.evaluate(QStringLiteral("var ids = [];"
                                   "function drawGeoZone(text) { ids.push(JSON.parse(text).id); }"
                                   "function removeGeoZone(id) {}"));
    for (const QString &script : scripts) {
        if (script.contains(QLatin1String("drawGeoZone(")))
            engine.evaluate(script);
    }
    QList<int> ids;
    const QJsonArray array =
        QJsonDocument::fromJson(engine.evaluate(QStringLiteral("JSON.stringify(ids)")).toString().toUtf8()).array();
    for (const QJsonValue &id : array)
        ids << id.toInt();
    return ids;
}
