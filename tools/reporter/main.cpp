#include <QGuiApplication>

#include "general/appinfo.h"
#include "general/numericlocale.h"
#include "reporter.h"
#include "reporterlog.h"

int main(int argc, char *argv[])
{
    // Started from a console without a display (or by a batch job) the
    // program still writes its files.
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QGuiApplication app(argc, argv);
    NumericLocale::useCNumbers();
    QGuiApplication::setApplicationName(AppInfo::name());
    ReporterLog::install(ReporterLog::defaultLogFile());
    const QStringList arguments = QGuiApplication::arguments().mid(1);
    ReporterLog::setDebug(arguments.contains(QStringLiteral("-debug")));
    return Reporter::run(arguments);
}
