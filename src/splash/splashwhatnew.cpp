/*
 * Loads a QML slide show into a splash window, choosing its pages from the issue number stored in
 * the settings. The page's close signal is wired to closeWindow(), which stores the number 2,
 * closes the window and schedules its deletion, so the object has to live on the heap.
 */
#include "splash/splashwhatnew.h"

#include <QDebug>
#include <QJsonArray>
#include <QMetaMethod>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>

#include "appsettings/appsettings.h"
#include "general/quickloader.h"

namespace {
int slideInterval = 8000;
}

SplashWhatNew::SplashWhatNew(QWidget *parent, QSettings *settings)
    : QQuickWidget(parent)
    , m_settings(settings ? settings : AppSettings::shared())
{
    // Both resources must be registered before the qrc page below is loaded.
    Q_INIT_RESOURCE(splash);
    Q_INIT_RESOURCE(whatsnew);

    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(771, 599);
    setWindowFlags(Qt::SplashScreen);
    setWindowModality(Qt::ApplicationModal);

    QJsonArray pages;
    for (int page : pagesFor(m_settings->value(QStringLiteral("WhatsNewIssue"), 0).toInt()))
        pages.append(page);

    QuickLoader::load(this, QUrl(QStringLiteral("qrc:/whatsnew/WhatsNew.qml")),
                      {{QStringLiteral("pagesList"), pages}, {QStringLiteral("slideInterval"), slideInterval}});

    // The QML signal is only known at run time, so it is connected through its meta method.
    QObject *root = rootObject();
    const int signalIndex = root ? root->metaObject()->indexOfSignal("onBtnCloseClicked()") : -1;
    if (signalIndex < 0) {
        qWarning() << "[SplashWhatNew] The page has no close signal:" << errors();
        return;
    }
    connect(root, root->metaObject()->method(signalIndex), this,
            metaObject()->method(metaObject()->indexOfSlot("closeWindow()")));
}

SplashWhatNew::~SplashWhatNew()
{
    qDebug() << Q_FUNC_INFO;
}

QList<int> SplashWhatNew::pagesFor(int whatsNewIssue)
{
    if (whatsNewIssue < 0)
        return {};
    // A stored 1 gives pages 7 and 8; a missing key reads as 0 and gives all eight, as does 2.
    if (whatsNewIssue == 1)
        return {7, 8};
    return {1, 2, 3, 4, 5, 6, 7, 8};
}

void SplashWhatNew::setSlideIntervalForTest(int ms)
{
    slideInterval = ms;
}

void SplashWhatNew::closeWindow()
{
    m_settings->setValue(QStringLiteral("WhatsNewIssue"), 2);
    m_settings->sync();
    close();
    // The call comes from a signal of the QML root this widget owns, so deletion waits for the
    // event loop.
    deleteLater();
}
