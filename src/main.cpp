#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "general/appinfo.h"
#include "wireschema.h"

int main(int argc, char *argv[])
{
    registerWireSchema();
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::name());
    QApplication::setApplicationVersion(AppInfo::version());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("%1 %2").arg(AppInfo::name(), AppInfo::version()));
    window.setCentralWidget(new QLabel(QStringLiteral("Связь отсутствует"), &window));
    window.showMaximized();
    return app.exec();
}
