/*
 * Builds the live trend tool window: a span box, pause and whole-span buttons and two save buttons
 * above a chart area in which a TrendPlot and a TrendLegend both read the window's own store. The
 * console's trend callback adds samples to that store at any time, while a one-second timer
 * redraws the plot and legend only between show and hide. Each control action changes the store
 * first, then calls showControls, which sets the widgets back from the store's state.
 */
#include "ui/TrendWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>

#include "console/QVLaserControl.h"
#include "ui/TrendLegend.h"
#include "ui/TrendPlot.h"

// Built once on first call; the millisecond values become the span box's item data, where
// showControls looks them up again by value.
const std::vector<std::pair<const char*, qint64>>& TrendWindow::Spans() {
  static const std::vector<std::pair<const char*, qint64>> spans = {
      {"1 min", 60'000},         {"5 min", 5 * 60'000}, {"10 min", 10 * 60'000},
      {"30 min", 30 * 60'000},   {"1 h", 3'600'000},    {"6 h", 6 * 3'600'000LL},
      {"24 h", 24 * 3'600'000LL}};
  return spans;
}

TrendWindow::TrendWindow(TQVLaserControl& console, QWidget* parent)
    : QWidget(parent, Qt::Tool), console_(console) {
  setObjectName(QStringLiteral("TrendWindow"));
  setWindowTitle(tr("Live trends - Quorvane Laser Control"));
  resize(820, 460);

  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TrendSpan"));
  for (const auto& [text, ms] : Spans()) span_->addItem(QString::fromLatin1(text), ms);
  pause_ = new QPushButton(tr("Pause"), this);
  pause_->setObjectName(QStringLiteral("TrendPause"));
  pause_->setCheckable(true);
  whole_ = new QPushButton(tr("Whole span"), this);
  whole_->setObjectName(QStringLiteral("TrendWholeSpan"));
  whole_->setToolTip(tr("Back from a zoom (also a double click or the right button on the plot)"));
  auto* png = new QPushButton(tr("Save PNG..."), this);
  png->setObjectName(QStringLiteral("TrendSavePng"));
  auto* csv = new QPushButton(tr("Save CSV..."), this);
  csv->setObjectName(QStringLiteral("TrendSaveCsv"));
  // The plot with its legend below it, which wraps into rows so every quantity keeps its name;
  // a saved picture shows both.
  chartArea_ = new QWidget(this);
  chartArea_->setObjectName(QStringLiteral("TrendChartArea"));
  plot_ = new TrendPlot(store_, chartArea_);
  plot_->setToolTip(tr("Drag across the plot to zoom; click a legend entry to hide or show it"));
  legend_ = new TrendLegend(*plot_, store_, chartArea_);
  auto* chart = new QVBoxLayout(chartArea_);
  chart->setContentsMargins(0, 0, 0, 0);
  chart->addWidget(plot_, 1);
  chart->addWidget(legend_);

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(tr("Span:"), this));
  bar->addWidget(span_);
  bar->addWidget(pause_);
  bar->addWidget(whole_);
  bar->addStretch(1);
  bar->addWidget(png);
  bar->addWidget(csv);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->addLayout(bar);
  v->addWidget(chartArea_, 1);

  connect(span_, &QComboBox::activated, this,
          [this](int i) { SetSpan(span_->itemData(i).toLongLong()); });
  connect(pause_, &QPushButton::toggled, this, [this](bool on) { SetPaused(on); });
  connect(whole_, &QPushButton::clicked, this, [this] {
    store_.clearZoom();
    redraw();
    showControls();
  });
  connect(plot_, &TrendPlot::zoomChanged, this, [this] { showControls(); });
  connect(png, &QPushButton::clicked, this, [this] { savePngClick(); });
  connect(csv, &QPushButton::clicked, this, [this] { saveCsvClick(); });

  redraw_ = new QTimer(this);
  redraw_->setInterval(1000);
  connect(redraw_, &QTimer::timeout, this, [this] { redraw(); });

  // Samples reach the store while the window is hidden too; the lambda holds this, which is why
  // the destructor clears the callback.
  console_.OnTrendSample = [this](const qv::TrendSample& s) { store_.add(s); };
  showControls();
}

TrendWindow::~TrendWindow() {
  console_.OnTrendSample = nullptr;
}

// Changing the span also drops any zoom, so the plot shows the whole new span.
void TrendWindow::SetSpan(qint64 ms) {
  store_.setWindowMs(ms);
  store_.clearZoom();
  redraw();
  showControls();
}

void TrendWindow::SetPaused(bool paused) {
  store_.setPaused(paused);
  redraw();
  showControls();
}

void TrendWindow::showControls() {
  const int i = span_->findData(QVariant::fromValue<qint64>(store_.windowMs()));
  // A window length that is not one of Spans() gives -1 and leaves the box as it was.
  if (i >= 0 && i != span_->currentIndex()) span_->setCurrentIndex(i);
  // setChecked emits toggled, which calls SetPaused; it is only called when the button and store
  // differ, so that call finds them equal and stops there.
  if (pause_->isChecked() != store_.paused()) pause_->setChecked(store_.paused());
  whole_->setEnabled(store_.zoomed());
}

void TrendWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Forced at once, since samples may have piled up while hidden and the first timer tick is a
  // second away.
  redraw(true);
  redraw_->start();
}

void TrendWindow::hideEvent(QHideEvent* e) {
  redraw_->stop();
  QWidget::hideEvent(e);
}

bool TrendWindow::SavePng(const QString& path) {
  redraw(true);
  // The chart lays new axes and the legend its new entries out when their layout request comes
  // round; the picture is taken after that, without running anything else that is queued.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Grabs the chart area rather than the plot, so the picture holds the legend too; a failed save
  // returns false and the click handler reports it.
  return chartArea_->grab().save(path, "PNG");
}

void TrendWindow::redraw(bool force) {
  plot_->refresh(force);
  // New quantities arrive while the laser is polled: each gets its entry as its line appears.
  legend_->refresh();
}

bool TrendWindow::SaveCsv(const QString& path) {
  // An existing file is replaced; binary keeps the CSV's line ends as writeCsv writes them.
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  store_.writeCsv(out);
  // Checked after writing, so a failure during writeCsv also returns false.
  return bool(out);
}

void TrendWindow::savePngClick() {
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Save the plot"), QStringLiteral("trends.png"), tr("PNG picture (*.png)"));
  // An empty path means the dialog was cancelled, which is not an error.
  if (!path.isEmpty() && !SavePng(path))
    QMessageBox::critical(this, tr("Error"), tr("Cannot write %1").arg(path));
}

void TrendWindow::saveCsvClick() {
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Save the values"), QStringLiteral("trends.csv"), tr("CSV table (*.csv)"));
  if (!path.isEmpty() && !SaveCsv(path))
    QMessageBox::critical(this, tr("Error"), tr("Cannot write %1").arg(path));
}
