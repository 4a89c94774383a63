#pragma once

#include <QWidget>

#include "widgets/spinnerline.h"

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

    QColor color() const { return m_lines.color; }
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
    SpinnerLines m_lines{Qt::black, 70.0, 15.0, 70.0, 12, 15, 5, 10};
    int m_revolutionsPerSecond = 1;
    QTimer *m_timer = nullptr;
    int m_currentCounter = 0;
    bool m_isSpinning = false;
};
