/*
 * Builds the surroundings a reports page test needs and takes them down again in order of
 * dependency. Construction opens the cache in a temporary folder, shows the window with its tab
 * widget, starts the demo server and fills a small device tree. login() then connects the client
 * and creates the geocoder, and makeTab() builds the page from what exists at that moment, so a
 * test that wants the geocoder on its page logs in first. Launches of the report program are
 * collected in a list instead of starting a process.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "democlient.h"
#include "demoserver.h"
#include "deviceslist/deviceslist.h"
#include "general/commondata.h"
#include "geocoder/geocoder.h"
#include "hostwindow.h"
#include "qmltreemodel/qmltreemodel.h"
#include "reporthandlers.h"
#include "reports/reportjob.h"
#include "reports/reportjobrunner.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportslib.h"
#include "reports/reportoutputstep.h"
#include "reports/reportparametersform.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportstab.h"
#include "widgets/hintlayout.h"

// The reports page with its services against the in-process demo server:
// the monitoring dock's tab widget in a main window, a devices list whose
// current item the test chooses, the logged-in client, the geocoder and the
// hint layout. Local templates are written by the test.
struct ReportsFixture
{
    ReportsFixture()
    {
        // The temporary folder does not cover this location, so files an earlier run left here
        // would carry over into this test.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QVERIFY(dir.isValid());
        QVERIFY(CacheDatabase::open(dir.path()));
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);

        tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Объекты"));
        tabs->addTab(new QWidget, QStringLiteral("События"));
        reportsPage = new QWidget;
        // Given the page as parent, the layout installs itself on it and belongs to it.
        new QVBoxLayout(reportsPage);
        tabs->addTab(reportsPage, QStringLiteral("Отчеты"));
        auto *monitoring = new QDockWidget(QStringLiteral("Мониторинг"));
        monitoring->setWidget(tabs);
        // The window now owns the dock and, through it, the tab widget with its pages; tabs and
        // reportsPage are plain pointers and must not be deleted here.
        window.addDockWidget(Qt::LeftDockWidgetArea, monitoring);
        auto *central = new QWidget;
        window.setCentralWidget(central);
        hints = new HintLayout(central);
        window.resize(900, 700);
        window.show();

        server = std::make_unique<DemoServer>();
        QString error;
        QVERIFY2(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
        QVERIFY(server->listen());
        reports = DemoReports::of(*server);
        // Small numbers keep each report run short.
        reports->setStepInterval(10);
        reports->setProgressSteps(3);

        devices = QSharedPointer<DevicesList>::create();
        // The group's -1 cannot collide with the ids 1 to 3 of the devices under it.
        group = new QmlTreeModelItem(-1, QStringLiteral("Автопарк"));
        devices->model()->appendItem(group);
        // Names come from the server's account, so the tree and the server call an object the
        // same. The account must hold objects 1 to 3.
        for (int id = 1; id <= 3; ++id)
            devices->model()->appendItem(new QmlTreeModelItem(id, server->account().object(id)->name), group);
    }

    ~ReportsFixture()
    {
        // The tab was given raw pointers to the client, the geocoder and the settings, and the
        // geocoder one to the client, so each goes before what it was built on.
        tab.reset();
        geocoder.reset();
        client.reset();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog *>(widget))
                widget->deleteLater();
        }
        // Carries out the deletions posted above at once, while the server and the settings still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        server.reset();
        settings.reset();
        CacheDatabase::close();
    }

    bool login()
    {
        // A failed login creates no geocoder, and makeTab() then leaves it out.
        if (!DemoClient::login(client, server->url()))
            return false;
        geocoder = std::make_unique<Geocoder>(client.get());
        return true;
    }

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        // QFile does not create missing folders. An existing file is replaced, and a short write
        // counts as a failure.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // The program folder with a generator that does nothing.
    QString fakeProgramFolder()
    {
        const QString folder = dir.filePath(QStringLiteral("program"));
        const QString program = ReportsLib::reporterProgram(folder);
        writeFile(program, "#!/bin/sh\nexit 0\n");
        // A newly written file has no execute permission, which a program needs.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }

    // A local template; extra is JSON text added to the description.
    QString writeTemplate(const QString &stem, const QString &name, const QString &script, const QString &extra)
    {
        const QString path = ReportsLib::localTemplatesFolder() + QLatin1Char('/') + stem + QStringLiteral(".conf");
        // extra is one or more whole JSON members without a leading comma, which is added here.
        // The texts go in unescaped, so a quote or backslash in name or script would break the
        // JSON.
        writeFile(path, QStringLiteral("{\"name\": \"%1\", \"script\": \"%2\", \"formats\": [\"lm\", \"pdf\", \"xls\"]%3}")
                            .arg(name, script, extra.isEmpty() ? QString() : QStringLiteral(", ") + extra)
                            .toUtf8());
        return path;
    }

    // The fixture's connection is null until a login has created it.
    void makeTab(const QString &programFolder) { makeTab(programFolder, client.get()); }
    // A tab on another connection (null: none) than the fixture's.
    void makeTab(const QString &programFolder, WebSocketClient *tabClient)
    {
        // The old tab must let go of the page, the tab widget and the hint layout before a new one
        // takes them; assignment alone would build the new tab first.
        tab.reset();
        tab = std::make_unique<ReportsTab>(tabClient, settings.get(), &common, hints);
        tab->setTabHost(tabs, reportsPage);
        tab->setDockHost(&window);
        tab->setProgramFolder(programFolder);
        tab->setDevicesList(devices);
        if (geocoder)
            tab->setGeocoder(geocoder.get());
        // Stands in for launching the program: notes the call and reports success. It captures the
        // fixture, which outlives the tab because the destructor drops the tab first.
        tab->output()->setReporterStarter([this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        });
        tab->init();
        tab->loadTemplates();
    }

    void select(int tag) { devices->model()->setCurrentItemByTag(tag); }

    // The message boxes open over the monitoring dock's tab widget.
    QList<QMessageBox *> boxes() const
    {
        QList<QMessageBox *> open;
        for (QMessageBox *box : tabs->findChildren<QMessageBox *>()) {
            // A box that was answered can remain a child until its deletion runs, so only visible
            // ones count.
            if (box->isVisible())
                open.append(box);
        }
        return open;
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (QMessageBox *box : boxes())
            texts.append(box->text());
        return texts;
    }
    void answer(QMessageBox::StandardButton button)
    {
        const QList<QMessageBox *> open = boxes();
        QVERIFY(!open.isEmpty());
        // The box must offer this button, since button() returns null for one it lacks.
        open.last()->button(button)->click();
    }

    QList<int> statuses() const
    {
        QList<int> list;
        // Needs a tab from makeTab(); the order is that of the jobs model.
        for (const ReportJob *job : tab->queue()->jobsModel()->jobs())
            list.append(job->status);
        return list;
    }

    // Declared first and so destroyed last, after everything that may keep files in it.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    HostWindow window;
    QTabWidget *tabs = nullptr;
    QWidget *reportsPage = nullptr;
    HintLayout *hints = nullptr;
    std::unique_ptr<DemoServer> server;
    // Obtained from the server and not to be used once that is reset.
    DemoReports *reports = nullptr;
    std::unique_ptr<MyWebSocketClient> client;
    std::unique_ptr<Geocoder> geocoder;
    QSharedPointer<DevicesList> devices;
    QmlTreeModelItem *group = nullptr;
    CommonData common;
    std::unique_ptr<ReportsTab> tab;
    // One entry per launch asked for: the program, then its arguments.
    QList<QStringList> started;
};
