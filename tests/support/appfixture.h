#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QSize>
#include <QVariantMap>
#include <QtTest>

#include <memory>

#include "demoserver.h"
#include "general/displayformat.h"
#include "wireschema.h"
#include "xvfbrun.h"

class MainWindow;

// The real client against the demo server on loopback, in the test's own data
// folder (the test runner points XDG_DATA_HOME at a private folder).
struct AppFixture
{
    DemoServer server;

    // The runtime folder as the program's folder and the working folder: it
    // holds the reference database the window prepares its cache from.
    static bool useRuntimeFolder();

    // No wait before the window's first login, and hints that come and go at once.
    static void shortenStartUp();

    // Everything before the window of an operator who logs in at start-up:
    // the runtime folder, an empty data folder, this server running and the
    // operator's settings (with the extra values) written.
    bool prepareOperatorStart(const QVariantMap &extra = {});

    // A main window (of this size, if given) that has logged in and is on the
    // screen, or null.
    static std::unique_ptr<MainWindow> openWindow(const QSize &size = QSize(), int timeout = 15000);

    bool startServer()
    {
        return server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) && server.listen(0)
               && server.startHttp(QStringLiteral(DEMOSERVER_WWW_DIR));
    }

    static QString dataFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }

    // An empty data folder, as on a first start.
    static void clearDataFolder()
    {
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
    }

    static void writeSettings(const QVariantMap &values)
    {
        QSettings settings(dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
    }

    // The entry of a menu of the window's menu bar, or null.
    static QAction *menuAction(const QMainWindow *window, const QString &menu, const QString &entry)
    {
        for (QAction *top : window->menuBar()->actions()) {
            if (top->text() != menu || !top->menu())
                continue;
            for (QAction *a : top->menu()->actions())
                if (a->text() == entry)
                    return a;
        }
        return nullptr;
    }

    // The message boxes with this title that the window shows now.
    static QList<QMessageBox *> visibleBoxes(const QWidget *window, const QString &title)
    {
        QList<QMessageBox *> found;
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->windowTitle() == title && box->isVisible())
                found.append(box);
        return found;
    }

    // This server, and its pages for everything fetched over HTTP (icons),
    // so that no test reaches past the loopback.
    QVariantMap serverSettings() const
    {
        return {{QStringLiteral("Server"), QStringLiteral("127.0.0.1:%1|unsecure").arg(server.port())},
                {QStringLiteral("Map/Url"), server.httpBaseUrl() + QStringLiteral("/index.html")}};
    }

    // The account's first object that drives its route (moving) or stands.
    const DemoObject *firstObject(bool moving)
    {
        for (const DemoObject &o : server.account().objects)
            if (!o.removed && (o.routeSpeed > 0) == moving)
                return &o;
        return nullptr;
    }

    // The settings of an operator who logs in to this server at start-up.
    QVariantMap operatorSettings() const
    {
        QVariantMap settings = serverSettings();
        settings.insert(QStringLiteral("user"), QStringLiteral("operator"));
        settings.insert(QStringLiteral("pass"), QStringLiteral("operator"));
        settings.insert(QStringLiteral("database"), QStringLiteral("s0"));
        return settings;
    }
};

// The main() of a test of the whole window: the wire schema registered and the
// application named as the client names itself. A test that looks at real
// pictures runs again inside Xvfb first.
enum class TestDisplay { Default, Xvfb };

template <typename Test>
int runWindowTest(int argc, char *argv[], TestDisplay display = TestDisplay::Default)
{
    if (display == TestDisplay::Xvfb) {
        if (const int rerun = rerunUnderXvfb(argc, argv))
            return rerun;
    }
    registerWireSchema();
    QApplication application(argc, argv);
    // As the program's main() does.
    DisplayFormat::install();
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setApplicationVersion(QStringLiteral("2.4.0"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}
