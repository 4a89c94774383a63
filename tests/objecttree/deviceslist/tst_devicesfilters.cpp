/*
 * Runs DevicesFilters::apply over small in-memory trees and checks its effects: which rows stay
 * unfiltered, what the root row's caption says, which groups are open and which row is current.
 * The source model carries the filtered and collapsed flags, while the proxy shows what is left
 * for a view, so the tests read both sides. Most tests start from a fresh Fixture; those that need
 * another shape of tree build their own model and proxy. A proxy is always attached before the
 * first row is added, and apply runs only once the tree is complete.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <memory>

#include "deviceslist/devicesfilters.h"
#include "deviceslist/objectrow.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

namespace {

// The value is a double so that a fraction such as 0.5 can be stored, which the ignition filter
// has to treat as off.
QJsonObject sensor(int type, double value)
{
    return QJsonObject{{"type", type}, {"value", value}, {"name", "s"}};
}

// root
//   Без группы: 312 Трактор
//   Alpha (-1)
//     Sub (-2): 5 AB-12
//     7 cab
//   Beta (-3): 9 Жук, 12 Zeta
//   Empty (-4)
struct Fixture
{
    Fixture()
    {
        // Attached while the model is still empty, so the proxy and both testers follow every
        // insertion below through the model's signals.
        proxy.setSourceModel(&model);
        modelTester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxyTester = std::make_unique<QAbstractItemModelTester>(
            &proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Objects have positive tags, named groups negative ones, and 0 is the row for objects
        // without a group. The helpers below tell objects from other rows by that sign alone.
        QmlTreeModelItem *root = add(ObjectRow::RootTag, "Все объекты", nullptr);
        QmlTreeModelItem *noGroup = add(0, "Без группы", root);
        // Flags are given partly as text and partly as numbers, here and in the rows below, so a
        // filter that reads only one of the two forms fails.
        add(312, "Трактор", noGroup,
            {{"f_offline", 1}, {"sat", "0"}, {"is_moving", "false"}, {"sim1", "79015550000"},
             {"dev_type_name", "Galileo"}, {"f_favorite", 0}});
        QmlTreeModelItem *alpha = add(-1, "Alpha", root);
        QmlTreeModelItem *sub = add(-2, "Sub", alpha);
        add(5, "AB-12", sub,
            {{"f_offline", 0},
             {"sat", "9"},
             {"f_guard", "1"},
             {"f_engine_lock", "0"},
             {"f_block", "1"},
             {"is_moving", "true"},
             {"sensors", QJsonArray{sensor(2, 1), sensor(2, 0)}},
             {"f_favorite", 1},
             {"sim1", "+79011234567"},
             {"dev_type_name", "Teltonika FMB"}});
        // Only the first sensor of type 2 matters for ignition: its 0.5 counts as off, and the 50
        // of the type 1 sensor before it is ignored.
        add(7, "cab", alpha,
            {{"f_offline", 0},
             {"sat", "2"},
             {"f_guard", "0"},
             {"f_engine_lock", "1"},
             {"f_block", 0},
             {"is_moving", "false"},
             {"sensors", QJsonArray{sensor(1, 50), sensor(2, 0.5)}},
             {"f_repair", 1},
             {"sim1", "79990000000"},
             {"dev_type_name", "galileo"}});
        QmlTreeModelItem *beta = add(-3, "Beta", root);
        // An object without any state fields.
        add(9, "Жук", beta, {{"f_offline", 1}, {"f_block", 0}, {"f_repair", 0}, {"f_downtime", 0}, {"sim1", ""}});
        // Offline yet moving, with enough satellites and ignition on: this row shows that those
        // filters do not look at the offline flag.
        add(12, "Zeta", beta,
            {{"f_offline", 1},
             {"sat", "12"},
             {"f_guard", "0"},
             {"f_engine_lock", "0"},
             {"f_block", "0"},
             {"is_moving", "true"},
             {"f_downtime", 1},
             {"sensors", QJsonArray{sensor(2, 3)}},
             {"sim1", "7902"}});
        add(-4, "Empty", root);
    }

    // Returns the new item so that it can be passed as the parent of later ones; a group therefore
    // has to be added before its contents.
    QmlTreeModelItem *add(int tag, const QString &name, QmlTreeModelItem *parent, const QJsonObject &fields = {})
    {
        auto *item = new QmlTreeModelItem(tag, name);
        // The fields are set before the item joins the model, so the proxy and the testers meet a
        // complete row.
        item->setJsonObject(fields, true);
        model.appendItem(item, parent);
        return item;
    }

    // Reads the source model, so an object inside a collapsed group still counts as shown; only
    // the filtered flag hides it here.
    QList<int> shownObjects() const
    {
        QList<int> tags;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QmlTreeModelItem *item = model.item(row);
            if (!item->isFiltered() && item->tag().toInt() > 0)
                tags << item->tag().toInt();
        }
        // Rows come in tree order, which starts with 312, while the expected lists are ascending.
        std::sort(tags.begin(), tags.end());
        return tags;
    }

    // Tags in display order, groups and root included. Rows inside a collapsed group are missing,
    // unlike in shownObjects().
    QList<int> proxyTags() const
    {
        QList<int> tags;
        for (int row = 0; row < proxy.rowCount(); ++row)
            tags << proxy.index(row, 0).data(QmlTreeModel::TagRole).toInt();
        return tags;
    }

    QString rootName() const { return model.itemByTag(ObjectRow::RootTag)->name(); }
    int currentTag() const { return model.currentItem()->tag().toInt(); }

    // Members are destroyed in reverse order: the testers go first, then the proxy, and last the
    // model they all refer to.
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

// Kept ascending, because it is compared with the sorted result of shownObjects().
const QList<int> AllObjects{5, 7, 9, 12, 312};

} // namespace

class TestDevicesFilters : public QObject
{
    Q_OBJECT

private slots:
    void filtersAndSearch_data();
    void filtersAndSearch();
    void menuTexts();
    void unnarrowedListCollapsesGroups();
    void singleShownGroupIsExpanded();
    void currentRowAfterSearch_data();
    void currentRowAfterSearch();
    void everyObjectFilteredLeavesRootAlone();
    void viewToldOnceWhateverTheGroups_data();
    void viewToldOnceWhateverTheGroups();
};

// The clause column tells apply that something besides filter and text narrows the list. The shown
// lists must be ascending.
void TestDevicesFilters::filtersAndSearch_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("clause");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QString>("caption");

    const QString all = QStringLiteral("Все объекты");
    auto found = [](int n) { return QStringLiteral("Найдено: %1").arg(n); };

    QTest::newRow("nothing-narrows") << 0 << "" << false << AllObjects << all;
    QTest::newRow("1-online") << 1 << "" << false << QList<int>{5, 7} << found(2);
    QTest::newRow("2-offline") << 2 << "" << false << QList<int>{9, 12, 312} << found(3);
    // Object 312 has 0 satellites, 7 has 2 and 9 has no such field, so all three count as without
    // coordinates; 9 and 12 satellites are enough.
    QTest::newRow("3-no-coordinates-text-and-missing-sat") << 3 << "" << false << QList<int>{7, 9, 312} << found(3);
    QTest::newRow("4-guard-text-flag") << 4 << "" << false << QList<int>{5} << found(1);
    QTest::newRow("5-engine-lock") << 5 << "" << false << QList<int>{7} << found(1);
    QTest::newRow("6-blocked-text-or-number") << 6 << "" << false << QList<int>{5} << found(1);
    // Object 5 has two type 2 sensors, 1 and then 0: the first decides, so it is on. Object 12 has
    // 3, which is on, and 7 has 0.5, which is not.
    QTest::newRow("7-ignition-first-sensor-decides-fraction-is-zero")
        << 7 << "" << false << QList<int>{5, 12} << found(2);
    QTest::newRow("8-favorite") << 8 << "" << false << QList<int>{5} << found(1);
    QTest::newRow("9-repair") << 9 << "" << false << QList<int>{7} << found(1);
    QTest::newRow("10-downtime") << 10 << "" << false << QList<int>{12} << found(1);
    QTest::newRow("11-moving") << 11 << "" << false << QList<int>{5, 12} << found(2);
    // Object 9 has no is_moving field at all and still counts as parked.
    QTest::newRow("12-parked-no-state-counts") << 12 << "" << false << QList<int>{7, 9, 312} << found(3);
    // Values outside the known filters narrow nothing, so the caption stays the plain one instead
    // of a count.
    QTest::newRow("unknown-filter-value") << 99 << "" << false << AllObjects << all;
    QTest::newRow("negative-filter-value") << -1 << "" << false << AllObjects << all;

    QTest::newRow("text-any-case") << 0 << "ab" << false << QList<int>{5, 7} << found(2);
    QTest::newRow("text-cyrillic-case") << 0 << "жУК" << false << QList<int>{9} << found(1);
    // Object 5 matches by its name AB-12, the other two by their ids.
    QTest::newRow("text-matches-id") << 0 << "12" << false << QList<int>{5, 12, 312} << found(3);
    QTest::newRow("text-anchored-pattern") << 0 << "^z" << false << QList<int>{12} << found(1);
    // Ignoring case must not be done by upper-casing the pattern: \d would turn into \D, which
    // does not match the 1 in AB-12.
    QTest::newRow("text-escape-keeps-meaning") << 0 << "b-\\d" << false << QList<int>{5} << found(1);
    QTest::newRow("type-prefix-any-case") << 0 << "#t:gALileo" << false << QList<int>{7, 312} << found(2);
    // The prefix itself is case-sensitive, so this is searched as ordinary text, which no name or
    // id contains.
    QTest::newRow("type-prefix-capital-is-text") << 0 << "#T:galileo" << false << QList<int>{} << found(0);
    // Matches anywhere in the number, so the leading plus of object 5's number does not matter.
    QTest::newRow("sim-prefix") << 0 << "#p:7901" << false << QList<int>{5, 312} << found(2);
    QTest::newRow("sim-prefix-pattern") << 0 << "#p:^7902$" << false << QList<int>{12} << found(1);
    // A pattern that does not compile finds nothing, rather than being dropped and showing
    // everything.
    QTest::newRow("invalid-pattern") << 0 << "(" << false << QList<int>{} << found(0);
    QTest::newRow("invalid-pattern-after-prefix") << 0 << "#t:[" << false << QList<int>{} << found(0);

    // Both conditions must hold: moving gives 5 and 12, the text gives 5 and 7, and only 5 is in
    // both.
    QTest::newRow("filter-and-text") << 11 << "ab" << false << QList<int>{5} << found(1);
    // Every object is still shown, but the caption turns into a count because the clause alone
    // marks the list as narrowed.
    QTest::newRow("clause-narrows-caption") << 0 << "" << true << AllObjects << found(5);
}

void TestDevicesFilters::filtersAndSearch()
{
    QFETCH(int, filter);
    QFETCH(QString, text);
    QFETCH(bool, clause);
    QFETCH(QList<int>, shown);
    QFETCH(QString, caption);

    Fixture f;
    DevicesFilters::apply(f.model, filter, text, clause);
    QCOMPARE(f.shownObjects(), shown);
    QCOMPARE(f.rootName(), caption);
    QCOMPARE(DevicesFilters::countFound(f.model), shown.size());
    // The caption is held both as the item's name and in its JSON, and the two must agree.
    QCOMPARE(f.model.itemByTag(ObjectRow::RootTag)->jsonObject().value("name").toString(), caption);
    // Group rows without a shown object are hidden with them.
    const bool betaShown = shown.contains(9) || shown.contains(12);
    QCOMPARE(!f.model.itemByTag(-3)->isFiltered(), betaShown);
}

void TestDevicesFilters::menuTexts()
{
    QCOMPARE(DevicesFilters::menuText(DevicesFilterAll), QStringLiteral("Все"));
    QCOMPARE(DevicesFilters::menuText(DevicesFilterIgnition), QStringLiteral("Зажигание"));
    QCOMPARE(DevicesFilters::menuText(DevicesFilterParked), QStringLiteral("На стоянке"));
    // 13 is one past the last filter and yields an empty text.
    QCOMPARE(DevicesFilters::menuText(13), QString());
    // An empty predicate means there is nothing to test. The bool cast is needed because QCOMPARE
    // wants both sides of one type.
    QCOMPARE(bool(DevicesFilters::statusPredicate(DevicesFilterAll)), false);
    QCOMPARE(bool(DevicesFilters::searchPredicate(QString())), false);
}

void TestDevicesFilters::unnarrowedListCollapsesGroups()
{
    Fixture f;
    // A search first opens the groups, so that the second apply has something to collapse.
    DevicesFilters::apply(f.model, 0, "ab", false);
    QCOMPARE(f.model.itemByTag(-2)->isCollapsed(), false);
    QCOMPARE(f.proxyTags(), (QList<int>{ObjectRow::RootTag, -1, -2, 5, 7}));

    DevicesFilters::apply(f.model, 0, "", false);
    QCOMPARE(f.rootName(), QStringLiteral("Все объекты"));
    QCOMPARE(f.model.itemByTag(-1)->isCollapsed(), true);
    QCOMPARE(f.model.itemByTag(-2)->isCollapsed(), true);
    QCOMPARE(f.currentTag(), ObjectRow::RootTag);
    // The root stays open, so its direct children remain, including the group without objects.
    QCOMPARE(f.proxyTags(), (QList<int>{ObjectRow::RootTag, 0, -1, -3, -4}));
}

// With only one group the unnarrowed list keeps it open: root, group and object make three rows.
// The current row is still the root, not the object.
void TestDevicesFilters::singleShownGroupIsExpanded()
{
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    proxy.setSourceModel(&model);
    auto *root = new QmlTreeModelItem(ObjectRow::RootTag, "Все объекты");
    model.appendItem(root);
    auto *group = new QmlTreeModelItem(-8, "Только");
    model.appendItem(group, root);
    model.appendItem(new QmlTreeModelItem(21, "Один"), group);

    DevicesFilters::apply(model, 0, "", false);
    QCOMPARE(proxy.rowCount(), 3);
    QCOMPARE(group->isCollapsed(), false);
    QCOMPARE(model.currentItem()->tag().toInt(), ObjectRow::RootTag);
}

void TestDevicesFilters::currentRowAfterSearch_data()
{
    QTest::addColumn<QString>("text");
    // Groups the operator opened before searching.
    QTest::addColumn<QList<int>>("opened");
    QTest::addColumn<int>("current");

    QTest::newRow("one-group-and-its-object") << "zeta" << QList<int>{} << 12;
    // Alpha > Sub > AB-12: the object found, not the group shown third.
    QTest::newRow("object-in-a-nested-group") << "ab" << QList<int>{} << 5;
    // An open outer group still has its closed inner group opened.
    QTest::newRow("nested-group-closed-under-an-open-one")
        << "ab" << QList<int>{ObjectRow::RootTag, -1} << 5;
    // The invalid pattern leaves no object to select, so the current row falls back to the root.
    QTest::newRow("only-root-shown") << "(" << QList<int>{} << ObjectRow::RootTag;
    QTest::newRow("object-without-group") << "трак" << QList<int>{} << 312;
}

void TestDevicesFilters::currentRowAfterSearch()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, opened);
    QFETCH(int, current);

    Fixture f;
    // Outer groups are listed before inner ones, as an operator would open them.
    for (int tag : opened)
        f.model.expandItem(f.model.indexOfItem(f.model.itemByTag(tag)));
    // Sub must still be closed here, or the checks below would not prove that the search opened
    // it.
    QCOMPARE(f.model.itemByTag(-2)->isCollapsed(), true);
    DevicesFilters::apply(f.model, 0, text, false);
    QCOMPARE(f.currentTag(), current);
    // Being current is not enough: the row must also be in the proxy, which needs all its parent
    // groups open.
    QVERIFY(f.proxyTags().contains(current));
}

void TestDevicesFilters::everyObjectFilteredLeavesRootAlone()
{
    Fixture f;
    // With every object online, the offline filter has nothing left to show, and the groups
    // disappear along with their objects.
    for (int tag : AllObjects)
        f.model.itemByTag(tag)->setData("f_offline", 0);
    DevicesFilters::apply(f.model, DevicesFilterOffline, "", false);
    QCOMPARE(f.rootName(), QStringLiteral("Найдено: 0"));
    QCOMPARE(f.proxyTags(), QList<int>{ObjectRow::RootTag});
}

// Expected rows are the root plus 40 groups: each group with 3 objects gives 161, with its 2
// favorites 121, and closed 41.
void TestDevicesFilters::viewToldOnceWhateverTheGroups_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("startOpen");
    // Every group opens for a search and closes when it is cleared.
    QTest::newRow("search-opens-every-group") << "объект" << int(DevicesFilterAll) << 1 + 40 * 4 << false;
    QTest::newRow("status-filter-opens-every-group") << "" << int(DevicesFilterFavorite) << 1 + 40 * 3 << false;
    QTest::newRow("cleared-closes-every-group") << "" << int(DevicesFilterAll) << 1 + 40 << true;
}

// A list of many groups reaches the view as one change, not a change per
// group that the proxy would answer with a pass over every row.
void TestDevicesFilters::viewToldOnceWhateverTheGroups()
{
    QFETCH(QString, text);
    QFETCH(int, filter);
    QFETCH(int, shown);
    QFETCH(bool, startOpen);
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    proxy.setSourceModel(&model);
    auto *root = new QmlTreeModelItem(ObjectRow::RootTag, "Все объекты");
    model.appendItem(root);
    for (int group = 1; group <= 40; ++group) {
        auto *item = new QmlTreeModelItem(-group, QString("Группа %1").arg(group));
        model.appendItem(item, root);
        for (int object = 0; object < 3; ++object) {
            // Tags run in steps of ten with three used, 10 to 12 for group 1 up to 400 to 402 for
            // group 40, so none repeats.
            auto *row = new QmlTreeModelItem(group * 10 + object, QString("Объект %1").arg(group * 10 + object));
            // The first object of each group is no favorite, so the status filter hides one row
            // per group.
            row->setData("f_favorite", object > 0 ? 1 : 0);
            model.appendItem(row, item);
        }
    }
    // Open after a search, closed after it was cleared.
    DevicesFilters::apply(model, DevicesFilterAll, startOpen ? "объект" : "", false);
    // Confirms the starting state; if the groups were already as the second apply leaves them, few
    // signals would prove nothing.
    QCOMPARE(proxy.rowCount(), startOpen ? 1 + 40 * 4 : 1 + 40);

    // Created after the setup, so that only signals from the apply under test are counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    DevicesFilters::apply(model, filter, text, false);
    QCOMPARE(proxy.rowCount(), shown);
    // The filter pass with the walk over the groups, then the root row opened.
    QVERIFY2(changed.size() <= 2, qPrintable(QString::number(changed.size())));
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included at its end.
QTEST_MAIN(TestDevicesFilters)
#include "tst_devicesfilters.moc"
