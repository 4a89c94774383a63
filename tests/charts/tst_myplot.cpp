/*
 * Exercises the chart widget and its graph from outside: label texts and time ticks, labels that
 * keep clear of one another, the marker and tracer that follow the mouse, panning, zooming and
 * drawing. Many tests use a plot of fixed pixel size with zero margins, so that the place of a
 * point can be worked out by hand and compared exactly. Mouse and wheel events are sent straight
 * to the widget, or the marker is moved by a direct call. Where size or margins change, replot()
 * has to run before pixel positions are read. No plot is shared between tests.
 */
#include <QtTest>

#include "chartsfixture.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"
#include "myplot/myqcpaxistickerdatetime.h"
#include "quiet.h"

using namespace ChartsFixture;

namespace {

// The ticker's label, reachable from the test.
class OpenTicker : public MyQCPAxisTickerDateTime
{
public:
    using MyQCPAxisTickerDateTime::MyQCPAxisTickerDateTime;
    // getTickLabel() is protected in the library's ticker, so a subclass has to pass it on.
    QString label(double tick) { return getTickLabel(tick, QLocale::c(), QLatin1Char('g'), 0); }
};

// The library's own date ticker, opened up in the same way as the measure for what the shifted one
// shows.
class OpenBaseTicker : public QCPAxisTickerDateTime
{
public:
    QString label(double tick) { return getTickLabel(tick, QLocale::c(), QLatin1Char('g'), 0); }
};

// A 400 x 200 plot whose axis rect fills it: key 0..100 (4 px a key),
// value 0..10 (value 5 on row 99).
std::unique_ptr<MyPlot> makePlot()
{
    // With no margins, 400 px stand for 100 keys and 200 px for 10 values. The bottom row is 199,
    // so a value v lies on row 199 - 20 * v and a key k at x = 4 * k. The expected pixels in the
    // tests below rest on this.
    auto plot = std::make_unique<MyPlot>(QStringLiteral("test"));
    plot->resize(400, 200);
    plot->setViewport(QRect(0, 0, 400, 200)); // never shown, so never resized
    plot->axisRect()->setAutoMargins(QCP::msNone);
    plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    plot->xAxis->setRange(0, 100);
    plot->yAxis->setRange(0, 10);
    // Works out the layout: until then the axis rect has neither the new size nor the zero
    // margins, and pixel positions would be off.
    plot->replot();
    return plot;
}

MyGraph *addLine(MyPlot *plot, int points = 11)
{
    MyGraph *graph = plot->addGraph(plot->xAxis, plot->yAxis);
    QVector<double> keys;
    QVector<double> values;
    for (int i = 0; i < points; ++i) {
        keys << i * 10.0;
        // Odd points are at 5 and even ones at 2, so point 3 is (30, 5) and lies at pixel (120,
        // 99) on the plot from makePlot().
        values << (i % 2 ? 5.0 : 2.0);
    }
    // The last argument promises ascending keys, so the graph does not sort them itself.
    graph->setData(keys, values, true);
    return graph;
}

// Delivers the event before returning, so the result can be checked on the next line. A move while
// dragging has no button of its own, only the held ones in buttons.
void send(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
          Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, pos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void wheel(QWidget *target, QPoint pos, int delta)
{
    // The turn goes in as the angle delta, in eighths of a degree: 120 is one notch of a usual
    // wheel. The pixel delta is left empty.
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Records the mouse and wheel events that reach it.
class Recorder : public QWidget
{
public:
    QList<QEvent::Type> types;

protected:
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            types << e->type();
            // Accepting ends the event here, so it is not passed on to a further parent; other
            // kinds of event keep their usual handling.
            e->accept();
            return true;
        default:
            return QWidget::event(e);
        }
    }
};

} // namespace

// QTest runs the private slots in the order declared, and repeats a test for each row of the slot
// that has its name plus _data. Each test makes its own plots, so tests can be moved or run alone.
class TestMyPlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void labelText_data();
    void labelText();
    void tickerAddsOffset();
    void markerLabelText_data();
    void markerLabelText();
    void dayBoundariesShowTheDate_data();
    void dayBoundariesShowTheDate();
    void indexLabelsDoNotCoverEachOther();
    void styledSegments_data();
    void styledSegments();
    void indexLabels();
    void indexLabelNearTopGoesBelow();
    void tracerLabelNearRightEdgeGoesLeft();
    void setVisibleHidesLabelsAndSignals();
    void keyHitFindsPointFarAway();
    void exactHitCounts();
    void hiddenMarkersKeepIndex();
    void noTracerGraphEmitsOnce();
    void markerClampedToAxisRect();
    void panKeyAxisOnly();
    void wheelZoomsKeyAxisOnly();
    void doubleClickRestoresHomeRanges();
    void forwardedEventsLeavePlotAlone();
    void valueMarkersFollowTheirLine();
    void resizeIgnoredWhenClosing();
    void renderStyledGraph();
    void piecewiseFillMatchesOnePolygon();
    void indexLabelsKeepClearOfTitle();
    void crowdedLabelsKeepClearAndTheTracerNamesTheRest();
    void stepGraphTracerReadsStepUnderMarker_data();
    void stepGraphTracerReadsStepUnderMarker();
};

void TestMyPlot::initTestCase()
{
    // The expected hours are UTC plus the plot's own offset; the machine's local zone must not
    // come on top.
    useUtc();
}

void TestMyPlot::labelText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<int>("keyPrecision"); // -1: default
    QTest::addColumn<int>("valuePrecision");
    QTest::addColumn<double>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("onOffTexts");
    QTest::addColumn<QString>("text");
    // Without precisions set, key and value both get one decimal.
    QTest::newRow("default") << QString() << QString() << -1 << -1 << 12.5 << 3.0 << false << "x: 12.5, y: 3.0";
    QTest::newRow("template") << "@x/@y" << QString() << -1 << -1 << 12.5 << 3.0 << false << "12.5/3.0";
    QTest::newRow("no-placeholders") << "Скорость" << QString() << -1 << -1 << 1.0 << 2.0 << false << "Скорость";
    // The key goes in first and the value is then replaced in the whole text: the quoted time
    // format prints @y literally, and that @y becomes 7.0.
    QTest::newRow("y-in-key-replaced-too") << "@x" << "'@y'" << -1 << -1 << 0.0 << 7.0 << false << "7.0";
    QTest::newRow("whole-numbers") << "@y км/ч" << QString() << 0 << 0 << 1.0 << 87.6 << false << "88 км/ч";
    // A key at 08:00 plus the three hours of offset set in labelText() gives 11:00.
    QTest::newRow("time-with-offset") << "@y: @x" << "hh:mm" << 1 << 0 << double(Day + 8 * Hour) << 1.0 << false
                                      << "1: 11:00";
    QTest::newRow("value-text") << "Зажигание @y: @x" << "hh:mm" << -1 << -1 << double(Day) << 1.0 << true
                                << "Зажигание вкл: 03:00";
    // A value is replaced only by a text of its own; 0.5 has none and is printed as a number.
    QTest::newRow("value-between-texts") << "@y" << QString() << -1 << -1 << 0.0 << 0.5 << true << "0.5";
    QTest::newRow("value-off") << "@y" << QString() << -1 << -1 << 0.0 << 0.0 << true << "выкл";
}

void TestMyPlot::labelText()
{
    QFETCH(QString, format);
    QFETCH(QString, timeFormat);
    QFETCH(int, keyPrecision);
    QFETCH(int, valuePrecision);
    QFETCH(double, key);
    QFETCH(double, value);
    QFETCH(bool, onOffTexts);
    QFETCH(QString, text);
    MyPlot plot(QStringLiteral("test"));
    plot.setTimeOffset(3 * 3600);
    MyGraph *graph = plot.addGraph(plot.xAxis, plot.yAxis);
    // A null format leaves the graph's default template in place.
    if (!format.isNull())
        graph->setLabelFormat(format, timeFormat);
    // The key precision decides for both: a row with -1 there leaves the value precision at its
    // default too.
    if (keyPrecision >= 0)
        graph->setPrecision(keyPrecision, valuePrecision);
    if (onOffTexts)
        graph->setValueTexts({{0, QStringLiteral("выкл")}, {1, QStringLiteral("вкл")}});
    QCOMPARE(graph->labelText(key, value), text);
}

void TestMyPlot::tickerAddsOffset()
{
    OpenTicker shifted(3 * 3600);
    OpenBaseTicker base;
    for (QCPAxisTickerDateTime *ticker : {static_cast<QCPAxisTickerDateTime *>(&shifted),
                                          static_cast<QCPAxisTickerDateTime *>(&base)})
        ticker->setDateTimeFormat(QStringLiteral("hh:mm"));
    QCOMPARE(shifted.label(Day), QStringLiteral("03:00"));
    // 22:00 plus three hours passes midnight and must wrap to 01:00.
    QCOMPARE(shifted.label(Day + 22 * Hour), QStringLiteral("01:00"));
    // The same label must come from the plain ticker when the tick itself is moved on by 10800
    // seconds.
    QCOMPARE(shifted.label(Day + 600), base.label(Day + 600 + 3 * 3600));

    MyPlot plot(QStringLiteral("test"));
    plot.setTimeOffset(3 * 3600);
    // The offset is set before the ticker is made and must be carried into it.
    plot.setDateTimeTicker(QStringLiteral("hh:mm"));
    auto ticker = plot.xAxis->ticker().dynamicCast<MyQCPAxisTickerDateTime>();
    QVERIFY(ticker);
    QCOMPARE(ticker->timeOffset(), 3 * 3600);
    QCOMPARE(ticker->tickCount(), 10);
    QCOMPARE(ticker->dateTimeFormat(), QStringLiteral("hh:mm"));
}

void TestMyPlot::markerLabelText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    const QDateTime shifted = QDateTime::fromSecsSinceEpoch(Day + 8 * Hour + 3 * 3600);
    // The month in Russian whatever the machine's locale.
    QTest::newRow("time-three-hours-on") << "hh:mm [d MMM]" << 0
                                         << shifted.toString(QStringLiteral("hh:mm [d ")) + QStringLiteral("янв.]");
    // With no time format the label is the bare key, without the three hours.
    QTest::newRow("whole-key") << QString() << 0 << QString::number(Day + 8 * Hour);
}

void TestMyPlot::markerLabelText()
{
    QFETCH(QString, format);
    QFETCH(int, precision);
    QFETCH(QString, text);
    auto plot = makePlot();
    plot->setTimeOffset(3 * 3600);
    // 400 seconds over 400 px make one second a pixel, so x = 200 falls exactly on Day + 8 hours.
    plot->xAxis->setRange(Day + 8 * Hour - 200, Day + 8 * Hour + 200); // key at x = 200
    plot->createMarkerLabel(Qt::white, QColor("#0C457D"), format, precision);
    QSignalSpy keys(plot.get(), &MyPlot::markerKeyChanged);
    plot->updateMarkerPostion(QPoint(200, 50));
    QCOMPARE(plot->markerLabel()->text(), text);
    // The row's text is partly built with QDateTime; this holds the result to a written-out hour
    // and date as well.
    if (!format.isEmpty())
        QVERIFY2(text.startsWith(QStringLiteral("11:00 [1 янв")), qPrintable(text));
    QCOMPARE(keys.count(), 1);
    // Only the label is shifted: the signal carries the key itself, without the offset.
    QCOMPARE(keys.first().first().toDouble(), double(Day + 8 * Hour));
}

void TestMyPlot::dayBoundariesShowTheDate_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QStringList>("dates");
    // Both ends are midnights and count, so three days have four dates.
    QTest::newRow("three-days") << 0 << double(Day) << double(Day + 3 * 86400)
                                << QStringList{"1 янв.", "2 янв.", "3 янв.", "4 янв."};
    // The range starts at 21:00 UTC, which is shown as midnight of 1 January: the date belongs to
    // midnight in shown time, not in UTC.
    QTest::newRow("a-day-three-hours-on") << 3 * 3600 << double(Day - 3 * Hour) << double(Day + 21 * Hour)
                                          << QStringList{"1 янв.", "2 янв."};
    // 01:10 to 05:00 holds no midnight, so no date may appear.
    QTest::newRow("hours-within-a-day") << 0 << double(Day + Hour + 600) << double(Day + 5 * Hour)
                                        << QStringList{};
    QTest::newRow("week-around-new-year") << 0 << double(Day - 3 * 86400) << double(Day + 4 * 86400)
                                          << QStringList{"29 дек.", "30 дек.", "31 дек.", "1 янв.", "2 янв.",
                                                         "3 янв.", "4 янв.", "5 янв."};
}

void TestMyPlot::dayBoundariesShowTheDate()
{
    QFETCH(int, offset);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QStringList, dates);
    auto plot = makePlot();
    plot->setTimeOffset(offset);
    plot->setDateTimeTicker(QStringLiteral("hh:mm"));
    plot->xAxis->setRange(from, to);
    // Ticks and their labels are computed by the replot; before it the vectors would still belong
    // to the old range.
    plot->replot();
    const QVector<double> ticks = plot->xAxis->tickVector();
    const QVector<QString> labels = plot->xAxis->tickVectorLabels();
    QVERIFY(ticks.size() >= 3);
    QStringList shownDates;
    for (int i = 0; i < ticks.size(); ++i) {
        const qint64 shown = qint64(ticks.at(i)) + offset;
        // A whole number of days after the shift is a shown midnight: a tick at Day - 3 hours with
        // an offset of 10800 gives Day.
        if (shown % 86400 == 0) {
            shownDates << labels.at(i);
            continue;
        }
        // Other ticks fall on whole steps of the shown time and show it.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(labels.at(i)).hasMatch(),
                 qPrintable(labels.at(i)));
        QCOMPARE(shown % 60, 0);
    }
    QCOMPARE(shownDates, dates);
}

void TestMyPlot::indexLabelsDoNotCoverEachOther()
{
    auto plot = makePlot();
    MyGraph *graph = addLine(plot.get());
    // Points 3, 4 and 5 lie 40 px apart; their labels are wider than that.
    for (int index : {3, 4, 5})
        graph->addIndexLabel(index, QBrush(Qt::red), nullptr, QStringLiteral("Заправка 128л"), false);
    // And one at the right edge, too wide to stand right of its point.
    graph->addIndexLabel(10, QBrush(Qt::red), nullptr, QStringLiteral("Cлив 17л"), true);
    // Two near the top edge, whose labels hang below their points.
    MyGraph *high = plot->addGraph(plot->xAxis, plot->yAxis);
    // The points lie on rows 3, 5 and 7 at x = 240, 256 and 272: there is no room above them, and
    // the labels are wider than the 16 px between points.
    high->setData({60, 64, 68}, {9.8, 9.7, 9.6}, true);
    for (int index : {0, 1, 2})
        high->addIndexLabel(index, QBrush(Qt::blue), nullptr, QStringLiteral("Заправка 37л"), index == 2);
    QList<QRectF> boxes;
    QList<QCPItemText *> items;
    for (int index : graph->indexLabelIndexes())
        items << graph->indexLabel(index);
    QList<QRectF> highBoxes;
    for (int index : high->indexLabelIndexes()) {
        QCPItemText *item = high->indexLabel(index);
        const QRectF box(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition());
        for (const QRectF &other : qAsConst(highBoxes))
            QVERIFY2(!box.intersects(other), qPrintable(QStringLiteral("high label %1").arg(index)));
        // Half a pixel of rounding is allowed at the top edge.
        QVERIFY(box.top() > -0.5);
        highBoxes << box;
    }
    for (QCPItemText *item : qAsConst(items)) {
        // The place in the list, used just to name the label in a message; it is not the index of
        // the data point.
        const int index = items.indexOf(item);
        const QRectF box(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition());
        for (const QRectF &other : qAsConst(boxes))
            QVERIFY2(!box.intersects(other), qPrintable(QStringLiteral("label %1").arg(index)));
        QVERIFY2(box.left() >= 0 && box.right() <= 400 && box.top() >= 0 && box.bottom() <= 200,
                 qPrintable(QStringLiteral("label %1 at %2,%3").arg(index).arg(box.left()).arg(box.top())));
        boxes << box;
    }
    // Three crowded labels and the one at the edge: a missing one would otherwise go unnoticed.
    QCOMPARE(boxes.size(), 4);
}

// Each expected text begins with [0,0), the empty segment that comes first in the result. A star
// marks a segment that carries the pen of its range.
void TestMyPlot::styledSegments_data()
{
    QTest::addColumn<QList<int>>("ranges"); // begin, end pairs
    QTest::addColumn<QString>("segments");
    QTest::newRow("one-range-in-the-middle") << QList<int>{3, 6} << "[0,0) [0,3) [3,6)* [6,10)";
    QTest::newRow("no-ranges") << QList<int>{} << "[0,0) [0,10)";
    QTest::newRow("range-over-all") << QList<int>{0, 10} << "[0,0) [0,10)*";
    // Ranges that touch stay separate, with no plain segment between them.
    QTest::newRow("two-ranges") << QList<int>{1, 3, 3, 4} << "[0,0) [0,1) [1,3)* [3,4)* [4,10)";
    // The end 20 is cut to the end of the data at 10.
    QTest::newRow("range-past-the-end") << QList<int>{8, 20} << "[0,0) [0,8) [8,10)*";
}

void TestMyPlot::styledSegments()
{
    QFETCH(QList<int>, ranges);
    QFETCH(QString, segments);
    QList<StyledRange> styled;
    const QSharedPointer<QPen> pen(new QPen(Qt::red, 2));
    // Takes the numbers two by two as half-open ranges: 3, 6 covers the points 3, 4 and 5.
    for (int i = 0; i + 1 < ranges.size(); i += 2)
        styled.append(StyledRange{ranges.at(i), ranges.at(i + 1), pen, {}});
    QStringList parts;
    for (const StyledSegment &segment : MyGraph::splitByStyledRanges({QCPDataRange(0, 10)}, styled))
        parts << QStringLiteral("[%1,%2)%3").arg(segment.range.begin()).arg(segment.range.end()).arg(segment.pen ? "*" : "");
    QCOMPARE(parts.join(QLatin1Char(' ')), segments);
}

void TestMyPlot::indexLabels()
{
    auto plot = makePlot();
    MyGraph *graph = addLine(plot.get());
    QCPScatterStyle *style = graph->createLabelStyle();
    QCOMPARE(style->shape(), QCPScatterStyle::ssSquare);
    QCOMPARE(style->size(), 5.0);
    // Eleven points have the indexes 0 to 10, so 11 is the first one outside; neither it nor -1
    // gets a label.
    graph->addIndexLabel(11, QBrush(Qt::red), style, QStringLiteral("past"), false); // == data count
    graph->addIndexLabel(-1, QBrush(Qt::red), style, QStringLiteral("negative"), false);
    graph->addIndexLabel(3, QBrush(Qt::red), style, QStringLiteral("Заправка 53л"), false);
    // The first label of a point stays; this second one for the same point is dropped.
    graph->addIndexLabel(3, QBrush(Qt::blue), style, QStringLiteral("second"), false);
    // A label without a brush is created but hidden, and its text can still be read.
    graph->addIndexLabel(5, QBrush(Qt::NoBrush), style, QString(), true);
    QCOMPARE(graph->indexLabelIndexes(), (QList<int>{3, 5}));
    QCOMPARE(graph->indexLabel(3)->text(), QStringLiteral("Заправка 53л"));
    QCOMPARE(graph->indexLabel(3)->visible(), true);
    QCOMPARE(graph->indexLabel(5)->visible(), false);
    QCOMPARE(graph->indexLabel(3)->layer()->name(), QStringLiteral("labels"));
    // Without a fixed text the label shows the template's text of its point.
    QCOMPARE(graph->indexLabel(5)->text(), QStringLiteral("x: 50.0, y: 5.0"));
    // Point 3 (key 30, value 5) lies at (120, 99): the label's corner 3 px right and above.
    QCOMPARE(graph->indexLabel(3)->position->coords(), QPointF(123, 96));
    plot->yAxis->setRange(0, 20); // labels follow a range change
    // Value 5 of 20 lies on row 199 - 50 = 149.
    QCOMPARE(graph->indexLabel(3)->position->coords().y(), 149.0 - 3);
}

void TestMyPlot::indexLabelNearTopGoesBelow()
{
    auto plot = makePlot();
    MyGraph *graph = plot->addGraph(plot->xAxis, plot->yAxis);
    graph->setData({10, 20}, {9.5, 5}, true); // 9.5 lies on row 9.45, less than 21 px down
    graph->addIndexLabel(0, QBrush(Qt::red), nullptr, QString(), false);
    graph->addIndexLabel(1, QBrush(Qt::red), nullptr, QString(), true);
    // Point 0 is too close to the top for a label above it, so its label hangs below. Point 1 has
    // room and keeps the usual 3 px above row 99.
    QVERIFY(graph->indexLabel(0)->position->coords().y() > 21);
    QCOMPARE(graph->indexLabel(1)->position->coords().y(), 99.0 - 3);
}

void TestMyPlot::tracerLabelNearRightEdgeGoesLeft()
{
    auto plot = makePlot();
    MyGraph *graph = addLine(plot.get());
    graph->createTracerLabel(Qt::white, Qt::black, true);
    QCPItemText *label = graph->tracerLabel();
    QCOMPARE(label->visible(), false);
    QCOMPARE(label->layer()->name(), QStringLiteral("overlay"));
    // placeTracerLabel() leaves a hidden label untouched, so it has to be visible first.
    label->setVisible(true);
    graph->placeTracerLabel(label, 10, 5, false, false);
    // Key 10 is at x = 40, plus the gap of 3 px.
    QCOMPARE(label->position->coords().x(), 43.0);
    graph->placeTracerLabel(label, 98, 5, false, false); // x 392
    // Key 98 leaves 8 px to the right edge, too few for the text, so the label has to start well
    // left of the point.
    QVERIFY(label->position->coords().x() < 392 - 6);
    QCOMPARE(label->text(), QStringLiteral("x: 98.0, y: 5.0"));

    graph->setFixedTracerValue(true, 10);
    // The fixed value 10 lies on row 199 - 200 = -1 and is used in place of the point's 5. With
    // both flags set the label moves but keeps the text of the call before.
    graph->placeTracerLabel(label, 10, 5, true, true);
    QCOMPARE(label->position->coords().y(), -1.0 + 21); // the fixed value's row is the top
    QCOMPARE(label->text(), QStringLiteral("x: 98.0, y: 5.0")); // kept

    label->setVisible(false);
    graph->placeTracerLabel(label, 30, 2, false, false);
    QCOMPARE(label->text(), QStringLiteral("x: 98.0, y: 5.0")); // hidden: nothing happens
    // A null label must be accepted without a crash.
    graph->placeTracerLabel(nullptr, 30, 2, false, false);
}

void TestMyPlot::setVisibleHidesLabelsAndSignals()
{
    auto plot = makePlot();
    // Another line goes in first, so the graph under test has index 1, which the signals must
    // carry.
    addLine(plot.get());
    MyGraph *graph = addLine(plot.get());
    graph->createTracerLabel(Qt::white, Qt::black, true);
    graph->createTracerLabel(Qt::red, Qt::red, false); // second call changes nothing
    // The second call asked for false, yet the setting of the first one holds.
    QCOMPARE(graph->traceByKey(), true);
    graph->addIndexLabel(2, QBrush(Qt::NoBrush), graph->createLabelStyle(), QString(), false);
    graph->tracerLabel()->setVisible(true);
    QSignalSpy graphSpy(plot.get(), &MyPlot::graphVisibilityChanged);

    graph->setVisible(false);
    QCOMPARE(graph->visible(), false);
    QCOMPARE(graph->tracerLabel()->visible(), false);
    QCOMPARE(graph->indexLabel(2)->visible(), false);
    graph->setVisible(true);
    QCOMPARE(graph->indexLabel(2)->visible(), true); // shown, the no-brush one included
    QCOMPARE(graph->tracerLabel()->visible(), true);
    QCOMPARE(graphSpy.count(), 2);
    QCOMPARE(graphSpy.at(0), (QVariantList{1, false}));
    QCOMPARE(graphSpy.at(1), (QVariantList{1, true}));
}

void TestMyPlot::keyHitFindsPointFarAway()
{
    auto plot = makePlot();
    MyGraph *graph = plot->addGraph(plot->xAxis, plot->yAxis);
    // The points lie on row 19, and the mouse below goes to row 190, 171 px away: tracing by key
    // must find them by horizontal distance alone.
    graph->setData({10, 20, 30}, {9, 9, 9}, true);
    graph->createTracerLabel(Qt::white, Qt::black, true);
    plot->setTracerGraph(graph);
    QCOMPARE(plot->currentTracerIndex(), -1);
    QSignalSpy index(plot.get(), &MyPlot::currentTracerIndexChanged);
    plot->updateMarkerPostion(QPoint(81, 190)); // key 20.25, far below the points
    QCOMPARE(plot->currentTracerIndex(), 1);
    QCOMPARE(index.count(), 1);
    QCOMPARE(graph->tracerLabel()->visible(), true);
    QCOMPARE(graph->tracerLabel()->text(), QStringLiteral("x: 20.0, y: 9.0"));
    QCOMPARE(graph->tracerLabel()->position->coords().x(), 83.0);
    plot->updateMarkerPostion(QPoint(300, 190)); // key 75: the last point is still the nearest
    QCOMPARE(plot->currentTracerIndex(), 2);
    plot->updateMarkerPostion(QPoint(2, 190)); // only the first point
    QCOMPARE(plot->currentTracerIndex(), 0);
}

void TestMyPlot::exactHitCounts()
{
    auto plot = makePlot();
    MyGraph *graph = addLine(plot.get());
    graph->createTracerLabel(Qt::white, Qt::black, false);
    plot->setTracerGraph(graph);
    // A distance of zero must count as a hit, not as nothing found.
    plot->updateMarkerPostion(QPoint(120, 99)); // exactly on point 3 (30, 5)
    QCOMPARE(plot->currentTracerIndex(), 3);
    QCOMPARE(graph->tracerLabel()->text(), QStringLiteral("x: 30.0, y: 5.0"));

    MyGraph *byKey = plot->addGraph(plot->xAxis, plot->yAxis);
    byKey->setData({40, 50}, {0, 0}, true);
    plot->setTracerGraph(byKey);
    // Key 50 is at x = 200 and value 0 on the bottom row 199, so the distance is zero here as
    // well, at the very edge of the rect.
    plot->updateMarkerPostion(QPoint(200, 199)); // on point 1 (50, 0) exactly
    QCOMPARE(plot->currentTracerIndex(), 1);
}

void TestMyPlot::hiddenMarkersKeepIndex()
{
    auto plot = makePlot();
    MyGraph *graph = addLine(plot.get());
    graph->createTracerLabel(Qt::white, Qt::black, true);
    plot->createMarkerLine(QColor("#0085C2"));
    plot->createMarkerLabel(Qt::white, Qt::black, QString(), 1);
    QCOMPARE(plot->markerLine()->visible(), false);
    plot->setTracerGraph(graph);
    plot->updateMarkerPostion(QPoint(200, 100));
    QCOMPARE(plot->markerLine()->visible(), true);
    QCOMPARE(plot->markerLabel()->visible(), true);
    QCOMPARE(plot->currentTracerIndex(), 5);
    // x is in pixels, while y runs from 0 to 1 over the height, so the ends need no knowledge of
    // the plot's size.
    QCOMPARE(plot->markerLine()->point1->coords(), QPointF(200, 0));
    QCOMPARE(plot->markerLine()->point2->coords(), QPointF(200, 1));

    QSignalSpy index(plot.get(), &MyPlot::currentTracerIndexChanged);
    // The position (0, 0) hides the line and the labels, but the index stays as it was and no
    // signal goes out.
    plot->updateMarkerPostion(QPoint(0, 0));
    QCOMPARE(plot->markerLine()->visible(), false);
    QCOMPARE(plot->markerLabel()->visible(), false);
    QCOMPARE(graph->tracerLabel()->visible(), false);
    QCOMPARE(plot->currentTracerIndex(), 5);
    QCOMPARE(index.count(), 0);
}

void TestMyPlot::noTracerGraphEmitsOnce()
{
    auto plot = makePlot();
    addLine(plot.get());
    // The index starts at 0 although no tracer graph is set. The first move turns it to -1 and
    // signals; the second changes nothing and stays quiet.
    QCOMPARE(plot->currentTracerIndex(), 0);
    QSignalSpy index(plot.get(), &MyPlot::currentTracerIndexChanged);
    plot->updateMarkerPostion(QPoint(100, 100));
    plot->updateMarkerPostion(QPoint(140, 100));
    QCOMPARE(index.count(), 1);
    QCOMPARE(index.first().first().toInt(), -1);
}

void TestMyPlot::markerClampedToAxisRect()
{
    auto plot = makePlot();
    // Margins of 50 left, 10 above and 20 below leave a rect that starts at x = 50 and has its
    // lowest row at 179.
    plot->axisRect()->setMargins(QMargins(50, 10, 0, 20));
    plot->replot();
    MyGraph *graph = plot->addGraph(plot->xAxis, plot->yAxis);
    graph->setData({0, 1, 50}, {0, 0, 0}, true);
    plot->setTracerGraph(graph);
    plot->createMarkerLine(Qt::blue);
    // Clamping turns (10, 199) into (50, 179), which is key 0 and value 0, so the first point is
    // hit.
    plot->updateMarkerPostion(QPoint(10, 199)); // left of and below the axis rect
    QCOMPARE(plot->markerLine()->point1->coords().x(), 50.0);
    QCOMPARE(plot->currentTracerIndex(), 0); // hit-tested on the rect's bottom-left corner
}

void TestMyPlot::panKeyAxisOnly()
{
    auto plot = makePlot();
    addLine(plot.get());
    send(plot.get(), QEvent::MouseButtonPress, QPoint(100, 50), Qt::LeftButton, Qt::LeftButton);
    // 20 px to the right at 4 px a key move the range down by 5 keys.
    send(plot.get(), QEvent::MouseMove, QPoint(120, 50), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(plot->xAxis->range(), QCPRange(-5, 95));
    // Moving straight down must change neither axis.
    send(plot.get(), QEvent::MouseMove, QPoint(120, 150), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(plot->xAxis->range(), QCPRange(-5, 95));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 10));
    send(plot.get(), QEvent::MouseButtonRelease, QPoint(120, 150), Qt::LeftButton, Qt::NoButton);
    send(plot.get(), QEvent::MouseMove, QPoint(200, 150));
    QCOMPARE(plot->xAxis->range(), QCPRange(-5, 95)); // released: no more panning
}

void TestMyPlot::wheelZoomsKeyAxisOnly()
{
    auto plot = makePlot();
    addLine(plot.get());
    wheel(plot.get(), QPoint(200, 150), 120);
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 10));
    // One notch shrinks the range to 0.85 of its size, from 100 to 85. The mouse is at key 50,
    // which keeps its place and is the centre here.
    QVERIFY(qAbs(plot->xAxis->range().size() - 85) < 1e-9);
    QVERIFY(qAbs(plot->xAxis->range().center() - 50) < 1e-9);
}

void TestMyPlot::doubleClickRestoresHomeRanges()
{
    auto plot = makePlot();
    addLine(plot.get());
    // Stores the ranges that a double click goes back to, so it has to come before they are
    // changed.
    plot->saveHomeRanges();
    plot->xAxis->setRange(30, 40);
    plot->yAxis->setRange(2, 3);
    send(plot.get(), QEvent::MouseButtonDblClick, QPoint(100, 50), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 100));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 10));
}

void TestMyPlot::forwardedEventsLeavePlotAlone()
{
    Recorder parent;
    // The parent widget owns the plot and deletes it. It has to be the recorder, so makePlot(),
    // which gives no parent, cannot serve here.
    auto *plot = new MyPlot(QStringLiteral("test"), &parent);
    plot->resize(400, 200);
    plot->setViewport(QRect(0, 0, 400, 200));
    plot->axisRect()->setAutoMargins(QCP::msNone);
    plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    plot->xAxis->setRange(0, 100);
    plot->replot();
    plot->saveHomeRanges();
    plot->createMarkerLine(Qt::blue);
    plot->setForwardEvents(true);
    send(plot, QEvent::MouseButtonPress, QPoint(100, 50), Qt::LeftButton, Qt::LeftButton);
    send(plot, QEvent::MouseMove, QPoint(120, 50), Qt::NoButton, Qt::LeftButton);
    send(plot, QEvent::MouseButtonRelease, QPoint(120, 50), Qt::LeftButton, Qt::NoButton);
    send(plot, QEvent::MouseButtonDblClick, QPoint(120, 50), Qt::LeftButton, Qt::LeftButton);
    wheel(plot, QPoint(200, 50), 120);
    // Each event reaches the parent once and in order, while the plot itself neither pans nor
    // zooms nor shows its marker.
    QCOMPARE(parent.types, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove,
                                                QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                                QEvent::Wheel}));
    QCOMPARE(plot->xAxis->range(), QCPRange(0, 100));
    QCOMPARE(plot->markerLine()->visible(), false);
}

void TestMyPlot::valueMarkersFollowTheirLine()
{
    auto plot = makePlot();
    const QPen pen(QBrush(QColor("green")), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    // The sign of the last argument picks the side: -3 puts the label 3 px above its line, 3 puts
    // it 3 px below.
    plot->addValueMarker(5, QStringLiteral("Мин: 5"), pen, -3);
    plot->addValueMarker(8, QStringLiteral("Макс: 8"), pen, 3);
    plot->addValueMarker(1, QString(), pen, 3);
    QCOMPARE(plot->valueMarkerCount(), 3);
    // A marker with an empty text counts as a marker but has no label, so callers must expect
    // null.
    QCOMPARE(plot->valueMarkerLabel(2), nullptr);
    QCPItemText *low = plot->valueMarkerLabel(0);
    QCPItemText *high = plot->valueMarkerLabel(1);
    QCOMPARE(low->positionAlignment(), Qt::AlignLeft | Qt::AlignBottom); // above its line
    QCOMPARE(high->positionAlignment(), Qt::AlignLeft | Qt::AlignTop);   // below its line
    QCOMPARE(low->position->coords(), QPointF(3, 99 - 3));
    // Value 8 lies on row 199 - 160 = 39, and the label starts at 42.
    QCOMPARE(high->position->coords(), QPointF(3, 199 - 160 + 3));
    QCOMPARE(low->brush().color().alphaF(), 0.4);
    QCOMPARE(plot->valueMarkerLine(0)->point1->coords(), QPointF(0, 5));
    // The label stands at a pixel position, so it has to be moved when the range changes: value 5
    // goes from row 99 to row 149.
    plot->yAxis->setRange(0, 20);
    plot->refresh();
    QCOMPARE(low->position->coords(), QPointF(3, 149 - 3));
}

void TestMyPlot::resizeIgnoredWhenClosing()
{
    MyPlot plot(QStringLiteral("test"));
    plot.resize(300, 100);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.resize(320, 120);
    // Retries, since the viewport may take the new size only once pending events are handled.
    QTRY_COMPARE(plot.viewport().size(), QSize(320, 120));
    plot.aboutClose();
    QCOMPARE(plot.isClosing(), true);
    plot.resize(500, 300);
    // Lets pending events run, so that a resize still acted on would show; a check straight away
    // could pass too early.
    Quiet::wait(Quiet::events);
    QCOMPARE(plot.viewport().size(), QSize(320, 120));
}

void TestMyPlot::renderStyledGraph()
{
    MyPlot plot(QStringLiteral("test"));
    plot.resize(500, 160);
    plot.setViewport(QRect(0, 0, 500, 160));
    plot.xAxis->setRange(-1, 20);
    plot.yAxis->setRange(0, 12);
    MyGraph *line = plot.addGraph(plot.xAxis, plot.yAxis);
    MyGraph *impulses = plot.addGraph(plot.xAxis, plot.yAxis);
    QVector<double> keys;
    QVector<double> values;
    for (int i = 0; i < 20; ++i) {
        keys << i;
        // The values run from 4 to 8 over and over; taking 3 off later puts the bars at 1 to 5,
        // beneath the line.
        values << 4 + (i % 5);
    }
    line->setData(keys, values, true);
    line->setLineStyle(QCPGraph::lsStepLeft);
    line->setPen(QPen(QColor("#104E8B"), 2));
    // The range is half-open, so the dashed pen is for the points 3, 4 and 5.
    line->setStyledRanges({StyledRange{3, 6, QSharedPointer<QPen>(new QPen(QColor("gainsboro"), 2, Qt::DashLine)), {}}});
    QCPScatterStyle *style = line->createLabelStyle();
    line->addIndexLabel(8, QBrush(QColor("#E65100")), style, QStringLiteral("Заправка 53л"), false);
    line->addIndexLabel(12, QBrush(Qt::NoBrush), style, QString(), false);
    for (double &v : values)
        v -= 3;
    // The line graph holds its own copy of the data, so the lowered values affect only the bars.
    impulses->setData(keys, values, true);
    impulses->setLineStyle(QCPGraph::lsImpulse);
    impulses->setPen(QPen(QColor("teal"), 3));
    impulses->setStyledRanges({StyledRange{10, 13, QSharedPointer<QPen>(new QPen(QColor("#FF8C00"), 3)), {}}});
    plot.replot();
    plot.refresh();
    // Only the writing of the file is checked; what the picture shows is not compared with
    // anything.
    QVERIFY(plot.savePng(QStringLiteral("mygraph-styled.png"), 500, 160));
}

void TestMyPlot::piecewiseFillMatchesOnePolygon()
{
    // A long on/off series with a translucent fill, drawn by the chart graph
    // (in pieces) and by a plain QCPGraph (one polygon).
    QVector<double> keys;
    QVector<double> values;
    for (int i = 0; i < 3000; ++i) {
        keys << i * 0.37;
        // Three points low and three high, over and over. The low ones vary from 0.10 to 0.16, so
        // the steps are not all alike.
        values << ((i / 3) % 2 ? 0.9 : 0.1 + (i % 7) * 0.01);
    }
    const auto setUp = [&keys, &values](QCustomPlot &plot, QCPGraph *graph) {
        // Smoothed edges would be blended separately where two pieces meet, and could differ from
        // the single polygon.
        plot.setNotAntialiasedElements(QCP::aeAll);
        plot.xAxis->setRange(-5, 1120);
        plot.yAxis->setRange(0, 1);
        graph->setData(keys, values, true);
        graph->setLineStyle(QCPGraph::lsStepLeft);
        graph->setPen(QPen(QColor("#104E8B"), 2));
        QColor fill("dodgerblue");
        // Half transparent, so that pixels filled twice where pieces meet would come out darker
        // and break the match.
        fill.setAlphaF(0.5);
        graph->setBrush(fill);
    };
    MyPlot mine(QStringLiteral("test"));
    setUp(mine, mine.addGraph(mine.xAxis, mine.yAxis));
    QCustomPlot plain;
    // Axis numbers in the chart layer's locale, so only the graphs can differ.
    plain.setLocale(mine.locale());
    setUp(plain, plain.addGraph());
    const QImage ours = mine.toPixmap(700, 120).toImage();
    const QImage theirs = plain.toPixmap(700, 120).toImage();
    QCOMPARE(ours.size(), theirs.size());
    QVERIFY(ours == theirs);
    // Equal pictures would prove nothing if no fill were drawn, so taking it off one of them must
    // make a difference.
    plain.graph()->setBrush(Qt::NoBrush);
    QVERIFY(plain.toPixmap(700, 120).toImage() != ours); // the fill is there to compare
}

namespace {

// Rounds the corners to whole pixels. A QRect made from two points includes both of them, so boxes
// that merely touch count as intersecting.
QRect boxOf(const QCPItemText *item)
{
    return QRect(item->topLeft->pixelPosition().toPoint(), item->bottomRight->pixelPosition().toPoint());
}

} // namespace

// A fill label that would stand on the chart's title (a small chart, the
// fill at its top left) moves off it; the title keeps its place.
void TestMyPlot::indexLabelsKeepClearOfTitle()
{
    MyPlot plot(QStringLiteral("Топливо"));
    plot.resize(600, 90);
    plot.setViewport(QRect(0, 0, 600, 90));
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(44, 0, 0, 0));
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(0, 200);
    MyGraph *graph = plot.addGraph(plot.xAxis, plot.yAxis);
    // Value 184 of 200 over 90 px puts point 1 about 6 px below the top, and key 3 puts it near
    // the left edge, so there is no room above it.
    graph->setData({2, 3, 50, 90}, {150, 184, 120, 100}, true);
    plot.replot();
    graph->addIndexLabel(1, QBrush(QColor("#E65100")), graph->createLabelStyle(), QStringLiteral("Заправка 34л"),
                         true);
    QCPItemText *label = graph->indexLabel(1);
    QVERIFY(label && label->visible());

    // The title where the label stands on its own.
    auto *title = new QCPItemText(&plot);
    // The plot owns its items, so the title is not deleted here.
    title->setClipToAxisRect(false);
    // Makes the coordinates plain pixels; it has to come before setCoords(), which gets the
    // label's pixel corner.
    title->position->setType(QCPItemPosition::ptAbsolute);
    title->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setText(QStringLiteral("Топливо, л"));
    title->position->setCoords(boxOf(label).topLeft());
    // Makes sure that the two do overlap at first, as otherwise the check after the move would
    // hold by itself.
    QVERIFY(boxOf(title).intersects(boxOf(label)));
    const QRect titleBox = boxOf(title);

    // Marks the item as one that labels must avoid. Until now it was an ordinary item, and
    // updateLabels() next places the labels anew with the mark in force.
    title->setProperty(MyGraph::KeepClearProperty, true);
    graph->updateLabels();
    // Hiding the label would clear the title too, so it is required to be visible still.
    QCOMPARE(label->visible(), true);
    QCOMPARE(boxOf(label).intersects(titleBox), false);
    QCOMPARE(boxOf(title), titleBox);
    QVERIFY(boxOf(label).top() >= 0 && boxOf(label).bottom() <= plot.height());
}

void TestMyPlot::crowdedLabelsKeepClearAndTheTracerNamesTheRest()
{
    // Twenty fills and drains by turns, 20 px apart, on a low chart; one
    // drain far greater than the rest.
    auto plot = makePlot();
    plot->resize(400, 90);
    plot->setViewport(QRect(0, 0, 400, 90));
    // 21 points at keys 0 to 200 over 400 px stand 20 px apart. The last one gets no label.
    MyGraph *graph = addLine(plot.get(), 21);
    graph->createTracerLabel(Qt::white, Qt::black, true);
    plot->xAxis->setRange(0, 200);
    plot->replot();
    const auto fullText = [](int index) {
        return index == 7 ? QStringLiteral("Cлив 95л") : index % 2 == 0 ? QStringLiteral("Заправка 53л") : QStringLiteral("Cлив 15л");
    };
    for (int index = 0; index < 20; ++index) {
        const bool fill = index % 2 == 0;
        const QString brief = index == 7 ? QStringLiteral("\u221295л") : fill ? QStringLiteral("+53л") : QStringLiteral("\u221215л");
        // After the full text come the short one and the litres without a sign, so a drain of 95
        // outranks a fill of 53.
        graph->addIndexLabel(index, QBrush(Qt::darkRed), nullptr, fullText(index), index == 19, brief,
                             index == 7 ? 95 : fill ? 53 : 15);
    }
    // The texts of the labels shown, none covering another.
    const auto shown = [graph] {
        QStringList texts;
        QList<QRect> boxes;
        for (int index : graph->indexLabelIndexes()) {
            QCPItemText *item = graph->indexLabel(index);
            // Takes one pixel off each side, because boxes that merely touch would count as
            // intersecting.
            const QRect box = boxOf(item).adjusted(1, 1, -1, -1);
            if (!item->visible())
                continue;
            // An overlap comes back as a single text, which fails both the check on the number of
            // labels and the exact list at the end.
            if (std::any_of(boxes.cbegin(), boxes.cend(), [&box](const QRect &other) { return other.intersects(box); }))
                return QStringList{QStringLiteral("covering: %1").arg(item->text())};
            boxes << box;
            texts << item->text();
        }
        return texts;
    };
    // Fewer, short, the greatest among them.
    QStringList texts = shown();
    QVERIFY2(texts.size() > 1 && texts.size() < 20, qPrintable(texts.join(QLatin1Char(' '))));
    QVERIFY(texts.contains(QStringLiteral("\u221295л")));
    // A short text such as +53л has four characters, while the full ones have at least eight.
    for (const QString &text : qAsConst(texts))
        QVERIFY2(text.size() <= 4, qPrintable(text));
    // The marker over any of them names it in full, shown or not.
    for (int index = 0; index < 20; ++index) {
        const QCPGraphData point = *graph->data()->at(index);
        // Point 0 is at x = 0 but on row 71, so this does not run into the position (0, 0) that
        // hides the marker.
        plot->updateMarkerPostion(graph->coordsToPixels(point.key, point.value).toPoint());
        QVERIFY2(graph->tracerLabel()->text().contains(fullText(index)), qPrintable(graph->tracerLabel()->text()));
    }

    // Zoomed in on two, they have room for their full texts again; the
    // points scrolled out take their labels along.
    plot->xAxis->setRange(0, 10);
    // Only the points 0 and 1, at keys 0 and 10, are left in the range, a whole plot width apart.
    QCOMPARE(shown(), (QStringList{"Заправка 53л", "Cлив 15л"}));
}

void TestMyPlot::stepGraphTracerReadsStepUnderMarker_data()
{
    QTest::addColumn<double>("key");
    QTest::addColumn<QString>("expected");
    // Ignition as the charts have it: a point every 2 minutes, on from 600,
    // off from 1200, on again from 1800; texts show the key as a number.
    QTest::newRow("inside-first-step") << 900.0 << QStringLiteral("вкл since 600");
    // The nearest point is the change at 1200, yet the step drawn at 1190 is still on. The time is
    // where that run began, not the key of the last point in it.
    QTest::newRow("just-before-change") << 1190.0 << QStringLiteral("вкл since 600");
    QTest::newRow("exactly-at-change") << 1200.0 << QStringLiteral("выкл since 1200");
    QTest::newRow("late-in-step") << 1790.0 << QStringLiteral("выкл since 1200");
    // Past the last point at 2280 the last run goes on.
    QTest::newRow("last-step") << 2300.0 << QStringLiteral("вкл since 1800");
    // Ahead of the data the first step is read.
    QTest::newRow("before-first-point") << 300.0 << QStringLiteral("вкл since 600");
}

// A chart in steps says what the step under the marker shows and when that
// step began, never the value or the time of a later point.
void TestMyPlot::stepGraphTracerReadsStepUnderMarker()
{
    QFETCH(double, key);
    QFETCH(QString, expected);
    MyPlot plot(QStringLiteral("Зажигание"));
    plot.resize(700, 80);
    plot.setViewport(QRect(0, 0, 700, 80));
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(0, 0, 0, 0));
    // 2800 keys over 700 px make 4 keys a pixel.
    plot.xAxis->setRange(0, 2800);
    plot.yAxis->setRange(0, 1);
    MyGraph *graph = plot.addGraph(plot.xAxis, plot.yAxis);
    QVector<double> keys;
    QVector<double> values;
    for (int t = 600; t < 2400; t += 120) {
        keys << t;
        // On from 600 to 1080, off from 1200 to 1680, on again from 1800 to 2280. The repeated
        // points within a run are what the tracer has to look back over to find its start.
        values << ((t >= 1200 && t < 1800) ? 0 : 1);
    }
    graph->setData(keys, values, true);
    // Each value holds from its point up to the next one, which is what makes a later point the
    // wrong one to read.
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setPrecision(0, 0);
    graph->setValueTexts({{0, QStringLiteral("выкл")}, {1, QStringLiteral("вкл")}});
    // No time format is given, so @x prints the key as a number.
    graph->setLabelFormat(QStringLiteral("@y since @x"));
    graph->setFixedTracerValue(true, 1);
    graph->createTracerLabel(Qt::white, Qt::black, true);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // 700 pixels for 2800 keys: the keys of the rows fall on whole pixels or
    // less than two keys off.
    const int x = int(std::lround(plot.xAxis->coordToPixel(key)));
    plot.updateMarkerPostion(QPoint(x, 40));
    QCOMPARE(graph->tracerLabel()->visible(), true);
    QCOMPARE(graph->tracerLabel()->text(), expected);
}

// Widgets, pixmaps and text sizes need a full application object, so a main without a GUI would
// not do here.
QTEST_MAIN(TestMyPlot)
#include "tst_myplot.moc"
