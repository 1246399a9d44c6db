// The legend of a trend plot as a list that wraps its entries into as many rows as they need, so
// every quantity's name stays whole however many a recording holds (a chart's own legend keeps
// one row and drops the names first). A click on an entry hides or shows its curve, and a hidden
// one is greyed, as in the chart's legend, which the plot no longer shows.
#pragma once

#include <QListWidget>

#include "console/TrendStore.h"

class TrendPlot;

class TrendLegend : public QListWidget {
  Q_OBJECT
 public:
  TrendLegend(TrendPlot& plot, qv::TrendStore& store, QWidget* parent = nullptr);

  // An entry for every line of the plot, in its colour, greyed while its curve is hidden.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void fitHeight();  // as high as its rows, up to a third of the window

  TrendPlot& plot_;
  qv::TrendStore& store_;
};
