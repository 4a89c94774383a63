/*
 * Turns the wheel over input fields and checks where the movement ends up. For each test init()
 * builds a small window with a scroll area, and the tests fill it with fields from makeField() and
 * a tall filler that makes it scroll. WheelGuard::protect() is called on a widget tree, then
 * WheelTurn sends the wheel to a field. An unfocused field must keep its value while the
 * surrounding area moves; a focused one must change while the area stays still.
 */
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

#include "wheelturn.h"
#include "widgets/wheelguard.h"

// The mouse wheel over a guarded form: it scrolls the form and changes no
// field that the operator has not clicked into.
class TstWheelGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wheelScrollsPastTheField_data();
    void wheelScrollsPastTheField();
    void innerAreaAtItsEndPassesTheWheelOut();
    void formWithoutScrollingKeepsItsValues();

private:
    QWidget *makeField(const QString &kind, QWidget *parent) const;

    // Owns the whole window. The three raw pointers below point into it, so they are valid only
    // between init() and cleanup().
    std::unique_ptr<QWidget> m_window;
    QScrollArea *m_area = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_fields = nullptr;
};

// Qt Test calls this before each test function and each data row, so scroll position, values and
// focus do not carry over.
void TstWheelGuard::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(240, 160);
    auto *layout = new QVBoxLayout(m_window.get());
    m_area = new QScrollArea(m_window.get());
    // The content follows the width of the area but is never made smaller than its minimum, so
    // tall content scrolls instead of being squashed.
    m_area->setWidgetResizable(true);
    layout->addWidget(m_area);
    m_content = new QWidget;
    m_fields = new QVBoxLayout(m_content);
    m_area->setWidget(m_content);
}

void TstWheelGuard::cleanup()
{
    m_window.reset();
}

QWidget *TstWheelGuard::makeField(const QString &kind, QWidget *parent) const
{
    if (kind == QLatin1String("spin")) {
        auto *box = new QSpinBox(parent);
        box->setRange(0, 100);
        // 10 lies away from both ends of the range, so an unwanted step in either direction would
        // show.
        box->setValue(10);
        return box;
    }
    if (kind == QLatin1String("double")) {
        auto *box = new QDoubleSpinBox(parent);
        box->setRange(1, 500);
        box->setValue(10);
        return box;
    }
    if (kind == QLatin1String("combo")) {
        auto *box = new QComboBox(parent);
        // The first entry becomes current, and turning the wheel down would move on to the second,
        // so index 0 can tell whether the wheel got through.
        box->addItems({QStringLiteral("Сегодня"), QStringLiteral("Вчера"), QStringLiteral("Позавчера")});
        return box;
    }
    // Any other kind ends up here, including the "date" used in the data rows.
    auto *date = new QDateEdit(QDate(2024, 3, 15), parent);
    return date;
}

void TstWheelGuard::wheelScrollsPastTheField_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("addedLater");
    QTest::newRow("spin-box") << "spin" << false;
    QTest::newRow("double-spin-box") << "double" << false;
    QTest::newRow("combo-box") << "combo" << false;
    QTest::newRow("date-field") << "date" << false;
    // Controls built after the form was guarded, as a report template's.
    QTest::newRow("spin-box-added-later") << "double" << true;
    QTest::newRow("combo-box-added-later") << "combo" << true;
}

void TstWheelGuard::wheelScrollsPastTheField()
{
    QFETCH(QString, kind);
    QFETCH(bool, addedLater);
    QWidget *field = nullptr;
    if (!addedLater)
        field = makeField(kind, m_content);
    auto *tail = new QWidget(m_content);
    // The filler is far taller than the 160 pixel window, which guarantees something to scroll.
    tail->setFixedHeight(1000);
    WheelGuard::protect(m_window.get());
    if (addedLater) {
        // The field enters the guarded form inside a holder that was put together beforehand. The
        // guard therefore has to look into a newly added widget, not just at the widget itself.
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        field = makeField(kind, nullptr);
        holderLayout->addWidget(field);
        m_fields->addWidget(holder);
    } else {
        m_fields->addWidget(field);
    }
    m_fields->addWidget(tail);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QScrollBar *bar = m_area->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Spin boxes, date fields and combo boxes accept focus from the wheel by default. StrongFocus
    // keeps Tab and click but drops the wheel, also for fields added after protect().
    QCOMPARE(field->focusPolicy(), Qt::StrongFocus);

    const QString before = WheelTurn::shownValue(field);
    WheelTurn::turn(field, false);
    QCOMPARE(WheelTurn::shownValue(field), before);
    QVERIFY2(bar->value() > 0, "the form did not scroll");
    // The turn must not hand over the focus either, or the next one would change the value.
    QVERIFY(QApplication::focusWidget() != field);

    // Once the operator has gone into the field, the wheel is the field's.
    m_area->ensureWidgetVisible(field);
    // Taken after ensureWidgetVisible(), which may itself scroll, so that the last check sees only
    // the effect of the wheel.
    const int scrolled = bar->value();
    if (kind == QLatin1String("combo")) {
        // A click would open its list; Tab gives it the focus as well.
        field->setFocus(Qt::TabFocusReason);
    } else {
        // A test click goes straight to the widget it is given, so the inner editor lying at the
        // field's centre has to be clicked itself, as a real mouse would do.
        QWidget *edit = field->childAt(field->rect().center());
        QTest::mouseClick(edit ? edit : field, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()), 2000);
    WheelTurn::turn(field, false);
    QVERIFY2(WheelTurn::shownValue(field) != before, qPrintable(WheelTurn::shownValue(field)));
    QCOMPARE(bar->value(), scrolled);
}

void TstWheelGuard::innerAreaAtItsEndPassesTheWheelOut()
{
    // A form that fits its own scroll area, in a dock that scrolls.
    auto *inner = new QScrollArea(m_content);
    inner->setWidgetResizable(true);
    auto *form = new QWidget;
    auto *formLayout = new QVBoxLayout(form);
    auto *spin = qobject_cast<QSpinBox *>(makeField(QStringLiteral("spin"), form));
    formLayout->addWidget(spin);
    inner->setWidget(form);
    inner->setFixedHeight(80);
    m_fields->addWidget(inner);
    auto *tail = new QWidget(m_content);
    tail->setFixedHeight(1000);
    m_fields->addWidget(tail);
    // Only the inner area is guarded, while the area that should scroll lies outside the protected
    // tree.
    WheelGuard::protect(inner);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Makes sure that the inner area has nothing to scroll; otherwise it could use up the wheel
    // turn itself.
    QCOMPARE(inner->verticalScrollBar()->maximum(), 0);

    WheelTurn::turn(spin, false);
    QCOMPARE(spin->value(), 10);
    QVERIFY(m_area->verticalScrollBar()->value() > 0);
}

void TstWheelGuard::formWithoutScrollingKeepsItsValues()
{
    // This form has no scroll area around it, so the ignored wheel turn has nowhere to go and the
    // field must still keep its value.
    QWidget dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *combo = qobject_cast<QComboBox *>(makeField(QStringLiteral("combo"), &dialog));
    layout->addWidget(combo);
    // The operator is typing elsewhere.
    auto *other = new QLineEdit(&dialog);
    layout->addWidget(other);
    WheelGuard::protect(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Puts the focus in another field on purpose, since a combo box that had it would be allowed
    // to take the wheel.
    other->setFocus();
    QCOMPARE(QApplication::focusWidget(), other);
    WheelTurn::turn(combo, false);
    QCOMPARE(combo->currentIndex(), 0);
}

QTEST_MAIN(TstWheelGuard)
#include "tst_wheelguard.moc"
