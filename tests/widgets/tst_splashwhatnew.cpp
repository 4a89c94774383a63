/*
 * Checks the what's-new splash: which pages it picks for a stored issue number, how it moves
 * through them and what it stores on closing. The issue number travels through an ini file, so a
 * test writes it with storeIssue() before building the splash. The slide interval is set through a
 * static function, also before construction, and is either very short to watch the pages advance
 * or a minute long to keep the timer out of the way. The rest is observed through named objects in
 * the QML scene and through real mouse clicks.
 */
#include <QPointer>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "splash/splashwhatnew.h"

class TestSplashWhatNew : public QObject
{
    Q_OBJECT
private slots:
    void pagesFor_data();
    void pagesFor();
    void pagesShown_data();
    void pagesShown();
    void advancesAndStopsOnLastPage();
    void dotAndArrowStopAdvance();
    void closeStoresSeen();

private:
    static QString settingsPath();
    static void storeIssue(int value);
    static QQuickItem *item(SplashWhatNew *splash, const char *name);
    static void click(SplashWhatNew *splash, QQuickItem *target);
};

// This must be the same file the splash reads and writes; otherwise storeIssue() would have no
// effect on the pages and closeStoresSeen() would read a value the splash never touched.
QString TestSplashWhatNew::settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/options.ini");
}

void TestSplashWhatNew::storeIssue(int value)
{
    // The settings object is local, so its destructor writes the value out before the caller
    // builds a splash.
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("WhatsNewIssue"), value);
}

// Finds an item by its objectName in the QML, so the names used in the tests must match those in
// the scene. A name that is not found gives null.
QQuickItem *TestSplashWhatNew::item(SplashWhatNew *splash, const char *name)
{
    return splash->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
}

void TestSplashWhatNew::click(SplashWhatNew *splash, QQuickItem *target)
{
    // The click needs coordinates in the splash, not in the item: a 10 by 10 item at scene
    // position 100, 50 is clicked at 105, 55.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(splash, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestSplashWhatNew::pagesFor_data()
{
    QTest::addColumn<int>("issue");
    QTest::addColumn<QList<int>>("pages");

    const QList<int> all = {1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("never-shown") << 0 << all;
    // Of these rows only issue 1 narrows the list, to the last two pages.
    QTest::newRow("newest-only") << 1 << QList<int>{7, 8};
    // 2 is what closing the splash stores, and it still gives every page, as does the unknown 9.
    // Only the negative number gives an empty list.
    QTest::newRow("seen") << 2 << all;
    QTest::newRow("unknown-higher") << 9 << all;
    QTest::newRow("negative-none") << -1 << QList<int>{};
}

void TestSplashWhatNew::pagesFor()
{
    QFETCH(int, issue);
    // QTEST compares with the "pages" column of the current row, so that column is not fetched
    // here.
    QTEST(SplashWhatNew::pagesFor(issue), "pages");
}

void TestSplashWhatNew::pagesShown_data()
{
    QTest::addColumn<int>("issue");
    QTest::addColumn<int>("pages");

    QTest::newRow("never-shown-eight") << 0 << 8;
    QTest::newRow("newest-two") << 1 << 2;
}

void TestSplashWhatNew::pagesShown()
{
    QFETCH(int, issue);
    QFETCH(int, pages);

    storeIssue(issue);
    SplashWhatNew::setSlideIntervalForTest(60000);
    SplashWhatNew splash;
    QCOMPARE(splash.status(), QQuickWidget::Ready);
    QCOMPARE(splash.minimumSize(), QSize(771, 599));
    QCOMPARE(splash.windowModality(), Qt::ApplicationModal);
    QCOMPARE(splash.windowType(), Qt::SplashScreen);
    QCOMPARE(item(&splash, "pagesView")->property("count").toInt(), pages);
    QCOMPARE(splash.rootObject()->findChild<QObject *>(QStringLiteral("dotsRepeater"))->property("count").toInt(),
             pages);
    // The timer is not a visual item, so it is looked up as a plain QObject and not through
    // item().
    QCOMPARE(splash.rootObject()->findChild<QObject *>(QStringLiteral("slideTimer"))->property("interval").toInt(),
             60000);
}

void TestSplashWhatNew::advancesAndStopsOnLastPage()
{
    storeIssue(0);
    SplashWhatNew::setSlideIntervalForTest(30);
    SplashWhatNew splash;
    QObject *timer = splash.rootObject()->findChild<QObject *>(QStringLiteral("slideTimer"));
    QQuickItem *view = item(&splash, "pagesView");
    // Index 7 is the last of eight pages. Seven steps of 30 ms take about 210 ms, well inside the
    // limit, and the timer must then stop instead of going round to the first page.
    QTRY_COMPARE_WITH_TIMEOUT(view->property("currentIndex").toInt(), 7, 3000);
    QTRY_COMPARE(timer->property("running").toBool(), false);
}

void TestSplashWhatNew::dotAndArrowStopAdvance()
{
    storeIssue(0);
    SplashWhatNew::setSlideIntervalForTest(60000);
    SplashWhatNew splash;
    splash.resize(771, 599);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QObject *timer = splash.rootObject()->findChild<QObject *>(QStringLiteral("slideTimer"));
    QQuickItem *view = item(&splash, "pagesView");
    QCOMPARE(timer->property("running").toBool(), true);

    QQuickItem *dots = item(&splash, "dots");
    QList<QQuickItem *> dotItems;
    // childItems() walks the visual tree, and the width picks the dots out from any other
    // children. A dot's place in this list must match its page index for the click below.
    for (QQuickItem *child : dots->childItems()) {
        if (child->width() == 10)
            dotItems << child;
    }
    QCOMPARE(dotItems.size(), 8);
    click(&splash, dotItems.at(3));
    QTRY_COMPARE(view->property("currentIndex").toInt(), 3);
    QCOMPARE(timer->property("running").toBool(), false);

    // From page 3 one step right leads to 4, then two steps left to 2. With the timer stopped,
    // only the clicks can have moved the view.
    click(&splash, item(&splash, "arrowRight"));
    QTRY_COMPARE(view->property("currentIndex").toInt(), 4);
    click(&splash, item(&splash, "arrowLeft"));
    click(&splash, item(&splash, "arrowLeft"));
    QTRY_COMPARE(view->property("currentIndex").toInt(), 2);
}

void TestSplashWhatNew::closeStoresSeen()
{
    storeIssue(1);
    SplashWhatNew::setSlideIntervalForTest(60000);
    // The splash deletes itself once closed, so it lives on the heap, and the QPointer turns null
    // when that has happened.
    QPointer<SplashWhatNew> splash = new SplashWhatNew;
    splash->resize(771, 599);
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    click(splash, item(splash, "btnClose"));
    QTRY_VERIFY(splash.isNull());
    QSettings settings(settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("WhatsNewIssue")).toInt(), 2);
}

QTEST_MAIN(TestSplashWhatNew)
#include "tst_splashwhatnew.moc"
