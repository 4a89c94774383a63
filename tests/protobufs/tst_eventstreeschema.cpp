/*
 * Tests a message whose nodes contain nodes of their own type, so the questions are what happens
 * at depth. It checks that a missing required field is found however deep it lies, how far nesting
 * may go before the parser refuses, and that data the schema does not know survives a round trip.
 * chain() builds the deep trees; the other inputs are field paths or hex bytes.
 */
#include <QtTest>

#include <google/protobuf/unknown_field_set.h>

#include "events-tree.pb.h"
#include "schemacheck.h"
#include "wirebytes.h"
#include "wireschema.h"

namespace {
// A tree whose root has `levels` nodes chained below it; the deepest node
// gets one point when withPoint is set.
PBEventsTree chain(int levels, bool withPoint)
{
    PBEventsTree tree;
    // mutable_root() creates the root, so even zero levels give a tree that has one. Each pass
    // adds a child and steps down to it; the tree owns the nodes, so the pointer is valid only
    // while the tree lives.
    PBEventsTreeNode *node = tree.mutable_root();
    for (int i = 0; i < levels; ++i)
        node = node->add_children();
    // The point gets its required time, since without it the tree would count as uninitialised.
    if (withPoint)
        node->add_points()->set_time(1);
    return tree;
}
}

class TstEventsTreeSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void missingRequiredFieldAtAnyDepth_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::newRow("point-of-root") << "root/points" << "time";
        QTest::newRow("point-of-day") << "root/children/points" << "time";
        QTest::newRow("point-of-segment") << "root/children/children/points" << "time";
        QTest::newRow("event-time-of-segment") << "root/children/children/events" << "time";
        QTest::newRow("event-code-of-day") << "root/children/events" << "idEvent";
        QTest::newRow("sensor-data-id") << "root/children/children/sensorsData" << "id";
        QTest::newRow("sensor-sample-time") << "root/children/children/sensorsData/values" << "time";
        QTest::newRow("sensor-config-type") << "sensorsConfig" << "type";
    }
    void missingRequiredFieldAtAnyDepth()
    {
        QFETCH(QString, path);
        QFETCH(QString, field);
        SchemaCheck::verifyMissingFails(QStringLiteral("PBEventsTree"), path, field);
    }

    // The last node of a chain sits at level levels + 1 and its point one deeper. 98 levels with a
    // point end at 100 and parse; 99 with a point end at 101 and fail. The border is protobuf's
    // default recursion limit of 100.
    void nestingLimit_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("withPoint");
        QTest::addColumn<bool>("parses");
        // The tree itself is level 0; the root is level 1.
        QTest::newRow("client-shape") << 2 << true << true;
        QTest::newRow("hundred-levels-of-nodes") << 99 << false << true;
        QTest::newRow("hundred-and-one-levels-of-nodes") << 100 << false << false;
        QTest::newRow("point-at-level-hundred") << 98 << true << true;
        QTest::newRow("point-at-level-hundred-and-one") << 99 << true << false;
        QTest::newRow("far-too-deep") << 5000 << false << false;
    }
    void nestingLimit()
    {
        QFETCH(int, levels);
        QFETCH(bool, withPoint);
        QFETCH(bool, parses);
        const PBEventsTree tree = chain(levels, withPoint);
        // Rules out a missing required field, so that a failed parse below points to the depth.
        QVERIFY(tree.IsInitialized());
        PBEventsTree back;
        QCOMPARE(parseWire(back, wireOf(tree)), parses);
    }

    // root() on a tree without one returns an empty default instance and creates nothing, so
    // reading through it works, but only has_root() tells that it is missing.
    void treeWithoutRoot()
    {
        PBEventsTree tree;
        QVERIFY(parseWire(tree, QByteArray::fromHex("0811 1001 1802")));
        QVERIFY(!tree.has_root());
        QCOMPARE(tree.root().children_size(), 0);
        QVERIFY(!tree.root().has_stat());
        QCOMPARE(tree.timestart(), 1u);
        QCOMPARE(tree.timeend(), 2u);
    }

    // Builds the bytes from the inside out, because a parent needs the length of its content
    // first. The lengths are 4, 3, 11 and 13; a single char serves as the length only below 128.
    void unknownFieldsSurviveAtDepth()
    {
        // root { children { points { time 1, eventType 100 }, stat { field 20: 5 } } }
        const QByteArray point = QByteArray::fromHex("0801 4064");
        // The tag of field 20 is 20 * 8 = 160, too large for one varint byte, hence a001.
        const QByteArray stat = QByteArray::fromHex("a00105");
        const QByteArray day = QByteArray::fromHex("22") + char(point.size()) + point
            + QByteArray::fromHex("4a") + char(stat.size()) + stat;
        const QByteArray root = QByteArray::fromHex("3a") + char(day.size()) + day;
        const QByteArray wire = QByteArray::fromHex("2a") + char(root.size()) + root;

        PBEventsTree tree;
        QVERIFY(parseWire(tree, wire));
        const PBGPSPoint &p = tree.root().children(0).points(0);
        QVERIFY(!p.has_eventtype());
        QCOMPARE(int(p.eventtype()), int(ETNone));
        QCOMPARE(tree.root().children(0).stat().unknown_fields().field_count(), 1);
        // The bytes match because unknown fields are written after the known ones of their
        // message, and the input already has that order.
        QCOMPARE(wireOf(tree), wire);
    }
};

QTEST_GUILESS_MAIN(TstEventsTreeSchema)
#include "tst_eventstreeschema.moc"
