#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>
#include <QtDebug>

#include "general/appinfo.h"
#include "logging/messagelog.h"
#include "wireschema.h"

int main(int argc, char *argv[])
{
    registerWireSchema();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::name());
    QApplication::setApplicationVersion(AppInfo::version());

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QSettings settings(dataFolder + QStringLiteral("/options.ini"), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    MessageLog::Options logOptions = MessageLog::optionsFrom(settings);
    logOptions.folder = dataFolder;
    MessageLog::install(logOptions);
    qInfo().noquote() << "Quillmar version:" << AppInfo::version();
    qInfo() << "Verbose log level:" << logOptions.level;
    qInfo() << "Log to debug.log:" << logOptions.toFile;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("%1 %2").arg(AppInfo::name(), AppInfo::version()));
    window.setCentralWidget(new QLabel(QStringLiteral("Связь отсутствует"), &window));
    window.showMaximized();
    return app.exec();
}
