#pragma once
// The history's chart: reads per day (per hour for a single day) stacked by verdict. Every colour
// comes from the widget's palette, that is from the skin in force: the background is the base
// colour, texts and axes the text colour, grid lines the mid colour, and the verdicts' colours
// are derived from the highlight colour (turned round the colour wheel for the other verdicts)
// and pushed until they stand out from the background.
#include <QChartView>
#include <QColor>
#include <QPalette>
#include <array>

#include "database/ui/HistoryChartData.h"

class QStackedBarSeries;
class QCategoryAxis;
class QValueAxis;

namespace qm {

// The fill of each verdict in kChartVerdicts order, for a chart drawn on `palette`.
std::array<QColor, kChartVerdicts.size()> ChartVerdictColours(const QPalette &palette);

class ReadsHistoryChart : public QChartView {
  Q_OBJECT

 public:
  explicit ReadsHistoryChart(QWidget *parent = nullptr);

  void SetData(const HistoryChartData &data);
  const HistoryChartData &Data() const { return data_; }
  QStackedBarSeries *Series() const { return series_; }
  QCategoryAxis *CategoryAxis() const { return axisX_; }

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void ApplyPalette();

  HistoryChartData data_;
  QStackedBarSeries *series_ = nullptr;
  QCategoryAxis *axisX_ = nullptr;
  QValueAxis *axisY_ = nullptr;
};

}  // namespace qm
