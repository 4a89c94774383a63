#include <QFile>
#include <QPixmap>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QSplashScreen>
#include <QSslSocket>
#include <QTextCodec>
#include <QTranslator>
#include <QtDebug>

#include <memory>

#include "appsettings/appsettings.h"
#include "general/accountsettings.h"
#include "general/appinfo.h"
#include "general/displayformat.h"
#include "general/numericlocale.h"
#include "general/runtimefolder.h"
#include "general/sharednames.h"
#include "general/terminationsignals.h"
#include "localdatabase/localdatabase.h"
#include "logging/eventlooplagprobe.h"
#include "logging/latencyprobe.h"
#include "logging/messagelog.h"
#include "mainwindow/mainwindow.h"
#include "startup/applicationexit.h"
#include "startup/probedapplication.h"
#include "startup/startup.h"
#include "updater/applicationupdater.h"
#include "updater/updaterhookup.h"
#include "widgets/titlefit.h"
#include "wireschema.h"

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], Startup::OpenGlProbeArgument) == 0)
        return Startup::runOpenGlProbe(argc, argv);

    // A log-out, a service manager or `kill` may come at any moment of the
    // start: from here on it waits to close the window instead of killing
    // the process half-way.
    TerminationSignals::catchEarly();
    registerWireSchema();
    Startup::registerMetaTypes();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    const std::unique_ptr<QSettings> options = AppSettings::open(Startup::settingsFilePath());
    QSettings &settings = *options;
    Startup::migrateSettings(settings);

    const bool softOpenGl = settings.value(QStringLiteral("SoftOpenGL"), false).toBool();
    if (softOpenGl)
        Startup::useSoftwareOpenGl();

    // Until the OpenGL probe has told what draws, every window is a plain
    // raster one: a window that might show OpenGL content asks the driver for
    // a visual, which loads the whole driver into the program.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Where the session has no runtime folder, a private one that goes with the program.
    const RuntimeFolder runtime(QStringLiteral("quillmar"));
    ProbedApplication app(argc, argv);
    // A log-out, a service manager or `kill` closes the window as the
    // operator would, so that what a normal exit saves is saved; one that
    // comes before the window closes it once it is there.
    ApplicationExit ending;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &ending, &ApplicationExit::requestClose);
    NumericLocale::useCNumbers();
    LocalDatabase::setDefaultCriticalMessage(&Startup::showCriticalBox);
    // No dialog of the program is narrower than its title, the start-up boxes included.
    TitleFit::install(&app);
    // Dates, months and numbers in Russian whatever the machine's locale.
    DisplayFormat::install();
    QTranslator translator;
    translator.load(QStringLiteral("qtbase_ru"), AppInfo::programFolder());
    QApplication::installTranslator(&translator);

    QApplication::setApplicationName(AppInfo::name());
    QApplication::setWindowIcon(QIcon(AppInfo::programFile(QStringLiteral("logo/favicon.ico"))));
    QApplication::setApplicationVersion(AppInfo::version());
    settings.setValue(QStringLiteral("Version"), AppInfo::version());
    if (AccountSettings::sealReadablePassword(settings))
        qInfo() << "The stored password is now kept protected";

    const QString dataFolder = SharedNames::dataFolder();
    MessageLog::Options logOptions = MessageLog::optionsFrom(settings);
    logOptions.folder = dataFolder;
    MessageLog::install(logOptions);
    LatencyProbe::startFromEnvironment();
    EventLoopLagProbe::startFromEnvironment();
    qInfo().noquote() << "Quillmar version:" << AppInfo::version();
    qInfo() << "Verbose log level:" << logOptions.level;
    qInfo() << "Log to debug.log:" << logOptions.toFile;

    // Downloaded updates are handed to the updater before anything starts;
    // it restarts the program once they are installed.
    if (ApplicationUpdater::installUpdates())
        return 0;
    ApplicationUpdater::completeInstallUpdates();

    QSplashScreen splash(QPixmap(AppInfo::programFile(QStringLiteral("logo/splash-qv.png"))), Qt::WindowStaysOnTopHint);
    splash.show();
    QApplication::setStyle(QStringLiteral("fusion"));

    if (!Startup::makeDataFolder(dataFolder)) {
        splash.close();
        QApplication::setQuitOnLastWindowClosed(false);
        ending.setWindow(Startup::openDataFolderFailureBox());
        return ending.exec();
    }

    const Startup::OpenGlProbe probe = Startup::probeOpenGlAtStart(softOpenGl);
    switch (Startup::openGlDecision(probe.passed, QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL))) {
    case Startup::OpenGlDecision::Relaunch:
        splash.close();
        qWarning() << "Test failed, trying to switch info software OpenGL";
        settings.setValue(QStringLiteral("SoftOpenGL"), true);
        settings.sync();
        QCoreApplication::quit();
        Startup::relaunch(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
        return 0;
    case Startup::OpenGlDecision::ContinueDegraded:
        splash.close();
        qWarning() << "OpenGL requeriements is not fully supported";
        break;
    case Startup::OpenGlDecision::Continue:
        break;
    }

    const QByteArray quickBackend = qgetenv("QT_QUICK_BACKEND") + qgetenv("QMLSCENE_DEVICE");
    if (Startup::drawQuickInSoftware(probe.renderer, quickBackend)) {
        qInfo() << "The Quick scenes are drawn in software on" << probe.renderer;
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }
    if (!Startup::rasterWidgetsOnly(probe.renderer, quickBackend))
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);

    Startup::recordSslSupport(settings, QSslSocket::supportsSsl());

    // The window tears itself down in order when it closes and then ends the
    // loop; closing the last window alone must not end it first.
    QApplication::setQuitOnLastWindowClosed(false);
    auto window = std::make_unique<MainWindow>();
    MainWindow *mainWindow = window.get();
    mainWindow->setUpdaterHooks(applicationUpdaterHooks([mainWindow](QWidget *) { return updaterHostOf(mainWindow); }));
    // The teardown may run before the event loop does (a close while the
    // window first shows): the exit is kept for exec() then.
    QObject::connect(mainWindow, &MainWindow::teardownFinished, &ending,
                     [&ending, mainWindow] { ending.exit(mainWindow->exitCode()); }, Qt::QueuedConnection);
    ending.setWindow(mainWindow);
    splash.finish(window.get());

    QApplication::setFont(QFont(QStringLiteral("Arial"), 8));
    QFile styles(QStringLiteral(":/theme/styles.css"));
    if (styles.open(QIODevice::ReadOnly | QIODevice::Text)) {
        app.setStyleSheet(QString::fromUtf8(styles.readAll()));
        styles.close();
    }

    const int result = ending.exec();
    window.reset();
    return result;
}
