/*
 * Checks the TableCells readers, which fetch typed values from a PBTable by row and column. One
 * shared table gets a row of differently typed cells and a row with a single cell, and a
 * data-driven test then points seven readers at one position at a time. A reader of another type
 * than the cell gives its own empty value, and a position outside the table does the same with a
 * warning. A last test covers a table without rows.
 */
#include <QtTest>

#include "general/tablecells.h"
#include "wireschema.h"

class TstTableCells : public QObject
{
    Q_OBJECT
private:
    // Filled once in initTestCase() and just read afterwards, so the data rows can share it.
    PBTable m_table;

private slots:
    void initTestCase()
    {
        registerWireSchema();
        // Nine cells, columns 0 to 8; the column numbers in readers_data() rely on this order.
        auto *full = m_table.add_rows();
        full->add_values()->set_vint(42);
        full->add_values()->set_vstring(QStringLiteral("Газель").toStdString());
        full->add_values()->set_vdouble(52.25);
        // The largest 32-bit unsigned value, 2^32 - 1, which does not fit a signed int.
        full->add_values()->set_vunixtime(4294967295u);
        full->add_values()->set_vbool(true);
        full->add_values()->set_vint64(Q_INT64_C(1) << 40);
        full->add_values()->set_vinterval(-60);
        full->add_values()->set_vdefined(DFIdUser);
        // A cell with no value set, unlike a missing cell, reads as empty without a warning.
        full->add_values();
        m_table.add_rows()->add_values()->set_vstring("7");
    }

    void readers_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("vInt");
        QTest::addColumn<QString>("vString");
        QTest::addColumn<double>("vDouble");
        QTest::addColumn<uint>("vUnixTime");
        QTest::addColumn<bool>("vBool");
        QTest::addColumn<qint64>("vInt64");
        QTest::addColumn<int>("vInterval");
        // An empty text means that no warning is expected.
        QTest::addColumn<QString>("rowWarning");
        QTest::addColumn<QString>("cellWarning");

        QTest::newRow("int-cell") << 0 << 0 << 42 << "" << 0.0 << 0u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("text-cell") << 0 << 1 << 0 << "Газель" << 0.0 << 0u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("real-cell") << 0 << 2 << 0 << "" << 52.25 << 0u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("largest-time") << 0 << 3 << 0 << "" << 0.0 << 4294967295u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("bool-cell") << 0 << 4 << 0 << "" << 0.0 << 0u << true << qint64(0) << 0 << "" << "";
        QTest::newRow("int64-cell") << 0 << 5 << 0 << "" << 0.0 << 0u << false << (Q_INT64_C(1) << 40) << 0 << "" << "";
        QTest::newRow("negative-interval") << 0 << 6 << 0 << "" << 0.0 << 0u << false << qint64(0) << -60 << "" << "";
        // Column 7 does hold a value, but of a kind that none of the seven readers returns.
        QTest::newRow("defined-reads-nothing") << 0 << 7 << 0 << "" << 0.0 << 0u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("cell-without-value") << 0 << 8 << 0 << "" << 0.0 << 0u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("digits-as-text-are-no-int") << 1 << 0 << 0 << "7" << 0.0 << 0u << false << qint64(0) << 0 << "" << "";
        QTest::newRow("past-short-row") << 1 << 3 << 0 << "" << 0.0 << 0u << false << qint64(0) << 0
                                        << "" << "[TableCells] Row has 1 cells, column 3 read as empty";
        QTest::newRow("negative-column") << 0 << -1 << 0 << "" << 0.0 << 0u << false << qint64(0) << 0
                                         << "" << "[TableCells] Row has 9 cells, column -1 read as empty";
        // The missing row is read as one with 0 cells, so the column lookup warns as well.
        QTest::newRow("past-last-row") << 2 << 0 << 0 << "" << 0.0 << 0u << false << qint64(0) << 0
                                       << "[TableCells] Table has 2 rows, row 2 read as empty"
                                       << "[TableCells] Row has 0 cells, column 0 read as empty";
        QTest::newRow("negative-row") << -1 << 0 << 0 << "" << 0.0 << 0u << false << qint64(0) << 0
                                      << "[TableCells] Table has 2 rows, row -1 read as empty"
                                      << "[TableCells] Row has 0 cells, column 0 read as empty";
    }
    void readers()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, vInt);
        QFETCH(QString, vString);
        QFETCH(double, vDouble);
        QFETCH(uint, vUnixTime);
        QFETCH(bool, vBool);
        QFETCH(qint64, vInt64);
        QFETCH(int, vInterval);
        QFETCH(QString, rowWarning);
        QFETCH(QString, cellWarning);
        // Expected messages must be registered before the calls. Each registration covers one
        // message and fails the test if it does not come.
        if (!rowWarning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, rowWarning.toUtf8().constData());
        // Each of the seven readers below looks the cell up once.
        for (int i = 0; !cellWarning.isEmpty() && i < 7; ++i)
            QTest::ignoreMessage(QtWarningMsg, cellWarning.toUtf8().constData());
        const PBTableRow &r = TableCells::rowAt(m_table, row);
        QCOMPARE(TableCells::intAt(r, column), vInt);
        QCOMPARE(TableCells::stringAt(r, column), vString);
        QCOMPARE(TableCells::doubleAt(r, column), vDouble);
        QCOMPARE(TableCells::unixTimeAt(r, column), vUnixTime);
        QCOMPARE(TableCells::boolAt(r, column), vBool);
        QCOMPARE(TableCells::int64At(r, column), vInt64);
        QCOMPARE(TableCells::intervalAt(r, column), vInterval);
    }

    void emptyTableHasOnlyEmptyRows()
    {
        QTest::ignoreMessage(QtWarningMsg, "[TableCells] Table has 0 rows, row 0 read as empty");
        QTest::ignoreMessage(QtWarningMsg, "[TableCells] Row has 0 cells, column 1 read as empty");
        // The temporary table lives until the end of the full expression, so it still exists while
        // stringAt() uses what rowAt() returned.
        QCOMPARE(TableCells::stringAt(TableCells::rowAt(PBTable(), 0), 1), QString());
    }
};

QTEST_GUILESS_MAIN(TstTableCells)
#include "tst_tablecells.moc"
