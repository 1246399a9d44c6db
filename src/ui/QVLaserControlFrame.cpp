/*
 * Puts a TQVLaserControl console behind a Qt form: clicks, edits and keys are forwarded to the
 * console, and the console answers through OnDisplayChanged, which calls refresh, and through its
 * questions, which become message boxes and file or password dialogs. Each edit the operator makes
 * is stored both in the console's mutable display and in shown_, so the next refresh treats it as
 * already on screen. An event filter sends three kinds of input to their handlers: mouse gestures
 * on the information panel drive a slider that drags and glides the two read-out panels, keys in
 * the frequency fields go through FrequencyKeyPress, and Enter or Ctrl+Alt+V in the command box go
 * to the console. Terminal log edits are collected and shown in batches by a single-shot timer.
 * The destructor detaches every callback before the console is destroyed.
 */
#include "ui/QVLaserControlFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include "console/ConsoleTexts.h"
#include "platform/Clock.h"
#include "ui/MainThreadBridge.h"
#include "ui/PasswordDialog.h"
#include "ui/ProtocolText.h"
#include "ui/QVLaserControlFrameShown.h"
#include "ui/QtConsoleTimer.h"
#include "widgets/AutoScaleControl.h"
#include "widgets/GraphicsEx.h"

namespace {

// The console's texts use the line break "\r\n"; Qt's boxes break at "\n".
QString boxText(const std::string& text) {
  QString s = qv::fromUtf8(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

int tagOf(const QObject* w) {
  // Controls carry a numeric tag in the dynamic property "qvTag". A null widget, or one without
  // the property, gives 0.
  return w ? w->property("qvTag").toInt() : 0;
}

// Ctrl+Alt+V without Shift.
bool isClipboardSend(const QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  return e->key() == Qt::Key_V && (m & Qt::ControlModifier) && (m & Qt::AltModifier) &&
         !(m & Qt::ShiftModifier);
}

// Read from the application at the moment of the call rather than from an event, because tab
// changes and SelectTab bring no key event with them.
bool ctrlDown() {
  return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

// Both the main Return key and the keypad's Enter count.
bool isEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// What the operator typed reaches the console's field and counts as shown. Whatever the console
// puts there next (the command line emptied after a send, a history entry, the fields emptied
// at identification) then always reaches the control, also when it equals what the control
// showed before the typing.
void typed(std::string& display, std::string& shown, std::string text) {
  // shown is assigned first because text is moved into display on the next line and is empty
  // afterwards.
  shown = text;
  display = std::move(text);
}

}  // namespace

TQVLaserControlFrame::TQVLaserControlFrame(QWidget* parent)
    : QWidget(parent), shown_(std::make_unique<Shown>()), slider_(417, qv::counterFrequency()) {
  // The console must exist before connectControls runs, because its lambdas capture a reference to
  // it. The frame is handed over as its second argument, and the destructor clears that again with
  // SetView(nullptr).
  console_ = std::make_unique<TQVLaserControl>(std::make_unique<qv::QtConsoleTimer>(), this);
  buildForm();
  connectControls();

  // Animation steps every 10 ms and glide steps every 2 ms. The read-out timer fires once and
  // hides the read-outs again.
  animationTimer_.setInterval(10);
  connect(&animationTimer_, &QTimer::timeout, this, [this] { animationStep(); });
  readOutTimer_.setSingleShot(true);
  connect(&readOutTimer_, &QTimer::timeout, this, [this] { showReadOuts(false); });
  glideTimer_.setInterval(2);
  connect(&glideTimer_, &QTimer::timeout, this, [this] { glideStep(); });

  logTimer_.setSingleShot(true);
  logTimer_.setInterval(kReadOutPeriodMs);
  connect(&logTimer_, &QTimer::timeout, this, [this] { showLogEdits(); });
  receiveBuffer_->document()->setUndoRedoEnabled(false);  // nobody undoes the log; no history
  // Log edits arrive one at a time and collect in logEdits_. The timer starts only when it is
  // idle, so they are shown at most once per kReadOutPeriodMs, however many arrive in between.
  console_->TerminalLog().OnEdit = [this](const qv::LogEdit& edit) {
    logEdits_.Add(edit);
    if (!logTimer_.isActive()) logTimer_.start();
  };
  // Every display change of the console redraws the form; the refresh below shows the console's
  // initial state.
  console_->OnDisplayChanged = [this](TQVLaserControl&) { refresh(); };
  refresh();
}

TQVLaserControlFrame::~TQVLaserControlFrame() {
  // The timers stop first, so none of their steps runs against a form that is being torn down.
  animationTimer_.stop();
  glideTimer_.stop();
  readOutTimer_.stop();
  logTimer_.stop();
  // The console closes the port and runs what the workers still hand over; nothing of that
  // reaches the controls any more.
  console_->OnDisplayChanged = nullptr;
  console_->TerminalLog().OnEdit = nullptr;
  // The view is cleared before reset, so whatever runs while the console is destroyed no longer
  // has this frame as its view.
  console_->SetView(nullptr);
  console_.reset();
}

// Needs the widgets and the controls_ map that buildForm creates, so it runs after it. The local
// button() helper uses controls_.at, which throws std::out_of_range for any name the form did not
// register.
void TQVLaserControlFrame::connectControls() {
  TQVLaserControl& c = *console_;
  connect(connectLaser_, &QToolButton::clicked, this, [this] { ConnectLaserClick(); });
  connect(connectLaser2_, &QPushButton::clicked, this, [this] { ConnectLaserClick(); });
  connect(terminalOnly_, &QToolButton::clicked, this, [&c] { c.TerminalOnlyClick(); });
  connect(changeOptions_, &QToolButton::clicked, this, [&c] { c.ChangeOptionsClick(); });

  // Branches are numbered from 1: current fields 1 to 4, frequency fields 1 and 2. Index 0 of
  // these arrays is not used here.
  for (int b = 1; b <= 4; ++b) {
    TScalableEdit* field = currentField_[b];
    // OK and Return both store the field's text as typed before applying it, so ApplyCurrent works
    // on exactly what the operator sees.
    auto apply = [this, b, field] {
      typed(console_->MutableDisplay().currentField[b], shown_->d.currentField[b],
            qv::toUtf8(field->text()));
      console_->ApplyCurrent(b);
    };
    connect(okCurrent_[b], &QPushButton::clicked, this, apply);
    connect(field, &QLineEdit::returnPressed, this, apply);
    // Each keystroke keeps the display and shown copies equal to the field's text.
    connect(field, &QLineEdit::textEdited, this, [this, b](const QString& text) {
      typed(console_->MutableDisplay().currentField[b], shown_->d.currentField[b],
            qv::toUtf8(text));
    });
  }
  for (int b = 1; b <= 2; ++b) {
    TScalableEdit* field = frequencyField_[b];
    // Key presses in the frequency fields reach eventFilter and then frequencyKey, which edits the
    // text itself.
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this, b](const QString& text) {
      typed(console_->MutableDisplay().frequencyField[b], shown_->d.frequencyField[b],
            qv::toUtf8(text));
    });
    // The console is given the field's tag, not the branch number, just as on Enter in
    // frequencyKey.
    connect(okFrequency_[b], &QPushButton::clicked, this, [this, b] {
      console_->ApplyFrequency(static_cast<uint32_t>(tagOf(frequencyField_[b])));
    });
  }
  // All seven buttons go through TriggerClick, which passes only the button's tag, so the tag
  // alone selects what the console does.
  for (QPushButton* b : {externalTrigger_[1], internalTrigger_[1], cwMode_[1], hvOn1_,
                         externalTrigger_[2], internalTrigger_[2], cwMode_[2]}) {
    connect(b, &QPushButton::clicked, this, [this, b] { TriggerClick(b); });
  }

  // Shared by Return and the OK button. It stores the typed level first and then passes the same
  // text to SetRegulatorLevel.
  auto regulator = [this] {
    typed(console_->MutableDisplay().powerRegulatorField, shown_->d.powerRegulatorField,
          qv::toUtf8(powerRegulator_->text()));
    console_->SetRegulatorLevel(qv::toUtf8(powerRegulator_->text()));
  };
  connect(powerRegulator_, &QLineEdit::returnPressed, this, regulator);
  connect(powerRegulator_, &QLineEdit::textEdited, this, [this](const QString& text) {
    typed(console_->MutableDisplay().powerRegulatorField, shown_->d.powerRegulatorField,
          qv::toUtf8(text));
  });
  auto button = [this](const char* name) {
    return static_cast<QAbstractButton*>(controls_.at(name));
  };
  connect(button("OkPowerRegulator"), &QAbstractButton::clicked, this, regulator);
  // Both buttons call the same method; only their tags differ.
  for (const char* name : {"ActivateRegulator", "DeactivateRegulator"}) {
    QAbstractButton* b = button(name);
    connect(b, &QAbstractButton::clicked, this, [&c, b] { c.ActivateRegulatorClick(tagOf(b)); });
  }
  connect(button("ClearError"), &QAbstractButton::clicked, this, [&c] { c.ClearErrorClick(); });
  connect(button("Reset"), &QAbstractButton::clicked, this, [&c] { c.ResetClick(); });
  connect(button("SaveSettings"), &QAbstractButton::clicked, this, [&c] { c.SaveSettingsClick(); });
  connect(button("RecordParam"), &QAbstractButton::clicked, this, [&c] { c.RecordParamClick(); });
  connect(button("ShowTrends"), &QAbstractButton::clicked, this,
          [this] { emit TrendsRequested(); });
  connect(button("OpenRecording"), &QAbstractButton::clicked, this,
          [this] { emit OpenRecordingRequested(); });

  // laserOn_ goes through LaserOnClick; laserOff_ passes its tag to the console directly. Either
  // way the tag is what reaches the console.
  connect(laserOn_, &QPushButton::clicked, this, [this] { LaserOnClick(laserOn_); });
  connect(laserOff_, &QPushButton::clicked, this,
          [this] { console_->LaserOffClick(tagOf(laserOff_)); });
  // The warning symbol and the status description trigger the same console action.
  connect(laserWarnSymbol_, &TImageEx::clicked, this, [&c] { c.LaserWarnSymbolClick(); });
  connect(laserStatusDesc_, &TImageEx::clicked, this, [&c] { c.LaserWarnSymbolClick(); });
  connect(iconLaserWarning_, &TImageEx::clicked, this, [&c] { c.IconLaserWarningClick(); });

  connect(tabSet_, &QTabBar::currentChanged, this, [this](int index) { tabChosen(index); });

  // Terminal.
  cmdBox_->installEventFilter(this);
  // The command box uses the protocol's single-byte text, whereas the numeric fields are stored as
  // UTF-8.
  connect(cmdBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
    typed(console_->MutableDisplay().cmdBox, shown_->d.cmdBox, qv::toProtocolText(text));
  });
  connect(button("SendCmd"), &QAbstractButton::clicked, this, [this] {
    typed(console_->MutableDisplay().cmdBox, shown_->d.cmdBox,
          qv::toProtocolText(cmdBox_->text()));
    console_->SendCmdClick();
  });
  connect(cmdHistory_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { historyClicked(cmdHistory_->row(item)); });
  connect(cmdHistory_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { historyDoubleClicked(cmdHistory_->row(item)); });
  // The filter goes on the viewport because that is where the list's mouse presses arrive;
  // eventFilter uses them to clear historyDoubleClicked_.
  cmdHistory_->viewport()->installEventFilter(this);
  connect(button("ClearRcvBuffer"), &QAbstractButton::clicked, this,
          [&c] { c.ClearRcvBufferClick(); });
  connect(closeAdvancedPanel_, &QToolButton::clicked, this, [this] { CloseAdvancedPanelClick(); });
  // The log's switches live in its context menu, so the terminal keeps its designed layout.
  logTimestamps_ = new QAction(tr("Time on each line"), this);
  logTimestamps_->setObjectName(QStringLiteral("LogTimestamps"));
  logTimestamps_->setCheckable(true);
  connect(logTimestamps_, &QAction::toggled, this,
          [this](bool on) { console_->TerminalLog().SetTimestamps(on); });
  logHexView_ = new QAction(tr("Received bytes in hex"), this);
  logHexView_->setObjectName(QStringLiteral("LogHexView"));
  logHexView_->setCheckable(true);
  connect(logHexView_, &QAction::toggled, this,
          [this](bool on) { console_->TerminalLog().SetHexView(on); });
  saveLog_ = new QAction(tr("Save log as text..."), this);
  saveLog_->setObjectName(QStringLiteral("SaveLog"));
  connect(saveLog_, &QAction::triggered, this, [this] { saveLogClick(); });
  // A custom menu is used so logMenu can add the three log actions to the standard menu.
  receiveBuffer_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(receiveBuffer_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { logMenu(at); });

  // The information panel's gesture and the read-outs' clicks: every control on both panels.
  laserInfoPanel_->installEventFilter(this);
  // findChildren searches recursively, so nested controls are filtered too. Only children that
  // exist when this runs get the filter.
  for (QWidget* w : laserInfoPanel_->findChildren<QWidget*>()) w->installEventFilter(this);
}

// --- Handlers -----------------------------------------------------------------------------------

void TQVLaserControlFrame::ConnectLaserClick() {
  console_->ConnectLaserClick();
}

void TQVLaserControlFrame::TriggerClick(QAbstractButton* sender) {
  console_->TriggerClick(tagOf(sender));
}

void TQVLaserControlFrame::LaserOnClick(QAbstractButton* sender) {
  console_->LaserOnClick(tagOf(sender));
}

void TQVLaserControlFrame::CloseAdvancedPanelClick() {
  console_->CloseAdvancedPanelClick();
}

bool TQVLaserControlFrame::SelectTab(const QString& caption) {
  return console_->SelectTab(qv::toUtf8(caption), ctrlDown());
}

void TQVLaserControlFrame::tabChosen(int index) {
  // QTabBar reports -1 when it has no current tab. The console receives the tab's caption, not its
  // index.
  if (index < 0) return;
  console_->TabSet1Change(qv::toUtf8(tabSet_->tabText(index)), ctrlDown());
}

void TQVLaserControlFrame::focusField(const std::string& name) {
  // An empty name means the console has no field to focus. Unknown names, and hidden or disabled
  // controls, are ignored as well.
  if (name.empty()) return;
  const auto it = controls_.find(name);
  if (it == controls_.end()) return;
  QWidget* w = it->second;
  if (w->isVisible() && w->isEnabled()) w->setFocus();
}

void TQVLaserControlFrame::focusFirstOf(QWidget* panel) {
  // Nothing is focused while the window is hidden. The loop walks the focus chain from the panel
  // and stops when it comes back round to it, focusing the first descendant that takes Tab focus
  // and is visible and enabled.
  if (!window()->isVisible()) return;
  for (QWidget* w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain()) {
    if (!panel->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TQVLaserControlFrame::historyClicked(int row) {
  // Qt emits itemClicked again on the release that follows a double click; the flag makes that one
  // click do nothing. A new press on the viewport also clears the flag in case no such release
  // arrives.
  if (historyDoubleClicked_) {
    historyDoubleClicked_ = false;
    return;
  }
  // The line is compared before and after the console acts, so the cursor moves to its end and
  // focus goes to the box only when the history click actually changed it.
  const std::string before = console_->Display().cmdBox;
  console_->CmdHistoryClick(row);
  if (console_->Display().cmdBox != before) {
    cmdBox_->setCursorPosition(static_cast<int>(cmdBox_->text().size()));
    cmdBox_->setFocus();
  }
}

void TQVLaserControlFrame::historyDoubleClicked(int row) {
  // The flag is set before the console acts. The box's current text is stored first, so
  // CmdHistoryDblClick works on the line as shown.
  historyDoubleClicked_ = true;
  typed(console_->MutableDisplay().cmdBox, shown_->d.cmdBox, qv::toProtocolText(cmdBox_->text()));
  console_->CmdHistoryDblClick(row);
}

// --- Keys -------------------------------------------------------------------------------------

bool TQVLaserControlFrame::frequencyKey(QLineEdit* field, int branch, QKeyEvent* e) {
  // Editing keys and the clipboard's short-cuts go to the edit as they are.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // Return and Enter become '\r'. A printable ASCII character passes as itself, and any character
  // above 126 becomes '\x7f', so FrequencyKeyPress always sees a single byte: '5' passes as '5',
  // and 'é' (U+00E9) as '\x7f'. Returning false lets the edit handle the key itself.
  char key = 0;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = '\r';
      break;
    default: {
      const QString text = e->text();
      if (text.isEmpty()) return false;
      const char16_t ch = text.at(0).unicode();
      if (ch < 32 || ch == 127) return false;  // backspace, tab and the like
      key = ch < 127 ? static_cast<char>(ch) : '\x7f';
    }
  }
  // The edit's state is copied into a TEditField: with a selection, its start and length;
  // otherwise only the cursor position, as the start.
  TEditField f;
  f.text = qv::toUtf8(field->text());
  if (field->hasSelectedText()) {
    f.selStart = static_cast<size_t>(field->selectionStart());
    f.selLength = static_cast<size_t>(field->selectedText().size());
  } else {
    f.selStart = static_cast<size_t>(field->cursorPosition());
  }
  // FrequencyKeyPress edits f in place. Its text is written back only where it differs, and then
  // the selection, or else the cursor, is restored from f.
  const TKeyOutcome outcome = FrequencyKeyPress(f, key);
  const QString text = qv::fromUtf8(f.text);
  if (text != field->text()) field->setText(text);
  if (f.selLength > 0) {
    field->setSelection(static_cast<int>(f.selStart), static_cast<int>(f.selLength));
  } else {
    field->setCursorPosition(static_cast<int>(f.selStart));
  }
  // The result is always recorded as typed; the frequency is applied only when the outcome asks
  // for it.
  typed(console_->MutableDisplay().frequencyField[branch], shown_->d.frequencyField[branch],
        f.text);
  if (outcome.apply) console_->ApplyFrequency(static_cast<uint32_t>(tagOf(field)));
  // Returning true swallows the event, so the edit never handles these keys itself.
  return true;
}

void TQVLaserControlFrame::cmdBoxKeyUp(QKeyEvent* e) {
  // On Enter's release the line is stored first, then the console is told of the key-up with its
  // auto-repeat flag. The key-down half is reported from eventFilter.
  if (isEnter(e)) {
    typed(console_->MutableDisplay().cmdBox, shown_->d.cmdBox,
          qv::toProtocolText(cmdBox_->text()));
    console_->CmdBoxEnterUp(e->isAutoRepeat());
    return;
  }
  // Auto-repeated releases of the other keys are ignored, so holding Ctrl+Alt+V sends the
  // clipboard only on the final release.
  if (e->isAutoRepeat()) return;
  if (isClipboardSend(e)) {
    console_->SendCommandLine(qv::toProtocolText(QGuiApplication::clipboard()->text()));
  }
}

// --- The information panel's gesture and the read-outs' clicks -------------------------------

void TQVLaserControlFrame::readOutPressed(QWidget* w, QMouseEvent* e) {
  // The pressed widget is remembered so the release can tell whether it was a click on that same
  // widget. When Press returns true, any running glide stops and the console is told whether the
  // gesture still counts as a click.
  pressedReadOut_ = w;
  if (slider_.Press(e->button() == Qt::LeftButton, qRound(e->globalPosition().x()),
                    qv::counterNow())) {
    glideTimer_.stop();
    console_->SetClickNotDrag(slider_.ClickNotDrag());
  }
}

void TQVLaserControlFrame::readOutMoved(QMouseEvent* e) {
  // Moves count only during a drag, and the panels are repositioned only when Move reports a
  // change.
  if (!slider_.Dragging()) return;
  if (slider_.Move(qRound(e->globalPosition().x()))) placeInfoPanels();
  console_->SetClickNotDrag(slider_.ClickNotDrag());
}

void TQVLaserControlFrame::readOutReleased(QWidget* w, QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The click comes first, as a control's click does before its mouse-up.
  if (pressedReadOut_ == w && w->rect().contains(e->position().toPoint())) readOutClicked(w);
  pressedReadOut_ = nullptr;
  // The release is passed on for every left-button release. If the slider is left gliding, the
  // glide timer takes over the motion.
  slider_.Release(true, qRound(e->globalPosition().x()), qv::counterNow());
  if (slider_.Gliding()) glideTimer_.start();
}

void TQVLaserControlFrame::readOutClicked(QWidget* w) {
  // A unit label acts for its pair.
  for (int b = 1; b <= 4; ++b) {
    // In each case the console answers with the name of a field to focus, and focusField looks
    // that name up in controls_.
    if (w == nomCurrent_[b] || w == nomCurrent_[b]->unitLabel() || w == maxCurrent_[b]) {
      focusField(console_->NomCurrentClick(b));
      return;
    }
  }
  for (int b = 1; b <= 2; ++b) {
    if (w == actFrequency_[b] || w == actFrequency_[b]->unitLabel()) {
      focusField(console_->ActFrequencyClick(b));
      return;
    }
    if (w == triggerMode_[b]) {
      console_->TriggerModeClick();
      return;
    }
  }
  // Both information read-outs pass their own tag as the branch number.
  if (w == infoInternal_ || w == infoPulsePicker_) {
    focusField(console_->ActFrequencyClick(tagOf(w)));
  } else if (w == nomRegulatorLevel_ || w == nomRegulatorLevel_->unitLabel()) {
    focusField(console_->NomRegulatorLevelClick());
  }
}

void TQVLaserControlFrame::glideStep() {
  // A false GlideStep ends the glide without moving the panels. Otherwise the panels move, and the
  // timer stops once the glide has come to rest.
  if (!slider_.GlideStep()) {
    glideTimer_.stop();
    return;
  }
  placeInfoPanels();
  if (!slider_.Gliding()) glideTimer_.stop();
}

void TQVLaserControlFrame::placeInfoPanels() {
  // The two panels sit side by side, slider_.Width() apart, and both shift left by the offset:
  // with width 400 and offset 100, the regular panel goes to x -100 and the protection panel to x
  // 300.
  const int d = slider_.Offset();
  regularPanel_->move(-d, 0);
  protectionPanel_->move(slider_.Width() - d, 0);
}

bool TQVLaserControlFrame::eventFilter(QObject* watched, QEvent* event) {
  // Objects that are not widgets go straight to the base class.
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  // Mouse events on the panel or any of its descendants are consumed, so the read-outs never
  // receive them; a double click is handled as a press. All other events on the panel pass on
  // unchanged.
  if (w == laserInfoPanel_ || laserInfoPanel_->isAncestorOf(w)) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        readOutPressed(w, static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseMove:
        readOutMoved(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseButtonRelease:
        readOutReleased(w, static_cast<QMouseEvent*>(event));
        return true;
      default:
        break;
    }
    return false;
  }
  // For the frequency fields, frequencyKey decides whether the key is consumed.
  if (type == QEvent::KeyPress) {
    for (int b = 1; b <= 2; ++b) {
      if (w == frequencyField_[b])
        return frequencyKey(frequencyField_[b], b, static_cast<QKeyEvent*>(event));
    }
  }
  // Enter's press is reported to the console but not consumed, so the event still reaches the box.
  if (w == cmdBox_ && type == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event)))
    console_->CmdBoxEnterDown(static_cast<QKeyEvent*>(event)->isAutoRepeat());
  if (w == cmdBox_ && type == QEvent::FocusOut) console_->CmdBoxFocusLost();
  if (w == cmdBox_ && type == QEvent::KeyRelease) cmdBoxKeyUp(static_cast<QKeyEvent*>(event));
  // Ctrl+Alt+V sends the clipboard when it is released; the line itself does not change.
  if (w == cmdBox_ && type == QEvent::KeyPress && isClipboardSend(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  // A new press ends what a double click left to skip.
  if (w == cmdHistory_->viewport() && type == QEvent::MouseButtonPress) {
    historyDoubleClicked_ = false;
  }
  return QWidget::eventFilter(watched, event);
}

// --- Questions of the console ---------------------------------------------------------------

void TQVLaserControlFrame::ShowMessage(const std::string& title, const std::string& text,
                                       MessageKind kind) {
  // Errors get the critical icon, warnings the warning icon, and anything else the information
  // icon. exec blocks until the box is closed.
  const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                 : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                : QMessageBox::Information;
  QMessageBox box(icon, qv::fromUtf8(title), boxText(text), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ConsoleMessage"));
  box.exec();
}

void TQVLaserControlFrame::ShowConversionError(const std::string& text) {
  // The application's own error box: titled with the application's title.
  const QString title =
      ApplicationTitle ? qv::fromUtf8(ApplicationTitle()) : QString::fromLatin1(kProductName);
  QMessageBox box(QMessageBox::Critical, title, boxText(text), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ConversionError"));
  box.exec();
}

bool TQVLaserControlFrame::ConfirmStopRecording(const std::string& question) {
  // Only Yes confirms; No, or closing the box, gives false.
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), boxText(question),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("ConfirmStopRecording"));
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> TQVLaserControlFrame::AskRecordingFile(const std::string& proposedName) {
  QFileDialog dialog(this, QStringLiteral("Save As"));
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The .qlp suffix is added when the chosen name has none. Clearing DontConfirmOverwrite keeps
  // the question before an existing file is replaced.
  dialog.setDefaultSuffix(QStringLiteral("qlp"));
  dialog.setNameFilters(
      {QStringLiteral("QVLaser Parameters(*.qlp)"), QStringLiteral("Any file(*.*)")});
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setSizeGripEnabled(true);
  dialog.selectFile(qv::fromUtf8(proposedName));
  // Cancelling, or accepting with no file selected, gives no value. The path goes through
  // QFile::encodeName, so the string uses the local 8-bit file-name encoding.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFile::encodeName(files.first()).toStdString();
}

std::optional<std::string> TQVLaserControlFrame::PasswordQuery(const std::string& caption,
                                                               const std::string& prompt) {
  const auto text =
      TPasswordDialog::query(qv::fromUtf8(caption), qv::fromUtf8(prompt), QString(), this);
  // Cancelling gives no value. The entered text is converted to the protocol's single-byte form,
  // as the command box's text is.
  if (!text) return std::nullopt;
  return qv::toProtocolText(*text);
}

bool TQVLaserControlFrame::EditOptions(TQVLaserControl& console) {
  // Without an OnEditOptions callback, the options count as not edited.
  return OnEditOptions ? OnEditOptions(console) : false;
}

void TQVLaserControlFrame::Pause(int ms) {
  qv::pauseMainThread(ms);
}

bool TQVLaserControlFrame::Animating() const {
  // Only the animation and glide timers count here; the read-out and log timers do not.
  return animationTimer_.isActive() || glideTimer_.isActive();
}

void TQVLaserControlFrame::logMenu(const QPoint& at) {
  // A new menu is built for each request and deletes itself when closed. The three log actions
  // belong to the frame, so they outlive each menu.
  QMenu* menu = receiveBuffer_->createStandardContextMenu(at);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(logTimestamps_);
  menu->addAction(logHexView_);
  menu->addAction(saveLog_);
  // For a scroll area the requested position is in viewport coordinates, so the viewport maps it
  // to the screen. popup returns at once, without waiting for a choice.
  menu->popup(receiveBuffer_->viewport()->mapToGlobal(at));
}

bool TQVLaserControlFrame::SaveTerminalLog(const QString& path) {
  QFile file(path);
  // Truncate empties an existing file first. A file that cannot be opened gives false.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // The log holds the laser's single-byte texts; the file is UTF-8 with the log's "\r\n".
  const QByteArray text = qv::fromProtocolText(console_->TerminalLog().Text()).toUtf8();
  // Success needs every byte written and the flush to succeed; a short write gives false.
  return file.write(text) == text.size() && file.flush();
}

void TQVLaserControlFrame::saveLogClick() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Save the terminal log"),
                                                    QStringLiteral("terminal.txt"),
                                                    tr("Text (*.txt);;Any file (*)"));
  // An empty path means the dialog was cancelled. The error box appears only when writing fails.
  if (!path.isEmpty() && !SaveTerminalLog(path))
    QMessageBox::critical(this, tr("Error"), tr("Cannot write %1").arg(path));
}
