#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>

#include <memory>

#include "advancedsearch/devicesliststabwidget.h"
#include "cachedatabase.h"
#include "general/sqlquery.h"
#include "searchfixture.h"

namespace {

// Stands in for the object list controller: keeps the last state applied.
struct ListStandIn
{
    QJsonObject state;
    // Grows by one with each state applied, so an unchanged size across a step proves that the
    // list was left alone.
    QList<QJsonObject> applied;

    ListStateAccess access()
    {
        return {[this] { return state; },
                [this](const QJsonObject &s) {
                    state = s;
                    applied << s;
                }};
    }
};

QStringList titles(const QTabWidget &tabs)
{
    QStringList result;
    for (int i = 0; i < tabs.count(); ++i)
        result << tabs.tabText(i);
    return result;
}

// Gives -1 when no tab has exactly this title. A list with unsaved changes carries a trailing "*",
// so its plain name does not find it then.
int tabIndex(const QTabWidget &tabs, const QString &title)
{
    return titles(tabs).indexOf(title);
}

// A state without a clause or without SQL gives an empty string, the fallback of the JSON
// conversions.
QString appliedSql(const ListStandIn &list)
{
    return list.state.value("Clause").toObject().value("SQL").toString();
}

}

class TestDevicesListsTabWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchTabFollowsTheDialog();
    void savedListSurvivesRestartInTabOrder();
    void reservedNamesRefused_data();
    void reservedNamesRefused();
    void changedListMarkedOnce_data();
    void changedListMarkedOnce();
    void savingUnderAnExistingName();
    void savingASavedListUnderANewNameKeepsIt_data();
    void savingASavedListUnderANewNameKeepsIt();
    void closingTabs();
    void resetThenCloseKeepsTheLists_data();
    void resetThenCloseKeepsTheLists();
    void tamperedStoredStateRunsNoSql();
    void treeReloadResetsTheDialogOnTheFirstListOnly();

private:
    std::unique_ptr<DevicesListsTabWidget> makeTabs();

    // Deletes the directory with its files when replaced or destroyed; cleanup() closes the
    // database before that.
    std::unique_ptr<QTemporaryDir> m_dir;
    ListStandIn m_list;
    PromptRecorder m_prompts;
};

void TestDevicesListsTabWidget::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // Comes after the open, so that work done on this thread while opening is not counted among
    // the writes a case checks.
    SqlQuery::resetWindowThreadLoad();
    // Assigned in place: the member keeps its address, which the captured this in the access and
    // prompt lambdas depends on.
    m_list = ListStandIn();
    m_prompts = PromptRecorder();
}

void TestDevicesListsTabWidget::cleanup()
{
    CacheDatabase::close();
}

std::unique_ptr<DevicesListsTabWidget> TestDevicesListsTabWidget::makeTabs()
{
    // With no parent the unique_ptr is the sole owner, so leaving a scope or calling reset() on it
    // runs the destructor, which the restart cases rely on.
    auto tabs = std::make_unique<DevicesListsTabWidget>(nullptr, m_list.access());
    tabs->setPrompts(m_prompts.prompts());
    return tabs;
}

void TestDevicesListsTabWidget::searchTabFollowsTheDialog()
{
    auto tabs = makeTabs();
    QCOMPARE(titles(*tabs), QStringList{"Все"});
    // The bar stays hidden while "Все" is its only tab and appears with the second one.
    QCOMPARE(tabs->isHidden(), true);
    QSignalSpy clauses(tabs.get(), &DevicesListsTabWidget::clauseChanged);

    // The raw string needs its own delimiter j: the SQL value ends in a parenthesis followed by a
    // quote, which would close a plain raw string early.
    tabs->onClauseChanged(json(R"j({"idDevs": [4], "SQL": "id_dev in (4)", "SQLValues": []})j"));
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Поиск"}));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->isHidden(), false);
    QCOMPARE(appliedSql(m_list), QStringLiteral("id_dev in (4)"));
    QCOMPARE(clauses.count(), 1);

    tabs->onClauseChanged(json(R"({"devTypes": [2]})"));
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Поиск"}));
    QCOMPARE(appliedSql(m_list), QStringLiteral("id_dev_type in (2)"));
    // The dialog already shows the clause it sent; only switching hands one back.
    QCOMPARE(clauses.count(), 1);

    tabs->reset();
    // Taken after the reset, so that only the clause sent next could change the count. A bar that
    // was reset has no tabs, not even "Все", and ignores that clause.
    const int applied = m_list.applied.size();
    tabs->onClauseChanged(json(R"({"devTypes": [3]})"));
    QCOMPARE(tabs->count(), 0);
    QCOMPARE(m_list.applied.size(), applied);
}

void TestDevicesListsTabWidget::savedListSurvivesRestartInTabOrder()
{
    {
        auto tabs = makeTabs();
        tabs->onClauseChanged(json(R"({"devName": "газ"})"));
        tabs->saveTab(QStringLiteral("Мой список"));
        QCOMPARE(titles(*tabs), (QStringList{"Все", "Мой список", "Поиск"}));
        // Written off the window thread.
        QTRY_COMPARE_WITH_TIMEOUT(CacheFixture::column("select name from dev_lists"), QVariantList{"Мой список"},
                                  5000);
        // Read once the row is there: a zero before that would not tell a write on another thread
        // from one not yet made.
        QCOMPARE(SqlQuery::windowThreadLoad(SharedNames::MainDatabase).writes, 0);

        tabs->setCurrentIndex(2);
        tabs->onClauseChanged(json(R"({"idDevGroups": [0]})"));
        tabs->saveTab(QStringLiteral("Без групп"));
        // Plays the operator dragging a tab. The second list was added at index 2, after "Мой
        // список"; moved to 1 it precedes the list saved before it.
        tabs->tabBar()->moveTab(2, 1);
        QCOMPARE(titles(*tabs), (QStringList{"Все", "Без групп", "Мой список", "Поиск"}));
    }
    QCOMPARE(CacheFixture::column("select name from dev_lists order by z"),
             (QVariantList{"Без групп", "Мой список"}));
    // The ids follow the tab order as well: "Мой список" was saved first but stands second, so its
    // id is now 2.
    QCOMPARE(CacheFixture::column("select id from dev_lists order by z"), (QVariantList{1, 2}));
    // Only criteria are stored.
    const QVariantList states = CacheFixture::column("select state from dev_lists order by z");
    // Index 1 is "Мой список", second by z. Its clause has the name searched for and showGroups,
    // but neither SQL nor SQLValues.
    QCOMPARE(QString::fromUtf8(states.value(1).toByteArray()),
             QStringLiteral(R"({"Clause":{"devName":"газ","showGroups":true}})"));

    auto tabs = makeTabs();
    // The search tab was open when the first bar was destroyed, yet it does not return: saved
    // lists alone are loaded.
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Без групп", "Мой список"}));
    QCOMPARE(tabs->isHidden(), false);
    QSignalSpy clauses(tabs.get(), &DevicesListsTabWidget::clauseChanged);
    tabs->setCurrentIndex(2);
    // The SQL is built anew from the stored criteria. The name is upper-cased and wrapped in
    // percent signs to match qupper(name), so "газ" is bound as "%ГАЗ%".
    QCOMPARE(appliedSql(m_list), QStringLiteral("qupper(name) like ?"));
    QCOMPARE(m_list.state.value("Clause").toObject().value("SQLValues").toArray(),
             QJsonArray{"%ГАЗ%"});
    // The spy was attached after loading, so the one signal comes from the switch, which hands the
    // stored criteria to the dialog.
    QCOMPARE(clauses.count(), 1);
    QCOMPARE(clauses.at(0).at(0).toJsonObject().value("devName").toString(), QStringLiteral("газ"));
}

void TestDevicesListsTabWidget::reservedNamesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("main-title") << "Все";
    QTest::newRow("search-title") << "Поиск";
    // Two spaces rather than an empty string, so a check for emptiness alone would let this name
    // through.
    QTest::newRow("blank") << "  ";
}

void TestDevicesListsTabWidget::reservedNamesRefused()
{
    QFETCH(QString, name);
    auto tabs = makeTabs();
    tabs->onClauseChanged(json(R"({"idDevs": [1]})"));
    tabs->saveTab(name);
    // Comparing the whole log proves that one warning was given and nothing else was asked.
    QCOMPARE(m_prompts.asked, QStringList{"Ошибка|Такое название не допустимо, выберите другое."});
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Поиск"}));
    QCOMPARE(CacheFixture::column("select count(*) from dev_lists"), QVariantList{0});
}

void TestDevicesListsTabWidget::changedListMarkedOnce_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("sqlAfterReturn");
    // The list is saved with id 1, then changed to 2 and to 3. Answering no goes back to 1,
    // answering yes keeps 3; the 2 in between comes back in neither row.
    QTest::newRow("no-restores") << false << "id_dev in (1)";
    QTest::newRow("yes-keeps-latest") << true << "id_dev in (3)";
}

void TestDevicesListsTabWidget::changedListMarkedOnce()
{
    QFETCH(bool, keep);
    QFETCH(QString, sqlAfterReturn);
    auto tabs = makeTabs();
    tabs->onClauseChanged(json(R"({"idDevs": [1]})"));
    tabs->saveTab(QStringLiteral("Мой список"));
    QWidget *saved = tabs->widget(1);
    // A list's state is kept as a property of its page. This copy, taken before the changes, is
    // what the page must remember as OldState.
    const QByteArray original = saved->property("State").toByteArray();

    tabs->onClauseChanged(json(R"({"idDevs": [2]})"));
    tabs->onClauseChanged(json(R"({"idDevs": [3]})"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Мой список*"));
    // The second change must not overwrite OldState with the state for id 2, or answering no would
    // restore a search that was never saved.
    QCOMPARE(saved->property("OldState").toByteArray(), original);
    QCOMPARE(appliedSql(m_list), QStringLiteral("id_dev in (3)"));

    // Set before the switch, because the question is asked and answered inside setCurrentIndex().
    m_prompts.answer = keep;
    tabs->setCurrentIndex(0);
    QCOMPARE(m_prompts.asked, QStringList{"Сохранение|Сохранить изменения?"});
    QCOMPARE(tabs->tabText(1), QStringLiteral("Мой список"));
    // The mark is removed altogether, not set to false: an unset dynamic property reads as an
    // invalid QVariant.
    QCOMPARE(saved->property("Changed").isValid(), false);

    tabs->setCurrentIndex(1);
    QCOMPARE(appliedSql(m_list), sqlAfterReturn);
}

// Saving a search under a taken name replaces that list: id 1 gives way to id 9 with one tab and
// one row left, and the search tab goes.
void TestDevicesListsTabWidget::savingUnderAnExistingName()
{
    auto tabs = makeTabs();
    tabs->onClauseChanged(json(R"({"idDevs": [1]})"));
    tabs->saveTab(QStringLiteral("Первый"));
    tabs->setCurrentIndex(tabIndex(*tabs, "Поиск"));
    tabs->onClauseChanged(json(R"({"idDevs": [9]})"));
    tabs->saveTab(QStringLiteral("Первый"));

    QCOMPARE(titles(*tabs), (QStringList{"Все", "Первый"}));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(appliedSql(m_list), QStringLiteral("id_dev in (9)"));
    // The row of the first save may still be there with id 1, so the poll waits for the new
    // content and not merely for a row.
    QTRY_COMPARE_WITH_TIMEOUT(CacheFixture::column("select state from dev_lists"),
                              QVariantList{QByteArray(R"({"Clause":{"idDevs":[9]}})")}, 5000);
}

void TestDevicesListsTabWidget::savingASavedListUnderANewNameKeepsIt_data()
{
    QTest::addColumn<bool>("changed");
    // The search the new list holds.
    QTest::addColumn<QString>("savedAs");
    // Its search changed ("*" on the tab), then saved as another list.
    QTest::newRow("changed-list") << true << "автобус";
    // With nothing changed the new list is a copy of the one it was saved from, so both rows hold
    // "камаз".
    QTest::newRow("unchanged-list") << false << "камаз";
}

// "Save as" from a saved list: the list stays as it was stored and the new
// one is added beside it, both there after a restart.
void TestDevicesListsTabWidget::savingASavedListUnderANewNameKeepsIt()
{
    QFETCH(bool, changed);
    QFETCH(QString, savedAs);
    // Gives one entry per stored list in tab order, so a comparison checks the number of rows as
    // well as their searches.
    const auto storedSearches = [] {
        QStringList searches;
        for (const QVariant &state : CacheFixture::column("select state from dev_lists order by z"))
            searches << json(state.toByteArray().constData()).value("Clause").toObject().value("devName").toString();
        return searches;
    };
    {
        auto tabs = makeTabs();
        tabs->onClauseChanged(json(R"({"devName": "камаз"})"));
        tabs->saveTab(QStringLiteral("Камазы парка"));
        QCOMPARE(tabs->currentIndex(), 1);
        if (changed) {
            tabs->onClauseChanged(json(R"({"devName": "автобус"})"));
            QCOMPARE(tabs->tabText(1), QStringLiteral("Камазы парка*"));
        }
        const int applied = m_list.applied.size();
        tabs->saveTab(QStringLiteral("Автобусы"));
        // The new list goes right after the one it came from, and the "*" is gone from the kept
        // list, whose unsaved change went to the new one.
        QCOMPARE(titles(*tabs), (QStringList{"Все", "Камазы парка", "Автобусы", "Поиск"}));
        QCOMPARE(tabs->currentIndex(), 2);
        // Nothing asked, and the list shown as it was.
        QCOMPARE(m_prompts.asked, QStringList());
        QCOMPARE(m_list.applied.size(), applied);
        QCOMPARE(appliedSql(m_list), QStringLiteral("qupper(name) like ?"));
        QTRY_COMPARE_WITH_TIMEOUT(CacheFixture::column("select name from dev_lists order by z"),
                                  (QVariantList{"Камазы парка", "Автобусы"}), 5000);
        // Going back to the kept list asks nothing: it is as stored.
        tabs->setCurrentIndex(1);
        QCOMPARE(m_prompts.asked, QStringList());
        // In the changed row "автобус" had been sent to this very tab, so finding "камаз" shows
        // that its stored search was put back.
        QCOMPARE(m_list.state.value("Clause").toObject().value("devName").toString(), QStringLiteral("камаз"));
    }
    // Read after the bar's destructor has run, so whatever it writes on closing is covered too.
    QCOMPARE(storedSearches(), (QStringList{"камаз", savedAs}));

    auto tabs = makeTabs();
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Камазы парка", "Автобусы"}));
    tabs->setCurrentIndex(2);
    QCOMPARE(m_list.state.value("Clause").toObject().value("devName").toString(), savedAs);
}

void TestDevicesListsTabWidget::closingTabs()
{
    auto tabs = makeTabs();
    for (const char *name : {"А", "Б", "В"}) {
        // A clause goes to the current tab: each list starts from the search tab.
        if (tabIndex(*tabs, "Поиск") >= 0)
            tabs->setCurrentIndex(tabIndex(*tabs, "Поиск"));
        // In the first round there is no search tab yet: the clause is sent with "Все" current and
        // opens one.
        tabs->onClauseChanged(QJsonObject{{"devName", QString::fromUtf8(name)}});
        tabs->saveTab(QString::fromUtf8(name));
    }
    QCOMPARE(titles(*tabs), (QStringList{"Все", "А", "Б", "В", "Поиск"}));
    tabs->setCurrentIndex(tabIndex(*tabs, "В"));
    // Closing "А" shifts the tabs after it by one. This copy shows that the state of a neighbour
    // is not overwritten on the way.
    const QVariant stateOfB = tabs->widget(tabIndex(*tabs, "Б"))->property("State");
    const int applied = m_list.applied.size();
    QSignalSpy closeDialog(tabs.get(), &DevicesListsTabWidget::closeDialogSearch);

    m_prompts.answer = false;
    // Emits the signal that a tab's close button raises, so the widget's own handler runs, its
    // question included. With the answer no, all five tabs stay.
    emit tabs->tabCloseRequested(tabIndex(*tabs, "А"));
    QCOMPARE(titles(*tabs).size(), 5);
    m_prompts.answer = true;
    emit tabs->tabCloseRequested(tabIndex(*tabs, "А"));
    QCOMPARE(m_prompts.asked.last(), QStringLiteral("Закрытие|Закрыть список <b>А</b>?"));
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Б", "В", "Поиск"}));
    // The current list moves from index 3 to 2, so its page is compared, not its index. It was
    // shown before and still is, hence no state is applied again.
    QCOMPARE(tabs->currentWidget(), tabs->widget(tabIndex(*tabs, "В")));
    QCOMPARE(m_list.applied.size(), applied);
    QCOMPARE(tabs->widget(tabIndex(*tabs, "Б"))->property("State"), stateOfB);
    QTRY_COMPARE_WITH_TIMEOUT(CacheFixture::column("select name from dev_lists order by z"),
                              (QVariantList{"Б", "В"}), 5000);

    // Index 0 is "Все", which cannot be closed. Neither this request nor closing a saved list
    // closes the search dialog; closing the search tab does, once.
    emit tabs->tabCloseRequested(0);
    QCOMPARE(titles(*tabs).first(), QStringLiteral("Все"));
    QCOMPARE(closeDialog.count(), 0);
    emit tabs->tabCloseRequested(tabIndex(*tabs, "Поиск"));
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Б", "В"}));
    QCOMPARE(closeDialog.count(), 1);
}

void TestDevicesListsTabWidget::resetThenCloseKeepsTheLists_data()
{
    QTest::addColumn<bool>("reloadAfterReset");
    QTest::newRow("closed-while-disconnected") << false;
    QTest::newRow("reconnected-then-closed") << true;
}

void TestDevicesListsTabWidget::resetThenCloseKeepsTheLists()
{
    QFETCH(bool, reloadAfterReset);
    for (int i = 1; i <= 2; ++i) {
        // Written straight to the table, so the case does not depend on saving. The first round
        // gives id 1, "Список 1" and z 1.
        QVERIFY(CacheFixture::run("insert into dev_lists (id, name, state, z) values (?, ?, ?, ?)",
                                  {i, QStringLiteral("Список %1").arg(i),
                                   QByteArray(R"({"Clause":{"idDevs":[1]}})"), i}));
    }
    {
        auto tabs = makeTabs();
        QCOMPARE(tabs->count(), 3);
        // The connection is lost: the devices tab resets the bar.
        tabs->reset();
        QCOMPARE(tabs->count(), 0);
        // One row destroys the bar while it is empty, the other after the lists were loaded again.
        if (reloadAfterReset)
            tabs->loadTabs();
    }
    // A bar emptied by reset() must not be stored as "no lists" on destruction, which would delete
    // the operator's lists.
    QCOMPARE(CacheFixture::column("select name from dev_lists order by z"),
             (QVariantList{"Список 1", "Список 2"}));
}

void TestDevicesListsTabWidget::tamperedStoredStateRunsNoSql()
{
    QVERIFY(CacheFixture::run("insert into device (id_dev, name) values (5, 'a'), (6, 'b')"));
    // The first state mixes SQL text with an idDevs array holding a string and the number 5; the
    // adjacent raw literals join into one JSON text. The second is not JSON at all.
    QVERIFY(CacheFixture::run(
        "insert into dev_lists (id, name, state, z) values (1, 'Подменённый', ?, 1), (2, 'Битый', ?, 2)",
        {QByteArray(R"({"Clause":{"SQL":"1=1); delete from device; --","SQLValues":[],)"
                    R"("idDevs":["0) or (1=1", 5]},"currentTag":5})"),
         QByteArray("not json")}));
    auto tabs = makeTabs();
    QSignalSpy clauses(tabs.get(), &DevicesListsTabWidget::clauseChanged);

    tabs->setCurrentIndex(1);
    // The stored SQL is discarded and built from idDevs, where the number is kept and the string
    // left out.
    QCOMPARE(appliedSql(m_list), QStringLiteral("id_dev in (5)"));
    QCOMPARE(m_list.state.value("currentTag").toInt(), 5);
    const QString where = appliedSql(m_list);
    // Runs the clause for real against devices 5 and 6: had the "or (1=1" part come through, both
    // would be returned.
    QCOMPARE(CacheFixture::column("select id_dev from device where " + where), QVariantList{5});
    QCOMPARE(CacheFixture::column("select count(*) from device"), QVariantList{2});

    tabs->setCurrentIndex(2);
    // An unreadable state acts as a list without criteria: empty SQL, no values and groups shown.
    // The object list and the dialog both get it.
    const QJsonObject noSearch = json(R"({"SQL": "", "SQLValues": [], "showGroups": true})");
    QCOMPARE(m_list.state.value("Clause").toObject(), noSearch);
    QCOMPARE(clauses.last().at(0).toJsonObject(), noSearch);

    // Destroying the bar stores the lists again, so the row read next has lost the SQL text it was
    // loaded with.
    tabs.reset();
    const QByteArray rewritten =
        CacheFixture::column("select state from dev_lists where name = 'Подменённый'").value(0).toByteArray();
    QCOMPARE(rewritten.contains("delete"), false);
}

void TestDevicesListsTabWidget::treeReloadResetsTheDialogOnTheFirstListOnly()
{
    auto tabs = makeTabs();
    tabs->onClauseChanged(json(R"({"devName": "газ"})"));
    tabs->saveTab(QStringLiteral("Мой список"));
    tabs->addSearchTab();
    QCOMPARE(titles(*tabs), (QStringList{"Все", "Мой список", "Поиск"}));
    QSignalSpy resets(tabs.get(), &DevicesListsTabWidget::resetDialogSearch);
    // Index 1 is the saved list and 2 the search tab, as the titles above show. A reload there
    // must leave the dialog's criteria alone.
    for (int index : {1, 2}) {
        tabs->setCurrentIndex(index);
        tabs->onTreeReloaded();
    }
    QCOMPARE(resets.count(), 0);
    tabs->setCurrentIndex(0);
    tabs->onTreeReloaded();
    // The spy has counted since before the loop, so this one signal belongs to the reload on
    // "Все".
    QCOMPARE(resets.count(), 1);
}

QTEST_MAIN(TestDevicesListsTabWidget)
#include "tst_devicesliststabwidget.moc"
