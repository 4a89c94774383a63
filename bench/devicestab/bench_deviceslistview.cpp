/*
 * Times how long an object tree takes to reach a drawn frame through a proxy model and a QML view.
 * initTestCase() fills the shared model and shows a still empty widget, loadView() loads the view
 * into it, and the later slots change the tree, the mask or the scroll position and draw again. Qt
 * Test runs the slots in declaration order, and those after loadView() rely on the view it leaves
 * loaded. grabFramebuffer() renders at once, so drawing is timed without waiting for the event
 * loop.
 */
#include "devicestab/deviceslistview.h"
#include "devicestab/devicestabmessages.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QtTest>

// The object list view over one group of 2,000 fully filled object rows:
// loading the view, a whole reload of the tree, a status-mask change and
// scrolling through the list, each up to a drawn frame.
class BenchDevicesListView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadView();
    void reloadTree();
    void changeStatusMask();
    void scrollToEnd();

private:
    QList<QmlTreeModelItem *> makeObjects() const;
    void fill(bool prepared);

    static constexpr int Objects = 2000;
    QTemporaryDir m_data;
    QmlTreeModel m_model;
    QmlTreeProxyModel m_proxy;
    DevicesTabMessages m_messages;
    // Has no parent, so cleanupTestCase() deletes it, while the model, proxy and messages that its
    // view uses still exist.
    QQuickWidget *m_widget = nullptr;
};

QList<QmlTreeModelItem *> BenchDevicesListView::makeObjects() const
{
    const double now = double(QDateTime::currentSecsSinceEpoch());
    QList<QmlTreeModelItem *> items;
    for (int i = 1; i <= Objects; ++i) {
        auto *item = new QmlTreeModelItem(i, QStringLiteral("Объект %1").arg(i));
        // Values follow i so that the rows differ: object 6 is offline (6 % 3 is 0), not moving (6
        // % 2 is 0) and has speed 6.
        item->setJsonObject({{"level", 1}, {"id_icon", i % 7}, {"dev_type_name", "Тягач"},
                             {"f_offline", i % 3 ? 0 : 1}, {"tm_event", now - i}, {"tm_move", now - 600 - i},
                             {"is_moving", i % 2 ? "true" : "false"}, {"speed", QString::number(i % 90)},
                             {"sat", QString::number(i % 12)}, {"odometer", "12345.6"}, {"motometer", 7200},
                             {"tagsList", QJsonArray{QJsonObject{{"name", "Метка"}, {"color", 0x336699}}}},
                             {"sensors", QJsonArray{QJsonObject{{"type", 1}, {"value", 40.5}, {"color", 0x00AA00}},
                                                    QJsonObject{{"type", 2}, {"value", 1}},
                                                    QJsonObject{{"type", 6}, {"value", 12.7}}}}},
                            true);
        item->setData("id_dev_group", 1);
        items << item;
    }
    return items;
}

// Adds root, group and objects as one prepared batch or item by item, parents before children,
// then expands both parents.
void BenchDevicesListView::fill(bool prepared)
{
    auto *root = new QmlTreeModelItem(-1234567890, "Все объекты");
    auto *group = new QmlTreeModelItem(-1, "Группа");
    group->setJsonObject({{"level", 1}, {"totalDevices", Objects}, {"onlineDevices", Objects / 2}}, true);
    if (prepared) {
        m_model.beginPrepare();
        m_model.addPreparedItems({root});
        m_model.addPreparedItems({group}, root);
        m_model.addPreparedItems(makeObjects(), group);
        m_model.endPrepare();
    } else {
        m_model.appendItem(root);
        m_model.appendItem(group, root);
        for (QmlTreeModelItem *item : makeObjects())
            m_model.appendItem(item, group);
    }
    m_model.expandItem(m_model.indexOfItem(m_model.itemByTag(-1234567890)));
    m_model.expandItem(m_model.indexOfItem(m_model.itemByTag(-1)));
}

void BenchDevicesListView::initTestCase()
{
    m_proxy.setSourceModel(&m_model);
    m_messages.setDeviceStatusMask(DevicesTabMessages::DefaultStatusMask);
    fill(false);
    m_widget = new QQuickWidget;
    m_widget->resize(400, 900);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
}

void BenchDevicesListView::cleanupTestCase()
{
    delete m_widget;
}

void BenchDevicesListView::loadView()
{
    DevicesListView::Context context;
    context.model = &m_proxy;
    context.messages = &m_messages;
    context.dataFolder = m_data.path();
    QBENCHMARK {
        DevicesListView::load(m_widget, context);
        m_widget->grabFramebuffer();
    }
    QCOMPARE(m_widget->status(), QQuickWidget::Ready);
}

void BenchDevicesListView::reloadTree()
{
    QBENCHMARK {
        fill(true);
        m_widget->grabFramebuffer();
    }
    // Root, group and 2,000 objects make 2,002 rows; rows left over from an earlier pass would
    // raise the count.
    QCOMPARE(m_proxy.rowCount(), Objects + 2);
}

void BenchDevicesListView::changeStatusMask()
{
    // Lives outside the measured block so that passes alternate: 0x3FF, then DefaultStatusMask,
    // then 0x3FF again.
    int mask = 0x3FF;
    QBENCHMARK {
        m_messages.setDeviceStatusMask(mask);
        mask = mask == 0x3FF ? DevicesTabMessages::DefaultStatusMask : 0x3FF;
        m_widget->grabFramebuffer();
    }
}

void BenchDevicesListView::scrollToEnd()
{
    // Each pass draws two frames, at 0 and at 2,000 * 44 = 88,000; returning to the top first
    // gives the next pass a distance to scroll.
    QBENCHMARK {
        m_proxy.setContentY(0, false);
        m_widget->grabFramebuffer();
        m_proxy.setContentY(Objects * 44.0, false);
        m_widget->grabFramebuffer();
    }
}

int main(int argc, char **argv)
{
    // Both variables must be set before QApplication is constructed, which picks the platform
    // plugin; they let the benchmark run without a display or GPU.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    BenchDevicesListView bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_deviceslistview.moc"
