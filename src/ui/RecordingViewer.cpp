/*
 * Shows one recording file and exports it. Open reads the file into contents_ and reloads store_,
 * which is set to keep every sample and is shared by the plot and the legend. It rebuilds the
 * header rows from the recording summary, except the "read" entry, which becomes the status line.
 * Export writes from contents_ alone in one of three forms, and exportClick proposes a name beside
 * the source file.
 */
#include "ui/RecordingViewer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>

#include "recording/ParamExport.h"
#include "ui/TrendLegend.h"
#include "ui/TrendPlot.h"

namespace {

// The explicit length keeps the whole string, embedded NULs included, without a scan for a
// terminator.
QString fromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

RecordingViewer::RecordingViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("RecordingViewer"));
  // Closing the window deletes it, so a pointer to the viewer is not valid after close.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 560);
  store_.setKeepEverything(true);

  auto* headerBox = new QWidget(this);
  header_ = new QFormLayout(headerBox);
  header_->setContentsMargins(0, 0, 0, 0);
  header_->setHorizontalSpacing(10);
  header_->setVerticalSpacing(2);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("RecordingStatus"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QVBoxLayout;
  const struct {
    const char* name;
    const char* text;
    ExportForm form;
  } kExports[] = {{"ExportWideCsv", "Export CSV (one column each)...", ExportForm::WideCsv},
                  {"ExportLongCsv", "Export CSV (one line per sample)...", ExportForm::LongCsv},
                  {"ExportJson", "Export JSON...", ExportForm::Json}};
  for (const auto& e : kExports) {
    auto* b = new QPushButton(tr(e.text), this);
    b->setObjectName(QString::fromLatin1(e.name));
    // The form is copied into the lambda, because e refers into an array that ends with the
    // constructor.
    const ExportForm form = e.form;
    connect(b, &QPushButton::clicked, this, [this, form] { exportClick(form); });
    buttons->addWidget(b);
  }
  buttons->addStretch(1);

  auto* top = new QHBoxLayout;
  top->addWidget(headerBox, 1);
  top->addLayout(buttons);
  plot_ = new TrendPlot(store_, this);
  // The legend needs the plot, so it is made after it; both read the same store.
  legend_ = new TrendLegend(*plot_, store_, this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  v->addLayout(top);
  v->addWidget(status_);
  v->addWidget(plot_, 1);
  v->addWidget(legend_);
  setWindowTitle(tr("Recording - Quorvane Laser Control"));
}

bool RecordingViewer::Open(const QString& path) {
  path_ = path;
  contents_ = qv::readParamFile(path.toStdString());
  // Samples and zoom left over from an earlier file go before the new samples are added.
  store_.clear();
  store_.clearZoom();
  qv::addRecordedSamples(store_, contents_.samples);
  while (header_->rowCount() > 0) header_->removeRow(0);
  header_->addRow(tr("file"), new QLabel(QFileInfo(path).fileName(), this));
  for (const auto& [name, value] : qv::recordingSummary(contents_)) {
    if (name == "read") continue;  // the status line below says it
    auto* label = new QLabel(fromUtf8(value), this);
    // Blanks in the name become "_" in the object name; for example, "laser serial" gives
    // "Header_laser_serial".
    label->setObjectName(QStringLiteral("Header_") + fromUtf8(name).replace(' ', '_'));
    header_->addRow(fromUtf8(name), label);
  }
  // Anything short of a fully read file turns the status line red, yet the window still shows what
  // was read.
  const bool complete = contents_.opened && contents_.error.empty();
  status_->setText(StatusText());
  status_->setStyleSheet(complete ? QString() : QStringLiteral("color: rgb(192, 0, 0);"));
  setWindowTitle(QFileInfo(path).fileName() + tr(" - Quorvane Laser Control"));
  plot_->refresh(true);
  legend_->refresh();
  // Returns whether the file opened, not whether it was complete, so a cut file still returns
  // true.
  return contents_.opened;
}

QString RecordingViewer::HeaderText() const {
  QStringList lines;
  for (int r = 0; r < header_->rowCount(); ++r) {
    auto* name = qobject_cast<QLabel*>(header_->itemAt(r, QFormLayout::LabelRole)->widget());
    auto* value = qobject_cast<QLabel*>(header_->itemAt(r, QFormLayout::FieldRole)->widget());
    // Only rows whose name and value are both labels are listed, one "name: value" line each.
    if (name && value) lines << name->text() + QStringLiteral(": ") + value->text();
  }
  return lines.join(QLatin1Char('\n'));
}

QString RecordingViewer::StatusText() const {
  // The summary is computed again from contents_; with no "read" entry the status is empty.
  for (const auto& [name, value] : qv::recordingSummary(contents_))
    if (name == "read") return tr("read: ") + fromUtf8(value);
  return {};
}

bool RecordingViewer::Export(const QString& path, ExportForm form) const {
  // Without an opened recording, no file is created.
  if (!contents_.opened) return false;
  // Binary mode writes line ends exactly as the writers produce them; trunc replaces any earlier
  // file.
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  switch (form) {
    case ExportForm::WideCsv:
      qv::writeWideCsv(out, contents_.samples);
      break;
    case ExportForm::LongCsv:
      qv::writeLongCsv(out, contents_);
      break;
    case ExportForm::Json:
      // As qvlaser-cli --json export prints it.
      qv::writeParamFileJson(out, contents_);
      out << "\n";
      break;
  }
  out.flush();
  // The stream's state after the flush is the result, so a failed write also returns false.
  return bool(out);
}

void RecordingViewer::exportClick(ExportForm form) {
  const QFileInfo source(path_);
  const bool json = form == ExportForm::Json;
  // Proposes the source's folder and name with the new extension. For example, /data/run.v2.qlp
  // gives /data/run.v2.csv, because completeBaseName cuts only the last suffix.
  const QString proposed = source.path() + QLatin1Char('/') + source.completeBaseName() +
                           (json ? QStringLiteral(".json") : QStringLiteral(".csv"));
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Export the recording"), proposed,
                                   json ? tr("JSON document (*.json)") : tr("CSV table (*.csv)"));
  // An empty path means the dialog was cancelled, so no error is shown for it.
  if (!path.isEmpty() && !Export(path, form))
    QMessageBox::critical(this, tr("Error"), tr("Cannot write %1").arg(path));
}
