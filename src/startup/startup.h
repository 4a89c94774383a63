#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>


class QMessageBox;
class QSettings;

// The steps of the process start that run before the main window exists, kept
// apart from main() so that they can be tested one by one.
namespace Startup {

// Old default server address and the WebSocket URL that replaces it when a
// settings file from before 2.0.8 is migrated.
QString oldDefaultHost();
QString defaultServerUrl();
// The servers offered in automatic mode when "ServersList" is not set.
QString defaultServersList();

// Types carried by queued signals across the program's threads.
void registerMetaTypes();

// "<roaming data root>/Quillmar/options.ini"; usable before the application
// object exists, and the same file as "<AppDataLocation>/options.ini" later.
QString settingsFilePath();

// Applies the migrations for the stored "Version" (default "1.0.0"); does not
// write "Version" itself.
void migrateSettings(QSettings &settings);

// Makes the per-user data folder; false when it cannot be made.
bool makeDataFolder(const QString &path);
// Opens (without blocking) the critical box shown when the data folder cannot
// be made; the process ends with 1 once the operator closed it.
QMessageBox *openDataFolderFailureBox();

// The caches' critical messages (LocalDatabase::setDefaultCriticalMessage): a
// non-blocking critical box titled "Критическая ошибка"; dismissed runs when
// the operator closed it.
void showCriticalBox(const QString &text, const std::function<void()> &dismissed);

// What the OpenGL probe found and what start-up does about it.
enum class OpenGlDecision { Continue, Relaunch, ContinueDegraded };
OpenGlDecision openGlDecision(bool probePassed, bool softwareOpenGlInUse);

// Creates a default OpenGL context and checks its format; logs each step.
// renderer, when given, receives the context's GL_RENDERER text (empty when
// no context could be made current).
bool probeOpenGl(bool softOpenGlSetting, QByteArray *renderer = nullptr);

// What the OpenGL probe found.
struct OpenGlProbe
{
    bool passed = false;
    QByteArray renderer;
};

// The first argument that makes the program only run the OpenGL probe and
// print what it found (runOpenGlProbe); "--soft" after it asks for software
// OpenGL as the "SoftOpenGL" setting does.
extern const char *const OpenGlProbeArgument;

// The probe's result as the probe process prints it, and read back; a text
// that is not such a report reads as a failed probe without a renderer.
QByteArray openGlProbeReport(const OpenGlProbe &probe);
OpenGlProbe readOpenGlProbeReport(const QByteArray &report);

// The probe process's side: a QGuiApplication, the probe, its report on
// standard output and its log on standard error. Returns the exit code.
int runOpenGlProbe(int &argc, char **argv);

// Runs the probe in a process of its own (program with arguments, normally
// this program with OpenGlProbeArgument) and logs what it wrote to standard
// error. A driver loaded for the probe stays in that process: on a software
// rasteriser it is tens of megabytes of compiler that the program never needs
// again, and a driver that crashes or hangs costs only the probe. A probe that
// crashed, gave no report or ran past timeoutMs counts as failed. Empty when
// the process could not be started at all.
std::optional<OpenGlProbe> probeOpenGlApart(const QString &program, const QStringList &arguments,
                                            int timeoutMs = 20000);

// The probe of the program's start: this program run with OpenGlProbeArgument
// (and "--soft" when softOpenGlSetting is set), or probeOpenGl() here when
// that process cannot be started.
OpenGlProbe probeOpenGlAtStart(bool softOpenGlSetting);

// true for the GL_RENDERER of a rasteriser that runs on the processor (Mesa's
// llvmpipe, softpipe and swrast, Windows' basic render driver).
bool isSoftwareRenderer(const QByteArray &renderer);

// Whether the Quick scenes (the object list and the other QML panes) are
// drawn by the Quick software renderer instead of OpenGL: on a software
// rasteriser the OpenGL path costs a compiler's worth of memory and redraws the
// whole window through the processor anyway. A backend chosen in the
// environment (QT_QUICK_BACKEND, QMLSCENE_DEVICE) is left to stand.
bool drawQuickInSoftware(const QByteArray &renderer, const QByteArray &backendFromEnvironment);

// Whether the widgets' windows can be plain raster ones (Qt::AA_ForceRasterWidgets):
// true when the Quick scenes are drawn in software, chosen here or in the
// environment. No window then asks the driver for an OpenGL visual, so the
// driver is never loaded into the program.
bool rasterWidgetsOnly(const QByteArray &renderer, const QByteArray &backendFromEnvironment);

// Applied before the application object exists when "SoftOpenGL" is set.
void useSoftwareOpenGl();

// Starts this same program again, detached and without a shell, with the
// given arguments (the program path is taken from the running executable).
bool relaunch(const QString &program, const QStringList &arguments);

// Records the absence of TLS support for the map pages.
void recordSslSupport(QSettings &settings, bool sslSupported);

}
