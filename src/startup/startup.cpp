/*
 * Gathers the steps a program start needs: default server values, settings migration, the data
 * folder check, error boxes and the choice between hardware and software OpenGL. The OpenGL check
 * runs in a child process that prints a two-line report; the parent reads it back, and checks in
 * its own process only if the child cannot be started. The result feeds openGlDecision(), and the
 * renderer's name tells whether drawing should avoid OpenGL.
 */
#include "startup/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QMetaType>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QVector>
#include <QtDebug>

#include <cstdio>

#include "appsettings/appsettings.h"
#include "general/appinfo.h"
#include "general/utils.h"

namespace Startup {

QString oldDefaultHost()
{
    // A documentation address: old files carry it only as text, nothing connects to it.
    return QStringLiteral("192.0.2.10");
}

QString defaultServerUrl()
{
    return QStringLiteral("ws://127.0.0.1:8480/ws");
}

QString defaultServersList()
{
    return QStringLiteral("Демо=127.0.0.1:8480|unsecure;Демо резервный=localhost:8480|unsecure");
}

// Queued connections look argument types up by name, so the names have to match the normalised
// signatures, without spaces.
void registerMetaTypes()
{
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QMap<int, QByteArray>>("QMap<int,QByteArray>");
    qRegisterMetaType<QList<void *>>("QList<void*>");
}

QString settingsFilePath()
{
    // Before the application name is set the generic data root carries no
    // application folder; append it ourselves so the file is the same later.
    return AppSettings::fileIn(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QLatin1Char('/') + AppInfo::name());
}

// The steps run from the oldest release to the newest, and a file without a version counts as
// 1.0.0. A 2.0.5 file passes all three, a 2.1.5 file only the last. "Version" is not written here,
// so the steps repeat until the caller stores a newer one; setting the mask bits again changes
// nothing.
void migrateSettings(QSettings &settings)
{
    const QString stored = settings.value(QStringLiteral("Version"), QStringLiteral("1.0.0")).toString();
    const QString maskKey = QStringLiteral("DevicesTab/DeviceStatusMask");

    if (isVersionLess(stored, QStringLiteral("2.0.8"))) {
        QString host = settings.value(QStringLiteral("Host"), QString()).toString();
        host.replace(oldDefaultHost(), defaultServerUrl(), Qt::CaseSensitive);
        if (!host.isEmpty())
            settings.setValue(QStringLiteral("Host"), host);
    }
    if (isVersionLess(stored, QStringLiteral("2.1.3"))) {
        const int mask = settings.value(maskKey, 0).toInt();
        // A zero or missing mask stays as it is. A mask of 0x03 becomes 0x83 here and 0x183 in the
        // next step.
        if (mask != 0)
            settings.setValue(maskKey, mask | 0x80);
    }
    if (isVersionLess(stored, QStringLiteral("2.2.0"))) {
        const int mask = settings.value(maskKey, 0).toInt();
        if (mask != 0)
            settings.setValue(maskKey, mask | 0x100);
    }
    // Keys nothing reads any more, whatever release wrote them: the place
    // the operator dragged the important notice's window to (the notice has
    // a band of its own at the window's foot now).
    for (const QString &dropped : {QStringLiteral("FloatingWindows/importantNoticeWindow")}) {
        if (settings.contains(dropped))
            settings.remove(dropped);
    }
}

// The result of mkdir() is ignored because what counts is that a folder is there afterwards, new
// or old. Only the last level is created, so the parent has to exist; a plain file at the path
// gives false.
bool makeDataFolder(const QString &path)
{
    QDir().mkdir(path);
    return QFileInfo(path).isDir();
}

// open() returns at once, so the box needs a running event loop to be answered, and dismissing it
// ends that loop with code 1. The box deletes itself on closing, so the returned pointer must not
// be kept beyond that.
QMessageBox *openDataFolderFailureBox()
{
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Критическая ошибка"),
                                QStringLiteral("Нет прав доступа, обратитесь к администратору"), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [] { QCoreApplication::exit(1); });
    box->open();
    return box;
}

void showCriticalBox(const QString &text, const std::function<void()> &dismissed)
{
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Критическая ошибка"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The callback is copied into the connection, so it may outlive the caller's object, but it
    // must not be empty: calling an empty std::function throws.
    QObject::connect(box, &QMessageBox::finished, box, [dismissed] { dismissed(); });
    box->open();
}

OpenGlDecision openGlDecision(bool probePassed, bool softwareOpenGlInUse)
{
    if (probePassed)
        return OpenGlDecision::Continue;
    // Once in software mode a failing probe is only reported, so the program
    // can never relaunch itself in a loop.
    return softwareOpenGlInUse ? OpenGlDecision::ContinueDegraded : OpenGlDecision::Relaunch;
}

// Needs an existing QGuiApplication. The setting passed in is only logged, and renderer may be
// null when the name is not wanted.
bool probeOpenGl(bool softOpenGlSetting, QByteArray *renderer)
{
    qInfo() << "Trying to create OpenGL context...";
    QOpenGLContext context;
    // Windows hands out 8-bit alpha by default; GLX only when asked, so ask
    // for what the check below expects.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    format.setSamples(0);
    context.setFormat(format);
    const bool created = context.create();
    qInfo() << "Hardware mode:" << softOpenGlSetting;
    qInfo() << "Test 'AA_UseSoftwareOpenGL' result:"
            << QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL);
    qInfo() << "Creating context result:" << created;
    if (!created)
        return false;

    if (renderer) {
        // glGetString() works only with a current context, which in turn needs a surface. If
        // makeCurrent() fails, the name stays as it was and the check below still decides the
        // result.
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (context.makeCurrent(&surface)) {
            *renderer = QByteArray(reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)));
            context.doneCurrent();
        }
        qInfo() << "OpenGL renderer:" << *renderer;
    }

    // The driver may grant less than was asked, so the format actually obtained is checked. An
    // alpha size of 0 fails, while a stencil size of 0 passes; -1 means the value was never set.
    const QSurfaceFormat got = context.format();
    qDebug() << "OpenGL context format:" << got;
    const bool passed = got.redBufferSize() >= 8 && got.greenBufferSize() >= 8 && got.blueBufferSize() >= 8
                        && got.alphaBufferSize() >= 8 && got.stencilBufferSize() >= 0 && got.samples() >= 0
                        && int(got.swapBehavior()) >= 0 && got.swapInterval() >= 0;
    qInfo() << "Check OpenGL attributes result:" << passed;
    return passed;
}

const char *const OpenGlProbeArgument = "--probe-opengl";

namespace {

const char *const SoftOpenGlArgument = "--soft";
const QByteArray PassedKey = QByteArrayLiteral("passed ");
const QByteArray RendererKey = QByteArrayLiteral("renderer ");

}

// Line breaks inside the renderer's name become spaces, because the reader splits the report by
// lines. A passed probe on llvmpipe gives "passed 1" and then "renderer llvmpipe".
QByteArray openGlProbeReport(const OpenGlProbe &probe)
{
    QByteArray renderer = probe.renderer;
    renderer.replace('\n', ' ').replace('\r', ' ');
    return PassedKey + (probe.passed ? "1" : "0") + '\n' + RendererKey + renderer + '\n';
}

// Lines with other beginnings are skipped, so stray output does no harm. Without a "passed" line
// holding exactly 0 or 1 the whole report is dropped, the renderer's name included.
OpenGlProbe readOpenGlProbeReport(const QByteArray &report)
{
    OpenGlProbe probe;
    bool complete = false;
    for (const QByteArray &line : report.split('\n')) {
        // Standard output in text mode on Windows ends its lines with CR LF, so the CR is cut off.
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.startsWith(PassedKey)) {
            const QByteArray value = text.mid(PassedKey.size()).trimmed();
            probe.passed = value == "1";
            complete = value == "1" || value == "0";
        } else if (text.startsWith(RendererKey)) {
            probe.renderer = text.mid(RendererKey.size()).trimmed();
        }
    }
    if (!complete)
        return {};
    return probe;
}

int runOpenGlProbe(int &argc, char **argv)
{
    // The software attribute must be set before the application object is built. The switch is
    // expected as the second argument, after the one that asks for the probe.
    if (argc > 2 && qstrcmp(argv[2], SoftOpenGlArgument) == 0)
        useSoftwareOpenGl();
    QGuiApplication app(argc, argv);
    OpenGlProbe probe;
    probe.passed = probeOpenGl(QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL), &probe.renderer);
    const QByteArray report = openGlProbeReport(probe);
    fwrite(report.constData(), 1, size_t(report.size()), stdout);
    fflush(stdout);
    // A failed check also returns 0, since the report carries the verdict; the parent takes
    // another code as a broken probe.
    return 0;
}

// Returns nullopt only if the process could not be started. A timeout, a crash or a non-zero exit
// code gives a default result instead, so the caller does not repeat in its own process a probe
// that has just broken down.
std::optional<OpenGlProbe> probeOpenGlApart(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        qWarning().noquote() << "The OpenGL probe could not be started:" << process.errorString();
        return std::nullopt;
    }
    // Starting and finishing share one time limit: with 5000 ms allowed and 200 spent on the
    // start, 4800 remain.
    const bool finished = process.waitForFinished(qMax(0, timeoutMs - int(clock.elapsed())));
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    // The child's log arrives on standard error, apart from the report on standard output, and is
    // passed on before the outcome is judged, so a failed probe leaves its messages too.
    const QList<QByteArray> log = process.readAllStandardError().split('\n');
    for (const QByteArray &line : log) {
        if (!line.trimmed().isEmpty())
            qInfo().noquote() << "[OpenGL probe]" << QString::fromLocal8Bit(line.trimmed());
    }
    if (!finished) {
        qWarning() << "The OpenGL probe did not finish in" << timeoutMs << "ms: taken as failed";
        return OpenGlProbe();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "The OpenGL probe ended abnormally (exit status" << process.exitStatus() << "code"
                   << process.exitCode() << "): taken as failed";
        return OpenGlProbe();
    }
    const OpenGlProbe probe = readOpenGlProbeReport(process.readAllStandardOutput());
    qInfo() << "OpenGL probe in its own process: passed" << probe.passed << "renderer" << probe.renderer << "in"
            << clock.elapsed() << "ms";
    return probe;
}

OpenGlProbe probeOpenGlAtStart(bool softOpenGlSetting)
{
    QStringList arguments{QString::fromLatin1(OpenGlProbeArgument)};
    if (softOpenGlSetting)
        arguments << QString::fromLatin1(SoftOpenGlArgument);
    // applicationFilePath() needs the application object, so this runs after that has been built.
    if (const std::optional<OpenGlProbe> apart = probeOpenGlApart(QCoreApplication::applicationFilePath(), arguments))
        return *apart;
    OpenGlProbe here;
    here.passed = probeOpenGl(softOpenGlSetting, &here.renderer);
    return here;
}

bool isSoftwareRenderer(const QByteArray &renderer)
{
    // The names in the list are lower case to match the lowered text. An empty name matches none
    // and counts as hardware.
    const QByteArray name = renderer.toLower();
    for (const char *software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "basic render driver"}) {
        if (name.contains(software))
            return true;
    }
    return false;
}

bool drawQuickInSoftware(const QByteArray &renderer, const QByteArray &backendFromEnvironment)
{
    return backendFromEnvironment.isEmpty() && isSoftwareRenderer(renderer);
}

bool rasterWidgetsOnly(const QByteArray &renderer, const QByteArray &backendFromEnvironment)
{
    // A backend named in the environment wins over the renderer: "software" gives true on a
    // hardware renderer, and "opengl" gives false even on llvmpipe.
    if (!backendFromEnvironment.isEmpty())
        return backendFromEnvironment == "software" || backendFromEnvironment == "softwarecontext";
    return isSoftwareRenderer(renderer);
}

void useSoftwareOpenGl()
{
    // Takes effect only if set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    // On Linux the attribute alone does not reach Mesa's GLX: ask it for its
    // software rasteriser as well.
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
}

bool relaunch(const QString &program, const QStringList &arguments)
{
    // The new process is detached, so it survives this one's exit; true means only that it
    // started.
    const bool started = QProcess::startDetached(program, arguments);
    qInfo() << "Relaunch" << program << arguments << "started:" << started;
    return started;
}

void recordSslSupport(QSettings &settings, bool sslSupported)
{
    // With SSL nothing is written, so values already stored under these keys stay as they are.
    if (sslSupported)
        return;
    settings.setValue(QStringLiteral("Map/NoYandex"), true);
    settings.setValue(QStringLiteral("Map/NoGoogle"), true);
}

}
