/*
 * Checks that windows are widened until their whole title can be read. makeWindow() builds each
 * kind of window with tiny contents, so the title alone decides the width; tests then call
 * TitleFit::fit() directly or rely on the event filter that TitleFit::install() puts on the
 * application. Qt Test runs the slots in the order they are declared, and no test removes the
 * filter. The tests of fit() therefore come first, while nothing else could widen their windows.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include "widgets/titlefit.h"

namespace {

// Long enough that neededWidth() exceeds 300 pixels, which widensToTitle() verifies before it
// relies on it.
const QString LongTitle = QStringLiteral("Удаление шаблона отчета с сервера организации");

// The kinds of windows the program shows, each with contents much narrower
// than its title.
QWidget *makeWindow(const QString &kind, const QString &title)
{
    // The kind must be one of the names below, as an unknown one leaves this pointer null when the
    // shared attributes are set at the end.
    QWidget *window = nullptr;
    if (kind == QLatin1String("message-box")) {
        window = new QMessageBox(QMessageBox::Question, title, QStringLiteral("Да?"),
                                 QMessageBox::Yes | QMessageBox::No);
    } else if (kind == QLatin1String("input-dialog")) {
        auto *input = new QInputDialog;
        input->setLabelText(QStringLiteral("Имя"));
        window = input;
    } else if (kind == QLatin1String("dialog-column")) {
        window = new QDialog;
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel(QStringLiteral("Да")));
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok));
    } else if (kind == QLatin1String("dialog-fixed-layout")) {
        window = new QDialog;
        auto *layout = new QVBoxLayout(window);
        // This constraint ties the window to its layout's size hint, so resizing the window alone
        // would not last; the extra width has to come through the layout.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new QLabel(QStringLiteral("Да")));
    } else if (kind == QLatin1String("dialog-row")) {
        window = new QDialog;
        auto *layout = new QHBoxLayout(window);
        layout->addWidget(new QLabel(QStringLiteral("Да")));
        layout->addWidget(new QLabel(QStringLiteral("Нет")));
    } else if (kind == QLatin1String("dialog-no-layout")) {
        window = new QDialog;
        // There is no layout to carry a minimum here, so the width has to be given to the window
        // itself.
        window->resize(60, 40);
    } else if (kind == QLatin1String("tool-window")) {
        window = new QWidget(nullptr, Qt::Tool);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel(QStringLiteral("Да")));
    }
    // Closing a window deletes it, so cleanup() can dispose of whatever a test leaves open and the
    // tests need not delete anything themselves.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    return window;
}

} // namespace

class TestTitleFit : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void widensToTitle_data();
    void widensToTitle();
    void leavesWideAndUntitledWindowsAlone_data();
    void leavesWideAndUntitledWindowsAlone();
    void neverWiderThanTheScreen();
    void roomForTheFramesTitleFontAndButtons_data();
    void roomForTheFramesTitleFontAndButtons();
    void fittingTwiceAddsNothing();
    void installedFilterFitsShownDialogs_data();
    void installedFilterFitsShownDialogs();
    void installedFilterFollowsTitleChanges();
    void installedFilterLeavesOrdinaryWindows();
};

void TestTitleFit::cleanup()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        window->close();
    // Closed windows are deleted through the event loop; this short wait lets that happen before
    // the next test or data row begins.
    QTest::qWait(1);
}

void TestTitleFit::widensToTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("message-box") << "message-box";
    QTest::newRow("input-dialog") << "input-dialog";
    QTest::newRow("dialog-column") << "dialog-column";
    QTest::newRow("dialog-fixed-layout") << "dialog-fixed-layout";
    QTest::newRow("dialog-row") << "dialog-row";
    QTest::newRow("dialog-no-layout") << "dialog-no-layout";
    QTest::newRow("tool-window") << "tool-window";
}

void TestTitleFit::widensToTitle()
{
    QFETCH(QString, kind);
    QPointer<QWidget> window = makeWindow(kind, LongTitle);
    const int needed = TitleFit::neededWidth(window);
    // Guards the test itself: if the title needed little room, the contents could reach that width
    // and the check below would prove nothing.
    QVERIFY2(needed > 300, qPrintable(QString::number(needed)));
    TitleFit::fit(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window system may apply the size some time after the window appears, so the width is
    // polled instead of read once.
    QTRY_VERIFY_WITH_TIMEOUT(window->width() >= needed, 2000);
    // The contents still fit: a message box keeps its text and buttons.
    QVERIFY(window->height() >= window->minimumSizeHint().height() || !window->layout());
}

void TestTitleFit::leavesWideAndUntitledWindowsAlone_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");
    QTest::newRow("no-title") << QString() << 120;
    QTest::newRow("short-title-wide-window") << QStringLiteral("Ошибка") << 500;
}

void TestTitleFit::leavesWideAndUntitledWindowsAlone()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    auto *dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(QStringLiteral("Да"));
    // The label forces the dialog to at least this width, so 500 pixels already leave more than
    // enough room for the short title in the second row.
    label->setMinimumWidth(width);
    layout->addWidget(label);
    dialog->setWindowTitle(title);
    const int minimum = dialog->minimumSizeHint().width();
    TitleFit::fit(dialog);
    // fit() must add nothing to the layout and leave the minimum alone, since one window has no
    // title to show and the other already has room for it.
    QCOMPARE(layout->count(), 1);
    QCOMPARE(dialog->minimumSizeHint().width(), minimum);
}

void TestTitleFit::neverWiderThanTheScreen()
{
    // Twenty copies of the 45-character title make 900 characters, meant to be wider than the
    // screen, so the upper limit decides.
    QPointer<QWidget> window = makeWindow(QStringLiteral("message-box"), LongTitle.repeated(20));
    // Unlike in widensToTitle(), the window is shown before fit(), so this also covers widening
    // one that is already visible.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const int screen = window->screen()->availableGeometry().width();
    // The needed width is cut to exactly the usable width of the window's own screen, which may be
    // less than the full screen when panels take up space.
    QCOMPARE(TitleFit::neededWidth(window), screen);
    TitleFit::fit(window);
    // One pixel of slack is allowed below the limit but none above it.
    QTRY_VERIFY(window->width() >= screen - 1);
    QVERIFY(window->width() <= screen);
}

void TestTitleFit::roomForTheFramesTitleFontAndButtons_data()
{
    // The program's own font; the window manager draws titles in the
    // desktop's font, bold.
    QTest::addColumn<QFont>("applicationFont");
    // One row has a small program font and the other a font 6 points above the desktop's, so that
    // each of the two fonts gets its turn to be the wider one.
    QTest::newRow("narrow-application-font") << QFont(QStringLiteral("Arial"), 8);
    QFont large = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    large.setPointSize(large.pointSize() + 6);
    QTest::newRow("application-font-larger-than-the-desktops") << large;
}

void TestTitleFit::roomForTheFramesTitleFontAndButtons()
{
    QFETCH(QFont, applicationFont);
    const QFont before = QApplication::font();
    // The font is set before the box is built and measured, and put back at the end because it
    // applies to the whole application.
    QApplication::setFont(applicationFont);
    const QString title = QStringLiteral("Ошибка авторизации");
    QPointer<QWidget> box = makeWindow(QStringLiteral("message-box"), title);
    const int needed = TitleFit::neededWidth(box);
    // One width has to satisfy both fonts. If a bold font is 16 pixels high, for example, the box
    // needs 4 * 16 = 64 pixels beyond the title set in it.
    for (QFont font : {applicationFont, QFontDatabase::systemFont(QFontDatabase::GeneralFont)}) {
        font.setBold(true);
        const QFontMetrics metrics(font);
        // The title in either font, and beside it the icon and the three
        // buttons, each at least a line of that font wide.
        QVERIFY2(needed >= metrics.horizontalAdvance(title) + 4 * metrics.height(),
                 qPrintable(QStringLiteral("%1 for %2").arg(needed).arg(font.toString())));
    }
    TitleFit::fit(box);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTRY_VERIFY_WITH_TIMEOUT(box->width() >= needed, 2000);
    QApplication::setFont(before);
}

void TestTitleFit::fittingTwiceAddsNothing()
{
    QPointer<QWidget> window = makeWindow(QStringLiteral("dialog-column"), LongTitle);
    TitleFit::fit(window);
    // A second fit() that added another widening item would raise this count, and one that added
    // its extra to the previous result would raise the minimum.
    const int items = window->layout()->count();
    const QSize minimum = window->minimumSizeHint();
    TitleFit::fit(window);
    QCOMPARE(window->layout()->count(), items);
    QCOMPARE(window->minimumSizeHint(), minimum);
}

void TestTitleFit::installedFilterFitsShownDialogs_data()
{
    // Using the same rows means the filter has to handle every kind of window that a direct fit()
    // does.
    widensToTitle_data();
}

void TestTitleFit::installedFilterFitsShownDialogs()
{
    QFETCH(QString, kind);
    QObject *filter = TitleFit::install(qApp);
    // Installing again returns the existing filter, so the later tests can call install() without
    // stacking up filters.
    QCOMPARE(TitleFit::install(qApp), filter);
    QPointer<QWidget> window = makeWindow(kind, LongTitle);
    // There is no call to fit() here: the filter has to react to the window being shown.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->width() >= TitleFit::neededWidth(window), 2000);
}

void TestTitleFit::installedFilterFollowsTitleChanges()
{
    TitleFit::install(qApp);
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Да"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const int before = box->width();
    // The title changes while the box is already on screen, so the filter has to react to the
    // change itself and not only to showing.
    box->setWindowTitle(LongTitle);
    QTRY_VERIFY_WITH_TIMEOUT(box->width() >= TitleFit::neededWidth(box), 2000);
    // Rules out a box that was wide enough from the start, for which the check above would pass
    // without any growth.
    QVERIFY(box->width() > before);
}

void TestTitleFit::installedFilterLeavesOrdinaryWindows()
{
    TitleFit::install(qApp);
    // This is a plain window, whereas the "tool-window" kind is a QWidget with Qt::Tool and does
    // get widened. The window type decides, not the class.
    auto *plain = new QWidget;
    plain->setAttribute(Qt::WA_DeleteOnClose);
    plain->setWindowTitle(LongTitle);
    plain->resize(100, 50);
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain));
    // 0 is Qt's default, so this shows that the filter put no minimum on the window in spite of
    // its long title.
    QCOMPARE(plain->minimumWidth(), 0);
}

QTEST_MAIN(TestTitleFit)
#include "tst_titlefit.moc"
