#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QMainWindow;
class QToolBar;

// The strip across the whole width of the main window, directly above its
// status bar, that a band takes while it shows (the important notice's): it
// covers nothing and nothing covers it. The band shows and hides itself; the
// strip follows, and the docks and the map give it room while it shows
// (their lower edges rise by its height). The windows the program opens over
// the main window by themselves keep clear of the strip, shown or not, so
// that nothing has to move when the band comes: the floating placement
// keeps its room above it (strip()), and a dialog opened over the main
// window is moved up off it where the screen allows, so what the band says
// stays in sight while the operator answers the dialog.
class FootBand : public QObject
{
    Q_OBJECT

public:
    explicit FootBand(QMainWindow *window);

    // The band (null: none); the strip takes it as its only content.
    void setBand(QWidget *band);
    QWidget *band() const { return m_band; }
    bool isShown() const;
    // The strip on the screen: where the band stands, also while it is
    // hidden (where it would stand); null without a band.
    QRect strip() const;
    // Moves a window (a dialog opening over the main window) up, off the
    // strip, as far as the screen's available area allows; true when it moved.
    bool keepClear(QWidget *window) const;

signals:
    // The band came or went.
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A dialog of the main window (not a floating dock, a menu or a tool tip).
    bool isDialogOfTheWindow(const QWidget *widget) const;
    void follow();

    QMainWindow *m_window = nullptr;
    QToolBar *m_bar = nullptr;
    QWidget *m_box = nullptr;
    QPointer<QWidget> m_band;
};
