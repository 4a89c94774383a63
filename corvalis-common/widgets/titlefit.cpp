#include "titlefit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QFormLayout>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QList>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

namespace {

// What the window manager puts beside the title in the title bar: the
// window's icon and its three buttons (minimise, maximise, close; a dialog may
// have fewer, a normal window has them all).
constexpr int FrameButtons = 4;
// Each is about as wide as the title bar is high: a line of the title font
// and the bar's padding above and below it.
constexpr int ButtonPaddingPx = 6;
// The frame's borders, the gaps between the buttons and the title's own
// margins, in lines of the title font.
constexpr int FrameMarginLines = 2;
const char *const FilterName = "titleFitFilter";

// The fonts a title may be drawn in: the window manager draws it in a font of
// its own (the desktop's, often wider than a font the program set for
// itself), bold, and sometimes larger than the application's font.
QList<QFont> titleFonts()
{
    QList<QFont> fonts{QApplication::font("QMdiSubWindowTitleBar"),
                       QFontDatabase::systemFont(QFontDatabase::GeneralFont)};
    for (QFont &font : fonts)
        font.setBold(true);
    return fonts;
}

// An empty item of fixed width in the window's layout: the layout's minimum
// width, which decides the window's, then includes the title.
class TitleStrut : public QSpacerItem
{
public:
    TitleStrut()
        : QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed)
    {
    }
};

TitleStrut *findStrut(QLayout *layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *strut = dynamic_cast<TitleStrut *>(layout->itemAt(i)))
            return strut;
    }
    return nullptr;
}

// A layout that can take a strut without adding its width to other items'.
bool takesStrut(QLayout *layout)
{
    if (qobject_cast<QGridLayout *>(layout) || qobject_cast<QFormLayout *>(layout))
        return true;
    auto *box = qobject_cast<QBoxLayout *>(layout);
    return box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop);
}

void addStrut(QLayout *layout, TitleStrut *strut)
{
    if (auto *grid = qobject_cast<QGridLayout *>(layout))
        grid->addItem(strut, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
    else
        layout->addItem(strut);
}

bool isTitledWindow(const QWidget *widget)
{
    if (!widget->isWindow() || qobject_cast<const QDockWidget *>(widget))
        return false;
    if (qobject_cast<const QDialog *>(widget))
        return true;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Dialog || type == Qt::Tool;
}

class TitleFitFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::WindowTitleChange) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // A title set before the first show is fitted by the show.
            // A filter on one window (see fit) fits that window whatever its kind.
            const bool own = watched == parent();
            if ((own || isTitledWindow(widget)) && (type == QEvent::Show || widget->isVisible()))
                TitleFit::fit(widget);
        }
        return false;
    }
};

} // namespace

int TitleFit::neededWidth(const QWidget *window)
{
    if (!window)
        return 0;
    QString title = window->windowTitle();
    title.remove(QLatin1String("[*]"));
    if (title.isEmpty())
        return 0;
    int textWidth = 0;
    int lineHeight = 0;
    for (const QFont &font : titleFonts()) {
        const QFontMetrics metrics(font);
        textWidth = qMax(textWidth, metrics.horizontalAdvance(title));
        lineHeight = qMax(lineHeight, metrics.height());
    }
    int width = textWidth + FrameButtons * (lineHeight + ButtonPaddingPx) + FrameMarginLines * lineHeight;
    if (const QScreen *screen = window->screen())
        width = qMin(width, screen->availableGeometry().width());
    return width;
}

void TitleFit::fit(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    // Some dialogs (QInputDialog) build their layout only when shown: the
    // window measures again then.
    if (!window->isVisible() && !window->findChild<QObject *>(QLatin1String(FilterName), Qt::FindDirectChildrenOnly)) {
        auto *filter = new TitleFitFilter(window);
        filter->setObjectName(QLatin1String(FilterName));
        window->installEventFilter(filter);
    }
    const int needed = neededWidth(window);
    if (needed <= 0)
        return;
    QLayout *layout = window->layout();
    if (!layout || !takesStrut(layout)) {
        if (window->minimumWidth() < needed)
            window->setMinimumWidth(qMin(needed, window->maximumWidth()));
        return;
    }
    const QMargins margins = layout->contentsMargins();
    const int inner = qMax(0, needed - margins.left() - margins.right());
    TitleStrut *strut = findStrut(layout);
    if (strut && strut->sizeHint().width() == inner)
        return;
    if (!strut) {
        if (layout->totalMinimumSize().width() >= needed)
            return;
        strut = new TitleStrut;
        addStrut(layout, strut);
    }
    strut->changeSize(inner, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->invalidate();
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        // A message box fixes its size when it is shown and when its text
        // or title changes; a shown one is made to measure again.
        if (box->isVisible())
            box->setText(box->text());
        return;
    }
    // Now, so that a window about to be shown appears at its width.
    layout->activate();
    if (window->width() < needed && window->maximumWidth() >= needed)
        window->resize(needed, window->height());
}

QObject *TitleFit::install(QObject *app)
{
    if (!app)
        return nullptr;
    if (QObject *existing = app->findChild<QObject *>(QLatin1String(FilterName), Qt::FindDirectChildrenOnly))
        return existing;
    auto *filter = new TitleFitFilter(app);
    filter->setObjectName(QLatin1String(FilterName));
    app->installEventFilter(filter);
    return filter;
}
