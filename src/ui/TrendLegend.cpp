/*
 * Shows one list item per plot line, in the plot's order, so an item's row is also the index of
 * its series in the store. A click flips that series' visibility in the store, redraws the plot,
 * then rebuilds the list; the plot goes first because refresh reads the plot's lines. refresh
 * grows or trims the items to match the plot, paints each icon as a colour square that is left
 * empty while its curve is hidden, and ends by letting fitHeight size the widget to its wrapped
 * rows.
 */
#include "ui/TrendLegend.h"

#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <algorithm>

#include "ui/TrendPlot.h"

TrendLegend::TrendLegend(TrendPlot& plot, qv::TrendStore& store, QWidget* parent)
    : QListWidget(parent), plot_(plot), store_(store) {
  setObjectName(QStringLiteral("TrendLegend"));
  plot_.chart()->legend()->hide();
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setSpacing(1);
  setIconSize(QSize(10, 10));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setToolTip(tr("A click hides or shows the curve"));
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const size_t index = size_t(row(item));
    // Rows past the store's series are ignored, so a click can never index past the end of
    // series().
    if (index >= store_.series().size()) return;
    store_.setVisible(index, !store_.series()[index].visible);
    plot_.refresh();
    refresh();
  });
}

void TrendLegend::refresh() {
  const auto& lines = plot_.lines();
  const auto& series = store_.series();
  while (size_t(count()) > lines.size()) delete takeItem(count() - 1);
  for (size_t i = 0; i < lines.size() && i < series.size(); ++i) {
    if (size_t(count()) <= i) addItem(new QListWidgetItem);
    QListWidgetItem* item = this->item(int(i));
    const bool shown = series[i].visible;
    // The pixmap is sized in device pixels so the square stays sharp: a 10x10 icon at ratio 2
    // becomes a 20x20 pixmap drawn at 10x10.
    QPixmap square(iconSize() * devicePixelRatioF());
    square.setDevicePixelRatio(devicePixelRatioF());
    square.fill(Qt::transparent);
    {
      QPainter p(&square);
      p.setPen(QPen(Qt::darkGray, 1));
      p.setBrush(shown ? lines[i]->color() : QColor(Qt::transparent));
      // The half-pixel offset and the size less one keep the 1-pixel outline wholly inside the
      // pixmap.
      p.drawRect(QRectF(0.5, 0.5, iconSize().width() - 1, iconSize().height() - 1));
    }
    item->setIcon(QIcon(square));
    item->setText(lines[i]->name());
    item->setForeground(shown ? palette().text() : QBrush(Qt::gray));
  }
  fitHeight();
}

void TrendLegend::resizeEvent(QResizeEvent* e) {
  QListWidget::resizeEvent(e);
  // Wrapping makes the height depend only on the width, so a height-only resize (such as the one
  // setFixedHeight causes) needs no refit.
  if (e->size().width() != e->oldSize().width()) fitHeight();
}

void TrendLegend::fitHeight() {
  doItemsLayout();
  int bottom = 0;
  for (int i = 0; i < count(); ++i) bottom = std::max(bottom, visualItemRect(item(i)).bottom());
  const int most = window() ? window()->height() / 3 : 200;
  // The lowest item bottom plus scroll offset, frame and a small margin is the height that shows
  // every row; an empty list takes no height.
  const int wanted = count() == 0 ? 0 : bottom + verticalOffset() + 2 * frameWidth() + 3;
  // The cap is a third of the window but never under 40: a 600-pixel window caps at 200, a
  // 90-pixel one at 40.
  setFixedHeight(std::min(wanted, std::max(most, 40)));
}
