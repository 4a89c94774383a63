/*
 * Brings up a demo server with its HTTP side, a temporary settings file and an empty devices list,
 * then drives a charts dock against them. The constructor prepares the server and the page
 * address; a test then calls login(), builds and selects rows in the tree, and calls open().
 * login() comes before open(), because the dock is given the raw client pointer. From there a test
 * looks both ways: at the page's own state through its dump() function, and at the packets
 * gathered since login.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QSettings>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QtTest>

#include <memory>

#include "democlient.h"
#include "demoserver.h"
#include "deviceslist/deviceslist.h"
#include "general/commondata.h"
#include "infographic/infographicwebview.h"
#include "infographic/infographicwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "reporthandlers.h"
#include "reports.pb.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "webscriptsmanager/webbridge.h"

// The infographic dock against the in-process demo server: a main window as
// its parent, the logged-in client, a devices list whose tree the test
// builds, the charts page from the demo server, and every packet the client
// sends recorded.
struct InfographicFixture
{
    InfographicFixture()
    {
        // A failing check returns from the constructor alone: the steps after it are skipped and
        // the test function still goes on.
        QVERIFY(dir.isValid());
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
        server = std::make_unique<DemoServer>();
        QString error;
        QVERIFY2(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
        QVERIFY(server->listen());
        QVERIFY(server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
        reports = DemoReports::of(*server);
        reports->setStepInterval(10);
        reports->setProgressSteps(3);
        common.urls.insert(QStringLiteral("charts"), server->httpBaseUrl() + QStringLiteral("/charts/index.html"));
        devices = QSharedPointer<DevicesList>::create();
        window.resize(1000, 700);
    }

    ~InfographicFixture()
    {
        // The dock holds raw pointers to the client, the settings and the common data, so it goes
        // before them. If it is already gone the QPointer is null and the delete does nothing.
        delete widget.data();
        client.reset();
        server.reset();
    }

    bool login()
    {
        if (!DemoClient::login(client, server->url()))
            return false;
        DemoClient::recordSent(client.get(), &window, &sent);
        return true;
    }

    // The group joins the model before its children, which are appended under it. An id the
    // account doesn't know still gets a row, named by its number: 999 becomes "999".
    QmlTreeModelItem *addGroup(int tag, const QString &name, const QList<int> &objects)
    {
        auto *group = new QmlTreeModelItem(tag, name);
        devices->model()->appendItem(group);
        for (int id : objects) {
            const DemoObject *object = server->account().object(id);
            devices->model()->appendItem(new QmlTreeModelItem(id, object ? object->name : QString::number(id)), group);
        }
        return group;
    }

    void select(const QVariant &tag) { devices->model()->setCurrentItemByTag(tag); }

    // The dock, shown on the charts page; the runner starts at the attach.
    bool open(int readyDelay = 0, int requestDelay = 50)
    {
        widget = new InfographicWidget(&window, client.get(), &common, settings.get());
        widget->webView()->scriptsManager()->setReadyDelay(readyDelay);
        widget->setRequestDelay(requestDelay);
        widget->setDevicesList(devices);
        // The spy is connected before start(), and wait() counts just the signals that arrive once
        // it runs. A readyDelay of 2000 stretches the limit to 12000 ms, so the delay itself can't
        // cause the timeout.
        QSignalSpy ready(widget->webView()->scriptsManager(), &AbstractWebScriptsManager::ready);
        widget->start();
        return ready.wait(10000 + readyDelay);
    }

    QJsonObject page() const
    {
        // A page that has no dump() yet yields an empty object, whose fields read as "", 0 and
        // false. Needs an open dock.
        const QVariant dump = widget->webView()->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("typeof dump === 'function' ? dump() : '{}'"));
        return QJsonDocument::fromJson(dump.toString().toUtf8()).object();
    }

    // The report requests the client has sent, in order.
    QList<PBGetDeviceReportList> requests() const
    {
        QList<PBGetDeviceReportList> out;
        for (const PBPacket &packet : sent) {
            PBGetDeviceReportList request;
            // The type is tested first, so other packets are never parsed as requests; one that
            // fails to parse is dropped.
            if (packet.type() == PTGetDeviceReportList && request.ParseFromString(packet.data()))
                out.append(request);
        }
        return out;
    }

    static QList<int> ids(const PBGetDeviceReportList &request)
    {
        return QList<int>(request.iddevlist().begin(), request.iddevlist().end());
    }

    // Waits until the page has drawn its five charts (and the per-shift ones
    // when the summary carries shifts) under this title.
    bool waitForChart(const QString &title, int timeout = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                // One snapshot per poll, so the conditions all judge the same moment. With two
                // shift charts the page must report 7; an empty page fails, as 0 is not 5.
                const QJsonObject state = page();
                return state.value(QStringLiteral("title")).toString() == title
                       && state.value(QStringLiteral("charts")).toInt()
                              == 5 + state.value(QStringLiteral("shiftCharts")).toInt()
                       && state.value(QStringLiteral("bars")).toInt() > 0
                       && !state.value(QStringLiteral("loader")).toBool();
            },
            timeout);
    }

    // The title of the chart: the item, the period's start and end.
    QString titleFor(const QString &prefix, const QString &name) const
    {
        // Reads the dock's period at the time of the call, so build the title after changing the
        // period.
        return prefix + QStringLiteral(": '") + name + QStringLiteral("', период: ")
            + widget->periodStart().toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(" - ")
            + widget->periodEnd().toString(QStringLiteral("dd.MM.yy"));
    }

    // Declared before the settings, hence destroyed after them: QSettings may still write its file
    // on destruction.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<DemoServer> server;
    DemoReports *reports = nullptr;
    std::unique_ptr<MyWebSocketClient> client;
    CommonData common;
    QSharedPointer<DevicesList> devices;
    QMainWindow window;
    QPointer<InfographicWidget> widget;
    QList<PBPacket> sent;
};
