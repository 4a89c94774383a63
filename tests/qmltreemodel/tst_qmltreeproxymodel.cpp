/*
 * Drives a QmlTreeModel through a QmlTreeProxyModel in place of a view and checks which rows are
 * shown, which row is current and how many signals an action sends. Before each test init builds a
 * fresh tree with its groups closed; tests open groups by tag, because a tag stays fixed while
 * proxy row numbers shift. A test then clicks, presses a key or sets the current item on one side
 * and reads the result on the other. Where signals are counted, the spy is made after the set-up
 * steps, so the count holds just the action under test.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QStringListModel>

#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "treebuilder.h"

namespace {

// The using-declaration makes filterAcceptsRow public, so that the reset test can ask for its
// answer at a moment when no view would call it.
class ProbeProxy : public QmlTreeProxyModel
{
public:
    using QmlTreeProxyModel::filterAcceptsRow;
};

} // namespace

class TstQmlTreeProxyModel : public QObject
{
    Q_OBJECT
private:
    QmlTreeModel *model = nullptr;
    ProbeProxy *proxy = nullptr;
    // Tag to item, as appendRows returns it. The entries belong to one filling of the model: after
    // model->clear() the map must be filled again before an item is looked up by tag.
    QHash<int, QmlTreeModelItem *> items;

    void expand(int tag) { model->expandItem(model->indexOfItem(items.value(tag))); }
    // Gives -1 for an item that the proxy does not show, since mapFromSource then returns an
    // invalid index.
    int proxyRowOf(int tag) const { return proxy->mapFromSource(model->indexOfItem(items.value(tag))).row(); }

private slots:
    // Runs before each test function and again for each of its data rows, so no row starts with
    // groups opened by the one before. The proxy gets its source while the model is still empty
    // and sees the rows arrive.
    void init()
    {
        model = new QmlTreeModel;
        proxy = new ProbeProxy;
        proxy->setSourceModel(model);
        items = appendRows(*model, objectTree());
    }
    void cleanup()
    {
        // The proxy goes first because it still refers to the model as its source.
        delete proxy;
        delete model;
    }

    void showsVisibleUnfilteredRowsOnly()
    {
        // Checks the proxy's signals and indexes for consistency on each change from here on, and
        // reports a breach as a failure of this test.
        QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(shownNames(*proxy), QStringList{"root"});
        expand(-100);
        expand(-1);
        // S and G2 are shown but stay closed, so their children s1, s2 and g2a are missing from
        // the list.
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "S", "g1a", "g1b", "G2"}));
        model->addFilter([](const QmlTreeModelItem *item) { return item->tag() != 2; });
        model->applyFilters();
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "S", "g1a", "G2"}));
    }

    // Between modelAboutToBeReset and the end of the reset the source still holds its items, but
    // the proxy must accept no row, ignore plain clicks and leave groups as they are. Double
    // clicks and clicks with a row and payload still get through.
    void nothingAcceptedDuringSourceReset()
    {
        expand(-100);
        proxy->onRowClicked(1, 0);
        QCOMPARE(proxy->rowIndex(), 1);
        QSignalSpy rowIndex(proxy, &QmlTreeProxyModel::rowIndexChanged);
        // There are two signals named qmlLeftClicked, one with a value and one with a row and a
        // value; qOverload picks the one to watch.
        QSignalSpy leftClicked(proxy, qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));
        QSignalSpy doubleClicked(proxy, &QmlTreeProxyModel::qmlDoubleClicked);
        QSignalSpy payloadClicked(proxy, qOverload<int, const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));
        // The three flags start with the opposite of what is expected below, so the test also
        // fails if the lambda never runs.
        bool acceptedDuringReset = true;
        bool groupCollapsedDuringReset = false;
        bool rootCollapsedDuringReset = true;
        // Slots run in the order of connection, so whatever setSourceModel connected to this
        // signal in init has run before the lambda. The lambda holds the locals by reference, and
        // the model is cleared while they are alive.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [&] {
            acceptedDuringReset = proxy->filterAcceptsRow(0, QModelIndex());
            proxy->onRowClicked(0, 0, "favorite");
            proxy->expandItem(items.value(-1));
            proxy->collapseItem(items.value(-100));
            groupCollapsedDuringReset = items.value(-1)->isCollapsed();
            rootCollapsedDuringReset = items.value(-100)->isCollapsed();
            proxy->onRowDoubleClicked(0, 0);
            proxy->leftClick(0, "payload");
        });
        model->clear();
        QCOMPARE(acceptedDuringReset, false);
        QCOMPARE(groupCollapsedDuringReset, true);
        QCOMPARE(rootCollapsedDuringReset, false);
        QCOMPARE(leftClicked.size(), 0);
        QCOMPARE(doubleClicked.size(), 1);
        QCOMPARE(payloadClicked.size(), 1);
        QCOMPARE(proxy->rowIndex(), -1);
        // The index goes from 1 straight to -1: the click on row 0 during the reset adds no change
        // of its own.
        QCOMPARE(rowIndex.size(), 1);

        // After the reset the proxy must take rows and clicks again. The tree is closed once more,
        // so root is the single row shown.
        items = appendRows(*model, objectTree());
        QCOMPARE(proxy->rowCount(), 1);
        proxy->onRowClicked(0, 0, "info");
        QCOMPARE(leftClicked.size(), 1);
    }

    // With three rows shown the valid numbers are 0 to 2. The row 3 is one past the end and is
    // stored as -1, which means no row.
    void setRowIndex_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("stored");
        // Signals of the second call alone. From -1 to -5 the stored value stays -1 and yet one
        // signal is expected, while 2 to 2 expects none: the row asked for is what counts, not the
        // row stored.
        QTest::addColumn<int>("emitted");
        // The proxy shows root, G1 and G2.
        QTest::newRow("below-minus-one-from-none") << -1 << -5 << -1 << 1;
        QTest::newRow("below-minus-one-from-row") << 1 << -5 << -1 << 1;
        QTest::newRow("row-count-clears") << 0 << 3 << -1 << 1;
        QTest::newRow("same-value-does-nothing") << 2 << 2 << 2 << 0;
        QTest::newRow("valid-row") << -1 << 2 << 2 << 1;
    }
    void setRowIndex()
    {
        QFETCH(int, before);
        QFETCH(int, row);
        QFETCH(int, stored);
        QFETCH(int, emitted);
        expand(-100);
        // Called before the spy exists, so the signal of this first step is not counted.
        proxy->setRowIndex(before);
        QSignalSpy spy(proxy, &QmlTreeProxyModel::rowIndexChanged);
        proxy->setRowIndex(row);
        QCOMPARE(proxy->rowIndex(), stored);
        QCOMPARE(proxy->property("index").toInt(), stored);
        QCOMPARE(spy.size(), emitted);
    }

    void leftClick_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("selectedAfter");
        // G1 and G2 are selected and G2 is clicked: Control takes it out of
        // the selection and keeps G1.
        QTest::newRow("control-toggles-and-keeps-others") << int(Qt::ControlModifier) << QStringList{"G1"};
        QTest::newRow("control-with-shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << QStringList{"G1"};
        // Without Control the clicked row loses its selection too; it becomes the current row but
        // not a selected one.
        QTest::newRow("plain-click-clears-all") << int(Qt::NoModifier) << QStringList{};
        QTest::newRow("shift-alone-clears-all") << int(Qt::ShiftModifier) << QStringList{};
    }
    void leftClick()
    {
        QFETCH(int, modifiers);
        QFETCH(QStringList, selectedAfter);
        expand(-100);
        // Both items start unselected, so one toggle each selects them. A Control click on G2 then
        // toggles it back off.
        model->toggleMultiselected(items.value(-1));
        model->toggleMultiselected(items.value(-2));
        QSignalSpy qmlCurrent(model, &QmlTreeModel::currentItemChangedQML);
        QSignalSpy current(proxy, &QmlTreeProxyModel::currentItemChanged);
        QSignalSpy clicked(proxy, qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));

        proxy->onRowClicked(2, modifiers, "favorite");
        QCOMPARE(model->currentItem(), items.value(-2));
        QCOMPARE(proxy->rowIndex(), 2);
        QCOMPARE(qmlCurrent.size(), 1);
        // Once for the click and once more because the clicked row's selection
        // flag changed while it is the current row.
        QCOMPARE(current.size(), 2);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0), QVariant("favorite"));
        // Collected in the order root, G1, G2, which the expected lists must follow.
        QStringList selected;
        for (int tag : {-100, -1, -2}) {
            if (items.value(tag)->isMultiselected())
                selected << items.value(tag)->name();
        }
        QCOMPARE(selected, selectedAfter);
    }

    // The tree is closed and root is row 0, so rows 5 and 7 lie past the end and -1 before the
    // start. No signal may go out and no item may become current.
    void clickOnMissingRowDoesNothing()
    {
        QSignalSpy clicked(proxy, qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));
        QSignalSpy right(proxy, &QmlTreeProxyModel::qmlRightClicked);
        proxy->onRowClicked(5, 0);
        proxy->onRowClicked(-1, 0);
        proxy->onRowRightClicked(7, 0);
        QCOMPARE(clicked.size(), 0);
        QCOMPARE(right.size(), 0);
        // currentItem() is used here without a null check: with nothing current it must still
        // return an item, one whose tag is an invalid QVariant.
        QCOMPARE(model->currentItem()->tag(), QVariant());
    }

    void rightClickMakesCurrent()
    {
        expand(-100);
        QSignalSpy current(proxy, &QmlTreeProxyModel::currentItemChanged);
        QSignalSpy right(proxy, &QmlTreeProxyModel::qmlRightClicked);
        proxy->onRowRightClicked(1, 0);
        QCOMPARE(model->currentItem(), items.value(-1));
        QCOMPARE(proxy->rowIndex(), 1);
        QCOMPARE(right.size(), 1);
        // A left click is told as currentItemChanged, a right click is not, although both change
        // the current item and the row index.
        QCOMPARE(current.size(), 0);
    }

    // Starts with all groups closed. Making s1 current has to open root, G1 and S, which puts s1
    // in row 3; G2 is no ancestor and stays closed. Three groups open, but the view gets one
    // rowIndexChanged.
    void currentFromCodeExpandsAncestors()
    {
        QSignalSpy rowIndex(proxy, &QmlTreeProxyModel::rowIndexChanged);
        QSignalSpy current(proxy, &QmlTreeProxyModel::currentItemChanged);
        model->setCurrentItem(items.value(11));
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "S", "s1", "s2", "g1a", "g1b", "G2"}));
        QCOMPARE(proxy->rowIndex(), 3);
        QCOMPARE(rowIndex.size(), 1);
        QCOMPARE(current.size(), 1);
        QCOMPARE(proxy->currentItem().value("name").toString(), QString("s1"));
        // The JSON handed to QML holds the tag as text, although the item was looked up by the
        // number 11.
        QCOMPARE(proxy->property("currentItem").toJsonObject().value("tag").toString(), QString("11"));

        model->setCurrentItemByTag(3);
        QCOMPARE(proxy->rowIndex(), proxyRowOf(3));
        QCOMPARE(proxy->rowIndex(), 8);
        model->setCurrentItemByTag(999);
        QCOMPARE(proxy->rowIndex(), -1);
    }

    // Rows shown or hidden above the current one move it, as the view moves
    // its own current row with them: the next current item is told to the
    // view even where it lands on the row number the old one had.
    void rowIndexFollowsRowsShownAbove()
    {
        QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        expand(-100);
        expand(-1);
        model->setCurrentItem(items.value(2));
        QCOMPARE(proxy->rowIndex(), 4);
        QSignalSpy rowIndex(proxy, &QmlTreeProxyModel::rowIndexChanged);
        expand(-3);
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "S", "s1", "s2", "g1a", "g1b", "G2"}));
        QCOMPARE(proxy->rowIndex(), proxyRowOf(2));
        // s2 stands where g1b stood.
        model->setCurrentItem(items.value(12));
        QCOMPARE(proxy->rowIndex(), 4);
        QCOMPARE(rowIndex.isEmpty(), false);
        // The signal carries no arguments, so a receiver has to read the row index from the proxy.
        QCOMPARE(rowIndex.last().isEmpty(), true);

        model->setCurrentItem(items.value(2));
        QCOMPARE(proxy->rowIndex(), 6);
        // Cleared before S closes, so the one signal counted at the end covers both steps: g1b
        // shifting from row 6 to 4 with the rows above it, and the move to g1a in row 3.
        rowIndex.clear();
        model->collapseItem(model->indexOfItem(items.value(-3)));
        QCOMPARE(proxy->rowIndex(), proxyRowOf(2));
        QCOMPARE(proxy->rowIndex(), 4);
        // g1a stands where g1b stood before the group closed.
        model->setCurrentItem(items.value(1));
        QCOMPARE(proxy->rowIndex(), 3);
        QCOMPARE(rowIndex.size(), 1);
    }

    // Left on a leaf or a closed group moves to the parent and closes it: g1a goes to G1, then G1
    // goes to root. On the closed root, which has no parent, it does nothing. Right opens the
    // current group and does nothing on a leaf.
    void leftAndRightKeys()
    {
        expand(-100);
        expand(-1);
        proxy->onRowClicked(proxyRowOf(1), 0);
        proxy->collapse();
        QCOMPARE(model->currentItem(), items.value(-1));
        QCOMPARE(items.value(-1)->isCollapsed(), true);
        QCOMPARE(proxy->rowIndex(), 1);
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "G2"}));

        proxy->collapse();
        QCOMPARE(model->currentItem(), items.value(-100));
        QCOMPARE(shownNames(*proxy), QStringList{"root"});
        QCOMPARE(proxy->rowIndex(), 0);

        proxy->collapse();
        QCOMPARE(model->currentItem(), items.value(-100));
        QCOMPARE(proxy->rowCount(), 1);

        proxy->expand();
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "G2"}));
        proxy->onRowClicked(1, 0);
        proxy->expand();
        QCOMPARE(proxy->rowCount(), 6);
        proxy->onRowClicked(proxyRowOf(1), 0);
        proxy->expand();
        QCOMPARE(proxy->rowCount(), 6);
    }

    void leftOnOpenGroupCollapsesIt()
    {
        expand(-100);
        expand(-1);
        proxy->onRowClicked(1, 0);
        proxy->collapse();
        QCOMPARE(model->currentItem(), items.value(-1));
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "G2"}));
    }

    void expandButtonToggles()
    {
        expand(-100);
        proxy->onRowClicked(2, 0);
        proxy->onExpandButtonClicked();
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "G2", "g2a"}));
        proxy->onExpandButtonClicked();
        QCOMPARE(shownNames(*proxy), (QStringList{"root", "G1", "G2"}));
        // expandItem and collapseItem take either an item or an index of the proxy. Opening G1
        // adds S, g1a and g1b to the three rows, hence 6.
        proxy->expandItem(items.value(-1));
        QCOMPARE(proxy->rowCount(), 6);
        proxy->collapseItem(proxy->index(1, 0));
        QCOMPARE(proxy->rowCount(), 3);
        proxy->expandItem(proxy->index(1, 0));
        QCOMPARE(proxy->rowCount(), 6);
        proxy->collapseItem(items.value(-1));
        QCOMPARE(proxy->rowCount(), 3);
        // An item that is in no model must be left untouched instead of being opened.
        QmlTreeModelItem stranger(-7, "stranger");
        proxy->expandItem(&stranger);
        QCOMPARE(stranger.isCollapsed(), true);
    }

    // get() counts source rows, shown or not: root, G1, S, s1 are 0 to 3, so row 3 is s1 even
    // while the proxy shows root alone. A row past the end gives empty texts.
    void getReadsSourceRows()
    {
        QCOMPARE(proxy->rowCount(), 1);
        QCOMPARE(proxy->get(3).value("name").toString(), QString("s1"));
        QCOMPARE(proxy->get(42).value("name").toString(), QString());
        QCOMPARE(proxy->get(42).value("tag").toString(), QString());
        QCOMPARE(proxy->currentItem().value("tag").toString(), QString());
    }

    // A write through the property stores the position without a signal, while setContentY with
    // false sends one. The position also survives a clear of the model.
    void contentY()
    {
        QSignalSpy spy(proxy, &QmlTreeProxyModel::contentYChanged);
        QVERIFY(proxy->setProperty("contentY", 120.5));
        QCOMPARE(proxy->contentY(), 120.5);
        QCOMPARE(spy.size(), 0);
        model->clear();
        QCOMPARE(proxy->contentY(), 120.5);
        proxy->setContentY(40, false);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(proxy->property("contentY").toDouble(), 40.0);
    }

    // setData and update together bring one signal, and an update of g1a, which is not current,
    // brings none.
    void currentItemUpdateReachesView()
    {
        model->setCurrentItem(items.value(3));
        QSignalSpy current(proxy, &QmlTreeProxyModel::currentItemChanged);
        items.value(3)->setData("speed", 60);
        items.value(3)->update();
        QCOMPARE(current.size(), 1);
        QCOMPARE(proxy->currentItem().value("speed").toInt(), 60);
        items.value(1)->update();
        QCOMPARE(current.size(), 1);
    }

    void refreshRereadsAllRows()
    {
        expand(-100);
        QSignalSpy changed(proxy, &QAbstractItemModel::dataChanged);
        proxy->refresh();
        QCOMPARE(changed.size(), 1);
        // One dataChanged has to span all three rows, so its bottom row is 2. On an emptied model
        // refresh sends nothing.
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        model->clear();
        proxy->refresh();
        QCOMPARE(changed.size(), 1);
    }

    // A null source makes the proxy create a model of its own, which it deletes when it gets
    // another source or is destroyed. A model handed in stays with its caller.
    void sourceOwnership()
    {
        auto *own = new QmlTreeProxyModel;
        own->setSourceModel(nullptr);
        QPointer<QmlTreeModel> created = own->treeModel();
        QVERIFY(created);
        QCOMPARE(own->sourceModel(), created.data());

        QmlTreeModel given;
        QSignalSpy rowIndex(own, &QmlTreeProxyModel::rowIndexChanged);
        own->setSourceModel(&given);
        QVERIFY(created.isNull());
        created = own->treeModel();
        QCOMPARE(created.data(), &given);

        // The proxy no longer follows a source it was moved away from.
        QmlTreeModel other;
        own->setSourceModel(&other);
        appendRows(given, {{1, "a", 0}});
        given.setCurrentItemByTag(1);
        QCOMPARE(rowIndex.size(), 0);

        QStringListModel list;
        // The warning is required: if it does not come, the test fails. The refused list must
        // leave the current source in place.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a QmlTreeModel"));
        own->setSourceModel(&list);
        QCOMPARE(own->treeModel(), &other);
        delete own;
        QCOMPARE(given.rowCount(), 1);

        auto *owner = new QmlTreeProxyModel;
        owner->setSourceModel(nullptr);
        created = owner->treeModel();
        appendRows(*created, {{1, "a", 0}});
        delete owner;
        QVERIFY(created.isNull());
    }
};

QTEST_GUILESS_MAIN(TstQmlTreeProxyModel)
#include "tst_qmltreeproxymodel.moc"
