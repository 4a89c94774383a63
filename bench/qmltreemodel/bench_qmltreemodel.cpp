/*
 * Times loading, updates by tag, filtering and expanding in the tree model, using QBENCHMARK. The
 * tests build their trees outside the measured block, except batchLoad, where loading is what is
 * measured. Where a run is to time the model alone, the proxy is created but gets no source. The
 * _data slots declare the columns that QFETCH reads by name, so names and types must match. A
 * check after each measurement confirms that the model or proxy ended in the expected state.
 */
#include <QtTest>

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

// Every benchmark runs with a proxy attached, as the lists of the program do.
namespace {

// The 501 rows expected in expandOneGroup() and the group tag used there depend on this value.
const int ObjectsPerGroup = 100;

// Root, then groups of ObjectsPerGroup objects each; objects have tags from 1.
void loadTree(QmlTreeModel &model, int objects)
{
    // Items are added between beginPrepare() and endPrepare(), each parent before its children.
    // batchLoad() repeats this on one model and expects a single tree at the end, so a load has to
    // replace the previous one.
    model.beginPrepare();
    auto *root = new QmlTreeModelItem(-1234567890, "Все объекты");
    model.addPreparedItems({root});
    // With 250 objects, first takes 1, 101 and 201: two full groups and a last one of 50, cut
    // short by the tag <= objects test. Group tags are negative and so cannot collide with object
    // tags.
    for (int first = 1, group = 1; first <= objects; first += ObjectsPerGroup, ++group) {
        auto *groupItem = new QmlTreeModelItem(-group, QString("Группа %1").arg(group), root);
        model.addPreparedItems({groupItem}, root);
        QList<QmlTreeModelItem *> batch;
        for (int tag = first; tag < first + ObjectsPerGroup && tag <= objects; ++tag) {
            auto *item = new QmlTreeModelItem(tag, QString("Объект %1").arg(tag), groupItem);
            item->setData("speed", 0);
            item->setData("online", true);
            batch << item;
        }
        model.addPreparedItems(batch, groupItem);
    }
    model.endPrepare();
}

void expandAll(QmlTreeModel &model)
{
    // The model's row count includes the children of collapsed items, as the check in batchLoad()
    // shows, so one pass reaches every group.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item(row)->hasChildren())
            model.expandItem(model.index(row));
    }
}

void rowsColumn()
{
    QTest::addColumn<int>("objects");
    QTest::addColumn<bool>("withProxy");
    for (int objects : {5000, 10000, 50000, 200000}) {
        QTest::addRow("%d-rows-model-alone", objects) << objects << false;
        QTest::addRow("%d-rows-with-proxy", objects) << objects << true;
    }
}

} // namespace

class BenchQmlTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void batchLoad_data()
    {
        QTest::addColumn<int>("objects");
        QTest::newRow("50000-rows") << 50000;
    }
    void batchLoad()
    {
        QFETCH(int, objects);
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(&model);
        QBENCHMARK {
            loadTree(model, objects);
        }
        // 50000 objects, 500 groups and the root give 50501. The division is exact only for
        // multiples of ObjectsPerGroup.
        QCOMPARE(model.rowCount(), objects + objects / ObjectsPerGroup + 1);
    }

    // The same 10,000 updates by tag; the cost must not follow the row count.
    void updatesByTag_data() { rowsColumn(); }
    void updatesByTag()
    {
        QFETCH(int, objects);
        QFETCH(bool, withProxy);
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(withProxy ? &model : nullptr);
        loadTree(model, objects);
        expandAll(model);
        // Raised on every pass, so each update writes a value other than the loaded 0 or that of
        // the pass before.
        int speed = 0;
        QBENCHMARK {
            ++speed;
            for (int update = 0; update < 10000; ++update) {
                // Spread over the whole list so that late rows are hit too.
                const int tag = 1 + int((qint64(update) * 7919) % objects);
                // The tag stays within 1 to objects, so an object is always found. With 5000
                // objects, updates 0, 1 and 2 hit tags 1, 2920 and 839.
                QmlTreeModelItem *item = model.itemByTag(tag);
                item->setData("speed", speed);
                item->update();
            }
        }
        QCOMPARE(model.itemByTag(objects)->data("speed").isValid(), true);
    }

    void filterPass_data()
    {
        QTest::addColumn<int>("objects");
        QTest::addColumn<bool>("withProxy");
        QTest::addColumn<bool>("allExpanded");
        QTest::newRow("50000-rows-model-alone") << 50000 << false << true;
        QTest::newRow("50000-rows-proxy-all-rows-shown") << 50000 << true << true;
        QTest::newRow("50000-rows-proxy-groups-collapsed") << 50000 << true << false;
    }
    void filterPass()
    {
        QFETCH(int, objects);
        QFETCH(bool, withProxy);
        QFETCH(bool, allExpanded);
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(withProxy ? &model : nullptr);
        loadTree(model, objects);
        // Otherwise only the root is opened, and the proxy shows the groups without their objects.
        if (allExpanded)
            expandAll(model);
        else
            model.expandItem(model.index(0));
        // Flipped on each pass, so narrowing to names with a 7 alternates with showing everything
        // again. The first pass narrows.
        bool narrow = false;
        QBENCHMARK {
            narrow = !narrow;
            model.clearFilters();
            if (narrow)
                model.addFilter([](const QmlTreeModelItem *item) { return item->name().contains('7'); });
            model.applyFilters();
        }
        QVERIFY(model.rowCount() > 0);
    }

    // A click on the expand button of one group in the middle of a long list.
    void expandOneGroup()
    {
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(&model);
        loadTree(model, 50000);
        model.expandItem(model.index(0));
        // Group 250 of 500 holds objects 24901 to 25000. The index is reused for all passes, which
        // relies on expanding and collapsing leaving the model's rows in place.
        const QModelIndex group = model.indexOfItem(model.itemByTag(-250));
        QBENCHMARK {
            model.expandItem(group);
            model.collapseItem(group);
        }
        // The root and its 500 collapsed groups.
        QCOMPARE(proxy.rowCount(), 501);
    }

    void expandCollapseWideRoot_data()
    {
        QTest::addColumn<int>("children");
        QTest::newRow("20000-children") << 20000;
    }
    void expandCollapseWideRoot()
    {
        QFETCH(int, children);
        QmlTreeModel model;
        QmlTreeProxyModel proxy;
        proxy.setSourceModel(&model);
        // All children hang directly under one root, so each toggle shows or hides the 20000 rows
        // at once.
        model.beginPrepare();
        auto *root = new QmlTreeModelItem(-1, "root");
        model.addPreparedItems({root});
        QList<QmlTreeModelItem *> batch;
        for (int tag = 1; tag <= children; ++tag)
            batch << new QmlTreeModelItem(tag, QString::number(tag), root);
        model.addPreparedItems(batch, root);
        model.endPrepare();
        QBENCHMARK {
            model.expandItem(model.index(0));
            model.collapseItem(model.index(0));
        }
        // After the final collapse only the root is left in the proxy.
        QCOMPARE(proxy.rowCount(), 1);
    }
};

QTEST_GUILESS_MAIN(BenchQmlTreeModel)
#include "bench_qmltreemodel.moc"
