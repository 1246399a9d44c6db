// Showing what the console publishes: each refresh compares the display with what was shown
// last and updates only the controls whose value changed; the layout, the terminal's log and
// the slides of the cover and the terminal.
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "ui/ProtocolText.h"
#include "ui/QVLaserControlFrame.h"
#include "ui/QVLaserControlFrameShown.h"
#include "widgets/AutoScaleControl.h"
#include "widgets/ConsoleFont.h"
#include "widgets/ConsoleImages.h"
#include "widgets/GraphicsEx.h"

namespace {

// showTab compares the selected caption with entry i and, on a match, shows tabPanels_[i], so the
// order here is the order of the tab panels; a caption found in no entry shows none of them.
const char* const kPanelCaptions[] = {"Current", "Trigger",   "Frequency",
                                      "System",  "Regulator", "Advanced"};
// The grey that the regulator level and its unit take while the regulator is off.
const QColor kSilver(192, 192, 192);
const QColor kValueColour(0, 0, 255);
// Sent text in the log is drawn in this colour and received text in the next; the received colour
// is also the format an emptied log starts again with.
const QColor kSentColour(255, 0, 0);
const QColor kReceivedColour(0, 0, 255);
// The type size of the current labels when the layout gives no positive currentLabelPoints.
constexpr int kDesignedLabelPoints = 9;
// fitCaption starts from this size and steps down one point at a time, to 6 at the least.
constexpr int kButtonPoints = 11;  // Laser On and Laser Off at their designed width

// Stores now in last and returns true when it differs (always on the first refresh).
template <class T>
bool differs(bool first, T& last, const T& now) {
  // On the first refresh last is overwritten even when it already equals now, so every control is
  // set once. Later an equal value returns false and leaves last untouched.
  if (!first && last == now) return false;
  last = now;
  return true;
}

// The palette is only replaced when the text colour actually differs, so a refresh that finds the
// same colour leaves the widget alone.
void colourText(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  if (p.color(QPalette::WindowText) == colour) return;
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

// A number's text with each digit as "0": the faces in use have digits of one width, so two
// texts of the same shape take the same room and the font fitted to one fits the other.
QString shapeOf(const QString& text) {
  // Example: "12.5" and "13.7" both give "00.0"; "9.9" gives "0.0", which differs from "10.0"'s
  // "00.0".
  QString shape = text;
  for (QChar& c : shape) {
    if (c.isDigit()) c = QLatin1Char('0');
  }
  return shape;
}

// Shows a read-out's new value; the font is fitted again only when the text's shape changed.
void showValue(TScalableLabel* label, const std::string& value) {
  const QString text = qv::fromUtf8(value);
  // Same shape: the qualified QLabel::setText changes the text without the label's own refitting.
  // Otherwise setCaption fits the font again. "12.5" to "13.7" takes the first branch; "9.9" to
  // "10.0" takes the second.
  if (shapeOf(text) == shapeOf(label->text())) {
    label->QLabel::setText(text);
  } else {
    label->setCaption(text);
  }
}

// Tool tips get "\n" in place of each "\r\n", so a Windows line break shows as a single break.
QString hint(const std::string& text) {
  QString s = qv::fromUtf8(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

void TQVLaserControlFrame::refresh() {
  // A change announced while a refresh runs is shown by another round of the same refresh.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  // The flag is set before the loop, so any refresh() called from inside refreshOnce (through a
  // setter that reaches back into the console) only asks for one more round instead of running
  // nested.
  refreshing_ = true;
  do {
    refreshAgain_ = false;
    refreshOnce();
  } while (refreshAgain_);
  refreshing_ = false;
}

// Each field of the console's display is compared with the copy in shown_->d, and only the
// controls whose field changed are touched. The helpers called here read s.first themselves, so it
// must stay set until the end of the round.
void TQVLaserControlFrame::refreshOnce() {
  const TConsoleDisplay& d = console_->Display();
  Shown& s = *shown_;
  const bool first = s.first;

  // The layout goes first: it sets sizes and rebuilds the tab row, and sets tabsRebuilt, which the
  // tab selection below consumes in this same round.
  if (differs(first, s.d.layout, d.layout)) showLayout(d.layout);

  if (differs(first, s.d.serialLabel, d.serialLabel))
    lblSN_->setCaption(qv::fromUtf8(d.serialLabel));
  if (differs(first, s.d.connectedGlyph, d.connectedGlyph)) {
    connectLaser_->setIcon(
        qv::glyphIcon(d.connectedGlyph ? qv::Glyph::Connected : qv::Glyph::Disconnected));
  }
  if (differs(first, s.d.terminalOnlyButton, d.terminalOnlyButton)) {
    terminalOnly_->setVisible(d.terminalOnlyButton);
  }
  if (differs(first, s.d.coverShown, d.coverShown)) slideCover(d.coverShown);

  // The status has its own field-by-field comparison inside showStatus.
  showStatus(d.status);
  if (differs(first, s.d.warnSymbolVisible, d.warnSymbolVisible)) {
    laserWarnSymbol_->setVisible(d.warnSymbolVisible);
    // The caption stands on the symbol; without it, it would stand under the moved buttons.
    laserStatusDesc_->setVisible(d.warnSymbolVisible);
  }

  // Read-out values: at once, or, while answers flood in, at most every kReadOutPeriodMs.
  if (first || readOutsDiffer(d)) scheduleReadOuts(first);
  if (differs(first, s.d.regulatorOn, d.regulatorOn)) {
    colourText(nomRegulatorLevel_, d.regulatorOn ? kValueColour : kSilver);
    colourText(nomRegulatorLevel_->unitLabel(),
               d.regulatorOn ? palette().color(QPalette::WindowText) : kSilver);
  }

  showEntryFields(d);
  // After the tab row was rebuilt, the tab is shown again even when its caption is unchanged,
  // since removing and re-adding the tabs leaves the current index and panels unrelated to it. The
  // flag is cleared right after it is used.
  if (differs(first || s.tabsRebuilt, s.d.selectedTab, d.selectedTab)) showTab(d.selectedTab);
  s.tabsRebuilt = false;

  // Terminal.
  if (differs(first, s.d.closeAdvancedEnabled, d.closeAdvancedEnabled)) {
    closeAdvancedPanel_->setEnabled(d.closeAdvancedEnabled);
  }
  if (differs(first, s.d.advancedOpen, d.advancedOpen)) {
    // The first round sets the terminal to its final width at once; later changes slide only if
    // the display asks for it.
    slideAdvanced(d.advancedOpen, d.advancedSlides && !first);
  }
  // The history list has its own change test inside showHistory.
  showHistory();

  // Recording lamp.
  if (differs(first, s.d.recordingLampVisible, d.recordingLampVisible)) {
    recordingIndicator_->setVisible(d.recordingLampVisible);
  }
  if (differs(first, s.d.recordingLampBlinking, d.recordingLampBlinking)) {
    // A blinking lamp alternates grey and red; when it stops blinking it is set to its off state.
    if (d.recordingLampBlinking)
      recordingIndicator_->blink(qv::kLedGrey, qv::kLedRed);
    else
      recordingIndicator_->setStatus(false);
  }

  showProtection(d);
  // Cleared last, so every helper above saw the first round as such.
  s.first = false;
}

// Only compares and stores nothing, so shown_->d keeps the old values until showReadOuts runs.
// While a delayed showing is pending this keeps returning true, and scheduleReadOuts then returns
// at once because its timer is active. Arrays are used from index 1.
bool TQVLaserControlFrame::readOutsDiffer(const TConsoleDisplay& d) const {
  const TConsoleDisplay& last = shown_->d;
  for (int b = 1; b <= 4; ++b) {
    if (last.nomCurrent[b] != d.nomCurrent[b] || last.maxCurrent[b] != d.maxCurrent[b]) {
      return true;
    }
  }
  for (int b = 1; b <= 2; ++b) {
    if (last.actFrequency[b] != d.actFrequency[b] || last.triggerMode[b] != d.triggerMode[b]) {
      return true;
    }
  }
  if (last.regulatorLevel != d.regulatorLevel) return true;
  for (int k = 1; k <= 3; ++k) {
    if (last.protection.rangeText[k] != d.protection.rangeText[k]) return true;
    for (int b = 1; b <= 3; ++b) {
      if (last.protection.limitText[k][b] != d.protection.limitText[k][b]) return true;
    }
  }
  return false;
}

void TQVLaserControlFrame::scheduleReadOuts(bool now) {
  if (readOutTimer_.isActive()) return;  // the values it shows are the newest by then
  // A clock never started counts as a full period, so the very first call shows at once.
  const qint64 since = readOutClock_.isValid() ? readOutClock_.elapsed() : kReadOutPeriodMs;
  // Example: shown 30 ms ago, so the timer starts for kReadOutPeriodMs − 30 ms, unless now forces
  // an immediate showing.
  if (now || since >= kReadOutPeriodMs) {
    showReadOuts(now);
  } else {
    readOutTimer_.start(static_cast<int>(kReadOutPeriodMs - since));
  }
}

void TQVLaserControlFrame::showReadOuts(bool first) {
  // Restarting the clock here makes the period count from this showing, whether it came at once or
  // from the timer.
  readOutClock_.start();
  const TConsoleDisplay& d = console_->Display();
  Shown& s = *shown_;
  // Read-outs.
  for (int b = 1; b <= 4; ++b) {
    // Each read-out is compared again on its own, so only the labels whose value changed are set,
    // even though readOutsDiffer only said that some value changed.
    if (differs(first, s.d.nomCurrent[b], d.nomCurrent[b])) {
      showValue(nomCurrent_[b], d.nomCurrent[b]);
    }
    if (differs(first, s.d.maxCurrent[b], d.maxCurrent[b])) {
      showValue(maxCurrent_[b], d.maxCurrent[b]);
    }
  }
  for (int b = 1; b <= 2; ++b) {
    if (differs(first, s.d.actFrequency[b], d.actFrequency[b])) {
      showValue(actFrequency_[b], d.actFrequency[b]);
    }
    if (differs(first, s.d.triggerMode[b], d.triggerMode[b])) {
      // The trigger mode is text rather than a number, so it always takes setCaption and its font
      // is fitted again.
      triggerMode_[b]->setCaption(qv::fromUtf8(d.triggerMode[b]));
    }
  }
  if (differs(first, s.d.regulatorLevel, d.regulatorLevel)) {
    showValue(nomRegulatorLevel_, d.regulatorLevel);
  }
  const TProtectionPanel& now = d.protection;
  // A reference into the shown state: differs stores each new text there.
  TProtectionPanel& last = s.d.protection;
  bool ranges = false;
  for (int k = 1; k <= 3; ++k) {
    if (differs(first, last.rangeText[k], now.rangeText[k])) {
      showValue(pulseRange_[k], now.rangeText[k]);
      ranges = true;
    }
    for (int b = 1; b <= 3; ++b) {
      if (differs(first, last.limitText[k][b], now.limitText[k][b])) {
        // The texts are kept by row k then column b, while the widgets are kept by column b then
        // row k.
        showValue(currentLimit_[b][k], now.limitText[k][b]);
      }
    }
  }
  if (ranges) {
    // The rows of the limits in one size: each range fits its own font to its text, and the
    // longest (the first row's, as a rule) would otherwise be drawn smaller than the others.
    int smallest = pulseRange_[1]->font().pointSize();
    // Example: fitted sizes 8, 9 and 9 give smallest 8; rows 2 and 3 are set to 8 and row 1 is
    // left as it is.
    for (int k = 2; k <= 3; ++k) smallest = std::min(smallest, pulseRange_[k]->font().pointSize());
    for (int k = 1; k <= 3; ++k) {
      if (pulseRange_[k]->font().pointSize() == smallest) continue;
      QFont f = pulseRange_[k]->font();
      f.setPointSize(smallest);
      pulseRange_[k]->setFont(f);
    }
  }
}

void TQVLaserControlFrame::showEntryFields(const TConsoleDisplay& d) {
  Shown& s = *shown_;
  const bool first = s.first;
  // A field shows the console's text when the console changed it (emptied, filled from the
  // history); what the operator types reaches the console as it is typed.
  auto sync = [first](QLineEdit* field, std::string& last, const std::string& now, bool protocol) {
    // The field is only written when the console's own value moved since last shown. Even then
    // setText is skipped when the field already holds the text, so the operator's typing, echoed
    // back by the console, does not move the cursor as QLineEdit::setText would.
    if (!first && last == now) return;
    last = now;
    // Only the command box goes through the protocol text conversion; the numeric fields are plain
    // UTF-8.
    const QString text = protocol ? qv::fromProtocolText(now) : qv::fromUtf8(now);
    if (field->text() != text) field->setText(text);
  };
  for (int b = 1; b <= 4; ++b)
    sync(currentField_[b], s.d.currentField[b], d.currentField[b], false);
  for (int b = 1; b <= 2; ++b) {
    sync(frequencyField_[b], s.d.frequencyField[b], d.frequencyField[b], false);
  }
  sync(powerRegulator_, s.d.powerRegulatorField, d.powerRegulatorField, false);
  sync(cmdBox_, s.d.cmdBox, d.cmdBox, true);
}

void TQVLaserControlFrame::showStatus(const TStatusDisplay& now) {
  Shown& s = *shown_;
  TStatusDisplay& last = s.d.status;
  const bool first = s.first;
  // Each part of the status has its own change test, so a new hint alone does not reset the
  // symbol's image.
  if (differs(first, last.symbol, now.symbol)) laserWarnSymbol_->setImageIndex(now.symbol);
  if (differs(first, last.symbolHint, now.symbolHint)) {
    laserWarnSymbol_->setToolTip(hint(now.symbolHint));
    // The caption shares the symbol's tool tip.
    laserStatusDesc_->setToolTip(hint(now.symbolHint));
  }
  if (differs(first, last.caption, now.caption)) laserStatusDesc_->setImageIndex(now.caption);
  if (differs(first, last.laserOnCaption, now.laserOnCaption)) {
    laserOn_->setText(qv::fromUtf8(now.laserOnCaption));
    // A new caption can be wider or narrower, so the button's type size is fitted again to its
    // current width.
    fitCaption(laserOn_);
  }
  if (differs(first, last.badgeVisible, now.badgeVisible)) {
    iconLaserWarning_->setVisible(now.badgeVisible);
  }
  if (differs(first, last.badgeHint, now.badgeHint)) {
    iconLaserWarning_->setToolTip(hint(now.badgeHint));
  }
}

void TQVLaserControlFrame::showHistory() {
  Shown& s = *shown_;
  const std::vector<std::string>& entries = console_->CmdHistory().Entries();
  const std::string last = entries.empty() ? std::string() : entries.back();
  // Unchanged when both the count and the newest entry match, so nothing is touched.
  if (entries.size() == s.historyCount && last == s.historyLast) return;
  // Entries are only ever added at the end, or all removed.
  if (entries.size() < s.historyCount ||
      static_cast<size_t>(cmdHistory_->count()) != s.historyCount) {
    cmdHistory_->clear();
    s.historyCount = 0;
  }
  for (size_t i = s.historyCount; i < entries.size(); ++i) {
    cmdHistory_->addItem(qv::fromProtocolText(entries[i]));
  }
  s.historyCount = entries.size();
  s.historyLast = last;
}

void TQVLaserControlFrame::showTab(const std::string& caption) {
  const QString text = qv::fromUtf8(caption);
  {
    // With signals blocked, selecting the tab here emits no currentChanged, so showing the
    // console's choice is not reported back as an operator's click. The blocker ends at the
    // closing brace.
    const QSignalBlocker block(tabSet_);
    int index = -1;
    for (int i = 0; i < tabSet_->count(); ++i) {
      // With duplicate captions the last one wins; an unknown caption leaves index at −1 and the
      // current tab as it was.
      if (tabSet_->tabText(i) == text) index = i;
    }
    if (index >= 0) tabSet_->setCurrentIndex(index);
  }
  QWidget* shown = nullptr;
  for (int i = 0; i < kTabPanels; ++i) {
    const bool match = caption == kPanelCaptions[i];
    if (match) shown = tabPanels_[i];
    // The terminal shows and hides with its slide.
    if (i != kAdvanced) tabPanels_[i]->setVisible(match);
  }
  if (!shown) return;
  const QColor colour = shown->palette().color(QPalette::Window);
  // The selected tab takes the shown panel's background colour, so it joins the panel beneath it.
  tabSet_->setStyleSheet(
      QStringLiteral(
          "QTabBar::tab { background: #dcdcdc; border: 1px solid #9a9a9a; border-top: none;"
          " border-bottom-left-radius: 3px; border-bottom-right-radius: 3px;"
          " padding: 1px 7px 2px 7px; margin-right: -1px; }"
          "QTabBar::tab:selected { background: %1; margin-top: -1px; }")
          .arg(colour.name()));
  if (shown == tabPanels_[kAdvanced]) {
    // Focus goes to the command box only while the window is visible; the other panels give it to
    // their first control.
    if (window()->isVisible()) cmdBox_->setFocus();
  } else {
    focusFirstOf(shown);
  }
}

void TQVLaserControlFrame::fitCaption(QPushButton* button) {
  QFont font = button->font();
  int size = kButtonPoints;
  const int room = button->width() - 10;
  // Example: width 90 gives room 80; a caption 85 px wide at 11 pt and 78 px at 10 pt stops at 10.
  // If none fits down to 7 pt, the loop ends at 6 without testing that size.
  for (; size > 6; --size) {
    font.setPointSize(size);
    if (QFontMetrics(font).horizontalAdvance(button->text()) <= room) break;
  }
  font.setPointSize(size);
  // setFont is called only when the size really changed.
  if (font != button->font()) button->setFont(font);
}

TPanelMeasures TQVLaserControlFrame::measures() const {
  TPanelMeasures m;
  m.designed = designed_;
  for (const auto& [name, w] : controls_) {
    if (auto* pair = qobject_cast<TLabelPair*>(w)) {
      // A negative space puts the unit to the left of its label. Example: width 40, space −60,
      // unit 15 give unitLeft −20, left −20 and right 40, so the total is 60 and the lead is 20.
      const int unitLeft = pair->width() + pair->space();
      const int left = std::min(0, unitLeft);
      const int right = std::max(pair->width(), unitLeft + pair->unitLabel()->width());
      m.totalWidth[name] = right - left;
      if (left < 0) m.lead[name] = -left;
    }
  }
  return m;
}

void TQVLaserControlFrame::showLayout(const TPanelLayout& L) {
  // Captions and type sizes first: the geometry works with the widths they give.
  const int points = L.currentLabelPoints > 0 ? L.currentLabelPoints : kDesignedLabelPoints;
  for (int b = 1; b <= 4; ++b) {
    QLabel* label = lblCurrent_[b];
    label->setText(qv::fromUtf8(L.currentLabel[b]));
    label->setFont(qv::consoleFont(QStringLiteral("Tahoma"), points));
    // The width is the text's advance plus 4 px; it is stored in designed_ under the label's
    // object name, which is where measures hands it to the geometry rules.
    const int width = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 4;
    designed_[label->objectName().toStdString()].w = width;
    label->resize(width, label->height());
  }
  for (int b = 1; b <= 2; ++b) {
    QLabel* label = lblFrequency_[b];
    label->setText(qv::fromUtf8(L.frequencyTitle[b]));
    // The frequency titles keep their font; only their designed width follows the new text.
    const int width = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 4;
    designed_[label->objectName().toStdString()].w = width;
  }
  for (QLabel* label : {lblInternalGate_, lblPulsePicker_}) {
    designed_[label->objectName().toStdString()].w = label->sizeHint().width();
  }

  // Positions (and parents) by the rules.
  const TGeometry g = ArrangeGeometry(L, measures());
  for (const auto& [name, place] : g.items) {
    const auto it = controls_.find(name);
    // Names in the geometry without a control of that name are skipped.
    if (it == controls_.end()) continue;
    QWidget* w = it->second;
    const auto parent = controls_.find(place.parent);
    // A control is only given a new parent when the rule names a known control and that control is
    // not its parent already; each re-parented control gets this frame's event filter installed.
    if (parent != controls_.end() && w->parentWidget() != parent->second) {
      w->setParent(parent->second);
      w->installEventFilter(this);
    }
    const TRect& r = place.rect;
    w->setGeometry(r.x, r.y, r.w, r.h);
  }

  // What is shown.
  for (int b = 1; b <= 4; ++b) {
    nomCurrent_[b]->setVisible(L.nomCurrent[b]);
    maxCurrent_[b]->setVisible(L.maxCurrent[b]);
    // Without a maximum the brackets that would hold it go too.
    nomCurrent_[b]->unitLabel()->setCaption(L.maxCurrent[b] ? QString::fromLatin1(kCurrentUnit)
                                                            : QStringLiteral("A"));
    lblCurrent_[b]->setVisible(L.currentEntry[b]);
    currentField_[b]->setVisible(L.currentEntry[b]);
    okCurrent_[b]->setVisible(L.currentEntry[b]);
  }
  // Rows 3 and 4 show only with their nominal current; rows 1 and 2 follow branchRows.
  for (int b = 3; b <= 4; ++b) rowPanels_[b]->setVisible(L.nomCurrent[b]);
  rowPanels_[1]->setVisible(L.branchRows);
  rowPanels_[2]->setVisible(L.branchRows);
  commonPanel_->setVisible(L.commonPanel);
  for (int b = 1; b <= 2; ++b) {
    actFrequency_[b]->setVisible(L.actFrequency[b]);
    triggerMode_[b]->setVisible(L.triggerMode[b]);
    lblTrigger_[b]->setVisible(L.triggerBranchLabels);
    externalTrigger_[b]->setVisible(L.triggerButtons[b]);
    internalTrigger_[b]->setVisible(L.triggerButtons[b]);
    cwMode_[b]->setVisible(L.triggerButtons[b]);
    frequencyField_[b]->setVisible(L.frequencyField[b]);
    lblHz_[b]->setVisible(L.frequencyField[b]);
    okFrequency_[b]->setVisible(L.frequencyField[b]);
    lblFrequency_[b]->setVisible(L.lblFrequency[b]);
  }
  nomRegulatorLevel_->setVisible(L.regulatorLevel);
  infoInternal_->setVisible(L.infoInternal);
  infoPulsePicker_->setVisible(L.infoPulsePicker);
  triggerDivider_->setVisible(L.triggerBranchLabels);
  hvOn1_->setVisible(L.hvOn);
  lblInternalGate_->setVisible(L.lblInternalGate);
  lblPulsePicker_->setVisible(L.lblPulsePicker);

  // The tab row.
  const QSignalBlocker block(tabSet_);
  while (tabSet_->count() > 0) tabSet_->removeTab(0);
  for (const std::string& tab : L.tabs) tabSet_->addTab(qv::fromUtf8(tab));
  // The tab shown is set again from the display's selected tab, which the caller applies next.
  shown_->tabsRebuilt = true;
}

void TQVLaserControlFrame::showProtection(const TConsoleDisplay& d) {
  Shown& s = *shown_;
  const bool first = s.first;
  if (differs(first, s.d.protectionPanelVisible, d.protectionPanelVisible)) {
    // Hiding the panel also resets the slider, stops its glide and places the information panels
    // again.
    protectionPanel_->setVisible(d.protectionPanelVisible);
    slider_.SetLimitsVisible(d.protectionPanelVisible);
    if (!d.protectionPanelVisible) {
      slider_.Reset();
      glideTimer_.stop();
      placeInfoPanels();
    }
  }
  const TProtectionPanel& now = d.protection;
  TProtectionPanel& last = s.d.protection;
  // The single | makes all three calls run, so each one stores its new value; with || a change in
  // the first would leave the others stored stale.
  const bool columns = differs(first, last.column1Visible, now.column1Visible) |
                       differs(first, last.column3Visible, now.column3Visible) |
                       differs(first, last.x0, now.x0);
  if (!columns) return;
  for (int k = 1; k <= 3; ++k) {
    currentLimit_[1][k]->setVisible(now.column1Visible);
    currentLimit_[3][k]->setVisible(now.column3Visible);
  }
  lblI_[1]->setVisible(now.column1Visible);
  lblI_[3]->setVisible(now.column3Visible);
  TPanelMeasures m;
  m.designed = designed_;
  for (const auto& [name, place] : ProtectionGeometry(now, m).items) {
    // at() throws std::out_of_range for a name not found in controls_, whereas showLayout skips
    // such names.
    QWidget* w = controls_.at(name);
    w->move(place.rect.x, place.rect.y);
  }
}

// --- The terminal's log ------------------------------------------------------------------------

void TQVLaserControlFrame::showLogEdits() {
  // The pending edits are taken as one vector and applied in order; each edit's position refers to
  // the document as the edits before it left it.
  const std::vector<qv::LogEdit> edits = logEdits_.Take();
  if (edits.empty()) return;
  QTextDocument* doc = receiveBuffer_->document();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();  // laid out once, at the end
  for (const qv::LogEdit& edit : edits) applyLogEdit(cursor, edit);
  cursor.endEditBlock();
  // The operator sees the newest line from its start (after a line wider than the log the view
  // would otherwise stay scrolled sideways, showing later lines only from their answers);
  // nothing stays selected.
  QTextCursor caret(doc);
  caret.movePosition(QTextCursor::End);
  receiveBuffer_->setTextCursor(caret);
  receiveBuffer_->ensureCursorVisible();
  receiveBuffer_->horizontalScrollBar()->setValue(0);
}

void TQVLaserControlFrame::applyLogEdit(QTextCursor& cursor, const qv::LogEdit& edit) {
  QTextDocument* doc = receiveBuffer_->document();
  QString text = qv::fromProtocolText(edit.text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A line break counts one position, as in the document; the end is the last position.
  const int end = doc->characterCount() - 1;
  // characterCount counts a final paragraph separator, so "abc" has 4 and end is 3. Position 2
  // with 5 removed gives from 2 and to 3, which replaces "c"; position 10 gives from 3 and to 3,
  // an append.
  const int from = std::clamp(static_cast<int>(edit.position), 0, end);
  const int to = std::clamp(static_cast<int>(edit.position + edit.removed), from, end);
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  QTextCharFormat format;
  format.setForeground(edit.colour == qv::LogColour::Sent ? kSentColour : kReceivedColour);
  // Empty text removes the selection; with nothing removed as well, the selection is empty and
  // nothing changes.
  if (text.isEmpty()) {
    cursor.removeSelectedText();
  } else {
    cursor.insertText(text, format);
  }
  if (doc->isEmpty()) {
    // An emptied log starts again with the default format: blue, one tab stop.
    QTextCharFormat blue;
    blue.setForeground(kReceivedColour);
    // Without this, text later typed into the empty log would keep the format of whatever was
    // deleted last.
    cursor.setCharFormat(blue);
  }
}

// --- Slides -------------------------------------------------------------------------------------

void TQVLaserControlFrame::startSlide(Slide& slide, int target, std::function<void()> done) {
  // The slide starts from the widget's current size along its dimension, so a slide reversed
  // halfway continues from where it stands. A new done replaces the previous one, which then never
  // runs.
  const int start = slide.height ? slide.widget->height() : slide.widget->width();
  slide.steps = SlideSteps(start, target);
  slide.next = 0;
  slide.done = std::move(done);
  if (!animationTimer_.isActive()) animationTimer_.start();
}

// A finished or empty slide does nothing, and its done is not called.
void TQVLaserControlFrame::stepSlide(Slide& slide) {
  if (slide.next >= slide.steps.size()) return;
  const int value = slide.steps[slide.next++];
  QWidget* w = slide.widget;
  if (slide.height)
    w->resize(w->width(), value);
  else
    w->resize(value, w->height());
  if (slide.next == slide.steps.size()) {
    // done is moved out and cleared before it is called, so a done that starts another slide on
    // the same Slide keeps that slide's new callback.
    auto done = std::move(slide.done);
    slide.done = nullptr;
    if (done) done();
  }
}

void TQVLaserControlFrame::animationStep() {
  stepSlide(coverSlide_);
  stepSlide(advancedSlide_);
  // One timer drives both slides and stops once each has run out of steps.
  if (coverSlide_.next >= coverSlide_.steps.size() &&
      advancedSlide_.next >= advancedSlide_.steps.size()) {
    animationTimer_.stop();
  }
}

void TQVLaserControlFrame::slideCover(bool show) {
  const int target = CoverTargetHeight(show, kHeight, kHeaderHeight);
  coverSlide_.widget = cover_;
  coverSlide_.height = true;
  // Shown before it grows, so the growth is visible; it is hidden only by the done, after it has
  // shrunk.
  if (show) cover_->show();
  // The first refresh sizes the cover at once, without a slide.
  if (shown_->first) {
    cover_->resize(kWidth, target);
    return;
  }
  startSlide(coverSlide_, target, [this, show] {
    if (!show) cover_->hide();
  });
}

void TQVLaserControlFrame::slideAdvanced(bool open, bool animated) {
  QWidget* panel = tabPanels_[kAdvanced];
  advancedSlide_.widget = panel;
  advancedSlide_.height = false;
  const TAdvancedGeometry target = AdvancedGeometry(open, laserOnLeft_, laserOnWidth_);
  auto placeButtons = [this, target] {
    for (QPushButton* b : {laserOn_, laserOff_}) {
      b->setGeometry(target.buttonsLeft, b->y(), target.buttonsWidth, b->height());
      fitCaption(b);
    }
  };
  if (open) {
    panel->show();
    if (window()->isVisible()) cmdBox_->setFocus();
  } else {
    // Opening places the buttons only once the panel has reached its width, in the done or below.
    placeButtons();  // closing gives the buttons back their place at once
  }
  if (!animated) {
    // Clearing the steps stops a slide of this panel that is still running, since stepSlide
    // returns at once on an empty list.
    advancedSlide_.steps.clear();
    advancedSlide_.next = 0;
    panel->resize(target.panelWidth, panel->height());
    if (open)
      placeButtons();
    else
      panel->hide();
    return;
  }
  startSlide(advancedSlide_, target.panelWidth, [this, open, panel, placeButtons] {
    if (open)
      placeButtons();
    else
      panel->hide();
  });
}
