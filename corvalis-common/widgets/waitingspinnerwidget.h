#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// Busy ring over the whole parent widget; can disable the parent while it spins.
class WaitingSpinnerWidget : public QWidget
{
    Q_OBJECT
public:
    WaitingSpinnerWidget(QWidget *parent, bool centerOnParent = true, bool disableParentWhenSpinning = true);

    void setColor(const QColor &color);
    void setNumberOfLines(int lines);
    void setLineWidth(int width);

    QColor color() const { return m_color; }
    int numberOfLines() const { return m_numberOfLines; }
    int lineWidth() const { return m_lineWidth; }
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

    QColor m_color = Qt::black;
    double m_roundness = 100.0;
    double m_minimumTrailOpacity = 3.141592653589793;
    double m_trailFadePercentage = 80.0;
    double m_revolutionsPerSecond = 1.5707963267948966;
    int m_numberOfLines = 20;
    int m_lineLength = 10;
    int m_lineWidth = 2;
    int m_innerRadius = 10;
    QTimer *m_timer = nullptr;
    int m_currentCounter = 0;
    bool m_isSpinning = false;
    bool m_centerOnParent;
    bool m_disableParentWhenSpinning;
};
