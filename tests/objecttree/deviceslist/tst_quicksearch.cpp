#include <QtTest>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

#include "deviceslist/deviceslist.h"
#include "deviceslist/objectrow.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

// The quick search of the object list over a tree filled by hand, its
// verdict made in the smallest time slices (one step of rows per turn of the
// event loop) so that it takes many: typing only stores the text, the search
// runs once after a pause in typing, a newer text or the status filter
// cancels a search under way (also one whose verdict is made and waits to be
// written), and what the rows show is the newest text's.
class TestQuickSearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void burstOfTextsRunsOneSearchForTheLast();
    void typingLeavesTheRowsAlone();
    void slicesAreMeasuredByTime();
    void newerTextCancelsSearchUnderWay_data();
    void newerTextCancelsSearchUnderWay();
    void statusFilterTakesTheNewestTextAtOnce();
    void rowsChangingDuringSearchAreJudgedAnew();

private:
    // Starts the search of text and stops once its verdict has reached
    // `until` rows (-1: all of them, not yet written): one turn of the event
    // loop makes one slice.
    bool startSearch(const QString &text, int until = 1);
    int rows() const { return m_list->model()->rowCount(); }
    // Objects 1..Objects named "Объект <id>" in two groups; every third offline.
    void buildTree();
    // The object rows the text (and the status filter) let through, by the predicates themselves.
    QList<int> passing(const QString &text, int filter = DevicesFilterAll) const;
    QList<int> shown() const;
    QString rootName() const { return m_list->model()->itemByTag(ObjectRow::RootTag)->name(); }

    static constexpr int Objects = 3000;
    std::unique_ptr<DevicesList> m_list;
    std::unique_ptr<QAbstractItemModelTester> m_proxyTester;
};

void TestQuickSearch::init()
{
    m_list = std::make_unique<DevicesList>();
    m_list->init();
    m_list->setSearchPause(20);
    m_list->setSearchSliceBudget(0);
    buildTree();
    m_proxyTester = std::make_unique<QAbstractItemModelTester>(
        m_list->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestQuickSearch::cleanup()
{
    m_proxyTester.reset();
    m_list.reset();
}

void TestQuickSearch::buildTree()
{
    QmlTreeModel *model = m_list->model();
    model->beginPrepare();
    auto *root = ObjectRow::newGroupRow(ObjectRow::RootTag, ObjectRow::rootName(), ObjectRow::RootTag, 0);
    model->addPreparedItems({root});
    QList<QmlTreeModelItem *> groups{ObjectRow::newGroupRow(-1, QStringLiteral("Первая"), 1, 0),
                                     ObjectRow::newGroupRow(-2, QStringLiteral("Вторая"), 2, 0)};
    model->addPreparedItems(groups, root);
    QList<QmlTreeModelItem *> objects[2];
    for (int id = 1; id <= Objects; ++id) {
        auto *item = new QmlTreeModelItem(id, QStringLiteral("Объект %1").arg(id));
        item->setData(QStringLiteral("f_offline"), id % 3 == 0 ? 1 : 0);
        objects[id % 2].append(item);
    }
    model->addPreparedItems(objects[0], groups.at(0));
    model->addPreparedItems(objects[1], groups.at(1));
    model->endPrepare();
    QCOMPARE(model->rowCount(), Objects + 3);
}

bool TestQuickSearch::startSearch(const QString &text, int until)
{
    m_list->setSearchPause(0);
    m_list->setSearchText(text);
    const int target = until < 0 ? rows() : until;
    QElapsedTimer clock;
    clock.start();
    while (m_list->searchProgress() < target && m_list->isSearchPending() && clock.elapsed() < 5000)
        QCoreApplication::processEvents();
    const int progress = m_list->searchProgress();
    return progress >= target && (until < 0 || progress < rows());
}

QList<int> TestQuickSearch::passing(const QString &text, int filter) const
{
    const QList<QmlTreeModel::Filter> predicates = DevicesFilters::predicates(filter, text);
    QList<int> tags;
    const QmlTreeModel *model = m_list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QmlTreeModelItem *item = model->item(row);
        bool passes = item->tag().toInt() > 0;
        for (const QmlTreeModel::Filter &predicate : predicates)
            passes = passes && predicate(item);
        if (passes)
            tags << item->tag().toInt();
    }
    return tags;
}

QList<int> TestQuickSearch::shown() const
{
    QList<int> tags;
    const QmlTreeModel *model = m_list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QmlTreeModelItem *item = model->item(row);
        if (item->tag().toInt() > 0 && !item->isFiltered())
            tags << item->tag().toInt();
    }
    return tags;
}

void TestQuickSearch::burstOfTextsRunsOneSearchForTheLast()
{
    QSignalSpy applied(m_list.get(), &DevicesList::filterApplied);
    for (const QString &text : {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"),
                                QStringLiteral("1234")})
        m_list->setSearchText(text);
    QTRY_COMPARE(m_list->isSearchPending(), false);
    QCOMPARE(applied.count(), 1);
    const QList<int> expected = passing(QStringLiteral("1234"));
    QVERIFY(!expected.isEmpty() && expected.size() < Objects);
    QCOMPARE(shown(), expected);
    QCOMPARE(rootName(), QStringLiteral("Найдено: %1").arg(expected.size()));
    // The search chose what it found.
    QCOMPARE(m_list->model()->currentItem()->tag().toInt(), expected.first());
}

// A key stores its text and nothing else; the rows change only once the
// whole verdict is made, a slice per event, and the writing of it takes an
// event of its own after the last slice.
void TestQuickSearch::typingLeavesTheRowsAlone()
{
    QSignalSpy changed(m_list->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy relaid(m_list->model(), &QAbstractItemModel::layoutChanged);
    m_list->setSearchText(QStringLiteral("7"));
    QCOMPARE(m_list->searchText(), QStringLiteral("7"));
    QCOMPARE(m_list->isSearchPending(), true);
    QCOMPARE(changed.count() + relaid.count(), 0);
    QCOMPARE(shown().size(), Objects);

    // One turn of the event loop at a time: a slice per turn.
    m_list->setSearchPause(0);
    m_list->setSearchText(QStringLiteral("7"));
    QList<int> slices;
    QElapsedTimer clock;
    clock.start();
    while (m_list->isSearchPending() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
        const int progress = m_list->searchProgress();
        if (progress < 0)
            continue;
        if (slices.isEmpty() || slices.last() != progress)
            slices << progress;
        // Half a verdict changes no row, nor does a whole one in the turn that made it.
        QCOMPARE(changed.count() + relaid.count(), 0);
        QCOMPARE(shown().size(), Objects);
    }
    QVERIFY2(slices.size() > 10, qPrintable(QString::number(slices.size())));
    QVERIFY(std::is_sorted(slices.cbegin(), slices.cend()));
    QCOMPARE(slices.last(), rows());
    QCOMPARE(m_list->isSearchPending(), false);
    QVERIFY(changed.count() + relaid.count() > 0);
    QCOMPARE(shown(), passing(QStringLiteral("7")));
    QCOMPARE(rootName(), QStringLiteral("Найдено: %1").arg(passing(QStringLiteral("7")).size()));
}

// How many rows a slice judges is what fits its time, not a count: a
// budget longer than the whole verdict makes it in one turn, the smallest
// one a step of rows per turn.
void TestQuickSearch::slicesAreMeasuredByTime()
{
    const auto progressSeen = [this](int budget, const QString &text) {
        m_list->setSearchSliceBudget(budget);
        m_list->setSearchPause(0);
        m_list->setSearchText(text);
        QSet<int> seen;
        QElapsedTimer clock;
        clock.start();
        while (m_list->isSearchPending() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            if (m_list->searchProgress() >= 0)
                seen.insert(m_list->searchProgress());
        }
        return seen.size();
    };
    QCOMPARE(progressSeen(60000, QStringLiteral("12")), 1);
    QCOMPARE(shown(), passing(QStringLiteral("12")));
    QVERIFY(progressSeen(0, QStringLiteral("7")) > 10);
    QCOMPARE(shown(), passing(QStringLiteral("7")));
}

void TestQuickSearch::newerTextCancelsSearchUnderWay_data()
{
    QTest::addColumn<int>("until");
    QTest::newRow("verdict-half-made") << Objects / 2;
    // The verdict is whole and its writing waits for the next turn.
    QTest::newRow("verdict-waiting-to-be-written") << -1;
}

void TestQuickSearch::newerTextCancelsSearchUnderWay()
{
    QFETCH(int, until);
    QSignalSpy applied(m_list.get(), &DevicesList::filterApplied);
    QVERIFY(startSearch(QStringLiteral("5"), until));
    QCOMPARE(shown().size(), Objects);
    m_list->setSearchText(QStringLiteral("(8|9)9$"));
    QCOMPARE(m_list->searchProgress(), -1);
    QTRY_COMPARE(m_list->isSearchPending(), false);
    QCOMPARE(applied.count(), 1);
    const QList<int> expected = passing(QStringLiteral("(8|9)9$"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(shown(), expected);
    QCOMPARE(rootName(), QStringLiteral("Найдено: %1").arg(expected.size()));

    // Back to no text: every object again, the groups closed.
    m_list->setSearchText(QString());
    QTRY_COMPARE(m_list->isSearchPending(), false);
    QCOMPARE(shown().size(), Objects);
    QCOMPARE(rootName(), QStringLiteral("Все объекты"));
    QCOMPARE(m_list->model()->itemByTag(-1)->isCollapsed(), true);
}

void TestQuickSearch::statusFilterTakesTheNewestTextAtOnce()
{
    QSignalSpy applied(m_list.get(), &DevicesList::filterApplied);
    QVERIFY(startSearch(QStringLiteral("12")));
    m_list->setFilter(DevicesFilterOffline);
    QCOMPARE(m_list->isSearchPending(), false);
    QCOMPARE(applied.count(), 1);
    const QList<int> expected = passing(QStringLiteral("12"), DevicesFilterOffline);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(shown(), expected);
    // Nothing of the search cancelled comes after.
    QTest::qWait(100);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(shown(), expected);
}

void TestQuickSearch::rowsChangingDuringSearchAreJudgedAnew()
{
    QVERIFY(startSearch(QStringLiteral("Новый")));
    // An object joins the tree mid-search, at the top of its group: every row after it moves.
    QmlTreeModel *model = m_list->model();
    model->insertItem(new QmlTreeModelItem(Objects + 1, QStringLiteral("Новый объект")), 0, model->itemByTag(-1));
    QTRY_COMPARE(m_list->isSearchPending(), false);
    QCOMPARE(shown(), QList<int>{Objects + 1});
    QCOMPARE(m_list->model()->currentItem()->tag().toInt(), Objects + 1);
}

QTEST_MAIN(TestQuickSearch)
#include "tst_quicksearch.moc"
