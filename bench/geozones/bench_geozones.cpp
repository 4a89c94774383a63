/*
 * Measures how long 5,000 geozones take to store, to redraw on a web page and to show as a
 * check-list tree. The setup copies the reference database, adds 500 groups and builds one list of
 * geozones that all later steps share. The first benchmark writes that list to the cache through
 * the client, and the others read it back, so they depend on it having run; Qt Test calls the
 * slots in the order they are declared. Each benchmark ends with a count check outside the timed
 * part.
 */
#include <QtTest>

#include <QFile>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>

#include "general/sharednames.h"
#include "stores/geozonestore.h"
#include "general/useraccount.h"
#include "geozones.pb.h"
#include "geozones/geozonesclient.h"
#include "geozones/geozoneslayer.h"
#include "simplegeozoneslistwidget/simplegeozonestreeview.h"
#include "scriptrunnerstub.h"

namespace {

constexpr int Geozones = 5000;
constexpr int TopGroups = 50;
constexpr int SubGroups = 9; // 50 + 50 * 9 = 500 groups

// Runs each script on a WebKit page whose drawing functions parse and keep
// the geozone, which is the page's share of a redraw without the map.
class PageRunner : public ScriptRunnerStub
{
public:
    using ScriptRunnerStub::runScript;

    // The page keeps geozones in an object keyed by id, so drawing the same id again replaces the
    // entry and the number of keys is the number of distinct geozones. Removing id 0 does nothing.
    PageRunner()
    {
        page.mainFrame()->setHtml(QStringLiteral(
            "<html><body><script>var zones = {};"
            "function removeGeoZone(id) { if (id === 0) return; delete zones[id]; }"
            "function drawGeoZone(text) { var z = JSON.parse(text); zones[z.id] = z; }"
            "function clearGeoZonesLayer() { zones = {}; }"
            "</script></body></html>"));
    }
    void runScript(const QString &script) override
    {
        page.mainFrame()->evaluateJavaScript(script);
        ++scripts;
    }
    QWebPage page;
    // Counts over all benchmark iterations, not per redraw, so it can only be compared with a
    // lower bound.
    int scripts = 0;
};

PBGeozoneList bigList()
{
    PBGeozoneList list;
    list.set_idupdate(2);
    for (int i = 1; i <= Geozones; ++i) {
        PBGeozone *g = list.add_geozones();
        g->set_id(i);
        g->set_iduser(1);
        // The number is padded to five digits, as in 00042, so sorting the names as text gives the
        // same order as sorting by id.
        g->set_name(QStringLiteral("Геозона %1").arg(i, 5, 10, QLatin1Char('0')).toStdString());
        g->set_geojson(i % 2 ? R"({"type":"Point","coordinates":[49.1,55.8]})"
                             : R"({"type":"Polygon","coordinates":[[[49.1,55.7],[49.2,55.7],[49.2,55.8],[49.1,55.7]]]})");
        g->set_radius(i % 2 ? 150 : 0);
        g->set_isactive(true);
        g->set_isaddress(true);
        g->set_isborder(false);
        // Spreads the geozones over group ids 1 to 500, ten in each: i = 499 gives group 500 and i
        // = 500 wraps to group 1. The ids have to match the groups initTestCase inserts.
        g->set_idgroup(1 + i % (TopGroups * (SubGroups + 1)));
        if (i % 5 == 0)
            g->set_data(R"({"speedLimit":"60"})");
        g->add_links(i % 37);
    }
    return list;
}

}

class BenchGeoZones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("mon.db2"));
        QVERIFY(QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA journal_mode = WAL"));
        QVERIFY(query.exec("insert into logins (id_user, login, id_org, id_group) values (1, 'tovik', 1, 1)"));
        db.transaction();
        int id = 0;
        for (int top = 0; top < TopGroups; ++top) {
            // A group and its nine subgroups take ten consecutive ids, so the top groups are 1,
            // 11, 21 up to 491, and group 11 owns 12 to 20.
            const int topId = ++id;
            query.exec(QStringLiteral("insert into geozones_groups values (%1, 'Группа %1', NULL)").arg(topId));
            for (int sub = 0; sub < SubGroups; ++sub) {
                ++id;
                query.exec(QStringLiteral("insert into geozones_groups values (%1, 'Подгруппа %1', %2)")
                               .arg(id).arg(topId));
            }
        }
        QVERIFY(db.commit());
        m_account.idUser = 1;
        m_account.idOrg = 1;
        m_client = std::make_unique<GeoZonesClient>(nullptr, &m_account);
        m_list = bigList();
    }

    // Replacing 5,000 cached geozones and rebuilding the rows from the cache.
    void replaceCache()
    {
        // The slot is invoked by name with a direct connection, so its work is finished inside the
        // call and falls within the measured time.
        QBENCHMARK {
            QVERIFY(QMetaObject::invokeMethod(m_client.get(), "onGetGeoZones", Qt::DirectConnection,
                                              Q_ARG(PBGeozoneList, m_list), Q_ARG(bool, true)));
        }
        // Still 5,000 after repeated iterations, which shows that the list was replaced and not
        // appended to.
        QCOMPARE(m_client->geoZones().size(), Geozones);
    }

    // A full redraw of 5,000 geozones: scripts of 26 run on a WebKit page.
    void fullRedrawOnPage()
    {
        m_client->loadFromDatabase();
        PageRunner runner;
        GeoZonesLayer layer(&runner);
        layer.setGeoZones(m_client->geoZones());
        QBENCHMARK {
            layer.reload();
        }
        // With 26 geozones per script the integer division gives 192, while one full redraw needs
        // at least 193 scripts to cover all 5,000.
        QVERIFY(runner.scripts > Geozones / GeoZonesLayer::GeoZonesPerScript);
        QCOMPARE(runner.page.mainFrame()->evaluateJavaScript("Object.keys(zones).length").toInt(), Geozones);
    }

    // The check-list of 5,000 geozones in 500 groups, from the cache and
    // from the client's rows, with check boxes and restored checks.
    void checkListFromConnection()
    {
        SimpleGeozonesTreeView view;
        view.treeModel.setCheckable(true);
        view.treeModel.setReaders([] { return GeoZoneStore(SharedNames::MainDatabase).groupTree(); },
                                  [] { return GeoZoneStore(SharedNames::MainDatabase).geoZoneNames(); });
        view.reload(true);
        // The expected 100 below is group 1 with its nine subgroups, ten geozones each, so -1
        // selects a whole group by its negated id. Setting it before the benchmark makes every
        // timed reload restore these checks.
        view.treeModel.setCheckedIds({-1});
        QBENCHMARK {
            view.reload(true);
        }
        QCOMPARE(view.treeModel.checkedIds(true).size(), 100);
    }

    void checkListFromRows()
    {
        m_client->loadFromDatabase();
        SimpleGeozonesTreeView view;
        // The view gets pointers to the client's own containers, so the client has to outlive it;
        // here it is a member of the test class.
        view.treeModel.setGroupsSource(&m_client->groups());
        view.treeModel.setGeozonesSource(&m_client->geoZones());
        QBENCHMARK {
            view.reload(true);
        }
        // The top groups are children of a single first row, not top-level rows themselves.
        QCOMPARE(view.treeModel.rowCount(view.treeModel.index(0, 0)), TopGroups);
    }

    void checkAllThenRestore()
    {
        SimpleGeozonesTreeView view;
        view.treeModel.setCheckable(true);
        view.treeModel.setReaders([] { return GeoZoneStore(SharedNames::MainDatabase).groupTree(); },
                                  [] { return GeoZoneStore(SharedNames::MainDatabase).geoZoneNames(); });
        // The rows are built before the benchmark, so that only the checking of the 5,000 ids is
        // timed.
        view.reload(false);
        QList<int> all;
        for (int i = 1; i <= Geozones; ++i)
            all << i;
        QBENCHMARK {
            view.treeModel.setCheckedIds(all);
        }
        QCOMPARE(view.treeModel.checkedIds(true).size(), Geozones);
    }

private:
    QTemporaryDir m_dir;
    // Declared before the client, which keeps a pointer to it, so that it is destroyed after the
    // client.
    UserAccount m_account;
    std::unique_ptr<GeoZonesClient> m_client;
    PBGeozoneList m_list;
};

QTEST_MAIN(BenchGeoZones)
#include "bench_geozones.moc"
