#include "database/ui/ReadsHistoryChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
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
  axisX_ = new QBarCategoryAxis;
  axisY_ = new QValueAxis;
  axisY_->setLabelFormat(QStringLiteral("%d"));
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
  QStringList labels;
  for (const std::string &label : data.labels) labels << QString::fromStdString(label);
  axisX_->clear();
  axisX_->append(labels);
  // Many days: the labels stand upright so that they do not run into each other.
  axisX_->setLabelsAngle(labels.size() > 16 ? -90 : 0);
  int64_t highest = 0;
  for (size_t i = 0; i < data.periods.size(); ++i) {
    int64_t sum = 0;
    for (const auto &row : data.counts) sum += row[i];
    highest = std::max(highest, sum);
  }
  axisY_->setRange(0, static_cast<qreal>(std::max<int64_t>(highest, 1)));
  axisY_->applyNiceNumbers();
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
    set->setBorderColor(base);
    set->setLabelColor(text);
  }
}

}  // namespace qm
