/*
 * Drives the icon picker end to end: a button opens a dialog, the dialog's group list filters a
 * grid of icons, and the choice comes back to the button as one id or a list. Tests that read the
 * catalogue fill a fresh fixture with six icons first, then hand the widgets an ObjectTreeReader.
 * Small PNG files go under the application data folder, which initTestCase redirects before a test
 * writes there. Grid cells are identified by the id in Qt::UserRole, and the helpers at the top
 * read them back in display order.
 */
#include <QtTest>

#include <QDialog>
#include <QListWidget>
#include <QStandardPaths>

#include "cachefixture.h"
#include "iconsviewer/iconsviewerbutton.h"
#include "iconsviewer/iconsviewertablewidget.h"
#include "iconsviewer/iconsviewerwidget.h"
#include "stores/objecttreereader.h"

namespace {

using IdList = QList<int>;

// The source starts with a slash and is appended directly to the data folder. QVERIFY here returns
// only from this helper; the calling test is marked failed but keeps running.
void writePicture(const QString &source, const QColor &color)
{
    const QString file = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + source;
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(color);
    QVERIFY(picture.save(file));
}

// Transport: car (1), truck (2); People: person (3); one icon without group
// (4); one icon of the sensor set (5); one whose path leaves the folder (6).
void addCatalogue(const CacheFixture &cache)
{
    cache.addIcon(1, "Легковой", "/images/devices/car.png", "Транспорт");
    cache.addIcon(2, "Грузовик", "/images/devices/truck.png", "Транспорт");
    cache.addIcon(3, "Человек", "/images/devices/person.png", "Люди");
    // Icons 4, 5 and 6 get no picture file, so they must be listed from their catalogue entries
    // alone.
    cache.addIcon(4, "Без группы", "/images/devices/misc.png", "");
    cache.addIcon(5, "Топливо", "/images/sensors/fuel.png", "Датчики");
    cache.addIcon(6, "Чужой", "/images/devices/../../../../etc/passwd", "Транспорт");
    writePicture("/images/devices/car.png", Qt::red);
    writePicture("/images/devices/truck.png", Qt::green);
    writePicture("/images/devices/person.png", Qt::blue);
}

// Reads row by row, left to right, so comparing the list also checks the order. Positions without
// an item are skipped; an item lacking an id would appear as 0.
IdList shownIds(const QTableWidget *table)
{
    IdList ids;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            if (const QTableWidgetItem *cell = table->item(row, column))
                ids << cell->data(Qt::UserRole).toInt();
        }
    }
    return ids;
}

// Gives nullptr when the id is not in the grid. The table owns the item, so the tests look a cell
// up again after each change of group.
QTableWidgetItem *cellOf(const QTableWidget *table, int id)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem *cell = table->item(row, column);
            if (cell && cell->data(Qt::UserRole).toInt() == id)
                return cell;
        }
    }
    return nullptr;
}

// The size check returns before rows.first() when the name is missing or listed twice. Setting the
// current item is what makes the picker refill its grid.
void chooseGroup(IconsViewerWidget *picker, const QString &group)
{
    const QList<QListWidgetItem *> rows = picker->groupList()->findItems(group, Qt::MatchExactly);
    QCOMPARE(rows.size(), 1);
    picker->groupList()->setCurrentItem(rows.first());
}

// The tests go on working with the picker after click() returns, so the dialog has to open without
// blocking, although it is modal.
IconsViewerWidget *openPicker(IconsViewerButton &button)
{
    button.click();
    return button.pickerDialog() ? button.pickerDialog()->findChild<IconsViewerWidget *>() : nullptr;
}

} // namespace

// QtTest runs each private slot as a test, pairing it with the slot of the same name ending in
// _data. Where a CacheFixture is used it is declared before the widgets, so it is destroyed after
// them.
class TestIconsViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void loadIcons_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<IdList>("ids");
        QTest::addColumn<QStringList>("groups");
        // Ids follow the alphabetical order of the names, not the ids. Icon 4 is listed but adds
        // no group, because its group is empty.
        QTest::newRow("devices-by-name") << "devices" << IdList{4, 2, 1, 3, 6}
                                         << QStringList{"Люди", "Транспорт"};
        QTest::newRow("sensors") << "sensors" << IdList{5} << QStringList{"Датчики"};
        QTest::newRow("quote-in-source-word-matches-nothing")
            << "x' or '1'='1" << IdList() << QStringList();
        // The pattern matches all six icons, and icon 5 falls between 1 and 3 by name.
        QTest::newRow("wildcard-word-is-only-a-pattern") << "%" << IdList{4, 2, 1, 5, 3, 6}
                                                         << QStringList{"Датчики", "Люди", "Транспорт"};
    }

    void loadIcons()
    {
        QFETCH(QString, source);
        QFETCH(IdList, ids);
        QFETCH(QStringList, groups);
        CacheFixture cache;
        addCatalogue(cache);
        IconsViewerWidget picker(nullptr, true, source);
        picker.setCatalogue(std::make_shared<ObjectTreeReader>());
        picker.resize(535, 300);
        picker.show();
        // The number of columns depends on the real width, so the window must be laid out before
        // the icons are loaded.
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.loadIcons();
        QCOMPARE(shownIds(picker.table()), ids);
        QStringList listed;
        for (int row = 0; row < picker.groupList()->count(); ++row)
            listed << picker.groupList()->item(row)->text();
        QCOMPARE(listed, groups);
    }

    void gridFollowsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("narrower-than-a-cell") << 30 << 0 << 1;
        // Five icons in two columns need three rows, the last holding one icon.
        QTest::newRow("two-cells-wide") << 90 << 2 << 3;
        // Columns follow the width rather than the number of icons: ten columns for five icons
        // leave five positions without an item.
        QTest::newRow("room-for-all") << 400 << 10 << 1;
    }

    void gridFollowsWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, rows);
        PBDevIcons icons;
        for (int id = 1; id <= 5; ++id) {
            PBDevIcon *icon = icons.add_icons();
            icon->set_id(id);
            icon->set_name("icon " + std::to_string(id));
            icon->set_source("/images/devices/missing.png");
        }
        IconsViewerTableWidget table(nullptr, true);
        // A frame would take pixels from the width that the expected column counts rely on.
        table.setFrameShape(QFrame::NoFrame);
        // The icons arrive before the final size, so the expected shape depends on the grid
        // adapting to the width set next.
        table.setIcons(icons);
        table.resize(width, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QCOMPARE(table.columnCount(), columns);
        QCOMPARE(table.rowCount(), rows);
        QCOMPARE(shownIds(&table), columns ? IdList({1, 2, 3, 4, 5}) : IdList());
        // A cell without a picture still carries its id and name.
        if (columns)
            QCOMPARE(table.item(0, 0)->toolTip(), QString("icon 1"));
    }

    void multiModeKeepsChoicesOfTwoGroups()
    {
        CacheFixture cache;
        addCatalogue(cache);
        IconsViewerButton button(nullptr, true, "devices");
        button.setCatalogue(std::make_shared<ObjectTreeReader>());
        QCOMPARE(button.text(), QString("Выбрать.."));
        QSignalSpy changed(&button, &IconsViewerButton::idIconChanged);
        IconsViewerWidget *picker = openPicker(button);
        QVERIFY(picker);
        QCOMPARE(button.pickerDialog()->windowTitle(), QString("Пиктограммы"));
        QCOMPARE(button.pickerDialog()->isModal(), true);
        QCOMPARE(picker->applyButton()->isVisible(), true);
        // QPointer turns null when the dialog is destroyed, which lets the test observe the
        // deletion without touching a dangling pointer.
        QPointer<QDialog> dialog = button.pickerDialog();

        chooseGroup(picker, "Транспорт");
        // Filtering keeps the name order, and icon 4 is absent because it belongs to no group.
        QCOMPARE(shownIds(picker->table()), IdList({2, 1, 6}));
        cellOf(picker->table(), 2)->setSelected(true);
        chooseGroup(picker, "Люди");
        QCOMPARE(shownIds(picker->table()), IdList({3}));
        cellOf(picker->table(), 3)->setSelected(true);
        chooseGroup(picker, "Транспорт");
        // The grid was refilled twice since icon 2 was selected, so its selection must have been
        // kept outside the cells.
        QCOMPARE(cellOf(picker->table(), 2)->isSelected(), true);

        picker->applyButton()->click();
        QCOMPARE(button.idIconList(), IdList({2, 3}));
        QCOMPARE(button.text(), QString("Выбрано: 2"));
        // The spy has been watching since before the dialog opened: selecting cells reports
        // nothing, and applying two icons reports once.
        QCOMPARE(changed.count(), 1);
        // Deletion may need the event loop, so the check spins it for up to a second.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 1000);

        // The next opening starts from the stored choice.
        picker = openPicker(button);
        QVERIFY(picker);
        picker->applyButton()->click();
        QCOMPARE(button.idIconList(), IdList({2, 3}));
    }

    void clearThenApplyReturnsNone()
    {
        CacheFixture cache;
        addCatalogue(cache);
        IconsViewerButton button(nullptr, true, "devices");
        button.setCatalogue(std::make_shared<ObjectTreeReader>());
        button.setIdIconList({1, 3});
        QCOMPARE(button.text(), QString("Выбрано: 2"));
        IconsViewerWidget *picker = openPicker(button);
        QVERIFY(picker);
        chooseGroup(picker, "Транспорт");
        QCOMPARE(cellOf(picker->table(), 1)->isSelected(), true);
        QSignalSpy selected(picker, &IconsViewerWidget::selected);
        // Icon 3 is in a group that is not on display, yet the empty result requires Clear to drop
        // it as well.
        picker->clearButton()->click();
        picker->applyButton()->click();
        // A count of one covers both clicks: Clear alone does not announce a choice.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<IdList>(), IdList());
        QCOMPARE(button.idIconList(), IdList());
        QCOMPARE(button.text(), QString("Выбрать.."));
    }

    void singleModeOpensOnCurrentIcon()
    {
        CacheFixture cache;
        addCatalogue(cache);
        IconsViewerButton button(nullptr, false, "devices");
        button.setCatalogue(std::make_shared<ObjectTreeReader>());
        QCOMPARE(button.size(), QSize(40, 40));
        // With nothing chosen yet, the property still gives a path rather than an empty string.
        QCOMPARE(button.property("iconSource").toString(), QString("/images/devices/0.png"));
        button.setIcon(3, "/images/devices/person.png");
        QCOMPARE(button.idIcon(), 3);
        QCOMPARE(button.icon().isNull(), false);

        IconsViewerWidget *picker = openPicker(button);
        QVERIFY(picker);
        // isVisibleTo asks whether the button itself is hidden, independently of whether the
        // dialog is on screen.
        QCOMPARE(picker->applyButton()->isVisibleTo(picker), false);
        QCOMPARE(picker->groupList()->currentItem()->text(), QString("Люди"));
        button.pickerDialog()->resize(600, 320);
        // The current cell may only appear once the resized dialog is laid out, hence the retry.
        QTRY_VERIFY(picker->table()->currentItem());
        QCOMPARE(picker->table()->currentItem()->data(Qt::UserRole).toInt(), 3);

        // One click chooses and closes.
        QPointer<QDialog> dialog = button.pickerDialog();
        chooseGroup(picker, "Транспорт");
        QTableWidgetItem *truck = cellOf(picker->table(), 2);
        QVERIFY(truck);
        // Emitting the signal stands in for a mouse click, with no need for pixel positions. The
        // id is compared straight afterwards, so the choice must reach the button synchronously.
        emit picker->table()->cellClicked(truck->row(), truck->column());
        QCOMPARE(button.idIcon(), 2);
        QCOMPARE(button.property("iconSource").toString(), QString("/images/devices/truck.png"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 1000);
    }

    void pathLeavingDataFolderShowsNoPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hasPicture");
        QTest::newRow("catalogue-path") << "/images/devices/car.png" << true;
        // The two parent steps cancel "images" and then the data folder itself, so the path
        // resolves to car.png beside that folder.
        QTest::newRow("parent-segments") << "/images/../../car.png" << false;
        QTest::newRow("missing-file") << "/images/devices/nothing.png" << false;
    }

    void pathLeavingDataFolderShowsNoPicture()
    {
        QFETCH(QString, path);
        QFETCH(bool, hasPicture);
        writePicture("/images/devices/car.png", Qt::red);
        IconsViewerButton button(nullptr, false, "devices");
        button.setCatalogue(std::make_shared<ObjectTreeReader>());
        button.setIcon(7, path);
        // The id is kept even when no picture can be shown for the path.
        QCOMPARE(button.idIcon(), 7);
        // Requesting a rendered pixmap tests the image itself, not merely whether an icon object
        // was set.
        QCOMPARE(!button.icon().pixmap(32, 32).isNull(), hasPicture);
    }

    void writingIdIconKeepsThePicture()
    {
        writePicture("/images/devices/car.png", Qt::red);
        IconsViewerButton button(nullptr, false, "devices");
        button.setCatalogue(std::make_shared<ObjectTreeReader>());
        button.setIcon(1, "/images/devices/car.png");
        // The cache key identifies the icon's content, so an equal key later shows that the icon
        // was not replaced.
        const qint64 picture = button.icon().cacheKey();
        QSignalSpy changed(&button, &IconsViewerButton::idIconChanged);
        // setProperty returns true only for a property declared on the class; a misspelt name
        // would create a dynamic one and return false.
        QVERIFY(button.setProperty("idIcon", 42));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(button.idIcon(), 42);
        QCOMPARE(button.icon().cacheKey(), picture);
    }
};

// Supplies main() with the application object widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestIconsViewer)
#include "tst_iconsviewer.moc"
