#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// Small fixed-size busy ring on a translucent background; its owner places it.
class QtWaitingSpinner : public QWidget
{
    Q_OBJECT
public:
    // centerOnParent is accepted for the callers' sake and has no effect: the
    // owner always decides where the spinner stands.
    QtWaitingSpinner(Qt::WindowModality modality = Qt::NonModal, QWidget *parent = nullptr,
                     bool centerOnParent = true);

    void setColor(const QColor &color);

    QColor color() const { return m_color; }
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
    QColor m_color = Qt::black;
    double m_roundness = 70.0;
    double m_minimumTrailOpacity = 15.0;
    double m_trailFadePercentage = 70.0;
    int m_revolutionsPerSecond = 1;
    int m_numberOfLines = 12;
    int m_lineLength = 15;
    int m_lineWidth = 5;
    int m_innerRadius = 10;
    QTimer *m_timer = nullptr;
    int m_currentCounter = 0;
    bool m_isSpinning = false;
};
