/*
 * Checks how duty shifts are edited, listed, reordered and drawn. A shift is a start and a
 * duration, both in seconds, and may run over midnight. The list tests work on the real widgets:
 * they click a cell, fetch the dialog this opened with openEditor(), change its times, accept, and
 * compare dutyList(). Dialogs and boxes do not block, so the test goes on right after the click.
 * Closed ones are deleted through the event queue, which is why tests that open several flush it
 * in between.
 */
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include "reports/dutyeditorwidget.h"
#include "reports/dutytableview.h"
#include "widgets/mytablebuttondelegate.h"
#include "widgets/ctkrangeslider.h"

// Test data columns store their values in QVariant, which needs the type declared.
Q_DECLARE_METATYPE(QList<Duty>)

namespace {

// Hands a drop straight to the view, the way its viewport passes one on.
class DropTarget : public DutyTableView
{
public:
    using DutyTableView::dropEvent;
};

QTimeEdit *edit(DutyEditorWidget &editor, const char *name)
{
    // The names are object names inside the editor: tmEdStart, tmEdEnd and tmDuration. An unknown
    // one gives null.
    return editor.findChild<QTimeEdit *>(QLatin1String(name));
}

// The boxes shown non-modally over the widget (they delete themselves).
QList<QMessageBox *> boxesOf(QWidget *owner)
{
    QList<QMessageBox *> found;
    for (QMessageBox *box : owner->findChildren<QMessageBox *>()) {
        // An answered box stays a child until its deletion runs, so hidden ones are left out.
        if (box->isVisible())
            found.append(box);
    }
    return found;
}

void answer(QMessageBox *box, QMessageBox::StandardButton button)
{
    box->button(button)->click();
}

QList<int> starts(const QList<Duty> &duties)
{
    QList<int> result;
    for (const Duty &duty : duties)
        result.append(duty.time);
    return result;
}

// The editor dialog the view opened, and its editor.
DutyEditorWidget *openEditor(DutyTableView &view, QDialog **dialog)
{
    *dialog = nullptr;
    for (QDialog *candidate : view.findChildren<QDialog *>()) {
        // Message boxes are dialogs as well, so the title tells the editor apart. If none is open,
        // both the result and *dialog are null.
        if (candidate->isVisible() && candidate->windowTitle() == QStringLiteral("Редактор смены"))
            *dialog = candidate;
    }
    return *dialog ? (*dialog)->findChild<DutyEditorWidget *>() : nullptr;
}

void clickCell(DutyTableView &view, int row, int column)
{
    // The cell's rectangle is right only once the view is laid out, so tests show the view and
    // wait for it before clicking.
    const QRect rect = view.visualRect(view.model()->index(row, column));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

} // namespace

// The duty shift editor, the shift list and the picture cells of its table.
class TstDutyShifts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void typedTimesRound_data();
    void typedTimesRound();
    void setDutyShowsTheShift();
    void wholeDayRoundTrips();
    void durationAboveADayWraps();

    void dutyText_data();
    void dutyText();
    void addingFollowsTheLastShift_data();
    void addingFollowsTheLastShift();
    void acceptingAddsAndEdits();
    void duplicateShiftIsRefused();
    void deleteAsksFirst();
    void dragReorders_data();
    void dragReorders();

    void delegatePosition_data();
    void delegatePosition();
    void delegatePaintsOnlyTrueCells();
};

void TstDutyShifts::cleanup()
{
    // Also runs between data rows, so no dialog or box is left for the next one to find.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget) || qobject_cast<QDialog *>(widget))
            widget->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstDutyShifts::typedTimesRound_data()
{
    QTest::addColumn<bool>("endEdit");
    QTest::addColumn<QTime>("typed");
    QTest::addColumn<QTime>("shown");
    QTest::addColumn<bool>("warned");
    // The slider counts quarter hours: 08:00 is 8 * 4 = 32, and 96 is the end of the day.
    QTest::addColumn<int>("sliderValue");
    QTest::addColumn<int>("duration");

    // Every row starts from the shift 00:00 - 01:00.
    QTest::newRow("start-08:07-down") << false << QTime(8, 7) << QTime(8, 0) << true << 32 << 61200;
    // Seven minutes past go down and eight go up to the next quarter. From 08:15 to 01:00 the next
    // day is 16 h 45 min, or 60300 seconds.
    QTest::newRow("start-08:08-up") << false << QTime(8, 8) << QTime(8, 15) << true << 33 << 60300;
    QTest::newRow("start-13:07-down") << false << QTime(13, 7) << QTime(13, 0) << true << 52 << 43200;
    // Rounds up to 24:00, which a time field cannot show, so it reads 23:59 while the slider
    // stands at 96. The duration is counted from the 23:59 shown: 61 minutes to 01:00, or 3660
    // seconds.
    QTest::newRow("start-23:53-is-24:00") << false << QTime(23, 53) << QTime(23, 59) << true << 96 << 3660;
    QTest::newRow("start-quarter-no-warning") << false << QTime(6, 45) << QTime(6, 45) << false << 27 << 65700;
    // As an end, 23:59 stands for midnight. It is no multiple of 15 minutes, yet it brings no
    // warning and makes the shift last the full 86400 seconds.
    QTest::newRow("end-23:59-whole-day") << true << QTime(23, 59) << QTime(23, 59) << false << 96 << 86400;
    QTest::newRow("end-20:00") << true << QTime(20, 0) << QTime(20, 0) << false << 80 << 72000;
    QTest::newRow("end-08:07-down") << true << QTime(8, 7) << QTime(8, 0) << true << 32 << 28800;
}

void TstDutyShifts::typedTimesRound()
{
    QFETCH(bool, endEdit);
    QFETCH(QTime, typed);
    QFETCH(QTime, shown);
    QFETCH(bool, warned);
    QFETCH(int, sliderValue);
    QFETCH(int, duration);

    DutyEditorWidget editor;
    editor.setDuty(0, 3600);
    auto *slider = editor.findChild<CtkRangeSlider *>();
    QTimeEdit *target = edit(editor, endEdit ? "tmEdEnd" : "tmEdStart");
    // Setting the time from code goes the same way as typing: the field corrects itself and the
    // warning appears before this call returns.
    target->setTime(typed);

    // Compared without seconds, which the rounding rule says nothing about.
    QCOMPARE(target->time().toString(QStringLiteral("HH:mm")), shown.toString(QStringLiteral("HH:mm")));
    QCOMPARE(endEdit ? slider->secondValue() : slider->firstValue(), sliderValue);
    QCOMPARE(editor.duration(), duration);
    const QList<QMessageBox *> boxes = boxesOf(&editor);
    QCOMPARE(boxes.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Предупреждение"));
        QCOMPARE(boxes.first()->text(),
                 QStringLiteral("Время должно быть кратно 15 минутам. Значение будет округлено."));
    }
}

void TstDutyShifts::setDutyShowsTheShift()
{
    DutyEditorWidget editor;
    QSignalSpy changed(&editor, &DutyEditorWidget::dutyChanged);
    editor.setDuty(28800, 43200);
    auto *slider = editor.findChild<CtkRangeSlider *>();
    QCOMPARE(edit(editor, "tmEdStart")->time(), QTime(8, 0));
    QCOMPARE(edit(editor, "tmEdEnd")->time(), QTime(20, 0));
    QCOMPARE(edit(editor, "tmDuration")->time(), QTime(12, 0));
    QCOMPARE(slider->firstValue(), 32);
    QCOMPARE(slider->secondValue(), 80);
    QVERIFY(!changed.isEmpty());
    // The signal carries start and duration. setDuty() fills several fields and may emit on the
    // way, so only the last emission has to be right.
    QCOMPARE(changed.last(), (QList<QVariant>{28800, 43200}));

    // A shift over midnight.
    edit(editor, "tmEdStart")->setTime(QTime(20, 0));
    // The end lies before the start, so a day is added: 28800 - 72000 + 86400 = 43200.
    edit(editor, "tmEdEnd")->setTime(QTime(8, 0));
    QCOMPARE(editor.duration(), 43200);
    QCOMPARE(slider->isWrappedRange(), true);
}

void TstDutyShifts::wholeDayRoundTrips()
{
    // A 24-hour shift from 08:00 once came back as 08:00-23:59 lasting 16 hours.
    DutyEditorWidget editor;
    editor.setDuty(28800, 86400);
    auto *slider = editor.findChild<CtkRangeSlider *>();
    QCOMPARE(editor.startTime(), 28800);
    QCOMPARE(editor.duration(), 86400);
    QCOMPARE(edit(editor, "tmEdEnd")->time(), QTime(8, 0));
    // Start and end are both 08:00, just as in a shift of no length; this state of the slider
    // marks the full day.
    QCOMPARE(slider->isWrappedFull(), true);

    // Through the list: open the shift, accept without edits.
    DutyTableView view;
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDutyList({Duty{7, 28800, 86400}});
    QCOMPARE(view.model()->index(0, 0).data().toString(), QStringLiteral(" 08:00 - 08:00 [1дн]"));
    // In a shift's row, column 1 opens the editor and column 2 asks about deleting.
    clickCell(view, 0, 1);
    QDialog *dialog = nullptr;
    DutyEditorWidget *opened = openEditor(view, &dialog);
    QVERIFY(opened);
    QCOMPARE(opened->duration(), 86400);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // The id must survive as well as the times.
    QCOMPARE(view.dutyList(), (QList<Duty>{Duty{7, 28800, 86400}}));
}

void TstDutyShifts::durationAboveADayWraps()
{
    DutyEditorWidget editor;
    editor.setDuty(0, 90000);
    // 90000 seconds are 25 hours; less one day, 1 hour is left.
    QCOMPARE(edit(editor, "tmDuration")->time(), QTime(1, 0));
    QCOMPARE(editor.duration(), 3600);
    QCOMPARE(DutyEditorWidget::dutyDuration(72000, 28800), 43200);
    // Equal times mean no length here, not a full day.
    QCOMPARE(DutyEditorWidget::dutyDuration(3600, 3600), 0);
    // 86340 is 23:59, which as an end counts as 24:00, so the result is 86400 and not 86340.
    QCOMPARE(DutyEditorWidget::dutyDuration(0, 86340), 86400);
}

void TstDutyShifts::dutyText_data()
{
    QTest::addColumn<int>("time");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("text");
    QTest::newRow("day-shift") << 28800 << 43200 << QStringLiteral(" 08:00 - 20:00 [12час]");
    // 79200 + 14400 = 93600, which is 7200 past midnight, so the end reads 02:00.
    QTest::newRow("over-midnight") << 79200 << 14400 << QStringLiteral(" 22:00 - 02:00 [4час]");
    // An end exactly at 86400 is written 23:59 rather than 00:00.
    QTest::newRow("ends-at-midnight") << 72000 << 14400 << QStringLiteral(" 20:00 - 23:59 [4час]");
    QTest::newRow("minutes") << 30600 << 5400 << QStringLiteral(" 08:30 - 10:00 [1час 30мин]");
}

void TstDutyShifts::dutyText()
{
    QFETCH(int, time);
    QFETCH(int, duration);
    QFETCH(QString, text);
    QCOMPARE(DutyTableView::dutyText(time, duration), text);
}

void TstDutyShifts::addingFollowsTheLastShift_data()
{
    QTest::addColumn<QList<Duty>>("shifts");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("duration");
    // With no shift to follow, the editor proposes 08:00 and 12 hours.
    QTest::newRow("empty-list") << QList<Duty>() << 28800 << 43200;
    // The new shift starts where the last one ends and takes over its length: 79200 + 14400 -
    // 86400 = 7200.
    QTest::newRow("after-22:00-4h") << QList<Duty>{Duty{0, 79200, 14400}} << 7200 << 14400;
    // Only the last shift counts: 28800 + 7200 = 36000, again for 7200 seconds.
    QTest::newRow("after-two") << QList<Duty>{Duty{0, 0, 3600}, Duty{0, 28800, 7200}} << 36000 << 7200;
}

void TstDutyShifts::addingFollowsTheLastShift()
{
    QFETCH(QList<Duty>, shifts);
    QFETCH(int, start);
    QFETCH(int, duration);

    DutyTableView view;
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDutyList(shifts);
    // The add row follows the shifts, so its index equals their number.
    const int addRow = shifts.size();
    QCOMPARE(view.model()->rowCount(), shifts.size() + 1);
    QCOMPARE(view.model()->index(addRow, 0).data().toString(), QStringLiteral(" Добавить.."));
    clickCell(view, addRow, 0);
    QDialog *dialog = nullptr;
    DutyEditorWidget *editor = openEditor(view, &dialog);
    QVERIFY(editor);
    QCOMPARE(editor->startTime(), start);
    QCOMPARE(editor->duration(), duration);
}

void TstDutyShifts::acceptingAddsAndEdits()
{
    DutyTableView view;
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDutyList({Duty{4, 79200, 14400}});

    clickCell(view, 1, 0);
    QDialog *dialog = nullptr;
    QVERIFY(openEditor(view, &dialog));
    dialog->accept();
    // The proposal is taken as it stands: 02:00 for 4 hours. A new shift has the id 0.
    QCOMPARE(view.dutyList(), (QList<Duty>{Duty{4, 79200, 14400}, Duty{0, 7200, 14400}}));
    QCOMPARE(view.model()->index(1, 0).data().toString(), QStringLiteral(" 02:00 - 06:00 [4час]"));

    // Editing keeps the id; an edit to zero length removes the shift.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickCell(view, 0, 1);
    DutyEditorWidget *editor = openEditor(view, &dialog);
    QVERIFY(editor);
    edit(*editor, "tmEdEnd")->setTime(QTime(23, 0));
    dialog->accept();
    // Moving the end from 02:00 to 23:00 leaves 22:00 to 23:00, 3600 seconds.
    QCOMPARE(view.dutyList().first(), (Duty{4, 79200, 3600}));
    QCOMPARE(view.model()->index(0, 0).data().toString(), QStringLiteral(" 22:00 - 23:00 [1час]"));

    // Deletes the accepted dialog before the next one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickCell(view, 0, 1);
    editor = openEditor(view, &dialog);
    QVERIFY(editor);
    edit(*editor, "tmEdEnd")->setTime(QTime(22, 0));
    // The end now equals the start, which means zero length, and accepting that takes the shift
    // out of the list.
    QCOMPARE(editor->duration(), 0);
    dialog->accept();
    QCOMPARE(view.dutyList(), (QList<Duty>{Duty{0, 7200, 14400}}));
    // One shift and the add row remain.
    QCOMPARE(view.model()->rowCount(), 2);
}

void TstDutyShifts::duplicateShiftIsRefused()
{
    DutyTableView view;
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDutyList({Duty{4, 28800, 43200}, Duty{5, 72000, 43200}});

    // A new shift equal to the first one: OK says why and keeps the dialog.
    clickCell(view, 2, 0);
    QDialog *dialog = nullptr;
    DutyEditorWidget *editor = openEditor(view, &dialog);
    QVERIFY(editor);
    // The same start and length as the first shift. The id plays no part in the comparison, as the
    // new shift does not have 4.
    editor->setDuty(28800, 43200);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("dutyRefusedLabel"));
    QVERIFY(message);
    QCOMPARE(dialog->isVisible(), true);
    QCOMPARE(message->isVisibleTo(dialog), true);
    QCOMPARE(message->text(), QStringLiteral("Такая смена уже есть в списке: 08:00 - 20:00"));
    // The dialog has to grow for the message, or its contents would be squeezed.
    QVERIFY(dialog->height() >= dialog->sizeHint().height());
    QCOMPARE(view.dutyList().size(), 2);

    // Another start is a new shift: the message goes and OK adds it.
    edit(*editor, "tmEdStart")->setTime(QTime(9, 0));
    // The message goes as soon as the times change, without waiting for another OK.
    QCOMPARE(message->isVisibleTo(dialog), false);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(view.dutyList().size(), 3);
    QCOMPARE(view.dutyList().last().time, 32400);

    // A shift edited into another one's times is refused too; kept as it
    // is, it is no duplicate of itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickCell(view, 1, 1);
    editor = openEditor(view, &dialog);
    QVERIFY(editor);
    // Accepting with nothing changed must close the dialog, so the row being edited is left out of
    // the search for duplicates.
    dialog->accept();
    QCOMPARE(dialog->isVisible(), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickCell(view, 1, 1);
    editor = openEditor(view, &dialog);
    QVERIFY(editor);
    editor->setDuty(28800, 43200);
    // The refusal works through accept() itself, not only through a click on OK.
    dialog->accept();
    QCOMPARE(dialog->isVisible(), true);
    QCOMPARE(view.dutyList().at(1), (Duty{5, 72000, 43200}));
    // Rejecting closes the refused dialog and leaves the list as it was.
    dialog->reject();
}

void TstDutyShifts::deleteAsksFirst()
{
    DutyTableView view;
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Both shifts have the id 0, as new ones do, so deleting must go by row; going by id could hit
    // the wrong one.
    view.setDutyList({Duty{0, 0, 3600}, Duty{0, 3600, 3600}});

    // The add row's delete cell does nothing.
    clickCell(view, 2, 2);
    QCOMPARE(boxesOf(&view).size(), 0);

    clickCell(view, 0, 2);
    QList<QMessageBox *> boxes = boxesOf(&view);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Удаление"));
    QCOMPARE(boxes.first()->text(), QStringLiteral("Удалить смену?"));
    answer(boxes.first(), QMessageBox::No);
    // Answering No leaves the list alone.
    QCOMPARE(view.dutyList().size(), 2);

    // Clears away the answered box, so that the count below sees only the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clickCell(view, 0, 2);
    boxes = boxesOf(&view);
    QCOMPARE(boxes.size(), 1);
    answer(boxes.first(), QMessageBox::Yes);
    QCOMPARE(starts(view.dutyList()), QList<int>{3600});
    QCOMPARE(view.model()->rowCount(), 2);
}

void TstDutyShifts::dragReorders_data()
{
    // The row being dragged, or -1 for none.
    QTest::addColumn<int>("current");
    // The row dropped on, or -1 for the empty area below the rows.
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<int>>("order");
    // Shifts 1, 2, 3 start at 1, 2 and 3 o'clock; row 3 is the add row.
    QTest::newRow("first-onto-third") << 0 << 2 << QList<int>{2, 3, 1};
    // The dragged shift takes the target's place and the others move down by one.
    QTest::newRow("third-onto-first") << 2 << 0 << QList<int>{3, 1, 2};
    // The add row has to stay last, so a drop on it puts the shift at the end of the shifts.
    QTest::newRow("onto-add-row") << 0 << 3 << QList<int>{2, 3, 1};
    QTest::newRow("below-the-rows") << 1 << -1 << QList<int>{1, 3, 2};
    // The add row is no shift, so dragging it changes nothing.
    QTest::newRow("from-the-add-row") << 3 << 0 << QList<int>{1, 2, 3};
    QTest::newRow("no-current-row") << -1 << 0 << QList<int>{1, 2, 3};
}

void TstDutyShifts::dragReorders()
{
    QFETCH(int, current);
    QFETCH(int, target);
    QFETCH(QList<int>, order);

    DropTarget view;
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setDutyList({Duty{1, 3600, 600}, Duty{2, 7200, 600}, Duty{3, 10800, 600}});
    if (current >= 0)
        view.setCurrentIndex(view.model()->index(current, 0));
    else
        view.setCurrentIndex(QModelIndex());
    // Near the bottom edge, which in a view this high should lie below the four rows.
    const QPoint at = target >= 0 ? view.visualRect(view.model()->index(target, 0)).center()
                                  : QPoint(10, view.viewport()->height() - 3);
    QMimeData mime;
    // The format that Qt's item views use for their own drags. The data is empty, because the
    // shift to move is taken from the current row.
    mime.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&drop);

    QList<int> ids;
    for (const Duty &duty : view.dutyList())
        ids.append(duty.id);
    QCOMPARE(ids, order);
    // Three shifts and the add row; a move must neither lose nor double one.
    QCOMPARE(view.model()->rowCount(), 4);
    // The model's rows have to follow the same order as the list.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(view.model()->index(row, 0).data(DutyTableView::TimeRole).toInt(), view.dutyList().at(row).time);
}

void TstDutyShifts::delegatePosition_data()
{
    QTest::addColumn<QRect>("cell");
    QTest::addColumn<QSize>("pixmap");
    QTest::addColumn<QPoint>("position");
    // Half the spare room on each side: (24 - 12) / 2 = 6 and (20 - 12) / 2 = 4.
    QTest::newRow("even-difference") << QRect(0, 0, 24, 20) << QSize(12, 12) << QPoint(6, 4);
    // 23 - 10 leaves 13, and half of that, 6.5, becomes 7.
    QTest::newRow("odd-difference-rounds-up") << QRect(0, 0, 23, 23) << QSize(10, 10) << QPoint(7, 7);
    // The spare room is -3, and -1.5 rounds up to -1, so the picture sticks out more at the right
    // and bottom.
    QTest::newRow("larger-than-cell") << QRect(0, 0, 20, 20) << QSize(23, 23) << QPoint(-1, -1);
    // The cell's corner is added after rounding: 100 + 6 = 106 and 40 + 5 = 45.
    QTest::newRow("offset-cell") << QRect(100, 40, 23, 20) << QSize(12, 10) << QPoint(106, 45);
}

void TstDutyShifts::delegatePosition()
{
    QFETCH(QRect, cell);
    QFETCH(QSize, pixmap);
    QFETCH(QPoint, position);
    QCOMPARE(MyTableButtonDelegate::pixmapPosition(cell, pixmap), position);
}

void TstDutyShifts::delegatePaintsOnlyTrueCells()
{
    QStandardItemModel model(1, 3);
    // The flag in UserRole decides about the picture. The three cells have it true, false and not
    // set at all.
    model.setData(model.index(0, 0), true, Qt::UserRole);
    model.setData(model.index(0, 1), false, Qt::UserRole);
    model.setData(model.index(0, 2), QStringLiteral("text"), Qt::DisplayRole);
    MyTableButtonDelegate delegate;
    delegate.pixmap = QPixmap(10, 10);
    delegate.pixmap.fill(Qt::red);

    for (int column = 0; column < 3; ++column) {
        QImage image(23, 23, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 23, 23);
        // Selected and focused, because a usual delegate would draw a highlight or a frame then;
        // the count of other colours shows that this one does not.
        option.state = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Enabled;
        delegate.paint(&painter, option, model.index(0, column));
        // Painting must be finished before the pixels are read.
        painter.end();
        int red = 0;
        int other = 0;
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 23; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (pixel == qRgb(255, 0, 0))
                    ++red;
                else if (pixel != qRgb(255, 255, 255))
                    ++other;
            }
        }
        QCOMPARE(other, 0);
        // The whole 10 by 10 picture is visible, 100 pixels, or nothing of it.
        QCOMPARE(red, column == 0 ? 100 : 0);
        if (column == 0) {
            // With 13 pixels to spare the picture begins at 7, so (7, 7) is its first red pixel
            // and (6, 6) is still background.
            QCOMPARE(image.pixel(7, 7), qRgb(255, 0, 0));
            QCOMPARE(image.pixel(6, 6), qRgb(255, 255, 255));
        }
    }
}

QTEST_MAIN(TstDutyShifts)
#include "tst_dutyshifts.moc"
