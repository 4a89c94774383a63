#pragma once

#include <QDateTime>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

#include "deviceslist/deviceslist.h"
#include "deviceslist/objectrow.h"
#include "general/commondata.h"
#include "../geozones/scriptrunnerstub.h"
#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "qmltreemodel/qmltreemodel.h"
#include "webmap/mywebview.h"
#include "webmap/webmap.h"

// The object markers of WebMap against the real map page in a QWebView, with
// the object tree filled by hand: the page, the tree, the layer, and helpers
// to fill the tree and read back what the page recorded.
namespace WebMapFixture {

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline QString isoUtc(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

// An object row as the object tree holds it: numbers where the builder
// writes numbers, text where it writes text.
inline QJsonObject objectRow(int id, const QString &name, qint64 tmEvent)
{
    return QJsonObject{{"tag", QString::number(id)},
                       {"name", name},
                       {"f_offline", 0},
                       {"id_icon", 3},
                       {"f_favorite", 0},
                       {"perms", 0},
                       {"tm_event", tmEvent},
                       {"lon", QStringLiteral("49.%1").arg(1000 + id)},
                       {"lat", QStringLiteral("55.%1").arg(7000 + id)},
                       {"speed", "0"},
                       {"curs", "90"},
                       {"f_alarm", "0"}};
}

// The object ids that the "addDeviceLabels" statements among scripts hand to
// the page, in order, as the page's JavaScript receives them.
inline QList<int> labelledIds(const QStringList &scripts)
{
    QJSEngine engine;
    QList<int> ids;
    for (const QString &script : scripts) {
        if (!script.startsWith(QLatin1String("addDeviceLabels(")))
            continue;
        const QString text = engine.evaluate(script.mid(16, script.size() - 16 - 4)).toString();
        for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
            ids << value.toObject().value("id").toInt();
    }
    return ids;
}

// The statements among scripts other than "addDeviceLabels".
inline QStringList otherStatements(const QStringList &scripts)
{
    QStringList other;
    for (const QString &script : scripts) {
        if (!script.startsWith(QLatin1String("addDeviceLabels(")))
            other << script;
    }
    return other;
}

// A page that answers only when told: every statement waits with its callback.
class HeldRunner : public RecordingRunner
{
public:
    using RecordingRunner::runScript;

    void runScript(const QString &script, bool, bool, const ResultCallback &callback) override
    {
        scripts << script;
        if (callback)
            held << callback;
    }

    void answerAll()
    {
        const QList<ResultCallback> callbacks = std::exchange(held, {});
        for (const ResultCallback &callback : callbacks)
            callback(QVariant());
    }
    QStringList named(const QString &name) const
    {
        return scripts.filter(QRegularExpression(QStringLiteral("^") + name + QStringLiteral("\\(")));
    }

    QList<ResultCallback> held;
};

// The page, the tree and the layer of one test executable; its test class
// calls openPage, startLayer, stopLayer and closePage from its init and
// cleanup slots.
class Fixture
{
protected:
    void openPage()
    {
        m_server = MapPage::startServer();
        QVERIFY(m_server);
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
        m_view = MapView::open(m_settings.get(), QSize(800, 600));
        QVERIFY(m_view);
        m_manager = m_view->scriptsManager();
        QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
    }

    void closePage() { m_view.reset(); }

    void startLayer()
    {
        m_common.timeOffset = 0;
        m_list = QSharedPointer<DevicesList>::create();
        m_map = std::make_unique<WebMap>(m_manager, &m_common);
        m_map->setDevicesList(m_list);
    }

    void stopLayer()
    {
        m_map.reset();
        m_list.reset();
        m_manager->runScript(QStringLiteral("clearDevMarkers();clearTrack();"));
        settle();
    }

    QmlTreeModel *model() const { return m_list->model(); }

    QmlTreeModelItem *addRow(int tag, const QString &name, QmlTreeModelItem *parent,
                             const QJsonObject &fields = QJsonObject())
    {
        auto *item = new QmlTreeModelItem(tag, name);
        item->setJsonObject(fields, true);
        model()->appendItem(item, parent);
        return item;
    }

    // Root, "Группа 1" (-1) with objects 1..perGroup, "Группа 2" (-2) with the next perGroup.
    void buildTree(int perGroup)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QmlTreeModelItem *root = addRow(ObjectRow::RootTag, QStringLiteral("Все объекты"), nullptr);
        for (int group = 1; group <= 2; ++group) {
            QmlTreeModelItem *groupRow = addRow(-group, QStringLiteral("Группа %1").arg(group), root);
            for (int i = 1; i <= perGroup; ++i) {
                const int id = (group - 1) * perGroup + i;
                const QString name = QStringLiteral("Объект %1").arg(id);
                addRow(id, name, groupRow, objectRow(id, name, now - 60));
            }
        }
    }

    void select(int tag) { model()->setCurrentItem(model()->itemByTag(tag)); }

    void settle() { QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 5000); }

    int mark()
    {
        settle();
        return MapPage::dump(*m_manager).value("callCount").toInt();
    }

    QList<MapPage::Call> callsSince(int mark)
    {
        settle();
        return MapPage::callsSince(*m_manager, mark);
    }

    QList<MapPage::Call> callsNamed(int mark, const QString &name)
    {
        settle();
        return MapPage::callsNamed(*m_manager, mark, name);
    }

    // Waits until the layer's pending reload has run and the page has everything.
    void waitForRedraw()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_map->isReloadPending(), 3000);
        settle();
    }

    QJsonObject pageMarker(int id)
    {
        for (const QJsonValue &value : MapPage::dump(*m_manager).value("markers").toArray()) {
            if (value.toObject().value("id").toInt() == id)
                return value.toObject();
        }
        return QJsonObject();
    }

    void changeRow(int id, const QJsonObject &fields)
    {
        QmlTreeModelItem *item = model()->itemByTag(id);
        item->setJsonObject(fields, true);
        item->update();
    }

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    WebKitScriptsManager *m_manager = nullptr;
    CommonData m_common;
    QSharedPointer<DevicesList> m_list;
    std::unique_ptr<WebMap> m_map;
};

} // namespace WebMapFixture
