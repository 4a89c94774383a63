#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "appfixture.h"
#include "devicehandlers.h"
#include "deviceslist/deviceslist.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "packet.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "shell/servererrortoasts.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

namespace {

// The requests of the object list that stay subscribed.
const QList<int> objectListTopics{PTGetMonitoringConfig, PTGetDevGroups,        PTGetDeviceList,   PTGetDevicesInfoList,
                                  PTGetDevStates,        PTGetDevStatesSensors, PTGetDevStatesTags};

// The version of the object's state its row shows, read from the cache.
qint64 shownVersion(const DevicesList *list, int idDev)
{
    const QmlTreeModelItem *row = list->model()->itemByTag(idDev);
    return row ? row->data(QStringLiteral("id_update")).toLongLong() : -1;
}

} // namespace

// A server answers every subscription of the object list with four error
// replies (a database error, a text of 100,000 characters, code 0, no text)
// in the real window logged in to it: the window shows a few toasts, each
// text once with its count, stores what the server pushes next and answers
// its ping.
class TestServerErrorStorm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowGoesOnAfterAStormOfErrors();
};

void TestServerErrorStorm::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestServerErrorStorm::windowGoesOnAfterAStormOfErrors()
{
    AppFixture app;
    QVERIFY(app.prepareOperatorStart());
    std::unique_ptr<MainWindow> window = AppFixture::openWindow(QSize(1280, 720));
    QVERIFY(window);
    DevicesList *list = window->monitoringWidget()->devicesList().data();
    QTRY_VERIFY_WITH_TIMEOUT(app.server.subscriberCount(PTGetDevStates) > 0 && list->model()->rowCount() > 0, 15000);
    int subscriptions = 0;
    for (int topic : objectListTopics)
        subscriptions += app.server.subscriberCount(topic);
    QVERIFY2(subscriptions >= 4, qPrintable(QString::number(subscriptions)));

    const QString database = QStringLiteral("Ошибка базы данных");
    const QString hostile = QStringLiteral("<b>") + QString(100000 - 7, QLatin1Char('E')) + QStringLiteral("</b>");
    const QList<DemoServer::ErrorReply> errors{
        {PEDatabase, database}, {PEOther, hostile}, {0, QStringLiteral("Запрос отклонён")}, {PEOther, QString()}};
    QSignalSpy taken(window->client(), &WebSocketClient::packetError);
    for (int topic : objectListTopics)
        app.server.pushErrors(topic, errors);
    QTRY_COMPARE_WITH_TIMEOUT(taken.size(), errors.size() * subscriptions, 15000);

    QStringList toasts;
    for (const HintLabel *hint : window->hintLayout()->hints()) {
        if (hint->kind() == 1)
            toasts << hint->text();
    }
    const QString times = QStringLiteral(" (×%1)").arg(subscriptions);
    QCOMPARE(toasts, (QStringList{database + times, HintLabel::shownText(hostile) + times,
                                  QStringLiteral("Запрос отклонён") + times, ServerErrorToasts::othersText(subscriptions)}));

    // A state the server pushes after the storm reaches the cache.
    const DemoObject *object = app.firstObject(true);
    QVERIFY(object);
    const int idDev = object->idDev;
    DemoObject &pushed = app.server.account().objects[idDev];
    pushed.state.gpsTime = quint32(QDateTime::currentSecsSinceEpoch());
    pushed.state.lon += 0.001;
    pushed.state.gpsUpdate = app.server.account().nextUpdate();
    QVERIFY(shownVersion(list, idDev) < pushed.state.gpsUpdate);
    DeviceHandlers::pushStates(app.server, {idDev});
    QTRY_COMPARE_WITH_TIMEOUT(shownVersion(list, idDev), pushed.state.gpsUpdate, 15000);

    // And the window answers the server's ping.
    QSignalSpy pongs(&app.server, &DemoServer::pongReceived);
    app.server.pingClients();
    QVERIFY(pongs.wait(15000));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestServerErrorStorm>(argc, argv);
}

#include "tst_servererrorstorm.moc"
