/*
 * Builds the options dialog as a view over form_, a TOptionFrm that holds the values and makes the
 * decisions. Each widget's change handler writes into form_, and showForm copies form_ back into
 * the widgets with their signals blocked, so showing never feeds back into form_. Opening the port
 * list starts a probe on a worker thread; a 20 ms timer polls its done event, joins the thread and
 * shows the items. An opening that comes while a probe runs is recorded in probeAgain_ and gets a
 * probe of its own. Execute sets form_.CurrentLaser only while the dialog is shown modally.
 */
#include "ui/SetOptionForm.h"

#include <pthread.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "console/QVLaserControl.h"
#include "link/QVUtils.h"
#include "shell/KeyFilter.h"
#include "ui/ProtocolText.h"
#include "ui/ShortCutKeys.h"
#include "widgets/ConsoleImages.h"

#ifndef QV_VERSION_TEXT
// These texts come from the build; when it does not define them, each is empty.
#define QV_VERSION_TEXT ""
#endif
#ifndef QV_DOC_FROM_BIN
#define QV_DOC_FROM_BIN ""
#endif
#ifndef QV_SOURCE_DOC
#define QV_SOURCE_DOC ""
#endif

namespace qv {

// The editable port field: opening and closing its list are the dialog's LaserPortDropDown and
// LaserPortCloseUp. While the dialog re-shows an open list (to fit new items) nothing is reported.
class LaserPortBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  // Set by the dialog; when empty, opening and closing the list report nothing.
  std::function<void()> onDropDown, onCloseUp;

  void showPopup() override {
    // Called before the list opens, so the dialog can start the probe and put its "searching" item
    // in before the popup takes its size.
    if (!quiet_ && onDropDown) onDropDown();
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // Reported only after the list has closed, so the check that follows sees the final text.
    if (!quiet_ && onCloseUp) onCloseUp();
  }
  bool popupShown() const { return view() && view()->isVisible(); }
  // Closes and opens the list again so that it takes the size of its new items.
  void refitPopup() {
    if (!popupShown()) return;
    // quiet_ silences both callbacks, so a refit neither starts another probe nor schedules a port
    // check.
    quiet_ = true;
    QComboBox::hidePopup();
    QComboBox::showPopup();
    quiet_ = false;
  }

 private:
  bool quiet_ = false;
};

namespace {

constexpr const char* kProductName = "Quorvane Laser Control";

QString boxText(const char* text) {
  // The core's texts break lines with CR LF; Qt's labels with LF.
  return fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A note on an orange band.
QLabel* noteBand(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  label->setMargin(6);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, QColor(0xFF, 0xC8, 0x7C));
  p.setColor(QPalette::WindowText, QColor(0x30, 0x20, 0x00));
  label->setPalette(p);
  return label;
}

void setTag(QWidget* w, std::uint32_t tag) {
  w->setProperty(kTagProperty, static_cast<int>(tag));
  // Composite fields: the tag also on the edit inside, whichever of the two has the focus.
  if (!qobject_cast<QLineEdit*>(w))
    if (auto* edit = w->findChild<QLineEdit*>())
      edit->setProperty(kTagProperty, static_cast<int>(tag));
}

QSpinBox* intervalField(const char* name, int minimum, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  // The range runs from the given minimum to 32767 in steps of 500 (DetectTime from 50, UpdateTime
  // from 500). The start value of 500 holds only until showForm sets the form's value.
  spin->setRange(minimum, 32767);
  spin->setSingleStep(500);
  spin->setValue(500);
  spin->setGroupSeparatorShown(false);
  spin->setAlignment(Qt::AlignRight);
  setTag(spin, kIntegerOnlyTagBit);
  return spin;
}

QPixmap applicationPicture(int size) {
  return applicationIcon().pixmap(size, size);
}

QUrl documentationUrl() {
  return QUrl::fromLocalFile(DocumentationPath(QCoreApplication::applicationDirPath()));
}

}  // namespace

QString DocumentationPath(const QString& programDir) {
  // The documentation folder is looked up relative to the program's folder.
  const QDir installed(QDir(programDir).absoluteFilePath(QStringLiteral(QV_DOC_FROM_BIN)));
  if (installed.exists()) {
    // The package keeps its README compressed, which a browser shows as a download: the folder
    // lists it with the other documents, and an uncompressed README is linked itself.
    const QString readme = installed.absoluteFilePath(QStringLiteral("README.md"));
    return QFileInfo(readme).isFile() ? readme : installed.absolutePath();
  }
  // Without an installed documentation folder, the path is the one fixed at build time.
  return QStringLiteral(QV_SOURCE_DOC);
}

OptionDialog::OptionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionFrm"));
  setWindowTitle(tr("Options"));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("PageControl1"));
  tabs_->addTab(makeGeneralTab(), tr("General"));
  tabs_->addTab(makeHotKeysTab(), tr("Hot keys"));
  tabs_->addTab(makePresetsTab(), tr("Preset currents"));
  tabs_->addTab(makeAboutTab(), tr("About"));
  // The index becomes a TTab directly, so the tabs must be added in TTab's order.
  connect(tabs_, &QTabWidget::currentChanged, this,
          [this](int index) { form_.ActiveTab = static_cast<TOptionFrm::TTab>(index); });

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  ok_->setObjectName(QStringLiteral("BitBtn1"));
  cancel_->setObjectName(QStringLiteral("BitBtn2"));
  // As the default button, OK is what Enter presses.
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &OptionDialog::BitBtn1Click);
  connect(cancel_, &QPushButton::clicked, this, &OptionDialog::BitBtn2Click);

  // While the ports are probed: a busy bar beside the buttons.
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("ProbeProgress"));
  // A 0..0 range makes the bar show an indefinite busy state instead of a percentage.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedWidth(90);
  busy_->setToolTip(tr(kSearchingText));
  busy_->hide();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(busy_, 0, Qt::AlignVCenter);
  bottom->addStretch(1);
  bottom->addWidget(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(bottom);
  // The dialog keeps the size its contents need and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  probeWatch_ = new QTimer(this);
  probeWatch_->setInterval(20);
  connect(probeWatch_, &QTimer::timeout, this, [this] {
    // The polling stops only once the probe thread has signalled that it is done; joining before
    // then would block the event loop.
    if (!probeDone_.isSet()) return;
    probeWatch_->stop();
    joinProbe();
    probeFinished(std::move(probeItems_));
  });
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setSingleShot(true);
  // Single-shot and restarted on each select or close-up, so several events within 10 ms lead to
  // one port check.
  timer1_->setInterval(10);
  connect(timer1_, &QTimer::timeout, this, &OptionDialog::DelayedCheckSerialPort);

  form_.KeysChanged = false;
  // The widgets start from the form's values before the dialog is first shown.
  showForm();
}

OptionDialog::~OptionDialog() {
  // The base class still hides the dialog (and an open list) and deletes the controls after
  // this object's own members are gone: nothing of that may reach the handlers any more.
  laserPort_->onDropDown = nullptr;
  laserPort_->onCloseUp = nullptr;
  // Cuts every connection from a child to this dialog, so a signal during the base class's
  // teardown reaches no handler.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  probeWatch_->stop();
  // The probe thread writes probeItems_ and probeDone_, so it must finish before those members are
  // destroyed.
  joinProbe();
}

QWidget* OptionDialog::makeGeneralTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("GeneralTab"));

  auto* laser = new QGroupBox(tr(" Laser "), page);
  laserPort_ = new LaserPortBox(laser);
  laserPort_->setObjectName(QStringLiteral("LaserPort"));
  laserPort_->setEditable(true);
  laserPort_->setInsertPolicy(QComboBox::NoInsert);
  laserPort_->setMinimumContentsLength(18);
  laserPort_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  laserPort_->setCompleter(nullptr);
  setTag(laserPort_, kFreeTextTagMask);
  laserPort_->onDropDown = [this] { LaserPortDropDown(); };
  laserPort_->onCloseUp = [this] { LaserPortCloseUp(); };
  connect(laserPort_, &QComboBox::editTextChanged, this,
          [this](const QString& text) { form_.LaserPortText = toUtf8(text); });
  connect(laserPort_, &QComboBox::activated, this,
          [this] { timer1_->start(); });  // LaserPortSelect
  auto* portLabel = new QLabel(tr("Laser port"), laser);
  portLabel->setBuddy(laserPort_);
  auto* laserGrid = new QGridLayout(laser);
  laserGrid->addWidget(portLabel, 0, 0);
  laserGrid->addWidget(laserPort_, 0, 1);
  laserGrid->setColumnStretch(1, 1);
  laserGrid->addWidget(
      noteBand(tr("Port marked with * in drop-down list is the one this program is using."), laser),
      1, 0, 1, 2);

  auto* automation = new QGroupBox(tr(" Automation "), page);
  autoDetect_ = new QCheckBox(tr("Detect Laser connection for every"), automation);
  autoDetect_->setObjectName(QStringLiteral("AutoDetect"));
  detectTime_ = intervalField("DetectTime", 50, automation);
  connect(autoDetect_, &QCheckBox::toggled, this, [this](bool checked) {
    form_.AutoDetectClick(checked);
    // The form decides whether the interval field is enabled; the widget only follows.
    detectTime_->setEnabled(form_.DetectTimeEnabled);
  });
  connect(detectTime_, &QSpinBox::valueChanged, this,
          [this](int value) { form_.DetectUpDownPosition = value; });
  // Kept for the settings record, never shown.
  autoUpdate_ = new QCheckBox(tr("Update laser parameters automatically for every"), automation);
  autoUpdate_->setObjectName(QStringLiteral("AutoUpdate"));
  updateTime_ = intervalField("UpdateTime", 500, automation);
  connect(autoUpdate_, &QCheckBox::toggled, this, [this](bool checked) {
    form_.AutoUpdateClick(checked);
    updateTime_->setEnabled(form_.UpdateTimeEnabled);
  });
  connect(updateTime_, &QSpinBox::valueChanged, this,
          [this](int value) { form_.UpdateUpDownPosition = value; });
  auto* updateMs = new QLabel(tr("ms"), automation);
  // The update row is built and wired like the detect row but kept hidden.
  autoUpdate_->hide();
  updateTime_->hide();
  updateMs->hide();

  auto* autoGrid = new QGridLayout(automation);
  autoGrid->addWidget(autoDetect_, 0, 0);
  autoGrid->addWidget(detectTime_, 0, 1);
  autoGrid->addWidget(new QLabel(tr("ms after disconnected"), automation), 0, 2);
  autoGrid->addWidget(autoUpdate_, 1, 0);
  autoGrid->addWidget(updateTime_, 1, 1);
  autoGrid->addWidget(updateMs, 1, 2);
  autoGrid->setColumnStretch(3, 1);

  auto* v = new QVBoxLayout(page);
  v->addWidget(laser);
  v->addWidget(automation);
  v->addStretch(1);
  return page;
}

QWidget* OptionDialog::makeHotKeysTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("HotKeysTab"));
  struct Field {
    const char* name;
    const char* label;
  };
  // The array's order is the index into form_.HotKeyFields and hotKeys_, with kHotKeyCount
  // entries.
  static const Field kFields[kHotKeyCount] = {{"ConnectKey", "Connect / disconnect Laser"},
                                              {"InternalTrigKey", "Internal Trigger"},
                                              {"ExternalTrigKey", "External Trigger"},
                                              {"CWKey", "CW mode"},
                                              {"LaserOnKey", "Laser ON"},
                                              {"LaserOffKey", "Laser OFF"},
                                              {"SetCurrent0Key", "Set current to 0"},
                                              {"TrendsKey", "Live trends"}};
  auto* form = new QFormLayout(page);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (int i = 0; i < kHotKeyCount; ++i) {
    auto* edit = new HotKeyEdit(page);
    edit->setObjectName(QString::fromLatin1(kFields[i].name));
    edit->setMinimumWidth(180);
    setTag(edit, kFreeTextTagMask);
    connect(edit, &HotKeyEdit::shortCutChanged, this, [this, i](TShortCut value) {
      form_.HotKeyFields[static_cast<std::size_t>(i)] = value;
      // Each change to a hot key or a preset current is followed by the form's PreCurrentChange.
      form_.PreCurrentChange();
    });
    hotKeys_[static_cast<std::size_t>(i)] = edit;
    form->addRow(tr(kFields[i].label), edit);
  }
  return page;
}

QWidget* OptionDialog::makePresetsTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("PresetCurrentsTab"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  for (int n = 1; n <= 9; ++n) {
    // Fills three columns of three, top to bottom. For example, n = 5 gives column 1, row 1, so
    // its label goes in grid column 3 and its edit in column 4. Grid columns 2 and 5 are 16 px
    // gaps. Indices 1 to 9 are used; index 0 of currents_ is not.
    const int column = (n - 1) / 3, row = (n - 1) % 3;
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("Current%1").arg(n));
    edit->setMaximumWidth(90);
    setTag(edit, 0);  // numeric: the main window's key filter keeps it to a number
    connect(edit, &QLineEdit::textChanged, this, [this, n](const QString& text) {
      form_.CurrentFields[static_cast<std::size_t>(n)] = toUtf8(text);
      form_.PreCurrentChange();
    });
    currents_[static_cast<std::size_t>(n)] = edit;
    auto* label = new QLabel(QStringLiteral("Ctrl+%1").arg(n), page);
    label->setBuddy(edit);
    grid->addWidget(label, row, column * 3, Qt::AlignRight);
    grid->addWidget(edit, row, column * 3 + 1);
    if (column < 2) grid->setColumnMinimumWidth(column * 3 + 2, 16);
  }
  auto* v = new QVBoxLayout(page);
  v->addLayout(grid);
  v->addSpacing(6);
  v->addWidget(
      noteBand(tr("Nominal current of ALL branches will be set to the specified or maximum "
                  "value allowed when the hot key is pressed. If you don't want to use the "
                  "shortcut, please leave the field blank."),
               page));
  v->addStretch(1);
  return page;
}

QWidget* OptionDialog::makeAboutTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("AboutTab"));
  auto* image = new QLabel(page);
  image->setObjectName(QStringLiteral("Image1"));
  image->setPixmap(applicationPicture(64));
  image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* product = new QLabel(QString::fromLatin1(kProductName), page);
  product->setObjectName(QStringLiteral("ProductName"));
  QFont big = product->font();
  big.setBold(true);
  // The product name is bold and 1.4 times the label's normal point size.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  product->setFont(big);
  auto* version = new QLabel(QStringLiteral(QV_VERSION_TEXT), page);
  version->setObjectName(QStringLiteral("FileVersion"));
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(new QLabel(tr("Ver."), page));
  versionRow->addWidget(version);
  versionRow->addStretch(1);

  auto* maker = new QLabel(tr("Quorvane laser console team\n"
                              "Operator console for diode-pumped solid-state lasers\n"
                              "Questions and service: see the documentation"),
                           page);
  maker->setObjectName(QStringLiteral("MakerBlock"));
  maker->setTextFormat(Qt::PlainText);
  const QUrl doc = documentationUrl();
  auto* link = new QLabel(page);
  link->setObjectName(QStringLiteral("MakerLink"));
  link->setTextFormat(Qt::RichText);
  // The URL is fully encoded so that blanks or other special characters in the path stay valid
  // inside the href.
  link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(doc.toString(QUrl::FullyEncoded), tr("Documentation")));
  link->setToolTip(doc.toLocalFile());
  // A click hands the link to the desktop's default handler for the file.
  link->setOpenExternalLinks(true);
  link->setTextInteractionFlags(Qt::TextBrowserInteraction);

  auto* text = new QVBoxLayout;
  text->addWidget(product);
  text->addLayout(versionRow);
  text->addSpacing(12);
  text->addWidget(maker);
  text->addWidget(link);
  text->addStretch(1);
  auto* h = new QHBoxLayout(page);
  h->addWidget(image);
  h->addSpacing(12);
  h->addLayout(text, 1);
  return page;
}

bool OptionDialog::Execute(TLaser* laser) {
  form_.CurrentLaser = laser;
  showForm();
  const bool ok = exec() == QDialog::Accepted;
  // Nothing outside a showing refers to the laser.
  form_.CurrentLaser = nullptr;
  return ok;
}

bool OptionDialog::editOptions(TQVLaserControl& console) {
  // EditOptions drives the whole edit; the callback shows this dialog with the console's laser.
  return EditOptions(console, form_,
                     [this, &console](TOptionFrm&) { return Execute(&console.Laser()); });
}

void OptionDialog::showForm() {
  {
    // Blocked so that setting the text does not write it straight back into form_.
    const QSignalBlocker b(laserPort_);
    laserPort_->setEditText(fromUtf8(form_.LaserPortText));
  }
  {
    // Blocked so that setting these does not call AutoDetectClick or AutoUpdateClick again, which
    // could change the enabling the form already decided.
    const QSignalBlocker b1(autoDetect_), b2(detectTime_), b3(autoUpdate_), b4(updateTime_);
    autoDetect_->setChecked(form_.AutoDetectChecked);
    detectTime_->setEnabled(form_.DetectTimeEnabled);
    detectTime_->setValue(form_.DetectUpDownPosition);
    autoUpdate_->setChecked(form_.AutoUpdateChecked);
    updateTime_->setEnabled(form_.UpdateTimeEnabled);
    updateTime_->setValue(form_.UpdateUpDownPosition);
  }
  for (std::size_t i = 0; i < hotKeys_.size(); ++i) {
    const QSignalBlocker b(hotKeys_[i]);
    hotKeys_[i]->setShortCut(form_.HotKeyFields[i]);
  }
  for (std::size_t n = 1; n <= 9; ++n) {
    const QSignalBlocker b(currents_[n]);
    currents_[n]->setText(fromUtf8(form_.CurrentFields[n]));
  }
  showActiveTab();
}

void OptionDialog::showActiveTab() {
  // Blocked so that showing the tab does not write ActiveTab back through currentChanged.
  const QSignalBlocker b(tabs_);
  tabs_->setCurrentIndex(static_cast<int>(form_.ActiveTab));
}

void OptionDialog::showPortItems() {
  // Filling the list of an editable field would put its first item into the text.
  const QString text = laserPort_->currentText();
  const QSignalBlocker b(laserPort_);
  laserPort_->clear();
  if (probeRunning_) {
    laserPort_->addItem(tr(kSearchingText));
    // The "searching" placeholder cannot be chosen; the flags are set only when the model is a
    // QStandardItemModel.
    if (auto* model = qobject_cast<QStandardItemModel*>(laserPort_->model()))
      model->item(0)->setFlags(Qt::NoItemFlags);
  } else {
    for (const TSerialPortItem& item : form_.LaserPortItems)
      laserPort_->addItem(fromProtocolText(item.Text),
                          item.Number ? QVariant(*item.Number) : QVariant());
  }
  // No item stays selected, and the text the user had is put back.
  laserPort_->setCurrentIndex(-1);
  laserPort_->setEditText(text);
}

void OptionDialog::keyPressEvent(QKeyEvent* e) {
  // Esc is the Cancel button; closing the window otherwise keeps what was edited.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    cancel_->click();
    return;
  }
  QDialog::keyPressEvent(e);
}

void OptionDialog::BitBtn1Click() {
  // The form decides whether OK may close. When it refuses, the unknown-port box shows and the
  // dialog stays open.
  if (form_.BitBtn1Click()) {
    accept();
    return;
  }
  QMessageBox box(QMessageBox::Critical, fromUtf8(kUnknownPortTitle), boxText(kUnknownPortText),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("UnknownPortBox"));
  box.exec();
  // The form may have chosen another tab and asked for the port field's focus; both are shown
  // after the box closes.
  showActiveTab();
  if (form_.LaserPortFocused) {
    form_.LaserPortFocused = false;
    laserPort_->setFocus(Qt::OtherFocusReason);
  }
}

void OptionDialog::BitBtn2Click() {
  form_.BitBtn2Click();
  reject();
}

void OptionDialog::LaserPortDropDown() {
  // While a probe runs, a new opening is only recorded, so two probe threads never run at once.
  if (probeRunning_) {
    probeAgain_ = true;
    return;
  }
  startProbe();
}

void OptionDialog::LaserPortCloseUp() {
  timer1_->start();
}

void OptionDialog::DelayedCheckSerialPort() {
  timer1_->stop();
  // The form checks the text it holds, so the field's current text is copied in first. The result
  // goes back with signals blocked.
  form_.LaserPortText = toUtf8(laserPort_->currentText());
  form_.DelayedCheckSerialPort();
  {
    const QSignalBlocker b(laserPort_);
    laserPort_->setEditText(fromUtf8(form_.LaserPortText));
  }
  if (form_.LaserPortSelectAll) {
    form_.LaserPortSelectAll = false;
    laserPort_->lineEdit()->selectAll();
  }
}

void OptionDialog::startProbe() {
  // Assigning to a std::thread that is still joinable ends the program, so any earlier thread is
  // joined first.
  joinProbe();
  // Read on the main thread, where the laser lives; the probe thread gets plain texts.
  const auto [port, mark] = form_.PortInUse();
  // Cleared before the thread starts, so the watch timer cannot see the previous probe's signal.
  probeDone_.reset();
  probeRunning_ = true;
  probeItems_.clear();
  probe_ = std::thread([this, port = port, mark = mark] {
    // Names the thread for debuggers and process lists; the name fits the 16-byte limit.
    pthread_setname_np(pthread_self(), "qv-port-probe");
    ListSerialPorts(probeItems_, port, mark);
    probeDone_.set();
  });
  probeWatch_->start();
  busy_->show();
  // Shows the "searching" item at once and resizes a list that is already open to fit it.
  showPortItems();
  laserPort_->refitPopup();
}

void OptionDialog::probeFinished(TSerialPortItems items) {
  // The done event is already set here, so the join returns as soon as the thread ends.
  joinProbe();
  probeRunning_ = false;
  if (probeAgain_) {
    // Opened again meanwhile: that opening gets a probe of its own.
    probeAgain_ = false;
    startProbe();
    return;
  }
  // Counts only probes whose results were shown; a probe superseded by probeAgain_ is not counted.
  ++probesFinished_;
  busy_->hide();
  form_.LaserPortItems = std::move(items);
  showPortItems();
  laserPort_->refitPopup();
}

void OptionDialog::joinProbe() {
  // With no thread started, or one already joined, there is nothing to wait for.
  if (!probe_.joinable()) return;
  // The probe thread never waits for the main thread, but hand-overs of the laser keep running.
  (void)WaitKeepingSynchronize(probeDone_, kInfinite);
  probe_.join();
}

}  // namespace qv
