#pragma once
// Answers the next modal window (message box, file dialog, own dialogs) from a timer,
// so that a test never blocks on a real modal loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

inline void WhenModalAppears(std::function<void(QWidget *)> act, int timeoutMs = 5000) {
  auto *timer = new QTimer;
  auto *clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget *w = QApplication::activeModalWidget();
    const bool expired = clock->elapsed() > timeoutMs;
    if (!w && !expired) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (w)
      act(w);
    else
      ADD_FAILURE() << "no modal widget appeared";
  });
  timer->start(10);
}
