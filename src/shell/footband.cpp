#include "shell/footband.h"

#include "shell/shownparts.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Between a dialog moved up and the strip.
constexpr int Gap = 4;

} // namespace

FootBand::FootBand(QMainWindow *window)
    : QObject(window)
    , m_window(window)
{
    // A tool bar area spans the whole width of the window outside the docks,
    // just above the status bar; the bar neither moves, floats nor is offered
    // in the window's menu of bars.
    m_bar = new QToolBar(window);
    m_bar->setObjectName(QStringLiteral("footBand"));
    m_bar->setWindowTitle(QStringLiteral("Важное уведомление"));
    m_bar->setMovable(false);
    m_bar->setFloatable(false);
    m_bar->setAllowedAreas(Qt::BottomToolBarArea);
    m_bar->toggleViewAction()->setVisible(false);
    m_bar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_bar->setContentsMargins(0, 0, 0, 0);
    m_bar->setStyleSheet(QStringLiteral("QToolBar#footBand { border: none; padding: 0px; spacing: 0px; margin: 0px; }"));
    m_box = new QWidget(m_bar);
    m_box->setObjectName(QStringLiteral("footBandBox"));
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar->addWidget(m_box);
    window->addToolBar(Qt::BottomToolBarArea, m_bar);
    m_bar->hide();
    // Dialogs of the window as they open.
    qApp->installEventFilter(this);
}

void FootBand::setBand(QWidget *band)
{
    if (m_band == band)
        return;
    if (m_band)
        m_band->removeEventFilter(this);
    m_band = band;
    if (band) {
        // In a box of the strip's own: the band alone shows and hides itself
        // (the bar's layout may hide what it holds where it lacks room).
        m_box->layout()->addWidget(band);
        band->installEventFilter(this);
    }
    follow();
}

bool FootBand::isShown() const
{
    return m_band && !m_band->isHidden();
}

QRect FootBand::strip() const
{
    if (!m_band)
        return QRect();
    if (m_bar->isVisible())
        return QRect(m_bar->mapToGlobal(QPoint(0, 0)), m_bar->size());
    // Where it would stand: above the status bar, across the window.
    const QStatusBar *status = m_window->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly);
    const int bottom = status && status->isVisible() ? status->y() : m_window->height();
    // The bar holds nothing while the band is hidden: the band's own height.
    const int height = qBound(m_band->minimumHeight(), m_band->sizeHint().height(), m_band->maximumHeight());
    return QRect(m_window->mapToGlobal(QPoint(0, bottom - height)), QSize(m_window->width(), height));
}

bool FootBand::isDialogOfTheWindow(const QWidget *widget) const
{
    if (!widget->isWindow() || widget == m_window)
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Dialog && type != Qt::Sheet)
        return false;
    return widget->parentWidget() && widget->parentWidget()->window() == m_window;
}

bool FootBand::keepClear(QWidget *window) const
{
    const QRect strip = this->strip();
    if (strip.isNull() || !m_window->isVisible())
        return false;
    // A window not framed yet has the main window's frame.
    QMargins frame;
    if (!ShownParts::frameMarginsOf(window, frame) || frame.isNull())
        ShownParts::frameMarginsOf(m_window, frame);
    const QRect outer = window->geometry().marginsAdded(frame);
    if (!outer.intersects(strip))
        return false;
    const QScreen *screen = m_window->screen();
    const int top = screen ? screen->availableGeometry().top() : outer.top();
    const int wantedTop = qMax(top, strip.top() - Gap - outer.height());
    if (wantedTop >= outer.top())
        return false;
    window->move(window->pos() + QPoint(0, wantedTop - outer.top()));
    qDebug().noquote() << "[FootBand]" << window->objectName() << "opened over the foot band: moved up by"
                       << outer.top() - wantedTop;
    return true;
}

void FootBand::follow()
{
    const bool shown = isShown();
    if (m_bar->isHidden() == !shown)
        return;
    m_bar->setVisible(shown);
    emit shownChanged(shown);
}

bool FootBand::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_band && (type == QEvent::ShowToParent || type == QEvent::HideToParent)) {
        follow();
    } else if (type == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (isDialogOfTheWindow(widget))
            keepClear(widget);
    }
    return QObject::eventFilter(watched, event);
}
