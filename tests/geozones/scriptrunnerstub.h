#pragma once

#include <QString>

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
