/*
 * Tests the geozones page with a real client and layer against the demo server, while a
 * RecordingRunner stands in for the map: scripts for the map are collected as text, and the map's
 * replies are made by calling the runner's bridge. openPage() builds the chain, select() and
 * drawPolygon() drive it, and the tests compare the form, the record from geozone(), the recorded
 * scripts and the packets in m_sent. Answers to prompts must be queued before the action that
 * asks. Tests needing special data change the server's store before openPage(), so that the page
 * loads it.
 */
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>

#include "configs.pb.h"
#include "geoeditfixture.h"
#include "geozones.pb.h"
#include "geozones/geozoneslayer.h"
#include "geozones/pagegeozones.h"
#include "packet.pb.h"
#include "scriptrunnerstub.h"
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"
#include "simplegeozoneslistwidget/simplegeozoneswidget.h"
#include "quiet.h"

namespace {

const QString SingleRing = QStringLiteral(R"({"type":"Polygon","coordinates":[[30.1,59.9],[30.2,59.9],[30.2,60.0]]})");
// The stored form of SingleRing: the same points, one array level deeper, as GeoJSON wants a
// polygon to be a list of rings. Keys are in alphabetical order and 60.0 is written as 60 because
// that is how QJsonDocument writes them.
const QString RingList = QStringLiteral(R"({"coordinates":[[[30.1,59.9],[30.2,59.9],[30.2,60]]],"type":"Polygon"})");

// Parses and rewrites the text, so that key order, spacing and number notation do not matter in a
// comparison. Text that does not parse comes out empty.
QString jsonOf(const QString &text)
{
    return QString::fromUtf8(QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Compact));
}

}

class TestPageGeozones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void drawnPolygonIsNamedSavedAndSelected();
    void cancelledNameRemovesTheDrawing();
    void editedGeometryOfAGeozone();
    void drawingSaysHowToDraw_data();
    void drawingSaysHowToDraw();
    void changedFieldAsksBeforeMoving_data();
    void changedFieldAsksBeforeMoving();
    void newDrawingAsksFirst();
    void listsReloadedElsewhereKeepEdits();
    void formShowsTheRecord();
    void limitsInData_data();
    void limitsInData();
    void flagsAndNoticeBits();
    void linksText_data();
    void linksText();
    void groupDeletion();
    void newGroupParent_data();
    void newGroupParent();
    void geozoneDeletion();
    void mapClickSelects();
    void groupChoiceDialog();
    void linksDialog();

private:
    void openPage();
    // Takes an id as the tree knows it: positive for a geozone, negated for a group, 0 for the
    // root item that holds them all.
    void select(int id);
    int currentTreeId() const;
    // Looks a widget up by object name and type. A name or type that does not match gives null, so
    // renaming a widget in the form means changing the name here as well.
    template<typename T> T *field(const char *name) const { return m_page->findChild<T *>(QLatin1String(name)); }
    QPushButton *button(const char *name) const { return field<QPushButton>(name); }
    // Starts a polygon drawing and has the page report the ring.
    void drawPolygon(bool nameAccepted, const QString &name = QString());

    GeoEditServer m_server;
    FakePrompts m_prompts;
    std::unique_ptr<GeoZonesClient> m_client;
    std::unique_ptr<RecordingRunner> m_runner;
    std::unique_ptr<GeoZonesLayer> m_layer;
    std::unique_ptr<PageGeozones> m_page;
    QList<PBPacket> m_sent;
    std::unique_ptr<QObject> m_context;
};

void TestPageGeozones::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestPageGeozones::init()
{
    // The server object is shared by the whole class, so what the previous test left in the
    // message, prompt and packet lists is dropped before the next one.
    QVERIFY(m_server.openCache());
    m_prompts.clear();
    m_server.messages.clear();
    m_sent.clear();
}

void TestPageGeozones::cleanup()
{
    // Users go before what they use: the page was given raw pointers to the layer and the client,
    // and the layer one to the runner. The cache is closed last, when the client is gone.
    m_page.reset();
    m_layer.reset();
    m_runner.reset();
    m_client.reset();
    m_context.reset();
    m_server.closeCache();
}

void TestPageGeozones::openPage()
{
    m_client = m_server.newClient();
    QVERIFY(GeoEditServer::reload(m_client.get()));
    m_runner = std::make_unique<RecordingRunner>();
    m_layer = std::make_unique<GeoZonesLayer>(m_runner.get());
    // As the controller feeds the layer.
    connect(m_client.get(), &GeoZonesClient::geozonesLoaded, m_layer.get(), [this] {
        m_layer->setGeoZones(m_client->geoZones());
        m_layer->reload();
    });
    m_page = std::make_unique<PageGeozones>(m_client.get());
    m_page->setPrompts(m_prompts.prompts());
    m_page->setLayer(m_layer.get());
    m_page->init();
    m_page->resize(414, 700);
    m_page->show();
    // The earlier reload came before the layer and the page existed. Loading again sends
    // geozonesLoaded through the finished chain and fills both the tree and the layer.
    m_client->loadFromDatabase();
    m_context = std::make_unique<QObject>();
    // Recording starts after the loading, so m_sent holds what the test's own actions cause.
    DemoClient::recordSent(m_server.connection.get(), m_context.get(), &m_sent);
    QVERIFY(m_page->geozonesWidget()->treeView.model()->rowCount() > 0);
}

void TestPageGeozones::select(int id)
{
    SimpleGeozonesTreeView &tree = m_page->geozonesWidget()->treeView;
    const QModelIndex index = tree.indexOfId(id);
    // An unknown id is reported by number; setting an invalid index would silently clear the
    // selection instead.
    QVERIFY2(index.isValid(), qPrintable(QString::number(id)));
    tree.setCurrentIndex(index);
}

int TestPageGeozones::currentTreeId() const
{
    // Without a current item the data is an invalid variant and reads as 0, the same number as the
    // root item.
    return m_page->geozonesWidget()->treeView.currentIndex().data(SimpleGeozonesTreeModel::IdRole).toInt();
}

void TestPageGeozones::drawPolygon(bool nameAccepted, const QString &name)
{
    // Actions are addressed by position. The check of the text below makes a reordered menu fail
    // here and not in a later, more puzzling comparison.
    QAction *polygon = m_page->addMenu()->actions().value(1);
    QVERIFY(polygon);
    QCOMPARE(polygon->text(), QStringLiteral(" полигон"));
    m_runner->scripts.clear();
    emit m_page->addMenu()->triggered(polygon);
    // Compared as a whole list, so an additional script would fail as well. The list was cleared
    // just before for that reason.
    QCOMPARE(m_runner->scripts, QStringList{QStringLiteral("beginDrawGeoZone(\"Polygon\");")});
    QVERIFY(!m_page->isEnabled());
    m_prompts.textAnswers << qMakePair(nameAccepted, name);
    // The page reports the finished drawing with id 0, a single ring.
    m_runner->bridge.wbSaveGeoZone(0, QString(), SingleRing, 0);
    // No wait is needed: the name is asked for within the bridge call, so the prompt is already
    // recorded when that call returns.
    QCOMPARE(m_prompts.shown.last().kind, QStringLiteral("text"));
    QCOMPARE(m_prompts.shown.last().title, QStringLiteral("Создание геозоны"));
    QCOMPARE(m_prompts.shown.last().text, QStringLiteral("Введите название геозоны"));
    QCOMPARE(m_prompts.shown.last().initial, QStringLiteral("Новая геозона"));
}

void TestPageGeozones::drawnPolygonIsNamedSavedAndSelected()
{
    openPage();
    const int limits = m_server.groupId(QStringLiteral("Ограничения"));
    // The new geozone takes the group that is current when the drawing starts, so a group is
    // selected first and its id is expected in the record below.
    select(-limits);
    drawPolygon(true, QStringLiteral("Склад Север"));

    // The argument false keeps the drawing on the map; the cancelling paths in the other tests end
    // with true.
    QVERIFY(m_runner->scripts.contains(QStringLiteral("endEditGeoZone(false);")));
    QCOMPARE(m_page->currentId(), 0);
    QCOMPARE(jsonOf(QString::fromStdString(m_page->geozone().geojson())), RingList);
    QCOMPARE(QString::fromStdString(m_page->geozone().name()), QStringLiteral("Склад Север"));
    QCOMPARE(m_page->geozone().idgroup(), limits);
    // The map reported a radius of 0, which must leave the field unset and not store a zero.
    QVERIFY(!m_page->geozone().has_radius());
    QCOMPARE(field<QLineEdit>("edName")->text(), QStringLiteral("Склад Север"));
    QVERIFY(m_page->isEnabled());
    QVERIFY(button("btnSave")->isEnabled());
    // The tree stays locked until the new geozone is saved or cancelled.
    QVERIFY(!field<QWidget>("wgtTree")->isEnabled());

    button("btnSave")->click();
    // The id moves from 0 to the server's number once the reply has arrived and been handled, so
    // the checks on the store and the tree can follow without further waiting.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->currentId() > 0, 5000);
    const int id = m_page->currentId();
    QCOMPARE(packetsOf(m_sent, PTSetGeozone).size(), 1);
    PBGeozone sent;
    QVERIFY(sent.ParseFromString(packetsOf(m_sent, PTSetGeozone).first().data()));
    // The packet is checked as well as the record, to show that the wrapped ring is what goes to
    // the server.
    QCOMPARE(jsonOf(QString::fromStdString(sent.geojson())), RingList);
    QVERIFY(m_server.org().geozones.contains(id));
    QCOMPARE(m_server.org().geozones.value(id).name, QStringLiteral("Склад Север"));
    // The saved geozone is the current item after the reload, unmodified.
    QCOMPARE(currentTreeId(), id);
    QCOMPARE(field<QTabWidget>("tabsProperties")->tabText(0), QStringLiteral("Свойства [%1]").arg(id));
    QVERIFY(!button("btnSave")->isEnabled());
    QVERIFY(field<QWidget>("wgtTree")->isEnabled());
    QVERIFY(m_server.messages.isEmpty());
}

void TestPageGeozones::cancelledNameRemovesTheDrawing()
{
    openPage();
    const int west = m_server.geozoneId(QStringLiteral("Склад Запад"));
    select(west);
    drawPolygon(false);

    // Two scripts are needed: one ends the editing with a revert, the other takes the unsaved
    // drawing, known by id 0, off the map. Their order is not checked here.
    QVERIFY(m_runner->scripts.contains(QStringLiteral("endEditGeoZone(true);")));
    QVERIFY(m_runner->scripts.contains(QStringLiteral("removeGeoZone(0);")));
    QVERIFY(m_page->isEnabled());
    // The selection and the record are as they were.
    QCOMPARE(currentTreeId(), west);
    QCOMPARE(m_page->currentId(), west);
    QCOMPARE(QString::fromStdString(m_page->geozone().name()), QStringLiteral("Склад Запад"));
    QVERIFY(!button("btnSave")->isEnabled());
    QVERIFY(field<QWidget>("wgtTree")->isEnabled());
    QVERIFY(packetsOf(m_sent, PTSetGeozone).isEmpty());
}

void TestPageGeozones::editedGeometryOfAGeozone()
{
    openPage();
    const int west = m_server.geozoneId(QStringLiteral("Склад Запад"));
    select(west);
    // This geozone is a point with a radius, in effect a circle, so the radius field is open for
    // editing. A polygon has the field disabled.
    QVERIFY(field<QSpinBox>("spBoxRadius")->isEnabled());
    QCOMPARE(field<QSpinBox>("spBoxRadius")->value(), 250);
    m_runner->scripts.clear();
    button("btnEditGeometry")->click();
    QCOMPARE(m_runner->scripts, QStringList{QStringLiteral("beginEditGeoZone(%1);").arg(west)});
    QVERIFY(!m_page->isEnabled());

    const QString moved = QStringLiteral(R"({"type":"Point","coordinates":[49.2,55.8]})");
    m_runner->bridge.wbSaveGeoZone(west, QStringLiteral("Склад Запад"), moved, 410.5f);
    QVERIFY(m_page->isEnabled());
    // A point has no rings to wrap, so its geometry must come through unchanged apart from
    // notation.
    QCOMPARE(jsonOf(QString::fromStdString(m_page->geozone().geojson())), jsonOf(moved));
    // 410.5 has an exact binary form, so the float can be compared for equality here.
    QCOMPARE(m_page->geozone().radius(), 410.5f);
    QVERIFY(button("btnSave")->isEnabled());
    QVERIFY(m_prompts.shown.isEmpty());

    // A reported radius of 0 is stored as no radius.
    m_runner->bridge.wbSaveGeoZone(west, QString(), moved, 0);
    QVERIFY(!m_page->geozone().has_radius());
}

void TestPageGeozones::drawingSaysHowToDraw_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("hint");
    QTest::newRow("circle") << 0 << QStringLiteral("Кликните на карте центр круга");
    QTest::newRow("polygon") << 1 << QStringLiteral("Кликните на карте вершины многоугольника");
    QTest::newRow("point") << 2 << QStringLiteral("Кликните на карте место точки");
    // A row with -1 has no menu action; the test presses the button for editing the geometry
    // instead. The other numbers are positions in the add menu.
    QTest::newRow("geometry-edit") << -1 << QStringLiteral("Перетащите точки геозоны");
}

void TestPageGeozones::drawingSaysHowToDraw()
{
    QFETCH(int, action);
    QFETCH(QString, hint);
    openPage();
    select(m_server.geozoneId(QStringLiteral("Склад Запад")));
    auto *label = field<QLabel>("lbDrawHint");
    QVERIFY(!label->isVisible());
    if (action < 0)
        button("btnEditGeometry")->click();
    else
        emit m_page->addMenu()->triggered(m_page->addMenu()->actions().value(action));
    QVERIFY(!m_page->isEnabled());
    QVERIFY(label->isVisible());
    // Start and end of the hint are compared separately, so the wording in between may change
    // without breaking the test.
    QVERIFY2(label->text().startsWith(hint), qPrintable(label->text()));
    QVERIFY(label->text().endsWith(QStringLiteral("Esc — отмена.")));
    // For a person to look at: the greyed page with its hint.
    if (action == 0)
        m_page->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("geozone-hint.png")));

    // Escape on the map: the page comes back and the hint goes.
    m_runner->bridge.geoLayerReturn(QStringLiteral("drawCanceled"), QString());
    // The cancel comes from the map, not from the disabled page: the bridge call alone has to
    // enable the page and hide the label.
    QVERIFY(m_page->isEnabled());
    QVERIFY(!label->isVisible());
}

void TestPageGeozones::changedFieldAsksBeforeMoving_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("serverRefuses");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("saved");
    // Moving and saving are separate columns because they do not coincide: "no" moves without
    // saving, an empty name or a refusal does neither, and a successful save does both.
    QTest::newRow("no-restores-stored-drawing") << false << QStringLiteral("Склад Запад 2") << false << true << false;
    QTest::newRow("yes-with-empty-name-keeps-selection") << true << QString() << false << false << false;
    QTest::newRow("yes-saves-then-moves") << true << QStringLiteral("Склад Запад 2") << false << true << true;
    QTest::newRow("yes-refused-by-server-keeps-edits") << true << QStringLiteral("Склад Запад 2") << true << false
                                                       << false;
}

void TestPageGeozones::changedFieldAsksBeforeMoving()
{
    QFETCH(bool, yes);
    QFETCH(QString, name);
    QFETCH(bool, serverRefuses);
    QFETCH(bool, moves);
    QFETCH(bool, saved);
    openPage();
    if (serverRefuses)
        m_server.server->setErrorReply(PTSetGeozone, PEOther, QStringLiteral("Нет прав на изменение геозон"));
    const int west = m_server.geozoneId(QStringLiteral("Склад Запад"));
    const int airport = m_server.geozoneId(QStringLiteral("Аэропорт"));
    select(west);
    field<QLineEdit>("edName")->setText(name);
    QVERIFY(button("btnSave")->isEnabled());
    m_runner->scripts.clear();

    // The question comes up while the selection changes, so the answer has to be in the queue
    // before select() is called.
    m_prompts.answers << yes;
    select(airport);
    QCOMPARE(m_prompts.texts(QStringLiteral("question")), QStringList{QStringLiteral("Сохранить изменения?")});
    QCOMPARE(m_prompts.shown.first().title, QStringLiteral("Предупреждение"));

    if (!yes) {
        // The stored drawing of the edited geozone goes back on the map.
        QCOMPARE(drawnGeozoneIds(m_runner->scripts), QList<int>{west});
        QVERIFY(m_runner->scripts.contains(QStringLiteral("endEditGeoZone(true);")));
    }
    // Saying yes with an empty name leads to a warning in place of a save, and the packet count at
    // the end shows that nothing was sent.
    if (name.isEmpty())
        QCOMPARE(m_prompts.texts(QStringLiteral("warning")), QStringList{QStringLiteral("Укажите название геозоны")});
    // Waiting for the message makes sure the refusal has arrived before the checks that the edits
    // survived it.
    if (serverRefuses)
        QTRY_COMPARE_WITH_TIMEOUT(m_server.messages,
                                  QStringList{QStringLiteral("Ошибка: Нет прав на изменение геозон")}, 5000);
    if (saved)
        QTRY_COMPARE_WITH_TIMEOUT(m_server.org().geozones.value(west).name, name, 5000);
    if (moves) {
        QTRY_COMPARE_WITH_TIMEOUT(m_page->currentId(), airport, 5000);
        QCOMPARE(currentTreeId(), airport);
        QCOMPARE(QString::fromStdString(m_page->geozone().name()), QStringLiteral("Аэропорт"));
        QVERIFY(!button("btnSave")->isEnabled());
    } else {
        // There is no event to wait for when nothing should happen, so a quiet period gives a late
        // move or reload the chance to show up.
        Quiet::wait();
        // The edited geozone stays current with the operator's edits.
        QCOMPARE(currentTreeId(), west);
        QCOMPARE(m_page->currentId(), west);
        QCOMPARE(field<QLineEdit>("edName")->text(), name);
        QCOMPARE(QString::fromStdString(m_page->geozone().name()), name);
        QVERIFY(button("btnSave")->isEnabled());
    }
    // A refused save still counts as one packet, since the refusal is the server's reply to it.
    // "No" and an empty name stop before sending.
    QCOMPARE(packetsOf(m_sent, PTSetGeozone).size(), yes && !name.isEmpty() ? 1 : 0);
    if (!saved)
        QCOMPARE(m_server.org().geozones.value(west).name, QStringLiteral("Склад Запад"));
}

void TestPageGeozones::newDrawingAsksFirst()
{
    openPage();
    const int west = m_server.geozoneId(QStringLiteral("Склад Запад"));
    select(west);
    // Any changed field will do to make the page ask; the value 7 must be gone again after the
    // answer "no".
    field<QSpinBox>("spBoxZ")->setValue(7);
    m_runner->scripts.clear();
    m_prompts.answers << false;
    emit m_page->addMenu()->triggered(m_page->addMenu()->actions().value(0));
    QCOMPARE(m_prompts.texts(QStringLiteral("question")), QStringList{QStringLiteral("Сохранить изменения?")});
    // No: the stored record comes back, then the drawing of a circle starts.
    QCOMPARE(m_page->geozone().z(), 0);
    // A circle is drawn as a Point, its radius being kept apart from the geometry. That is why the
    // first menu action does not send a type of its own.
    QVERIFY(m_runner->scripts.contains(QStringLiteral("beginDrawGeoZone(\"Point\");")));
    QVERIFY(!m_page->isEnabled());
}

void TestPageGeozones::listsReloadedElsewhereKeepEdits()
{
    openPage();
    const int west = m_server.geozoneId(QStringLiteral("Склад Запад"));
    select(west);
    field<QLineEdit>("edName")->setText(QStringLiteral("Переименован"));
    field<QSpinBox>("spBoxZ")->setValue(3);

    // A new group reloads the lists; the edited geozone keeps its edits.
    QSignalSpy loaded(m_client.get(), &GeoZonesClient::geozonesLoaded);
    m_prompts.textAnswers << qMakePair(true, QStringLiteral("Новая группа"));
    button("btnAddGroup")->click();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
    QCOMPARE(m_page->currentId(), west);
    // The reload rebuilds the tree's contents, so the current item has to be found again by id as
    // well as the record kept.
    QCOMPARE(currentTreeId(), west);
    QCOMPARE(field<QLineEdit>("edName")->text(), QStringLiteral("Переименован"));
    QCOMPARE(m_page->geozone().z(), 3);
    QVERIFY(button("btnSave")->isEnabled());

    // "Отменить" drops them.
    button("btnCancel")->click();
    // Cancelling returns to the stored record without asking, and the selection stays where it
    // was.
    QCOMPARE(field<QLineEdit>("edName")->text(), QStringLiteral("Склад Запад"));
    QCOMPARE(m_page->geozone().z(), 0);
    QVERIFY(!button("btnSave")->isEnabled());
    QCOMPARE(currentTreeId(), west);
}

void TestPageGeozones::formShowsTheRecord()
{
    const int west = m_server.geozoneId(QStringLiteral("Склад Запад"));
    DemoGeozone &zone = m_server.org().geozones[west];
    // This is 90061 seconds, more than a time field can show. Whole days fall away: 90061 - 86400
    // = 3661 seconds, so the form is expected to read 01:01:01.
    zone.minDuration = 86400 + 3600 + 60 + 1;
    zone.z = 12;
    zone.links = {4, 9, 11};
    // The values are sums of bits: 1 is notice, 2 is alarm, 4 is mail. So 5 ticks notice and mail,
    // and 2 ticks alarm alone.
    zone.noticeIn = 5;
    zone.noticeOut = 2;
    zone.isActive = false;
    openPage();
    select(west);
    QCOMPARE(field<QTabWidget>("tabsProperties")->tabText(0), QStringLiteral("Свойства [%1]").arg(west));
    QCOMPARE(field<QTimeEdit>("teMinDuration")->time(), QTime(1, 1, 1));
    QCOMPARE(field<QSpinBox>("spBoxZ")->value(), 12);
    QCOMPARE(button("btnLinks")->text(), QStringLiteral("3 объекта"));
    QCOMPARE(button("btnGroup")->text(), QStringLiteral("Базы и склады"));
    // The check box has the opposite sense of the field: it is ticked for a geozone that is not
    // active.
    QVERIFY(field<QCheckBox>("chBoxIsActive")->isChecked());
    QVERIFY(field<QCheckBox>("chBoxNoticeInNotice")->isChecked());
    QVERIFY(!field<QCheckBox>("chBoxNoticeInAlarm")->isChecked());
    QVERIFY(field<QCheckBox>("chBoxNoticeInMail")->isChecked());
    QVERIFY(field<QCheckBox>("chBoxNoticeOutAlarm")->isChecked());
    QCOMPARE(field<QTimeEdit>("teTimeLimit")->time(), QTime(2, 0));
    QVERIFY(field<QSpinBox>("spBoxRadius")->isEnabled());
    // Filling the form sets many widgets, and none of that may count as an edit.
    QVERIFY(!button("btnSave")->isEnabled());
    QVERIFY(field<QWidget>("wgtOptions")->isEnabled());

    // A polygon has no radius; a group disables the form.
    select(m_server.geozoneId(QStringLiteral("Центральная база")));
    QVERIFY(!field<QSpinBox>("spBoxRadius")->isEnabled());
    select(-m_server.groupId(QStringLiteral("Клиенты")));
    // With a group selected there is no current geozone: currentId() gives -1, while the tab title
    // shows 0.
    QCOMPARE(m_page->currentId(), -1);
    QVERIFY(!field<QWidget>("wgtOptions")->isEnabled());
    QCOMPARE(field<QTabWidget>("tabsProperties")->tabText(0), QStringLiteral("Свойства [0]"));
}

void TestPageGeozones::limitsInData_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("data");
    // Limits are written as strings, the time in seconds: 0:05 becomes "300" and 1:30 becomes
    // "5400". A limit of zero is left out of the object.
    QTest::newRow("speed-and-time") << 60 << QTime(0, 5) << QStringLiteral(R"({"speedLimit":"60","timeLimit":"300"})");
    QTest::newRow("both-zero-absent") << 0 << QTime(0, 0) << QString();
    QTest::newRow("speed-only") << 60 << QTime(0, 0) << QStringLiteral(R"({"speedLimit":"60"})");
    QTest::newRow("time-only") << 0 << QTime(1, 30) << QStringLiteral(R"({"timeLimit":"5400"})");
}

void TestPageGeozones::limitsInData()
{
    QFETCH(int, speed);
    QFETCH(QTime, time);
    QFETCH(QString, data);
    openPage();
    // "Центр города" has both limits: 40 km/h and an hour.
    select(m_server.geozoneId(QStringLiteral("Центр города")));
    QCOMPARE(field<QSpinBox>("spBoxSpeedLimit")->value(), 40);
    QCOMPARE(field<QTimeEdit>("teTimeLimit")->time(), QTime(1, 0));
    field<QSpinBox>("spBoxSpeedLimit")->setValue(speed);
    field<QTimeEdit>("teTimeLimit")->setTime(time);
    // With both limits at zero the field has to be absent, not an empty object. data() alone would
    // not tell an unset field from an empty string, so has_data() is checked too.
    QCOMPARE(m_page->geozone().has_data(), !data.isEmpty());
    QCOMPARE(QString::fromStdString(m_page->geozone().data()), data);
    QVERIFY(button("btnSave")->isEnabled());
}

void TestPageGeozones::flagsAndNoticeBits()
{
    openPage();
    select(m_server.geozoneId(QStringLiteral("Аэропорт")));
    QVERIFY(m_page->geozone().isactive());
    field<QCheckBox>("chBoxIsActive")->setChecked(true);
    // Before the click the field already reads as true, so a plain read could be a default.
    // has_isactive() shows that the new value is really written into the record.
    QVERIFY(m_page->geozone().has_isactive());
    QVERIFY(!m_page->geozone().isactive());
    // Save is governed by the difference from the loaded record, not by the fact that something
    // was clicked: two opposite clicks leave nothing to save.
    field<QCheckBox>("chBoxIsActive")->setChecked(false);
    QVERIFY(m_page->geozone().isactive());
    // Back to the loaded state: nothing to save.
    QVERIFY(!button("btnSave")->isEnabled());

    QList<int> in;
    // Ticking adds one bit at a time: 1, then 1 + 2 = 3, then 3 + 4 = 7. Clearing the alarm
    // afterwards takes 2 away and leaves 5.
    for (const char *name : {"chBoxNoticeInNotice", "chBoxNoticeInAlarm", "chBoxNoticeInMail"}) {
        field<QCheckBox>(name)->setChecked(true);
        in << m_page->geozone().noticein();
    }
    QCOMPARE(in, QList<int>({1, 3, 7}));
    field<QCheckBox>("chBoxNoticeInAlarm")->setChecked(false);
    QCOMPARE(m_page->geozone().noticein(), 5);
    QList<int> out;
    // Ticked in another order than above, giving 4, 6 and 7, which shows that the bit depends on
    // the box and not on the sequence of clicks.
    for (const char *name : {"chBoxNoticeOutMail", "chBoxNoticeOutAlarm", "chBoxNoticeOutNotice"}) {
        field<QCheckBox>(name)->setChecked(true);
        out << m_page->geozone().noticeout();
    }
    QCOMPARE(out, QList<int>({4, 6, 7}));

    field<QCheckBox>("chBoxIsBorder")->setChecked(true);
    field<QCheckBox>("chBoxIsAddress")->setChecked(false);
    field<QTimeEdit>("teMinDuration")->setTime(QTime(0, 2, 30));
    QVERIFY(m_page->geozone().isborder());
    QVERIFY(!m_page->geozone().isaddress());
    // The time field is stored as seconds: 2 minutes 30 seconds make 150.
    QCOMPARE(m_page->geozone().minduration(), 150u);
    QVERIFY(button("btnSave")->isEnabled());
}

void TestPageGeozones::linksText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // Zero links mean no restriction, so the text speaks of all objects and shows no number.
    QTest::newRow("0") << 0 << QStringLiteral("Все объекты");
    // Russian picks the noun form by the last digits. Numbers ending in 1 take the singular, as in
    // 21 and 101, but those ending in 11 do not.
    for (int n : {1, 21, 101})
        QTest::addRow("%d", n) << n << QStringLiteral("%1 объект").arg(n);
    for (int n : {3, 22, 122})
        QTest::addRow("%d", n) << n << QStringLiteral("%1 объекта").arg(n);
    // The exceptions matter here: 11, 12, 14, 111 and 112 end in digits that would call for the
    // other forms, yet the teens take the same form as 5.
    for (int n : {5, 11, 12, 14, 111, 112})
        QTest::addRow("%d", n) << n << QStringLiteral("%1 объектов").arg(n);
}

void TestPageGeozones::linksText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(PageGeozones::linksText(count), text);
}

void TestPageGeozones::groupDeletion()
{
    // An empty group whose name carries markup.
    DemoGeoOrg &org = m_server.org();
    // Taking the id from the store's own counter avoids a clash with existing records. The parent
    // 0 puts the group at the top level.
    const int empty = m_server.store().nextId();
    org.groups.insert(empty, {empty, QStringLiteral("<b>Пустая</b> & Ко"), 0});
    openPage();

    select(-m_server.groupId(QStringLiteral("Клиенты")));
    button("btnDelete")->click();
    QCOMPARE(m_prompts.texts(QStringLiteral("warning")),
             QStringList{QStringLiteral("Удаление не пустых групп запрещено.")});
    QCOMPARE(m_prompts.shown.first().title, QStringLiteral("Ошибка"));
    // The refusal comes before any question, so the operator is not asked to confirm something
    // that will not be done.
    QVERIFY(m_prompts.texts(QStringLiteral("question")).isEmpty());

    select(-empty);
    m_prompts.answers << true;
    button("btnDelete")->click();
    // The bold tags and the line break belong to the message, while the markup in the name arrives
    // escaped: its <b> becomes &lt;b&gt; and & becomes &amp;.
    QCOMPARE(m_prompts.texts(QStringLiteral("question")),
             QStringList{QStringLiteral("Удалить группу<br><b>'&lt;b&gt;Пустая&lt;/b&gt; &amp; Ко'</b>?")});
    QTRY_COMPARE_WITH_TIMEOUT(packetsOf(m_sent, PTDelGeoGroup).size(), 1, 5000);
    PBReqParams params;
    QVERIFY(params.ParseFromString(packetsOf(m_sent, PTDelGeoGroup).first().data()));
    // The packet carries the group's own positive id; the minus sign is used in the tree alone.
    QCOMPARE(int(params.id()), empty);
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.org().groups.contains(empty), 5000);
}

void TestPageGeozones::newGroupParent_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("geozone");
    QTest::addColumn<QString>("parent");
    QTest::newRow("group") << QStringLiteral("Магазины") << false << QStringLiteral("Магазины");
    // With a geozone selected, the new group goes into the group of that geozone, not under the
    // geozone itself.
    QTest::newRow("geozone-in-group") << QStringLiteral("Склад Запад") << true << QStringLiteral("Базы и склады");
    QTest::newRow("geozone-without-group") << QStringLiteral("Аэропорт") << true << QString();
    QTest::newRow("root") << QString() << false << QString();
}

void TestPageGeozones::newGroupParent()
{
    QFETCH(QString, selected);
    QFETCH(bool, geozone);
    QFETCH(QString, parent);
    openPage();
    // Translates the row into a tree id: an empty name selects the root, a geozone keeps its id
    // and a group has it negated.
    select(selected.isEmpty() ? 0 : geozone ? m_server.geozoneId(selected) : -m_server.groupId(selected));
    m_prompts.textAnswers << qMakePair(true, QStringLiteral("Подгруппа"));
    button("btnAddGroup")->click();
    QCOMPARE(m_prompts.shown.first().title, QStringLiteral("Новая группа"));
    QCOMPARE(m_prompts.shown.first().text, QStringLiteral("Название группы"));
    QCOMPARE(m_prompts.shown.first().initial, QString());
    QTRY_COMPARE_WITH_TIMEOUT(packetsOf(m_sent, PTSetGeoGroup).size(), 1, 5000);
    PBGeoGroup sent;
    QVERIFY(sent.ParseFromString(packetsOf(m_sent, PTSetGeoGroup).first().data()));
    QCOMPARE(QString::fromStdString(sent.name()), QStringLiteral("Подгруппа"));
    // A missing id tells the server to create a group. The parent is likewise left out at the top
    // level, where a value of 0 is not sent.
    QVERIFY(!sent.has_id());
    QCOMPARE(sent.has_idparent(), !parent.isEmpty());
    if (!parent.isEmpty())
        QCOMPARE(sent.idparent(), m_server.groupId(parent));

    // An empty or cancelled name sends nothing.
    m_prompts.textAnswers << qMakePair(true, QString()) << qMakePair(false, QStringLiteral("x"));
    button("btnAddGroup")->click();
    button("btnAddGroup")->click();
    // Leaves time for an unwanted packet to be sent, so that the count of 1 afterwards means
    // something.
    Quiet::wait();
    QCOMPARE(packetsOf(m_sent, PTSetGeoGroup).size(), 1);
}

void TestPageGeozones::geozoneDeletion()
{
    // The id is looked up by the original name before the name is changed to one with markup,
    // which must happen ahead of openPage() to be loaded.
    const int mall = m_server.geozoneId(QStringLiteral("ТЦ 'Кольцо'"));
    m_server.org().geozones[mall].name = QStringLiteral("ТЦ <i>'Кольцо'</i>");
    openPage();
    select(mall);
    // Used up in order: the first click on delete is declined and must send nothing, the second is
    // confirmed.
    m_prompts.answers << false << true;
    button("btnDelete")->click();
    QCOMPARE(m_prompts.texts(QStringLiteral("question")).value(0),
             QStringLiteral("Удалить геозону<br><b>'ТЦ &lt;i&gt;'Кольцо'&lt;/i&gt;'</b>?"));
    Quiet::wait(Quiet::events);
    QVERIFY(packetsOf(m_sent, PTDelGeozoneList).isEmpty());
    button("btnDelete")->click();
    QTRY_COMPARE_WITH_TIMEOUT(packetsOf(m_sent, PTDelGeozoneList).size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.org().geozones.contains(mall), 5000);
    // Waited for separately, because the tree loses the item only after the server has deleted it
    // and the lists have been loaded again.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->geozonesWidget()->treeView.indexOfId(mall).isValid(), 5000);
}

void TestPageGeozones::mapClickSelects()
{
    openPage();
    const int airport = m_server.geozoneId(QStringLiteral("Аэропорт"));
    m_runner->scripts.clear();
    // The id comes from the map as text. Within this one call the page makes the geozone current,
    // selects it in the tree and highlights it on the map.
    m_runner->bridge.geoLayerReturn(QStringLiteral("clicked"), QString::number(airport));
    QCOMPARE(m_page->currentId(), airport);
    QCOMPARE(currentTreeId(), airport);
    QVERIFY(m_runner->scripts.contains(QStringLiteral("setSelectedStyle(%1)").arg(airport)));
    // Centring on the current geozone.
    button("btnShow")->click();
    QCOMPARE(m_runner->scripts.last(), QStringLiteral("centerOnGeoZone(%1)").arg(airport));
}

void TestPageGeozones::groupChoiceDialog()
{
    openPage();
    const int shop = m_server.geozoneId(QStringLiteral("Магазин на Баумана"));
    select(shop);
    QCOMPARE(button("btnGroup")->text(), QStringLiteral("Магазины"));
    button("btnGroup")->click();
    // The dialog can be found right after the click because opening it does not block; it stays a
    // child of the page while the test operates it.
    auto *dialog = m_page->findChild<QDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Выбор группы"));
    auto *tree = dialog->findChild<SimpleGeozonesTreeView *>();
    QVERIFY(tree);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Магазины"));
    auto *move = dialog->findChild<QPushButton *>();
    QCOMPARE(move->text(), QStringLiteral("Переместить"));

    // Nothing chosen: the dialog stays.
    tree->setCurrentIndex(QModelIndex());
    move->click();
    QCOMPARE(m_prompts.texts(QStringLiteral("warning")), QStringList{QStringLiteral("Группа не выбрана")});
    QVERIFY(dialog->isVisible());

    // "Все геозоны": no group.
    tree->setCurrentIndex(tree->indexOfId(0));
    QPointer<QDialog> watched(dialog);
    move->click();
    // Leaving a group is stored as an explicit 0. The presence check tells this from a field that
    // was never set.
    QVERIFY(m_page->geozone().has_idgroup());
    QCOMPARE(m_page->geozone().idgroup(), 0);
    QCOMPARE(button("btnGroup")->text(), QStringLiteral("Все геозоны"));
    QVERIFY(button("btnSave")->isEnabled());
    // The dialog deletes itself after a successful choice, through the event loop, so the tracked
    // pointer turns null a little later.
    QTRY_VERIFY(watched.isNull());
}

void TestPageGeozones::linksDialog()
{
    // The objects offered by the dialog are put into the cache by SQL before the page is opened:
    // one group holding three devices, one of which is linked to the airport below.
    QVERIFY(m_server.exec(QStringLiteral("insert into dev_groups (id_dev_group, name, id_parent) values (1, 'Парк', NULL)")));
    for (int id : {17, 18, 20})
        QVERIFY(m_server.exec(
            QStringLiteral("insert into device (id_dev, name, id_dev_group) values (%1, 'Машина %1', 1)").arg(id)));
    const int airport = m_server.geozoneId(QStringLiteral("Аэропорт"));
    m_server.org().geozones[airport].links = {18};
    openPage();
    select(airport);
    QCOMPARE(button("btnLinks")->text(), QStringLiteral("1 объект"));

    button("btnLinks")->click();
    auto *dialog = m_page->findChild<QDialog *>();
    QVERIFY(dialog);
    // Titled as the row it edits, not with the program's name.
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Взаимодействие"));
    auto *objects = dialog->findChild<SimpleDevicesListWidget *>();
    QVERIFY(objects);
    // The list opens with the record's present links ticked, so the one stored link must come back
    // as the selection.
    QCOMPARE(objects->selectedIds(true), QList<int>{18});
    objects->setSelectedIds({17, 18, 20});
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    buttons->button(QDialogButtonBox::Apply)->click();
    // Apply writes the selection into the record at once, though not to the server: the save
    // button becomes enabled afterwards.
    QCOMPARE(QList<int>(m_page->geozone().links().begin(), m_page->geozone().links().end()), QList<int>({17, 18, 20}));
    QCOMPARE(button("btnLinks")->text(), QStringLiteral("3 объекта"));
    QVERIFY(button("btnSave")->isEnabled());
    // The closed dialog has to be gone before the next one is opened, or findChild() could return
    // the old one.
    QTRY_VERIFY(!m_page->findChild<QDialog *>());

    // Reset, then Apply: all objects.
    button("btnLinks")->click();
    dialog = m_page->findChild<QDialog *>();
    buttons = dialog->findChild<QDialogButtonBox *>();
    buttons->button(QDialogButtonBox::Reset)->click();
    buttons->button(QDialogButtonBox::Apply)->click();
    // An empty list is the stored form of "all objects", so after the reset the record has no
    // links at all and not the ids of the three devices.
    QCOMPARE(m_page->geozone().links_size(), 0);
    QCOMPARE(button("btnLinks")->text(), QStringLiteral("Все объекты"));
}

QTEST_MAIN(TestPageGeozones)
#include "tst_pagegeozones.moc"
