/*
 * Checks EventsList end to end: a test asks for events, the fixture server answers with a
 * serialized tree, and the rows built from it are read back as JSON, names and node pointers.
 * TreeBuilder makes the replies, and load() runs one full round from request to finished build.
 * Rows are addressed by tag, which counts from 0 through the tree in display order: the header,
 * then a day, its segments, the next day. Tests about timing bypass load() and hold the server's
 * answers, so that they can release them late or in another order. init() builds a new list and
 * geocoder for each test and data row, while the server stays up and is just reset.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QJsonArray>

#include "events.pb.h"
#include "events/eventslist.h"
#include "eventsfixture.h"
#include "geocode.pb.h"
#include "geocoder/geocoder.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quiet.h"

namespace {

constexpr quint32 Day1 = 1700000000;
// A day is 86400 s, so Day1 + 86399 is the last second of the first day and Day2 the first second
// of the next.
constexpr quint32 Day2 = Day1 + 86400;

QJsonObject json(const QmlTreeModelItem *item)
{
    return item->jsonObject();
}

// Reads the source model, so rows hidden under a collapsed parent are included; the proxy model's
// rowCount() is what tells how many are shown.
QStringList names(QmlTreeModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->item(row)->name();
    return out;
}

// The order of the fields matters, since totalsOf() fills them by position. Drains are negative
// litres, fills positive.
struct Totals
{
    double trip;
    double fills;
    double drains;
};

// A missing key reads as 0.0, so a comparison with zero cannot tell an absent total from a total
// of zero.
Totals totalsOf(const QmlTreeModelItem *item)
{
    const QJsonObject o = item->jsonObject();
    return {o.value("trip").toDouble(), o.value("fills").toDouble(), o.value("drains").toDouble()};
}

}

class TestEventsList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eventTexts_data();
    void eventTexts();
    void tripIsOdometerDifference();
    void serverTotalsAreNotCountedTwice_data();
    void serverTotalsAreNotCountedTwice();
    void twoDaysOpenWithHeaderExpanded();
    void oneDayOpensWithDayExpanded();
    void emptyLoads_data();
    void emptyLoads();
    void rootWithoutDays();
    void requestAndSignals();
    void replacedRequestIsDropped();
    void parkingAddresses();
    void lateAddressIsIgnoredByNewerLoad();
    void addressAfterDestructionIsIgnored();
    void resetViewAndClear();

private:
    // Answers the next events request with tree and waits for the build.
    bool load(const QByteArray &reply, int idDev = 7, int timeStart = int(Day1), int timeEnd = int(Day1 + 86399));
    // Looks the row up again on each call, so a test never keeps an item pointer across a load
    // that rebuilds the model.
    QmlTreeModelItem *row(int tag) { return m_list->model()->itemByTag(tag); }

    // Declared first and so destroyed last: the geocoder and the list both work with the raw
    // client pointer taken from it.
    EventsServer m_server;
    std::unique_ptr<Geocoder> m_geocoder;
    std::unique_ptr<EventsList> m_list;
    // The testers watch the source and proxy models through each load and clear, and report a
    // broken model contract as a test failure.
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;
    std::unique_ptr<QAbstractItemModelTester> m_proxyTester;
};

void TestEventsList::initTestCase()
{
    QVERIFY(m_server.start());
}

// The geocoder is handed over before init(), and the testers are attached last, when the list's
// two models can be asked for.
void TestEventsList::init()
{
    m_server.reset();
    m_geocoder = std::make_unique<Geocoder>(m_server.client.get());
    m_list = std::make_unique<EventsList>(m_server.client.get(), nullptr);
    m_list->setGeocoder(m_geocoder.get());
    m_list->init();
    m_modelTester = std::make_unique<QAbstractItemModelTester>(m_list->model());
    m_proxyTester = std::make_unique<QAbstractItemModelTester>(m_list->proxyModel());
}

// Goes from user to used: the testers watch models that belong to the list, and the list was given
// a raw pointer to the geocoder.
void TestEventsList::cleanup()
{
    m_proxyTester.reset();
    m_modelTester.reset();
    m_list.reset();
    m_geocoder.reset();
}

// The reply must be in place before the request goes out. wait() counts just the signals that
// arrive while it runs, so an updated emitted inside getEvents() itself would make this return
// false. The busy check relies on the list going idle before it emits updated.
bool TestEventsList::load(const QByteArray &reply, int idDev, int timeStart, int timeEnd)
{
    m_server.nextEvents = reply;
    QSignalSpy updated(m_list.get(), &EventsList::updated);
    m_list->getEvents(idDev, timeStart, timeEnd);
    return updated.wait(5000) && !m_list->isBusy();
}

// Each row gives one event's code, raw data and optional name, then the text, colour and fuel
// totals expected from it. A row whose text and colour are both empty means that the event must
// not be listed at all.
void TestEventsList::eventTexts_data()
{
    QTest::addColumn<int>("idEvent");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("color");
    QTest::addColumn<double>("fills");
    QTest::addColumn<double>("drains");

    // An invalid QVariant leaves the event's name unset. QVariant(QString()) is valid, so it sets
    // a name that is present but empty, which is a different case for unknown codes.
    const QVariant none;
    const QString red = QStringLiteral("#f44336");
    const QString green = QStringLiteral("#4caf50");
    // The litres are the part after the bar. The text rounds them while the total keeps the exact
    // value: 12.6 shows as 13 and adds 12.6.
    QTest::newRow("fill-litres") << 906 << "x|12.6" << none << "Заправка 13л" << green << 12.6 << 0.0;
    QTest::newRow("fill-halfway-up") << 906 << "x|12.5" << none << "Заправка 13л" << green << 12.5 << 0.0;
    // Without a bar there are no litres to read: the text loses its number and the total stays 0,
    // although the data holds 12.6.
    QTest::newRow("fill-without-litres") << 906 << "12.6" << none << "Заправка" << green << 0.0 << 0.0;
    // A bar with unreadable litres after it still shows a number, 0. The nan row matters most, as
    // a NaN let into the sums would spoil the day and header totals too.
    QTest::newRow("fill-not-a-number") << 906 << "x|много" << none << "Заправка 0л" << green << 0.0 << 0.0;
    QTest::newRow("fill-nan") << 906 << "x|nan" << none << "Заправка 0л" << green << 0.0 << 0.0;
    QTest::newRow("fill-empty-parts") << 906 << "|" << none << "Заправка 0л" << green << 0.0 << 0.0;
    // Halves round towards plus infinity before the sign is dropped: -7.5 becomes -7 and shows 7,
    // whereas 12.5 shows 13. -7.6 becomes -8 and shows 8.
    QTest::newRow("drain-halfway") << 908 << "x|-7.5" << none << "Слив 7л" << red << 0.0 << -7.5;
    QTest::newRow("drain-rounds-away") << 908 << "x|-7.6" << none << "Слив 8л" << red << 0.0 << -7.6;
    QTest::newRow("drain-without-litres") << 908 << "" << none << "Слив" << red << 0.0 << 0.0;
    QTest::newRow("speeding-end") << 505 << "95|60" << none << "Максимум 95км/ч, ограничение 60км/ч" << red << 0.0
                                  << 0.0;
    // The text with both speeds needs both parts; a single value falls back to a fixed text.
    QTest::newRow("speeding-end-alone") << 505 << "95" << none << "Конец первышения скорости" << red << 0.0 << 0.0;
    QTest::newRow("speeding-start") << 504 << "" << none << "Начало превышения скорости" << "#ff9800" << 0.0 << 0.0;
    QTest::newRow("ignition-on") << 9 << "" << none << "Включено зажигание" << "#ff6f00" << 0.0 << 0.0;
    QTest::newRow("ignition-off") << 18 << "" << none << "Выключено зажигание" << "#757575" << 0.0 << 0.0;
    QTest::newRow("geozone-in") << 500 << "" << none << "Вход в геозону" << "#7cb342" << 0.0 << 0.0;
    QTest::newRow("geozone-out") << 501 << "" << none << "Выход из геозоны" << "#7cb342" << 0.0 << 0.0;
    QTest::newRow("fill-start") << 905 << "" << none << "Начало заправки" << green << 0.0 << 0.0;
    QTest::newRow("drain-start") << 907 << "" << none << "Начало слива" << red << 0.0 << 0.0;
    // An unknown code shows its number if no name was sent. A name that was sent wins, even an
    // empty one.
    QTest::newRow("unknown-code") << 77 << "" << none << "Код события: 77" << "#000" << 0.0 << 0.0;
    QTest::newRow("unknown-empty-name") << 77 << "" << QVariant(QString()) << "" << "#000" << 0.0 << 0.0;
    // The capitalised word in the name turns the row red. The match is case-sensitive, so the
    // lower-case name below keeps the default colour.
    QTest::newRow("alarm-name") << 1001 << "" << QVariant(QStringLiteral("Нажата кнопка ТРЕВОГА"))
                                << "Нажата кнопка ТРЕВОГА" << red << 0.0 << 0.0;
    QTest::newRow("alarm-lower-case") << 1001 << "" << QVariant(QStringLiteral("тревога")) << "тревога" << "#000"
                                      << 0.0 << 0.0;
    QTest::newRow("known-code-keeps-its-name") << 9 << "" << QVariant(QStringLiteral("Другое"))
                                               << "Включено зажигание" << "#ff6f00" << 0.0 << 0.0;
    // Codes 903 and 904 are left out of a segment's events, hence the empty text and colour.
    QTest::newRow("parking-mark-unlisted") << 903 << "" << none << "" << "" << 0.0 << 0.0;
    QTest::newRow("move-mark-unlisted") << 904 << "" << none << "" << "" << 0.0 << 0.0;
}

void TestEventsList::eventTexts()
{
    QFETCH(int, idEvent);
    QFETCH(QString, data);
    QFETCH(QVariant, name);
    QFETCH(QString, text);
    QFETCH(QString, color);
    QFETCH(double, fills);
    QFETCH(double, drains);

    TreeBuilder b;
    // Both points have the same odometer value, so the segment covers no distance and just the
    // event can change the totals under test.
    PBEventsTreeNode *segment = TreeBuilder::segment(b.day(Day1), true, Day1 + 100, Day1 + 900, {500, 500});
    PBStatEvent *event = TreeBuilder::event(segment, idEvent, data.toUtf8().constData());
    if (name.isValid())
        event->set_name(name.toString().toStdString());
    QVERIFY(load(b.bytes()));

    const QJsonArray events = json(row(2)).value("events").toArray();
    // The colour is tested as well because "unknown-empty-name" expects an empty text in a row
    // that is listed.
    if (text.isEmpty() && color.isEmpty()) {
        QCOMPARE(events.size(), 0);
        return;
    }
    QCOMPARE(events.size(), 1);
    const QJsonObject shown = events.first().toObject();
    QCOMPARE(shown.value("name").toString(), text);
    QCOMPARE(shown.value("eventColor").toString(), color);
    QCOMPARE(shown.value("idEvent").toInt(), idEvent);
    // The segment starts at Day1 + 100, so the event is expected 60 s into it.
    QCOMPARE(shown.value("time").toDouble(), double(Day1 + 160));
    // With a single segment its fuel passes unchanged to the day and the header, so tags 2, 1 and
    // 0 must agree.
    for (int tag : {0, 1, 2}) {
        QCOMPARE(totalsOf(row(tag)).fills, fills);
        QCOMPARE(totalsOf(row(tag)).drains, drains);
    }
}

// A segment's or day's mileage is its last odometer value minus its first, and the header adds up
// the days. The tags are 0 header, 1 first day, 2 to 4 its segments, 5 second day, 6 and 7 its
// segments.
void TestEventsList::tripIsOdometerDifference()
{
    TreeBuilder b(Day1, Day2 + 86399);
    PBEventsTreeNode *first = b.day(Day1);
    TreeBuilder::segment(first, false, Day1, Day1 + 600, {1000, 1000});
    TreeBuilder::segment(first, true, Day1 + 600, Day1 + 1800, {1000, 2500, 4200});
    TreeBuilder::segment(first, false, Day1 + 1800, Day1 + 3000, {4250});
    // The second day ends with a parking without points: its mileage is unknown.
    PBEventsTreeNode *second = b.day(Day2);
    TreeBuilder::segment(second, true, Day2, Day2 + 600, {9000, 9900});
    TreeBuilder::segment(second, false, Day2 + 600, Day2 + 900);
    QVERIFY(load(b.bytes(), 7, int(Day1), int(Day2 + 86399)));

    QCOMPARE(totalsOf(row(1)).trip, 3250.0); // 4250 - 1000
    QCOMPARE(totalsOf(row(2)).trip, 0.0);
    // 4200 - 1000. The day above has 50 more, because the next parking starts at 4250 and the day
    // is measured across its segments instead of summing them.
    QCOMPARE(totalsOf(row(3)).trip, 3200.0);
    // One point gives no difference, so the mileage is 0.
    QCOMPARE(totalsOf(row(4)).trip, 0.0);
    // The last segment of this day has no points, so the day has no end value and counts 0, even
    // though its trip at tag 6 covers 9900 - 9000 = 900.
    QCOMPARE(totalsOf(row(5)).trip, 0.0);
    QCOMPARE(totalsOf(row(6)).trip, 900.0);
    QCOMPARE(totalsOf(row(7)).trip, 0.0);
    // 3250 + 0 from the two days. A difference over the whole tree would give 9900 - 1000 = 8900.
    QCOMPARE(totalsOf(row(0)).trip, 3250.0);
    // 1800 - 600 = 1200 s. The moving flags below are the strings "true" and "false", not JSON
    // booleans.
    QCOMPARE(json(row(3)).value("duration").toString(), QStringLiteral("20мин"));
    QCOMPARE(json(row(3)).value("isMoving").toString(), QStringLiteral("true"));
    QCOMPARE(json(row(2)).value("isMoving").toString(), QStringLiteral("false"));
}

// Each level takes the server's figure if it has one and otherwise works it out from below. Adding
// both would show up as 12.6 + 13 = 25.6 litres.
void TestEventsList::serverTotalsAreNotCountedTwice_data()
{
    QTest::addColumn<bool>("rootStat");
    QTest::addColumn<bool>("dayStat");
    QTest::addColumn<bool>("segmentStat");
    QTest::addColumn<QVector<double>>("header");
    QTest::addColumn<QVector<double>>("day");
    QTest::addColumn<QVector<double>>("segment");

    // The segment drives 2000 m and fills 12.6 l; the server's figures are
    // 2100 m and 13 l wherever it sends them.
    using V = QVector<double>;
    QTest::newRow("client-only") << false << false << false << V{2000, 12.6, 0} << V{2000, 12.6, 0}
                                 << V{2000, 12.6, 0};
    QTest::newRow("server-everywhere") << true << true << true << V{2100, 13, -1} << V{2100, 13, -1}
                                       << V{2100, 13, -1};
    // Fuel and mileage travel differently: the day sums its segments' fuel and so shows the
    // server's 13, but takes its mileage from the odometer, 3000 - 1000 = 2000, not the segment's
    // 2100.
    QTest::newRow("server-segments") << false << false << true << V{2000, 13, -1} << V{2000, 13, -1}
                                     << V{2100, 13, -1};
    // The header adds up the days and so follows the server's day figures, while the segment below
    // keeps the client's own.
    QTest::newRow("server-days") << false << true << false << V{2100, 13, -1} << V{2100, 13, -1}
                                 << V{2000, 12.6, 0};
}

void TestEventsList::serverTotalsAreNotCountedTwice()
{
    QFETCH(bool, rootStat);
    QFETCH(bool, dayStat);
    QFETCH(bool, segmentStat);
    QFETCH(QVector<double>, header);
    QFETCH(QVector<double>, day);
    QFETCH(QVector<double>, segment);

    TreeBuilder b;
    PBEventsTreeNode *dayNode = b.day(Day1);
    PBEventsTreeNode *trip = TreeBuilder::segment(dayNode, true, Day1, Day1 + 600, {1000, 3000});
    TreeBuilder::event(trip, 906, "1|12.6");
    // No event here is a drain, so a total of -1 can come from the server's stat alone.
    const auto serverStat = [](PBEventsTreeNode *node) {
        node->mutable_stat()->set_trip(2100);
        node->mutable_stat()->set_fills(13);
        node->mutable_stat()->set_drains(-1);
    };
    if (rootStat)
        serverStat(b.tree.mutable_root());
    if (dayStat)
        serverStat(dayNode);
    if (segmentStat)
        serverStat(trip);
    QVERIFY(load(b.bytes()));

    const QVector<QVector<double>> expected{header, day, segment};
    for (int tag = 0; tag < 3; ++tag) {
        const Totals t = totalsOf(row(tag));
        QCOMPARE(QVector<double>({t.trip, t.fills, t.drains}), expected.at(tag));
    }

    // A server stat with the mileage alone: the fuel is the client's.
    TreeBuilder partial;
    PBEventsTreeNode *trip2 = TreeBuilder::segment(partial.day(Day1), true, Day1, Day1 + 600, {1000, 3000});
    TreeBuilder::event(trip2, 906, "1|12.6");
    // Just the mileage is set, so the choice between server and client has to be made for each
    // figure, not for the stat as a whole.
    partial.tree.mutable_root()->mutable_stat()->set_trip(5000);
    QVERIFY(load(partial.bytes()));
    QCOMPARE(totalsOf(row(0)).trip, 5000.0);
    QCOMPARE(totalsOf(row(0)).fills, 12.6);
}

// With more than one day the list opens with the days collapsed, so the proxy shows 3 rows, the
// header and two days, out of the 6 in the model.
void TestEventsList::twoDaysOpenWithHeaderExpanded()
{
    TreeBuilder b(Day1, Day2 + 86399);
    PBEventsTreeNode *first = b.day(Day1);
    TreeBuilder::segment(first, true, Day1, Day1 + 600, {0, 100});
    TreeBuilder::segment(first, false, Day1 + 600, Day1 + 700, {100});
    PBEventsTreeNode *second = b.day(Day2);
    TreeBuilder::segment(second, true, Day2, Day2 + 600, {100, 300});
    QSignalSpy current(m_list->model(), &QmlTreeModel::currentItemChanged);
    QVERIFY(load(b.bytes(), 7, int(Day1), int(Day2 + 86399)));

    QmlTreeModel *model = m_list->model();
    QCOMPARE(names(model), QStringList({"Все данные", "Дата", "Поездка", "Стоянка", "Дата", "Поездка"}));
    QCOMPARE(m_list->proxyModel()->rowCount(), 3);
    QCOMPARE(model->currentItem(), row(0));
    QVERIFY(current.count() >= 1);

    const QJsonObject header = json(row(0));
    QCOMPARE(header.value("tag").toString(), QStringLiteral("0"));
    QCOMPARE(header.value("type").toString(), QStringLiteral("header"));
    QCOMPARE(header.value("timeStart").toString(), QString::number(Day1));
    QCOMPARE(header.value("timeEnd").toString(), QString::number(Day2 + 86399));
    QCOMPARE(json(row(1)).value("type").toString(), QStringLiteral("day"));
    QCOMPARE(json(row(4)).value("timeStart").toString(), QString::number(Day2));
    QCOMPARE(json(row(2)).value("type").toString(), QStringLiteral("segment"));
    QCOMPARE(json(row(2)).value("duration").toString(), QStringLiteral("10мин"));
    // 100 s is 1 min 40 s: the duration is cut to whole minutes, not rounded.
    QCOMPARE(json(row(3)).value("duration").toString(), QStringLiteral("1мин"));

    // Rows lend their nodes: the header the root, a segment its own.
    PBEventsTree *tree = m_list->eventsTree();
    QVERIFY(tree);
    // These compare addresses, not contents: rows point into the list's own tree. Such a pointer
    // must not be kept past a clear or a new load, which drop that tree.
    QCOMPARE(EventsList::node(row(0)), tree->mutable_root());
    QCOMPARE(EventsList::node(row(4)), tree->mutable_root()->mutable_children(1));
    QCOMPARE(EventsList::node(row(5)), tree->mutable_root()->mutable_children(1)->mutable_children(0));
    QCOMPARE(m_list->currentNode(), tree->mutable_root());
    QCOMPARE(EventsList::node(row(5))->points_size(), 2);
}

// A single day is opened as well, so all 5 rows show: header, day and three segments. The header
// is still the current row.
void TestEventsList::oneDayOpensWithDayExpanded()
{
    TreeBuilder b;
    PBEventsTreeNode *day = b.day(Day1);
    TreeBuilder::segment(day, true, Day1, Day1 + 600, {0, 100});
    TreeBuilder::segment(day, false, Day1 + 600, Day1 + 5000, {100});
    TreeBuilder::segment(day, true, Day1 + 5000, Day1 + 6000, {100, 900});
    QVERIFY(load(b.bytes()));
    QCOMPARE(m_list->proxyModel()->rowCount(), 5);
    QCOMPARE(m_list->model()->currentItem(), row(0));
}

// An empty or reversed period, an error reply and unparsable bytes must all end in the same way,
// with an empty list.
void TestEventsList::emptyLoads_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("errorReply");

    QTest::newRow("start-equals-end") << TreeBuilder(Day1, Day1).bytes() << false;
    QTest::newRow("start-after-end") << TreeBuilder(Day1 + 10, Day1).bytes() << false;
    QTest::newRow("error-reply") << QByteArray() << true;
    // A point without its time makes the whole tree fail to parse.
    TreeBuilder broken;
    // The partial form of serializing is needed because the normal one expects required fields to
    // be set, and the time has just been removed.
    TreeBuilder::segment(broken.day(Day1), true, Day1, Day1 + 60, {0})->mutable_points(0)->clear_time();
    QTest::newRow("point-without-time") << QByteArray::fromStdString(broken.tree.SerializePartialAsString()) << false;
    QTest::newRow("garbage") << QByteArray("\xff\xff\xff\x0f", 4) << false;
}

void TestEventsList::emptyLoads()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, errorReply);

    // Something shown before is dropped by the empty load.
    TreeBuilder shown;
    TreeBuilder::segment(shown.day(Day1), false, Day1, Day1 + 600, {0});
    QVERIFY(load(shown.bytes()));
    QVERIFY(m_list->model()->rowCount() > 0);

    // Set after the first load, so that the good tree is shown before the error reply arrives.
    if (errorReply)
        m_server.server->setErrorReply(PTGetEvents, PEOther, QStringLiteral("Нет данных"));
    QSignalSpy busy(m_list.get(), &EventsList::isBusyChanged);
    // Also a check: the test fails if this warning is not printed.
    QTest::ignoreMessage(QtWarningMsg, "Empty events loaded");
    QVERIFY(load(reply));
    QCOMPARE(m_list->model()->rowCount(), 0);
    QVERIFY(!m_list->eventsTree());
    // The spy was created after the first load, so the two changes are this load's busy and idle.
    // A failed load must go idle as well.
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.last().first().toBool(), false);
}

// A reply without a root is still a valid, if bare, load: unlike the cases in emptyLoads() it
// yields a header row, with a node that has no children.
void TestEventsList::rootWithoutDays()
{
    TreeBuilder b;
    b.tree.clear_root();
    QVERIFY(load(b.bytes()));
    QCOMPARE(names(m_list->model()), QStringList{"Все данные"});
    QCOMPARE(totalsOf(row(0)).trip, 0.0);
    QVERIFY(EventsList::node(row(0)));
    QCOMPARE(EventsList::node(row(0))->children_size(), 0);

    // A root of its own totals and no days keeps them.
    TreeBuilder own;
    own.tree.mutable_root()->mutable_stat()->set_trip(1234);
    QVERIFY(load(own.bytes()));
    QCOMPARE(totalsOf(row(0)).trip, 1234.0);
    QCOMPARE(m_list->proxyModel()->rowCount(), 1);
}

void TestEventsList::requestAndSignals()
{
    QStringList order;
    // Declared after order, so it is destroyed first and cuts the connections. The list lives on
    // until cleanup() and emits dataCleared when destroyed, which would otherwise write to a
    // string list that is gone.
    QObject context;
    connect(m_list.get(), &EventsList::dataCleared, &context, [&] { order << "cleared"; });
    connect(m_list.get(), &EventsList::updated, &context, [&] { order << "updated"; });
    connect(m_list.get(), &EventsList::isBusyChanged, &context,
            [&](bool busy) { order << (busy ? "busy" : "idle"); });

    TreeBuilder b;
    TreeBuilder::segment(b.day(Day1), true, Day1, Day1 + 60, {0, 10});
    QVERIFY(load(b.bytes(), 12, 1700000000, 1700086399));
    // The first "cleared" comes from getEvents() dropping the old rows, the second from the reply
    // just before the build. "idle" precedes "updated", so a slot on updated may start another
    // load.
    QCOMPARE(order, QStringList({"cleared", "busy", "cleared", "idle", "updated"}));

    QCOMPARE(m_server.eventsRequests.size(), 1);
    PBGetEvents request;
    QVERIFY(request.ParseFromString(m_server.eventsRequests.first().data()));
    QCOMPARE(request.iddev(), 12u);
    QCOMPARE(request.timestart(), 1700000000u);
    QCOMPARE(request.timeend(), 1700086399u);
    // The has_ checks make sure the fields are really sent, as a getter returns the default for a
    // field left unset.
    QVERIFY(request.has_datasets());
    QCOMPARE(request.datasets(), 55);
    QVERIFY(request.has_astree());
    QVERIFY(request.astree());
}

// A second getEvents() replaces the first. The newer answer is sent first and the older one after
// it, so a list that took whatever came last would show the trip instead of the parking.
void TestEventsList::replacedRequestIsDropped()
{
    TreeBuilder older;
    TreeBuilder::segment(older.day(Day1), true, Day1, Day1 + 60, {0, 10});
    TreeBuilder newer;
    TreeBuilder::segment(newer.day(Day1), false, Day1, Day1 + 60, {0});
    m_server.holdEvents = true;
    m_list->getEvents(7, int(Day1), int(Day1 + 86399));
    m_list->getEvents(7, int(Day1), int(Day1 + 86399));
    // Both requests must have reached the server before either can be answered by its index.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldEvents.size(), 2, 5000);

    QSignalSpy updated(m_list.get(), &EventsList::updated);
    EventsServer::answer(*m_server.heldEvents.at(1).session, m_server.heldEvents.at(1).request, newer.bytes());
    EventsServer::answer(*m_server.heldEvents.at(0).session, m_server.heldEvents.at(0).request, older.bytes());
    QVERIFY(updated.wait(5000));
    // Gives the older answer time to arrive; without the pause a count of 1 might just mean that
    // it was still on its way.
    Quiet::wait();
    QCOMPARE(updated.count(), 1);
    QCOMPARE(names(m_list->model()), QStringList({"Все данные", "Дата", "Стоянка"}));
}

// Tags are 2 parking, 3 trip, 4 parking without points, 5 parking. Each segment with points has
// its own coordinates, so the requests show which rows asked.
void TestEventsList::parkingAddresses()
{
    TreeBuilder b;
    PBEventsTreeNode *day = b.day(Day1);
    TreeBuilder::segment(day, false, Day1, Day1 + 600, {0}, 49.11, 55.71);
    TreeBuilder::segment(day, true, Day1 + 600, Day1 + 900, {0, 500}, 49.12, 55.72);
    TreeBuilder::segment(day, false, Day1 + 900, Day1 + 950);
    TreeBuilder::segment(day, false, Day1 + 950, Day1 + 2000, {500, 500}, 49.13, 55.73);
    QVERIFY(load(b.bytes()));

    // One request per parking with points, in row order; trips never ask.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldAddresses.size(), 2, 5000);
    // Two requests have arrived; the pause lets an unwanted third one show up before the count is
    // checked again.
    Quiet::wait();
    QCOMPARE(m_server.heldAddresses.size(), 2);
    QList<double> asked;
    for (const EventsServer::Held &held : m_server.heldAddresses) {
        PBGetAddresses request;
        QVERIFY(request.ParseFromString(held.request.data()));
        asked << request.requests(0).lon() << request.requests(0).lat();
    }
    QCOMPARE(asked, QList<double>({49.11, 55.71, 49.13, 55.73}));

    // Answers in the other order rename only their own rows.
    QSignalSpy changed(m_list->model(), &QAbstractItemModel::dataChanged);
    m_server.answerAddress(1, QStringLiteral("ул. Тукая, 7"));
    QTRY_COMPARE_WITH_TIMEOUT(row(5)->name(), QStringLiteral("ул. Тукая, 7"), 5000);
    QCOMPARE(row(2)->name(), QStringLiteral("Стоянка"));
    m_server.answerAddress(0, QStringLiteral("Геозона: База"));
    QTRY_COMPARE_WITH_TIMEOUT(row(2)->name(), QStringLiteral("Геозона: База"), 5000);
    QCOMPARE(json(row(2)).value("name").toString(), QStringLiteral("Геозона: База"));
    QCOMPARE(row(3)->name(), QStringLiteral("Поездка"));
    QCOMPARE(row(4)->name(), QStringLiteral("Стоянка"));
    QCOMPARE(row(5)->name(), QStringLiteral("ул. Тукая, 7"));
    QVERIFY(changed.count() >= 2);
}

// An address belongs to the load that asked for it. Matching by tag alone would fail here, since
// tag 2 exists in each load.
void TestEventsList::lateAddressIsIgnoredByNewerLoad()
{
    TreeBuilder first;
    PBEventsTreeNode *day = first.day(Day1);
    TreeBuilder::segment(day, false, Day1, Day1 + 600, {0});
    QVERIFY(load(first.bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldAddresses.size(), 1, 5000);

    // The next load has a trip where the parking was (tag 2).
    TreeBuilder second;
    TreeBuilder::segment(second.day(Day1), true, Day1, Day1 + 600, {0, 100});
    QVERIFY(load(second.bytes()));
    m_server.answerAddress(0, QStringLiteral("ул. Баумана, 1"));
    Quiet::wait();
    QCOMPARE(row(2)->name(), QStringLiteral("Поездка"));

    // Cleared in between: the answer finds nothing to rename either.
    QVERIFY(load(first.bytes()));
    // Held requests stay in the list, so the indexes run on: 0 is from the first load, none came
    // from the trip, 1 is this one and 2 the one after clear().
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldAddresses.size(), 2, 5000);
    m_list->clear();
    QVERIFY(load(first.bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldAddresses.size(), 3, 5000);
    // The outdated answer goes first; once the new address has arrived, the last check shows that
    // the old one did not replace it.
    m_server.answerAddress(1, QStringLiteral("Старый адрес"));
    m_server.answerAddress(2, QStringLiteral("Новый адрес"));
    QTRY_COMPARE_WITH_TIMEOUT(row(2)->name(), QStringLiteral("Новый адрес"), 5000);
    Quiet::wait();
    QCOMPARE(row(2)->name(), QStringLiteral("Новый адрес"));
}

// The geocoder outlives the list here with a request still open. There is no row left to inspect,
// so the real check is that the late answer does not crash.
void TestEventsList::addressAfterDestructionIsIgnored()
{
    TreeBuilder b;
    TreeBuilder::segment(b.day(Day1), false, Day1, Day1 + 600, {0});
    QVERIFY(load(b.bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.heldAddresses.size(), 1, 5000);
    QSignalSpy cleared(m_list.get(), &EventsList::dataCleared);
    m_proxyTester.reset();
    m_modelTester.reset();
    m_list.reset();
    // The destructor emits dataCleared once, so users can let go of the rows and nodes.
    QCOMPARE(cleared.count(), 1);
    // The answer reaches the geocoder, whose callback finds the list gone.
    m_server.answerAddress(0, QStringLiteral("ул. Баумана, 1"));
    Quiet::wait();
    QVERIFY(m_geocoder);
}

void TestEventsList::resetViewAndClear()
{
    TreeBuilder b(Day1, Day2 + 86399);
    TreeBuilder::segment(b.day(Day1), true, Day1, Day1 + 60, {0, 10});
    TreeBuilder::segment(b.day(Day2), true, Day2, Day2 + 60, {10, 20});
    QVERIFY(load(b.bytes(), 7, int(Day1), int(Day2 + 86399)));
    QmlTreeModel *model = m_list->model();
    // Tag 3 is the second day, so resetView() has a real change to make.
    model->setCurrentItem(row(3));
    QSignalSpy fromQml(model, &QmlTreeModel::currentItemChangedQML);
    m_list->resetView();
    QCOMPARE(fromQml.count(), 1);
    QCOMPARE(model->currentItem(), row(0));
    m_list->resetView();
    // The header was already current, yet the signal is sent again, so the view is told about each
    // reset.
    QCOMPARE(fromQml.count(), 2);

    // clear() drops rows and tree but not a running request.
    m_server.holdEvents = true;
    m_list->getEvents(7, int(Day1), int(Day1 + 86399));
    // Created after getEvents(), which also clears the list, so that the count covers clear()
    // alone.
    QSignalSpy cleared(m_list.get(), &EventsList::dataCleared);
    m_list->clear();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!m_list->eventsTree());
    QVERIFY(m_list->isBusy());
    m_list->resetView();
    // With no rows there is no header to select, so resetView() emits nothing.
    QCOMPARE(fromQml.count(), 2);
}

// The test class is declared in a .cpp file, so its moc output has to be included below, after the
// class.
QTEST_MAIN(TestEventsList)
#include "tst_eventslist.moc"
