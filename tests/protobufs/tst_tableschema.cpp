/*
 * Checks the table messages from table.pb.h: the cell with its oneof named Value, the table with
 * columns and rows, and the call that asks for a table. Cells are set or parsed from bytes, then
 * compared by active member, by getter and by the bytes written back. Several tests cover enum
 * numbers the schema does not list, which proto2 keeps as unknown fields, and one ties column type
 * numbers to the field numbers of the cell members.
 */
#include <QtTest>

#include <google/protobuf/unknown_field_set.h>

#include "table.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstTableSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void userCellAndCallBytes()
    {
        PBTableCell cell;
        cell.set_vdefined(DFIdUser);
        // Tag 38 is field 7 as a varint, followed by the enum value 1.
        QCOMPARE(wireOf(cell), QByteArray::fromHex("3801"));

        PBGetTable call;
        call.set_name("server.get_gprs_commands");
        call.add_values()->CopyFrom(cell);
        // 0a 18 is the name with its length, 24 characters. 12 02 wraps the two bytes of the cell
        // as an entry of field 2.
        QCOMPARE(wireOf(call),
                 QByteArray::fromHex("0a18") + QByteArray("server.get_gprs_commands")
                     + QByteArray::fromHex("12023801"));
    }

    void nullCellIsPresent()
    {
        // DFNull is the value 0, yet it must travel: an absent member would be
        // a cell without any value.
        PBTableCell cell;
        cell.set_vdefined(DFNull);
        QCOMPARE(int(cell.Value_case()), int(PBTableCell::kVDefined));
        QCOMPARE(wireOf(cell), QByteArray::fromHex("3800"));
    }

    void emptyCellReadsDefaults()
    {
        PBTableCell cell;
        QCOMPARE(wireOf(cell), QByteArray());
        PBTableCell back;
        QVERIFY(parseWire(back, QByteArray()));
        // An empty payload is a valid cell because nothing in it is required. The case is the way
        // to tell it from a cell holding zero, since the getters below return the same defaults
        // for both.
        QCOMPARE(int(back.Value_case()), int(PBTableCell::VALUE_NOT_SET));
        QCOMPARE(back.vbool(), false);
        QCOMPARE(back.vint(), 0);
        QCOMPARE(back.vdouble(), 0.0);
        QCOMPARE(QString::fromStdString(back.vstring()), QString());
        QCOMPARE(back.vunixtime(), 0u);
        QCOMPARE(back.vint64(), qint64(0));
        QCOMPARE(int(back.vdefined()), int(DFNull));
        QCOMPARE(back.vinterval(), 0);
        QVERIFY(!back.has_vbool() && !back.has_vint() && !back.has_vdouble() && !back.has_vstring());
        QVERIFY(!back.has_vunixtime() && !back.has_vint64() && !back.has_vdefined() && !back.has_vinterval());
    }

    void cellOnWire_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("valueCase");
        QTest::addColumn<int>("vInt");
        QTest::addColumn<QString>("vString");
        QTest::addColumn<int>("unknownCount");
        QTest::addColumn<QByteArray>("written");

        // 10 07 is vInt 7 and 22 01 78 is vString "x". The later member wins, and the earlier one
        // reads as its default again.
        QTest::newRow("int-then-string-keeps-string")
            << QByteArray::fromHex("1007 220178") << int(PBTableCell::kVString) << 0 << "x" << 0
            << QByteArray::fromHex("220178");
        QTest::newRow("string-then-int-keeps-int")
            << QByteArray::fromHex("220178 1007") << int(PBTableCell::kVInt) << 7 << "" << 0
            << QByteArray::fromHex("1007");
        // The enum has no value 5, so the parser puts the field among the unknown fields and
        // leaves the oneof unset. The parse still succeeds, and the bytes are written back
        // unchanged.
        QTest::newRow("unlisted-defined-alone")
            << QByteArray::fromHex("3805") << int(PBTableCell::VALUE_NOT_SET) << 0 << "" << 1
            << QByteArray::fromHex("3805");
        // A value that goes to the unknown fields does not touch the oneof, so the integer read
        // before it stays active. Unknown fields are written after the known ones.
        QTest::newRow("unlisted-defined-after-int-keeps-int")
            << QByteArray::fromHex("1007 3805") << int(PBTableCell::kVInt) << 7 << "" << 1
            << QByteArray::fromHex("1007 3805");
        // Nine ff bytes and 01 are -1 as a 64-bit varint, which is unlisted too and must survive
        // at its full ten bytes.
        QTest::newRow("negative-defined")
            << QByteArray::fromHex("38ffffffffffffffffff01") << int(PBTableCell::VALUE_NOT_SET) << 0 << "" << 1
            << QByteArray::fromHex("38ffffffffffffffffff01");
        QTest::newRow("non-ascii-text")
            << QByteArray::fromHex("2204d0a1d0b8") << int(PBTableCell::kVString) << 0 << QStringLiteral("Си") << 0
            << QByteArray::fromHex("2204d0a1d0b8");
    }
    void cellOnWire()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, valueCase);
        QFETCH(int, vInt);
        QFETCH(QString, vString);
        QFETCH(int, unknownCount);
        QFETCH(QByteArray, written);
        PBTableCell cell;
        QVERIFY(parseWire(cell, wire));
        QCOMPARE(int(cell.Value_case()), valueCase);
        QCOMPARE(cell.vint(), vInt);
        QCOMPARE(QString::fromStdString(cell.vstring()), vString);
        QCOMPARE(cell.unknown_fields().field_count(), unknownCount);
        QCOMPARE(wireOf(cell), written);
    }

    void settingAMemberDropsTheOther()
    {
        PBTableCell cell;
        cell.set_vstring("comment");
        // Setting a member of the oneof clears whichever one was active, so the text is gone
        // without a clear call.
        cell.set_vint(12);
        QVERIFY(!cell.has_vstring());
        QCOMPARE(QString::fromStdString(cell.vstring()), QString());
        QCOMPARE(wireOf(cell), QByteArray::fromHex("100c"));

        PBTableCell other;
        other.set_vdouble(1.5);
        // Only the member set in the other cell is merged, and it displaces the integer 12.
        cell.MergeFrom(other);
        QCOMPARE(int(cell.Value_case()), int(PBTableCell::kVDouble));
        QCOMPARE(cell.vint(), 0);

        cell.clear_Value();
        QCOMPARE(int(cell.Value_case()), int(PBTableCell::VALUE_NOT_SET));
        QCOMPARE(wireOf(cell), QByteArray());
    }

    void tableParse_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("rows");

        QTest::newRow("empty-payload-of-error-reply") << QByteArray() << true << 0;
        // Each column is 12 05, then the name "a" and a type, here 1 and 8, the two ends of the
        // listed range. The row 1a 04 holds a single cell with vInt 7.
        QTest::newRow("column-of-each-listed-type")
            << QByteArray::fromHex("12050a01611001 12050a01611008 1a040a021007") << true << 1;
        // Type 9 is unlisted, so it becomes an unknown field. The required type then counts as
        // absent, and that fails the whole table.
        QTest::newRow("column-type-9") << QByteArray::fromHex("12050a01611009 1a040a021007") << false << 1;
        QTest::newRow("column-type-0") << QByteArray::fromHex("12050a01611000") << false << 0;
        QTest::newRow("column-without-name") << QByteArray::fromHex("12021002") << false << 0;
        QTest::newRow("column-without-type") << QByteArray::fromHex("12030a0161") << false << 0;
        QTest::newRow("rows-without-columns") << QByteArray::fromHex("1a040a021007 1a00") << true << 2;
        // The row announces four bytes and three follow.
        QTest::newRow("truncated-row") << QByteArray::fromHex("1a040a0210") << false << 0;
        // Each byte has its continuation bit set, so the first tag never ends.
        QTest::newRow("garbage") << QByteArray::fromHex("ffffffff") << false << 0;
    }
    void tableParse()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        QFETCH(int, rows);
        PBTable table;
        QCOMPARE(parseWire(table, wire), parses);
        // After a failed parse the table may be partly filled, so its row count is compared only
        // for the inputs that parse.
        if (parses)
            QCOMPARE(table.rows_size(), rows);
    }

    void unlistedColumnTypeLeavesTypeUnset()
    {
        PBTableField field;
        QVERIFY(!parseWire(field, QByteArray::fromHex("0a01611009")));
        QVERIFY(!field.has_type());
        // With the type unset the getter returns the first listed value, Boolean. Code that reads
        // type() without has_type() would take the unknown type for a real one.
        QCOMPARE(int(field.type()), int(Boolean));
        QCOMPARE(wireOf(field), QByteArray::fromHex("0a01611009"));
    }

    void columnTypeEqualsCellMember_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("member");
        QTest::newRow("boolean") << int(Boolean) << "vBool";
        QTest::newRow("integer") << int(Integer) << "vInt";
        QTest::newRow("double") << int(Double) << "vDouble";
        QTest::newRow("string") << int(String) << "vString";
        QTest::newRow("unixtime") << int(UnixTime) << "vUnixTime";
        QTest::newRow("int64") << int(Int64) << "vInt64";
        QTest::newRow("defined") << int(Defined) << "vDefined";
        QTest::newRow("interval") << int(Interval) << "vInterval";
    }
    void columnTypeEqualsCellMember()
    {
        QFETCH(int, type);
        QFETCH(QString, member);
        // The type of a column doubles as the field number of the cell member that carries its
        // values. The tag of vString is 22, field 4, so String has to be 4 as well; renumbering
        // either side breaks the pairing.
        const auto *field = PBTableCell::descriptor()->FindFieldByNumber(type);
        QVERIFY(field);
        QCOMPARE(QString::fromStdString(field->name()), member);
        QCOMPARE(QString::fromStdString(field->containing_oneof()->name()), QStringLiteral("Value"));
    }

    void callWithoutNameIsIncomplete()
    {
        PBGetTable call;
        call.add_values()->set_vint(1);
        QVERIFY(!call.IsInitialized());
        PBGetTable back;
        // wireOf still writes the incomplete call, but without field 1, and the parse on the other
        // end refuses it.
        QVERIFY(!parseWire(back, wireOf(call)));
    }
};

QTEST_GUILESS_MAIN(TstTableSchema)
#include "tst_tableschema.moc"
