#pragma once

#include <QPointer>
#include <QWidget>

#include "widgets/spinnerline.h"

class QTimer;

// Busy ring over the whole parent widget; can disable the parent while it
// spins. A parent that held the keyboard gets it back when the ring stops,
// unless the operator has put it somewhere else meanwhile.
class WaitingSpinnerWidget : public QWidget
{
    Q_OBJECT
public:
    WaitingSpinnerWidget(QWidget *parent, bool centerOnParent = true, bool disableParentWhenSpinning = true);

    void setColor(const QColor &color);
    void setNumberOfLines(int lines);
    void setLineWidth(int width);

    QColor color() const { return m_lines.color; }
    int numberOfLines() const { return m_lines.numberOfLines; }
    int lineWidth() const { return m_lines.lineWidth; }
    bool isSpinning() const { return m_isSpinning; }
    int counter() const { return m_currentCounter; }
    int timerInterval() const;

public slots:
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void rotate();

private:
    void updateTimerInterval();
    void fitToParent();
    void disableParent();
    void enableParent();

    SpinnerLines m_lines;
    double m_revolutionsPerSecond = 1.5707963267948966;
    QTimer *m_timer = nullptr;
    int m_currentCounter = 0;
    bool m_isSpinning = false;
    bool m_centerOnParent;
    bool m_disableParentWhenSpinning;
    // The widget in the parent that had the keyboard when the parent was disabled.
    QPointer<QWidget> m_focusToGiveBack;
};
