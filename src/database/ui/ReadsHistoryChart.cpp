#include "database/ui/ReadsHistoryChart.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "skins/SkinColours.h"

namespace qm {

std::array<QColor, kChartVerdicts.size()> ChartVerdictColours(const QPalette &palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor highlight = palette.color(QPalette::Highlight);
  auto turned = [&](int degrees) {
    float h = 0, s = 0, l = 0, a = 0;
    highlight.getHslF(&h, &s, &l, &a);
    if (h < 0) h = 0;  // a grey highlight: give the turns a colour to work on
    s = std::max(s, 0.55f);
    l = std::clamp(l, 0.35f, 0.65f);
    return QColor::fromHslF(std::fmod(h + static_cast<float>(degrees) / 360.0f, 1.0f), s, l);
  };
  // Bars are large shapes: 3:1 against the background is the contrast parts of controls need.
  constexpr double kBarContrast = 3.0;
  return {WithContrast(turned(0), {base}, kBarContrast),                                        // 原装
          WithContrast(turned(60), {base}, kBarContrast),                                       // 台湾
          WithContrast(turned(180), {base}, kBarContrast),                                      // 山寨
          WithContrast(Mix(palette.color(QPalette::Text), base, 0.45), {base}, kBarContrast)};  // 未读
}

ReadsHistoryChart::ReadsHistoryChart(QWidget *parent) : QChartView(parent) {
  setObjectName(QStringLiteral("chReads"));
  setRenderHint(QPainter::Antialiasing);
  auto *chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->setMargins(QMargins(4, 4, 4, 4));
  setChart(chart);
  series_ = new QStackedBarSeries;
  for (uint8_t verdict : kChartVerdicts)
    series_->append(new QBarSet(QString::fromStdString(ChartVerdictName(verdict))));
  chart->addSeries(series_);
  axisX_ = new QCategoryAxis;
  axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axisY_ = new QValueAxis;
  axisY_->setLabelFormat(QStringLiteral("%d"));
  axisY_->setTickType(QValueAxis::TicksDynamic);
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  series_->attachAxis(axisX_);
  series_->attachAxis(axisY_);
  ApplyPalette();
}

void ReadsHistoryChart::SetData(const HistoryChartData &data) {
  data_ = data;
  const QList<QBarSet *> sets = series_->barSets();
  for (size_t v = 0; v < kChartVerdicts.size() && v < static_cast<size_t>(sets.size()); ++v) {
    QBarSet *set = sets[static_cast<qsizetype>(v)];
    set->remove(0, set->count());
    QList<qreal> values;
    for (int64_t count : data.counts[v]) values.append(static_cast<qreal>(count));
    set->append(values);
  }
  // The bars stand at 0, 1, 2, ...; at most kMostLabels of them are named (every k-th), so that
  // a year of days stays readable. Many labels stand upright, clear of each other.
  constexpr qsizetype kMostLabels = 31;
  for (const QString &label : axisX_->categoriesLabels()) axisX_->remove(label);
  const auto bars = static_cast<qsizetype>(data.labels.size());
  const qsizetype every = std::max<qsizetype>(1, (bars + kMostLabels - 1) / kMostLabels);
  for (qsizetype i = 0; i < bars; i += every)
    axisX_->append(QString::fromStdString(data.labels[static_cast<size_t>(i)]), static_cast<qreal>(i));
  axisX_->setRange(-0.5, static_cast<qreal>(std::max<qsizetype>(bars, 1)) - 0.5);
  axisX_->setLabelsAngle(bars / every > 16 ? -90 : 0);
  int64_t highest = 0;
  for (size_t i = 0; i < data.periods.size(); ++i) {
    int64_t sum = 0;
    for (const auto &row : data.counts) sum += row[i];
    highest = std::max(highest, sum);
  }
  // Whole numbers of reads on the axis: a step of 1, 2 or 5 times a power of ten, at most five
  // steps up to the highest bar (a fixed count of ticks would show "0 0 0 1" for a bar of 1).
  int64_t step = 1;
  for (int64_t power = 1; step * 5 < highest; power *= 10)
    for (int64_t m : {1, 2, 5})
      if (step * 5 < highest) step = power * m;
  const int64_t top = std::max<int64_t>((highest + step - 1) / step, 1) * step;
  axisY_->setRange(0, static_cast<qreal>(top));
  axisY_->setTickAnchor(0);
  axisY_->setTickInterval(static_cast<qreal>(step));
}

void ReadsHistoryChart::changeEvent(QEvent *event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ApplyPalette();
}

void ReadsHistoryChart::ApplyPalette() {
  const QPalette p = palette();
  const QColor base = p.color(QPalette::Base);
  const QColor text = p.color(QPalette::Text);
  const QColor grid = p.color(QPalette::Mid);
  QChart *c = chart();
  c->setBackgroundBrush(base);
  c->setBackgroundPen(QPen(grid));
  c->setPlotAreaBackgroundVisible(false);
  c->setTitleBrush(text);
  c->legend()->setLabelColor(text);
  setBackgroundBrush(p.color(QPalette::Window));
  for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(axisX_), static_cast<QAbstractAxis *>(axisY_)}) {
    axis->setLabelsColor(text);
    axis->setTitleBrush(text);
    axis->setLinePenColor(text);
    axis->setGridLineColor(grid);
  }
  const auto colours = ChartVerdictColours(p);
  const QList<QBarSet *> sets = series_->barSets();
  for (size_t v = 0; v < colours.size() && v < static_cast<size_t>(sets.size()); ++v) {
    QBarSet *set = sets[static_cast<qsizetype>(v)];
    set->setColor(colours[v]);
    set->setBorderColor(colours[v]);  // a base-coloured border would wash out a year's thin bars
    set->setLabelColor(text);
  }
}

}  // namespace qm
