/*
 * Writes a report document as an A4 PDF in three passes. First the document is flattened into a
 * list of blocks whose heights are measured, then the blocks are distributed over pages, and
 * finally each page is painted with its footer. The passes must keep this order, because the
 * footer shows the total number of pages and positions depend on measured heights. Measuring and
 * painting share the same fonts, widths and line breaker; a change to one side must be made on the
 * other, or text will run out of its cell.
 */
#include "pdfreportwriter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include "reportdocument.h"

// The pages are laid out by hand rather than through a rich-text document:
// a text document's table grows slower than linearly with its rows, while
// here every row is measured once and placed once.

namespace {

// Dots per inch of the writer, and so the unit of every coordinate and height here. The constants
// ending in Pt are in points and have to go through points() before use as lengths; font sizes are
// the exception.
constexpr int Resolution = 300;
constexpr qreal MarginMm = 12;
constexpr qreal TitlePt = 14;
constexpr qreal MetaPt = 9.5;
constexpr qreal TableTitlePt = 11;
constexpr qreal BodyPt = 8.5;
constexpr qreal FooterPt = 7.5;
constexpr qreal CellPaddingPt = 2.5;
constexpr qreal GridLinePt = 0.5;
constexpr qreal MinColumnPt = 24;
constexpr qreal WidthSlack = 1.04;
const QColor HeaderBackground(0xe3, 0xe7, 0xee);
const QColor TotalsBackground(0xee, 0xf0, 0xf3);
const QColor StripeBackground(0xf7, 0xf8, 0xfa);
const QColor GridColor(0x9a, 0x9a, 0x9a);
const QColor FooterColor(0x70, 0x70, 0x70);

// A point is 1/72 inch: the 2.5 pt cell padding becomes about 10.4 units, the 24 pt minimum column
// 100 units.
qreal points(qreal pt)
{
    return pt * Resolution / 72.0;
}

QFont makeFont(qreal pt, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(pt);
    font.setBold(bold);
    return font;
}

// QTextLayout handles one paragraph and does not break at a newline; the line separator character
// is what forces a new line within it.
QString layoutText(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Lays `text` out in lines of `width`, breaking at words or, for a word
// longer than the line, anywhere; returns the height used.
qreal wrap(QTextLayout *layout, qreal width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    // Each line is given its width before its height is read, and placed below the lines before
    // it. The loop ends when createLine() finds no text left.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    return height;
}

// A font bound to the device it is painted on. Metrics and layouts are both made for that device,
// so sizes come out in its units rather than in screen pixels. The device must outlive this
// object.
class TextMeasure
{
public:
    TextMeasure(const QFont &font, QPaintDevice *device) : m_font(font), m_device(device), m_metrics(font, device) {}

    const QFont &font() const { return m_font; }
    qreal lineHeight() const { return m_metrics.height(); }
    // The widest of the text's own lines, without wrapping: lines of 100 and 150 units give 150 *
    // 1.04 = 156.
    qreal width(const QString &text) const
    {
        qreal widest = 0;
        for (const QString &line : text.split(QLatin1Char('\n')))
            widest = qMax(widest, m_metrics.horizontalAdvance(line));
        // A little room, so that a text measured to fit one line is never
        // broken by rounding inside the line breaker.
        return widest * WidthSlack;
    }
    qreal height(const QString &text, qreal width) const
    {
        // An empty text still counts as one line, so an empty cell does not flatten its row.
        if (text.isEmpty())
            return lineHeight();
        // Shortcut for the common short cell: a text that fits on one line needs no layout, which
        // keeps tables with many rows fast.
        if (!text.contains(QLatin1Char('\n')) && this->width(text) <= width)
            return lineHeight();
        QTextLayout layout(layoutText(text), m_font, m_device);
        return qMax(lineHeight(), wrap(&layout, width, Qt::AlignLeft));
    }
    // Takes its colour from the painter's current pen, so callers set the pen first. Only the
    // position and width of the rectangle count: nothing is clipped to its height, which must come
    // from height() with the same width.
    void draw(QPainter *painter, const QString &text, const QRectF &rect, Qt::Alignment alignment) const
    {
        if (text.isEmpty())
            return;
        QTextLayout layout(layoutText(text), m_font, m_device);
        wrap(&layout, rect.width(), alignment);
        layout.draw(painter, rect.topLeft());
    }

private:
    QFont m_font;
    QPaintDevice *m_device;
    QFontMetricsF m_metrics;
};

// One measured font per role. Blocks keep pointers to these members, so the object must stay alive
// and in place until painting is done.
struct Fonts
{
    explicit Fonts(QPaintDevice *device)
        : title(makeFont(TitlePt, true), device), meta(makeFont(MetaPt, false), device),
          tableTitle(makeFont(TableTitlePt, true), device), body(makeFont(BodyPt, false), device),
          bold(makeFont(BodyPt, true), device), footer(makeFont(FooterPt, false), device)
    {
    }
    TextMeasure title, meta, tableTitle, body, bold, footer;
};

// Column widths of one grid, as a browser lays out an automatic table:
// every column gets at least its longest word (capped, so one endless word
// cannot take the page; numbers get their whole text) and the room left is shared in proportion to how
// much wider each column would like to be.
QVector<qreal> columnWidths(const DocTable &table, const Fonts &fonts, qreal available)
{
    const int count = table.columns.size();
    // Padding on both sides plus one unit to spare for rounding.
    const qreal padding = 2 * points(CellPaddingPt) + 1;
    // Longest word a text column may claim: an eighth of the page width, about 275 of the 2197
    // units of a portrait page.
    const qreal cap = available / 8;
    QVector<qreal> widest(count, 0), longestWord(count, 0);
    // Raises the column's two records: the full unwrapped width and the longest single word. A
    // text without spaces or newlines is itself one word, so it is measured once.
    auto measure = [&](int c, const QString &text, const TextMeasure &font) {
        const qreal width = font.width(text);
        widest[c] = qMax(widest.at(c), width);
        if (!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('\n'))) {
            longestWord[c] = qMax(longestWord.at(c), width);
            return;
        }
        QString words = text;
        words.replace(QLatin1Char('\n'), QLatin1Char(' '));
        for (const QStringRef &word : words.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts))
            longestWord[c] = qMax(longestWord.at(c), font.width(word.toString()));
    };
    // Titles and totals are measured in bold because they are painted in bold. Every row is
    // visited, so a wide cell far down the table counts as well.
    for (int c = 0; c < count; ++c) {
        measure(c, table.columns.at(c).title, fonts.bold);
        for (const QVector<DocCell> &row : table.rows)
            measure(c, row.value(c).text, fonts.body);
        measure(c, table.totals.value(c).text, fonts.bold);
    }
    QVector<qreal> minimum(count), maximum(count);
    qreal sumMin = 0, sumMax = 0;
    for (int c = 0; c < count; ++c) {
        // Numbers, times and durations are short and never wrapped.
        const qreal word = table.columns.at(c).alignRight ? widest.at(c) : qMin(longestWord.at(c), cap);
        minimum[c] = qMax(points(MinColumnPt), word + padding);
        // Never below the minimum, which makes the differences used for sharing the room zero or
        // positive.
        maximum[c] = qMax(minimum.at(c), widest.at(c) + padding);
        sumMin += minimum.at(c);
        sumMax += maximum.at(c);
    }
    QVector<qreal> widths(count);
    // All words fit, and the widths add up to the available width. With 1000 units, minimums 120
    // and 130 and maximums 400 and 850, the spare 750 is shared over the wish for 1000 more: 120 +
    // 280 * 0.75 = 330 and 130 + 720 * 0.75 = 670. If even the maximums fit, they are stretched:
    // 300 and 500 become 375 and 625. The division by sumMax - sumMin is reached only when sumMax
    // exceeds the available width, so it cannot be by zero.
    if (sumMin <= available) {
        for (int c = 0; c < count; ++c) {
            widths[c] = sumMax <= available ? maximum.at(c) * available / sumMax
                                            : minimum.at(c) + (maximum.at(c) - minimum.at(c)) * (available - sumMin)
                                                                  / (sumMax - sumMin);
        }
        return widths;
    }
    // Even the words do not fit: numbers keep their width and the text
    // columns shrink towards the narrowest column, breaking inside words;
    // only when that is not enough does every column shrink.
    const qreal floor = points(MinColumnPt);
    qreal numbers = 0, textMin = 0, textFloor = 0;
    for (int c = 0; c < count; ++c) {
        if (table.columns.at(c).alignRight) {
            numbers += minimum.at(c);
        } else {
            textMin += minimum.at(c);
            textFloor += floor;
        }
    }
    // The second condition also keeps the divisor below from being zero, as it would be without
    // text columns or with all of them at the floor already.
    const bool numbersFit = numbers + textFloor <= available && textMin > textFloor;
    // Example with 1000 units, a number column of 760 and text columns of 140 and 120: the
    // minimums add up to 1020. The floors take 200, which leaves 40 units for the 60 the text
    // columns want above them, giving 126.7 and 113.3 beside the untouched 760.
    for (int c = 0; c < count; ++c) {
        if (!numbersFit)
            widths[c] = minimum.at(c) * available / sumMin;
        else if (table.columns.at(c).alignRight)
            widths[c] = minimum.at(c);
        else
            widths[c] = floor + (minimum.at(c) - floor) * (available - numbers - textFloor) / (textMin - textFloor);
    }
    return widths;
}

// One piece of the output that is never split over two pages. Which fields are filled depends on
// the kind. Table and font are borrowed pointers into the document and the fonts, so both must
// outlive the blocks; the height is final once the block is in the list.
struct Block
{
    enum Kind { Text, Pair, HeaderRow, Row, Totals, Gap };
    Kind kind = Text;
    qreal height = 0;
    bool pageBreakBefore = false;
    // Chains blocks: a run of them moves to the next page together with the first block after it.
    bool keepWithNext = false;
    QString text;                   // Text; Pair: the label
    QString value;                  // Pair
    const TextMeasure *font = nullptr;
    QColor color = Qt::black;
    const DocTable *table = nullptr;
    int grid = -1;                  // index into the grids' widths
    int row = -1;
    int headerBlock = -1;           // the grid's header, repeated on a new page
    qreal labelWidth = 0;           // Pair
};

// Flattens the document into blocks in reading order. Blocks refer to their grid's widths and
// header by index, not by pointer, because both vectors grow and may move their contents while
// building.
class PageBuilder
{
public:
    PageBuilder(const Fonts &fonts, qreal width) : m_fonts(fonts), m_width(width) {}

    QVector<Block> blocks;
    QVector<QVector<qreal>> grids;

    void build(const ReportDocument &document)
    {
        bool firstReport = true;
        for (const DocReport &report : document.reports) {
            Block title = text(report.title, m_fonts.title);
            // Every report but the first starts on a new page.
            title.pageBreakBefore = !firstReport;
            title.keepWithNext = true;
            blocks.append(title);
            firstReport = false;
            if (!report.period.isEmpty())
                blocks.append(text(QStringLiteral("Период: ") + report.period, m_fonts.meta, true));
            if (!report.subject.isEmpty())
                blocks.append(text(report.subject, m_fonts.meta, true));
            // The title and its period and subject lines stay together, but the last of them is
            // not tied to the table that follows. The list cannot be empty here, as the title was
            // just appended.
            blocks.last().keepWithNext = false;
            for (const DocTable &table : report.tables)
                addTable(table);
        }
    }

private:
    // Keeps the address of the font, so pass a member of Fonts and not a temporary. The height
    // includes 2 pt of space below the text.
    Block text(const QString &value, const TextMeasure &font, bool keep = false, const QColor &color = Qt::black)
    {
        Block block;
        block.kind = Block::Text;
        block.text = value;
        block.font = &font;
        block.color = color;
        block.keepWithNext = keep;
        block.height = font.height(value, m_width) + points(2);
        return block;
    }
    // Vertical space before a table; pagination drops it at the top of a page.
    void gap(qreal pt)
    {
        Block block;
        block.kind = Block::Gap;
        block.height = points(pt);
        blocks.append(block);
    }
    // The tallest cell decides, with padding above and below. A null row means the column titles.
    // The grid's widths must already be in the list, and the padding taken off each width has to
    // match the one used when painting.
    qreal rowHeight(const DocTable &table, int grid, const QVector<DocCell> *row, bool bold) const
    {
        const QVector<qreal> &widths = grids.at(grid);
        const TextMeasure &font = bold ? m_fonts.bold : m_fonts.body;
        const qreal padding = 2 * points(CellPaddingPt);
        qreal height = font.lineHeight();
        for (int c = 0; c < table.columns.size(); ++c) {
            const QString value = row ? row->value(c).text : table.columns.at(c).title;
            height = qMax(height, font.height(value, widths.at(c) - padding));
        }
        return height + padding;
    }
    void addTable(const DocTable &table)
    {
        gap(8);
        if (!table.title.isEmpty())
            blocks.append(text(table.title, m_fonts.tableTitle, true));
        // Returns before any code that takes the first row.
        if (table.rows.isEmpty()) {
            blocks.append(text(QStringLiteral("Нет данных"), m_fonts.body, false, Qt::darkGray));
            return;
        }
        // A header table becomes one line per column, with the values taken from the first row
        // only. All values start at the same offset, the widest label plus 8 pt.
        if (table.header) {
            qreal labelWidth = 0;
            for (const DocColumn &column : table.columns)
                labelWidth = qMax(labelWidth, m_fonts.body.width(column.title + QLatin1Char(':')));
            labelWidth += points(8);
            for (int c = 0; c < table.columns.size(); ++c) {
                Block pair;
                pair.kind = Block::Pair;
                pair.text = table.columns.at(c).title + QLatin1Char(':');
                pair.value = table.rows.first().value(c).text;
                pair.labelWidth = labelWidth;
                // Label and value may both wrap, so the taller one counts. Each is measured in the
                // font it is painted with: the label normal, the value bold.
                pair.height = qMax(m_fonts.body.height(pair.text, labelWidth),
                                   m_fonts.bold.height(pair.value, m_width - labelWidth))
                              + points(1.5);
                blocks.append(pair);
            }
            return;
        }
        if (!blocks.isEmpty() && blocks.last().kind == Block::Text)
            blocks.last().keepWithNext = !table.title.isEmpty();
        // Has to be appended before the header and rows are built, since their heights are looked
        // up through this index.
        grids.append(columnWidths(table, m_fonts, m_width));
        const int grid = grids.size() - 1;
        Block header;
        header.kind = Block::HeaderRow;
        header.table = &table;
        header.grid = grid;
        // Ties the header to the first row, so that it is not left alone at the foot of a page.
        header.keepWithNext = true;
        header.height = rowHeight(table, grid, nullptr, true);
        // Taken before the append, so it is the header's own position in the list.
        const int headerIndex = blocks.size();
        blocks.append(header);
        for (int r = 0; r < table.rows.size(); ++r) {
            Block row;
            row.kind = Block::Row;
            row.table = &table;
            row.grid = grid;
            row.row = r;
            row.headerBlock = headerIndex;
            row.height = rowHeight(table, grid, &table.rows.at(r), false);
            blocks.append(row);
        }
        if (!table.totals.isEmpty()) {
            Block totals;
            totals.kind = Block::Totals;
            totals.table = &table;
            totals.grid = grid;
            totals.headerBlock = headerIndex;
            totals.height = rowHeight(table, grid, &table.totals, true);
            blocks.append(totals);
        }
    }

    const Fonts &m_fonts;
    qreal m_width;
};

// A block's place on a page, measured from the top of the body. It holds an index because one
// header block can be placed on several pages.
struct Placed
{
    int block;
    qreal y;
};

// Assigns every block a page and a position: a block that does not fit
// starts a new page (with the blocks it is kept with), and a grid row that
// starts a page brings its table's header row along.
QVector<QVector<Placed>> paginate(const QVector<Block> &blocks, qreal pageHeight)
{
    // Starts with one page, so a document without reports still gives a page with a footer.
    QVector<QVector<Placed>> pages(1);
    qreal y = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        const Block &block = blocks.at(i);
        // No page is added when the current one is still empty, which avoids a blank page.
        if (block.pageBreakBefore && !pages.last().isEmpty()) {
            pages.append(QVector<Placed>());
            y = 0;
        }
        if (block.kind == Block::Gap && y == 0)
            continue;
        // Sums the block and all it is kept with. Heights of 60 and 40, both kept, followed by 45
        // need 145: at y = 3000 on a page of 3100 the whole group moves on, although the first
        // block alone would fit.
        qreal need = block.height;
        for (int k = i; k + 1 < blocks.size() && blocks.at(k).keepWithNext; ++k)
            need += blocks.at(k + 1).height;
        // At the top of a page a block is placed whatever its height; without y > 0 an oversized
        // one would leave an empty page before it.
        if (y > 0 && y + need > pageHeight) {
            pages.append(QVector<Placed>());
            y = 0;
            if (block.kind == Block::Gap)
                continue;
            // The row is then placed below the repeated header, since y has moved on by the
            // header's height.
            if (block.kind == Block::Row || block.kind == Block::Totals) {
                pages.last().append(Placed{block.headerBlock, y});
                y += blocks.at(block.headerBlock).height;
            }
        }
        pages.last().append(Placed{i, y});
        y += block.height;
    }
    return pages;
}

void paintRow(QPainter *painter, const Block &block, const QVector<qreal> &widths, const Fonts &fonts, qreal y)
{
    const DocTable &table = *block.table;
    const bool bold = block.kind != Block::Row;
    const TextMeasure &font = bold ? fonts.bold : fonts.body;
    // Stays invalid, meaning no fill, for rows 0, 2, 4 and so on. The stripe follows the row's
    // index in the table, so it does not restart on a new page.
    QColor background;
    if (block.kind == Block::HeaderRow)
        background = HeaderBackground;
    else if (block.kind == Block::Totals)
        background = TotalsBackground;
    else if (block.row % 2 == 1)
        background = StripeBackground;
    const qreal padding = points(CellPaddingPt);
    QPen pen(GridColor);
    pen.setWidthF(points(GridLinePt));
    qreal x = 0;
    for (int c = 0; c < table.columns.size(); ++c) {
        // Each cell is filled, written and framed in this order, so that its fill does not cover
        // its text or border.
        const QRectF cell(x, y, widths.at(c), block.height);
        if (background.isValid())
            painter->fillRect(cell, background);
        QString value;
        if (block.kind == Block::HeaderRow)
            value = table.columns.at(c).title;
        else if (block.kind == Block::Totals)
            value = table.totals.value(c).text;
        else
            value = table.rows.at(block.row).value(c).text;
        const Qt::Alignment alignment = table.columns.at(c).alignRight ? Qt::AlignRight : Qt::AlignLeft;
        // Set anew for each cell, because the text takes the pen's colour and the previous cell
        // left the grid pen behind.
        painter->setPen(Qt::black);
        font.draw(painter, value, cell.adjusted(padding, padding, -padding, -padding), alignment);
        painter->setPen(pen);
        painter->drawRect(cell);
        x += widths.at(c);
    }
}

// Paints one block at the given height, with the same widths that were used to measure it.
void paintBlock(QPainter *painter, const Block &block, const PageBuilder &builder, const Fonts &fonts, qreal width,
                qreal y)
{
    switch (block.kind) {
    case Block::Gap:
        return;
    case Block::Text:
        painter->setPen(block.color);
        block.font->draw(painter, block.text, QRectF(0, y, width, block.height), Qt::AlignLeft);
        return;
    case Block::Pair:
        painter->setPen(Qt::black);
        fonts.body.draw(painter, block.text, QRectF(0, y, block.labelWidth, block.height), Qt::AlignLeft);
        fonts.bold.draw(painter, block.value, QRectF(block.labelWidth, y, width - block.labelWidth, block.height),
                        Qt::AlignLeft);
        return;
    case Block::HeaderRow:
    case Block::Row:
    case Block::Totals:
        paintRow(painter, block, builder.grids.at(block.grid), fonts, y);
        return;
    }
}

} // namespace

// On failure the error is set and an existing file at the path stays untouched, because QSaveFile
// replaces it only in commit().
bool PdfReportWriter::write(const ReportDocument &document, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The inner scope ends the writer before the commit. The painter is declared after it and
        // is therefore destroyed first, on the early return too.
        QPdfWriter writer(&file);
        // Resolution and page layout come before the fonts and sizes below, which are measured
        // against them.
        writer.setResolution(Resolution);
        writer.setTitle(document.title);
        writer.setCreator(QStringLiteral("Quillmar reporter"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         document.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm),
                                         QPageLayout::Millimeter));
        const Fonts fonts(&writer);
        // Two footer lines are reserved below the body; the text starts 0.6 of a line under it, so
        // 1.6 of the 2 lines are used.
        const qreal footerHeight = fonts.footer.lineHeight() * 2;
        const qreal width = writer.width();
        const qreal bodyHeight = writer.height() - footerHeight;

        PageBuilder builder(fonts, width);
        builder.build(document);
        const QVector<QVector<Placed>> pages = paginate(builder.blocks, bodyHeight);

        QPainter painter;
        if (!painter.begin(&writer)) {
            *error = QStringLiteral("cannot start the PDF %1").arg(path);
            return false;
        }
        for (int page = 0; page < pages.size(); ++page) {
            // The writer begins with a page of its own, so a new one is asked for from the second
            // on.
            if (page > 0)
                writer.newPage();
            for (const Placed &placed : pages.at(page))
                paintBlock(&painter, builder.blocks.at(placed.block), builder, fonts, width, placed.y);
            painter.setPen(FooterColor);
            const QRectF footer(0, bodyHeight + fonts.footer.lineHeight() * 0.6, width, fonts.footer.lineHeight());
            // Both footer texts share one rectangle, the time at its left edge and the page number
            // at its right.
            fonts.footer.draw(&painter, QStringLiteral("Сформирован: %1").arg(document.generatedAt), footer,
                              Qt::AlignLeft);
            fonts.footer.draw(&painter, QStringLiteral("Страница %1 из %2").arg(page + 1).arg(pages.size()), footer,
                              Qt::AlignRight);
        }
        // Ending the painter writes the closing part of the PDF, so it has to succeed before the
        // file is committed.
        if (!painter.end()) {
            *error = QStringLiteral("cannot finish the PDF %1").arg(path);
            return false;
        }
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
