#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "general/displayformat.h"

// The shared components read "fontSizeNormal" from their view, as the program's views set it.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    // As the program does at start: Russian texts whatever the machine's locale.
    void applicationAvailable() { DisplayFormat::install(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fontSizeNormal"), 8);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qmllib, Setup)

#include "tst_qmllib.moc"
