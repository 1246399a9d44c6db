// The console's controls with their designed names, captions, tags, fonts, colours and
// rectangles (the console's form). Positions that depend on the laser are set later by the
// panel geometry; the rectangles here are the designed ones it starts from.
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QValidator>

#include "console/ConsoleTexts.h"
#include "ui/QVLaserControlFrame.h"

#include <algorithm>
#include "widgets/AutoScaleControl.h"
#include "widgets/ConsoleFont.h"
#include "widgets/ConsoleImages.h"
#include "widgets/GraphicsEx.h"

namespace {

const QString kValueFace = QStringLiteral("Verdana");
const QString kTitleFace = QStringLiteral("Tahoma");
const QColor kValueColour(0, 0, 255);
const QColor kInfoColour(252, 252, 250);    // the information panel
const QColor kLimitsColour(250, 250, 244);  // the protection-limits panel
const QColor kMaxCurrentColour(255, 0, 0);

// The pale background of each tab panel, in the order of the tab panels.
const QColor kPanelColours[] = {
    QColor(234, 242, 255),  // Current
    QColor(234, 247, 234),  // Trigger
    QColor(255, 248, 225),  // Frequency
    QColor(241, 237, 248),  // System
    QColor(253, 239, 230),  // Regulator
    QColor(232, 246, 246),  // Advanced
};
// kPanelNames and kPanelCaptions are read with the TabPanel index, so their order must match
// kPanelColours and the enum (Current, Trigger, Frequency, System, Regulator, Advanced).
const char* const kPanelNames[] = {"CurrentPanel", "TriggerPanel",   "FrequencyPanel",
                                   "SystemPanel",  "RegulatorPanel", "AdvancedPanel"};
const char* const kPanelCaptions[] = {"Current", "Trigger",   "Frequency",
                                      "System",  "Regulator", "Advanced"};

// Typed letters become lower case, pasted ones too.
class LowerCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // The typed text is rewritten in place and always accepted, so this validator never rejects
  // input. The 255-character limit comes only from the box's setMaxLength.
  State validate(QString& input, int&) const override {
    input = input.toLower();
    return Acceptable;
  }
};

// Child widgets paint no background unless autoFillBackground is set, so setting the Window colour
// alone would leave the parent showing through.
void fill(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// Only WindowText changes. The other palette roles stay as inherited, including the Window colour
// that fill may have set.
void colourText(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

// indexed("Line", 0) gives "Line0". Callers pass c_str() of this temporary. That pointer stays
// valid until the end of the enclosing call, and make copies the name into the object name and
// both map keys.
std::string indexed(const char* stem, int i) {
  return stem + std::to_string(i);
}

}  // namespace

// The tag is stored as an int. A pattern such as 0xF0000001 keeps its bits but reads back as a
// negative number.
void TQVLaserControlFrame::setTag(QWidget* w, uint32_t tag) {
  w->setProperty("qvTag", static_cast<int>(tag));
}

// Each control is registered in controls_ and designed_ under its name. A second control with the
// same name would replace the first in both maps while both widgets still exist.
template <class W>
W* TQVLaserControlFrame::make(const char* name, QWidget* parent, const TRect& rect) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(rect.x, rect.y, rect.w, rect.h);
  controls_[name] = w;
  designed_[name] = rect;
  return w;
}

TScalableLabel* TQVLaserControlFrame::makeValue(const char* name, QWidget* parent,
                                                const TRect& rect) {
  // makeValue builds a centred blue value label that takes its parent's Window colour as its own
  // opaque background.
  auto* l = make<TScalableLabel>(name, parent, rect);
  // Values change while polling: an opaque label repaints alone, not the panel behind it.
  fill(l, parent->palette().color(QPalette::Window));
  l->setFont(qv::consoleFont(kValueFace, 9));
  colourText(l, kValueColour);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

TLabelPair* TQVLaserControlFrame::makePair(const char* name, QWidget* parent, const TRect& rect,
                                           const QString& value, const QString& unit, int unitWidth,
                                           int space) {
  // The value part and its unit label are styled separately. The value is right-aligned in the
  // value face; the unit is left-aligned in the title face, sized unitWidth by the pair's height.
  auto* p = make<TLabelPair>(name, parent, rect);
  fill(p, parent->palette().color(QPalette::Window));
  p->setFont(qv::consoleFont(kValueFace, 9));
  colourText(p, kValueColour);
  p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TScalableLabel* u = p->unitLabel();
  u->setFont(qv::consoleFont(kTitleFace, 9));
  u->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  u->resize(unitWidth, rect.h);
  u->setCaption(unit);
  // setSpace sets the spacing between value and unit; the regulator level passes a negative one.
  p->setSpace(space);
  p->setUnitAlignment(uaMiddle);
  p->setCaption(value);
  return p;
}

// A negative tag leaves the qvTag property unset. Tag 0 is stored, as on Internal, Laser Off and
// Deactivate.
QPushButton* TQVLaserControlFrame::makeButton(const char* name, QWidget* parent, const TRect& rect,
                                              const QString& caption, int tag) {
  auto* b = make<QPushButton>(name, parent, rect);
  b->setText(caption);
  b->setFont(qv::consoleFont(kTitleFace, 9));
  // With autoDefault off, Enter in a field does not press the nearest button.
  b->setAutoDefault(false);
  if (tag >= 0) setTag(b, static_cast<uint32_t>(tag));
  return b;
}

// The image lists are built first because buildStatusControls hands them to its image controls.
// The info panel, tab panels and status controls are built before the cover, so the cover is
// created last and is raised last.
void TQVLaserControlFrame::buildForm() {
  setObjectName(QStringLiteral("QVLaserControlFrame"));
  setFixedSize(kWidth, kHeight);
  setFont(qv::consoleFont(kTitleFace, 9));
  warnImages_ = qv::makeWarnImages(this);
  statusDescImages_ = qv::makeLaserStatusDescImages(this);
  ledImages_ = qv::makeLedImages(this);
  badgeImage_ = qv::makeWarningBadge(this);

  buildInfoPanel();
  buildTabPanels();
  buildStatusControls();
  buildHeader();
  buildCover();
  // Stacking: the terminal over the panels, the tab row and the badge; the cover over all
  // but the header.
  tabPanels_[kAdvanced]->raise();
  cover_->raise();
}

// The header holds the serial label, three tool buttons at x 160, 184 and 208 (22 pixels wide, 2
// apart), and the title from x 236 to 673.
void TQVLaserControlFrame::buildHeader() {
  auto* header = make<QFrame>("HeaderPanel", this, {0, 0, kWidth, kHeaderHeight});
  header->setFrameShape(QFrame::StyledPanel);
  header->setFrameShadow(QFrame::Raised);
  fill(header, QColor(222, 226, 232));

  lblSN_ = make<TScalableLabel>("lblSN", header, {6, 2, 150, 18});
  lblSN_->setFont(qv::consoleFont(kTitleFace, 10, QFont::Bold));
  colourText(lblSN_, QColor(20, 40, 110));
  lblSN_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblSN_->setCaption(QString::fromLatin1(kNoSerialLabel));

  auto headerButton = [&](const char* name, int x, qv::Glyph glyph, const char* hint) {
    auto* b = make<QToolButton>(name, header, {x, 1, 22, 20});
    b->setAutoRaise(true);
    b->setIcon(qv::glyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(QString::fromLatin1(hint));
    // NoFocus keeps a click on these buttons from taking the keyboard focus away from a field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  terminalOnly_ =
      headerButton("TerminalOnly", 160, qv::Glyph::Terminal, "Enter Advanced Panel directly");
  changeOptions_ = headerButton("ChangeOptions", 184, qv::Glyph::Options, "Options");
  connectLaser_ =
      headerButton("ConnectLaser", 208, qv::Glyph::Disconnected, "Connect/disconnect Laser");

  auto* title = make<TScalableLabel>("ScalableLabel4", header, {236, 2, 437, 18});
  QFont f = qv::consoleFont(kTitleFace, 10, QFont::Bold);
  f.setItalic(true);
  title->setFont(f);
  colourText(title, QColor(20, 40, 110));
  title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  title->setCaption(QStringLiteral("Quorvane Laser Control "));
}

void TQVLaserControlFrame::buildCover() {
  // The cover's height is 196 - 22 - 1 = 173, so it spans from just under the header down to one
  // pixel above the bottom edge.
  cover_ = make<QWidget>("DisconnectedPanel", this,
                         {0, kHeaderHeight, kWidth, kHeight - kHeaderHeight - 1});
  fill(cover_, QColor(246, 246, 246));
  // A flat button over the whole cover: a click anywhere on it connects.
  connectLaser2_ =
      make<QPushButton>("ConnectLaser2", cover_, {0, 0, kWidth, kHeight - kHeaderHeight - 1});
  // A flat button draws no frame, so the whole cover reads as one picture with its caption.
  connectLaser2_->setFlat(true);
  connectLaser2_->setAutoDefault(false);
  connectLaser2_->setText(QStringLiteral("Laser Disconnected"));
  connectLaser2_->setIcon(qv::coverPicture());
  connectLaser2_->setIconSize(QSize(qv::kCoverPictureSize, qv::kCoverPictureSize));
  connectLaser2_->setFont(qv::consoleFont(kTitleFace, 26, QFont::Bold));
  QPalette p = connectLaser2_->palette();
  p.setColor(QPalette::ButtonText, QColor(255, 0, 0));
  connectLaser2_->setPalette(p);
  connectLaser2_->setFocusPolicy(Qt::NoFocus);
}

// The info panel is 417 by 100 and holds four 25-pixel branch rows. The common panel lies over the
// right 154 pixels of those rows. The protection panel starts hidden beside it.
void TQVLaserControlFrame::buildInfoPanel() {
  laserInfoPanel_ = make<QWidget>("LaserInfoPanel", this, {2, kHeaderHeight + 2, 417, 100});
  fill(laserInfoPanel_, kInfoColour);
  regularPanel_ = make<QWidget>("RegularLaserInfoPanel", laserInfoPanel_, {0, 0, 417, 100});
  fill(regularPanel_, kInfoColour);

  // Index 0 of rowPanels_ is never set. Rows go from 1 to 4, and b = 3 gives the row at y = 50.
  for (int b = 1; b <= 4; ++b) {
    rowPanels_[b] = make<QWidget>(indexed("LaserPanelBranch", b).c_str(), regularPanel_,
                                  {0, 25 * (b - 1), 417, 25});
  }
  // Created after the rows, the common panel stacks above their right part from x 263.
  commonPanel_ = make<QWidget>("LaserPanelCommon", regularPanel_, {263, 0, 154, 100});

  // The unit of a nominal current holds the maximum current inside its brackets: the value
  // label is as wide as puts the bracket just left of the maximum's place (79 pixels right of
  // the value's left edge).
  const QString currentUnit = QString::fromLatin1(kCurrentUnit);
  const QFontMetrics unitMetrics(qv::consoleFont(kTitleFace, 9));
  // The two extra pixels keep the unit's last glyph from being clipped at its label's edge.
  const int currentUnitWidth = unitMetrics.horizontalAdvance(currentUnit) + 2;
  const int bracketEnd = unitMetrics.horizontalAdvance(QStringLiteral("A ["));
  const int blanksEnd = unitMetrics.horizontalAdvance(QStringLiteral("A [           "));
  // The value width, one pixel of space, the width of "A [", and one more pixel add up to 79. That
  // places the maximum-current label at value left + 79 = 137, right after the bracket.
  const int currentValueWidth = 79 - 1 - bracketEnd - 1;
  // The maximum fills the run of blanks inside the brackets less two pixels, so it does not touch
  // the closing bracket's glyph.
  const int maxCurrentWidth = blanksEnd - bracketEnd - 2;

  for (int b = 1; b <= 4; ++b) {
    QWidget* row = rowPanels_[b];
    auto* title = make<TScalableLabel>(indexed("lblLaser", b).c_str(), row, {4, 3, 46, 19});
    title->setFont(qv::consoleFont(kTitleFace, 9, QFont::Bold));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setCaption(QStringLiteral("Laser%1").arg(b));
    // Each nominal current and maximum current is tagged with its branch number. "ERROR" is shown
    // until values arrive.
    nomCurrent_[b] = makePair(indexed("NomCurrent", b).c_str(), row, {58, 3, currentValueWidth, 19},
                              QStringLiteral("ERROR"), currentUnit, currentUnitWidth, 1);
    setTag(nomCurrent_[b], b);
    maxCurrent_[b] = make<TScalableLabel>(indexed("MaxCurrent", b).c_str(), row,
                                          {58 + 79, 5, maxCurrentWidth, 15});
    maxCurrent_[b]->setFont(qv::consoleFont(kValueFace, 8));
    colourText(maxCurrent_[b], kMaxCurrentColour);
    maxCurrent_[b]->setAlignment(Qt::AlignCenter);
    maxCurrent_[b]->setCaption(QStringLiteral("ERROR"));
    setTag(maxCurrent_[b], b);
  }
  // Actual frequency and trigger mode exist only for branches 1 and 2. Index 0 of these arrays
  // stays null.
  for (int b = 1; b <= 2; ++b) {
    QWidget* row = rowPanels_[b];
    actFrequency_[b] = makePair(indexed("ActFrequency", b).c_str(), row, {200, 3, 56, 19},
                                QString(), QStringLiteral("Hz"), 18, 2);
    setTag(actFrequency_[b], b);
    triggerMode_[b] = makeValue(indexed("TriggerMode", b).c_str(), row, {300, 3, 64, 19});
  }

  // The regulator level's value sits between the "P" and the "%" of its unit.
  const QString levelUnit = QStringLiteral("P            %");
  const int levelUnitWidth = unitMetrics.horizontalAdvance(levelUnit) + 2;
  const int levelLead = unitMetrics.horizontalAdvance(QStringLiteral("P")) + 2;
  // The value spans the advance of "P" followed by the blanks, less the "P" itself and two pixels.
  // That is the gap between the letter and the "%".
  const int levelValueWidth = unitMetrics.horizontalAdvance(QStringLiteral("P           ")) -
                              unitMetrics.horizontalAdvance(QStringLiteral("P")) - 2;
  nomRegulatorLevel_ =
      makePair("NomRegulatorLevel", commonPanel_, {40, 11, levelValueWidth, 19},
               QStringLiteral("100.00"), levelUnit, levelUnitWidth, -(levelLead + levelValueWidth));
  nomRegulatorLevel_->setAlignment(Qt::AlignCenter);
  nomRegulatorLevel_->raise();  // over its unit, between the "P" and the "%"

  // The two captions are tagged 1 and 2.
  infoInternal_ = make<TScalableLabel>("InfoInternal", commonPanel_, {10, 40, 84, 19});
  infoPulsePicker_ = make<TScalableLabel>("InfoPulsePicker", commonPanel_, {10, 68, 64, 19});
  for (TScalableLabel* l : {infoInternal_, infoPulsePicker_}) {
    l->setFont(qv::consoleFont(kTitleFace, 9));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  infoInternal_->setCaption(QStringLiteral("Internal Gate"));
  setTag(infoInternal_, 1);
  infoPulsePicker_->setCaption(QStringLiteral("Pulse rate"));
  setTag(infoPulsePicker_, 2);

  buildProtectionPanel();
}

void TQVLaserControlFrame::buildProtectionPanel() {
  // Placed at x 417 inside a 417-wide parent, the limits panel begins just past the right edge of
  // the visible area, and it is hidden as well.
  protectionPanel_ = make<QWidget>("ProtectionLimitsPanel", laserInfoPanel_, {417, 0, 417, 100});
  fill(protectionPanel_, kLimitsColour);
  protectionPanel_->hide();
  auto* title = make<TScalableLabel>("Label1", protectionPanel_, {6, 3, 176, 18});
  title->setFont(qv::consoleFont(kTitleFace, 8, QFont::Bold));
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  colourText(title, QColor(128, 128, 128));
  title->setCaption(QStringLiteral("I limitation at different pulse rate"));
  for (int k = 0; k < 3; ++k) {
    auto* line =
        make<QFrame>(indexed("Line", k).c_str(), protectionPanel_, {4, 23 + 25 * k, 409, 2});
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
  }
  for (int k = 1; k <= 3; ++k) {
    pulseRange_[k] = makeValue(indexed("fPulseRange", k).c_str(), protectionPanel_,
                               {6, 26 + 25 * (k - 1), 174, 20});
    pulseRange_[k]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  // columnX[0] is unused. Column b starts at columnX[b], and its "I" title sits 38 pixels further
  // in, so b = 2 gives the limits at 262 and the title at 300.
  const int columnX[4] = {0, 186, 262, 338};
  for (int b = 1; b <= 3; ++b) {
    lblI_[b] =
        make<QLabel>(indexed("lblI", b).c_str(), protectionPanel_, {columnX[b] + 38, 3, 24, 19});
    lblI_[b]->setTextFormat(Qt::RichText);
    lblI_[b]->setText(QStringLiteral("I<sub>%1</sub>").arg(b));
    lblI_[b]->setFont(qv::consoleFont(kTitleFace, 10, QFont::Bold));
    for (int k = 1; k <= 3; ++k) {
      // The name joins column and row, so column 2, row 3 gives "fCurrentLimit23". Rows go down 25
      // pixels per k, starting at y 26.
      const std::string name = "fCurrentLimit" + std::to_string(b) + std::to_string(k);
      currentLimit_[b][k] =
          makePair(name.c_str(), protectionPanel_, {columnX[b], 26 + 25 * (k - 1), 56, 20},
                   QString(), QStringLiteral("A"), 12, 2);
    }
  }
}

void TQVLaserControlFrame::buildTabPanels() {
  for (int i = 0; i < kTabPanels; ++i) {
    // The Advanced panel (the terminal) starts 1 pixel wide at the left edge with the full height
    // below the header. The other five panels share one 417 by 48 rectangle below the info panel.
    const TRect rect = i == kAdvanced ? TRect{0, kHeaderHeight, 1, kHeight - kHeaderHeight}
                                      : TRect{2, kHeaderHeight + 103, 417, 48};
    QWidget* panel = make<QWidget>(kPanelNames[i], this, rect);
    panel->setProperty("qvCaption", QString::fromLatin1(kPanelCaptions[i]));
    fill(panel, kPanelColours[i]);
    tabPanels_[i] = panel;
    // Only the Current panel starts visible; the rest are shown when their tab is chosen.
    if (i != kCurrent) panel->hide();
  }
  buildCurrentPanel(tabPanels_[kCurrent]);
  buildTriggerPanel(tabPanels_[kTrigger]);
  buildFrequencyPanel(tabPanels_[kFrequency]);
  buildSystemPanel(tabPanels_[kSystem]);
  buildRegulatorPanel(tabPanels_[kRegulator]);
  buildAdvancedPanel(tabPanels_[kAdvanced]);

  // The tab row sits just under the panels, at y 173, with its tabs drawn facing down.
  tabSet_ = make<QTabBar>("TabSet1", this, {2, kHeaderHeight + 151, 417, 21});
  tabSet_->setShape(QTabBar::RoundedSouth);
  tabSet_->setDrawBase(false);
  tabSet_->setExpanding(false);
  tabSet_->setUsesScrollButtons(false);
  tabSet_->setFocusPolicy(Qt::NoFocus);
  tabSet_->setFont(qv::consoleFont(kTitleFace, 9));
  // Five tabs are added here; "Regulator" is not among them.
  for (const char* caption : {"Current", "Trigger", "Frequency", "System", "Advanced"}) {
    tabSet_->addTab(QString::fromLatin1(caption));
  }
}

void TQVLaserControlFrame::buildCurrentPanel(QWidget* panel) {
  for (int b = 1; b <= 4; ++b) {
    // Branches step 102 pixels apart: b = 1 at x 8, b = 4 at x 314.
    const int x = 8 + (b - 1) * 102;
    lblCurrent_[b] = make<QLabel>(indexed("lblCurrent", b).c_str(), panel, {x, 14, 12, 20});
    lblCurrent_[b]->setText(QString::number(b));
    lblCurrent_[b]->setFont(qv::consoleFont(kTitleFace, 9));
    lblCurrent_[b]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    currentField_[b] =
        make<TScalableEdit>(indexed("Current", b).c_str(), panel, {x + 56, 12, 58, 24});
    setTag(currentField_[b], b);
    // The field and its OK button both carry the branch number as tag.
    okCurrent_[b] = makeButton(indexed("OkCurrent", b).c_str(), panel, {x + 70, 11, 32, 26},
                               QStringLiteral("OK"), b);
  }
}

void TQVLaserControlFrame::buildTriggerPanel(QWidget* panel) {
  lblTrigger_[1] = make<QLabel>("lblTrigger1", panel, {5, 16, 9, 16});
  lblTrigger_[2] = make<QLabel>("lblTrigger2", panel, {209, 16, 9, 16});
  for (int b = 1; b <= 2; ++b) {
    lblTrigger_[b]->setText(QString::number(b));
    lblTrigger_[b]->setFont(qv::consoleFont(kTitleFace, 7, QFont::Bold));
  }
  auto* divider = make<QFrame>("TriggerModeDivider", panel, {205, 5, 2, 38});
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Sunken);
  triggerDivider_ = divider;
  // x0[0] is unused. Branch 1's buttons start at 16; branch 2's start at 218, right of the divider
  // at 205.
  const int x0[3] = {0, 16, 218};
  for (int b = 1; b <= 2; ++b) {
    externalTrigger_[b] = makeButton(indexed("ExternalTrigger", b).c_str(), panel,
                                     {x0[b], 10, 63, 28}, QStringLiteral("External"), b * 256 + 1);
    internalTrigger_[b] = makeButton(indexed("InternalTrigger", b).c_str(), panel,
                                     {x0[b] + 67, 10, 63, 28}, QStringLiteral("Internal"), 0);
    cwMode_[b] = makeButton(indexed("CWMode", b).c_str(), panel, {x0[b] + 134, 10, 52, 28},
                            QStringLiteral("CW"), b * 256 + 2);
  }
  // HV On starts hidden, at x 206 where branch 2's row begins, tagged 263.
  hvOn1_ = makeButton("HVOn1", panel, {206, 10, 63, 28}, QStringLiteral("HV On"), 263);
  hvOn1_->hide();
}

void TQVLaserControlFrame::buildFrequencyPanel(QWidget* panel) {
  for (int b = 1; b <= 2; ++b) {
    // Branch 1's field is at 93, so its title runs from 19 to 91 and its "Hz" from 155; its OK
    // button is at 173.
    const int x = b == 1 ? 93 : 300;
    frequencyField_[b] =
        make<TScalableEdit>(indexed("Frequency", b).c_str(), panel, {x, 12, 60, 24});
    frequencyField_[b]->setText(b == 1 ? QStringLiteral("1k") : QStringLiteral("1M"));
    // Field and OK button share the pattern 0xF0000000 | b, giving 0xF0000001 or 0xF0000002.
    setTag(frequencyField_[b], 0xF0000000u | static_cast<uint32_t>(b));
    lblHz_[b] = make<QLabel>(indexed("lblHz_f", b).c_str(), panel, {x + 62, 14, 16, 20});
    lblHz_[b]->setText(QStringLiteral("Hz"));
    okFrequency_[b] = makeButton(indexed("OkFrequency", b).c_str(), panel, {x + 80, 11, 32, 26},
                                 QStringLiteral("OK"), 0xF0000000u | static_cast<uint32_t>(b));
    lblFrequency_[b] =
        make<QLabel>(indexed("lblFrequency", b).c_str(), panel, {x - 74, 14, 72, 20});
    lblFrequency_[b]->setText(QStringLiteral("Frequency%1").arg(b));
    lblFrequency_[b]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // "f" with its subscript, the titles of the internal gate and the pulse rate.
  const QFont symbol = qv::consoleFont(kTitleFace, 11, QFont::Bold);
  // The two rich-text titles start hidden. They lie over the places of the Frequency1 and
  // Frequency2 titles (10 to 91 and 230 to 298).
  lblInternalGate_ = make<QLabel>("lblInternalGate", panel, {10, 12, 81, 24});
  lblPulsePicker_ = make<QLabel>("lblPulsePicker", panel, {230, 12, 68, 24});
  lblInternalGate_->setText(
      QStringLiteral("<i>f</i><sub style=\"font-size:8pt\">Internal gate</sub>"));
  lblPulsePicker_->setText(QStringLiteral("<i>f</i><sub style=\"font-size:8pt\">Pulse rate</sub>"));
  for (QLabel* l : {lblInternalGate_, lblPulsePicker_}) {
    l->setTextFormat(Qt::RichText);
    l->setFont(symbol);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->hide();
  }
}

void TQVLaserControlFrame::buildRegulatorPanel(QWidget* panel) {
  // The level field stands inside its label, between "Power regulator" and "%".
  const QString caption = QStringLiteral("Power regulator              %");
  const QFont font = qv::consoleFont(kTitleFace, 9);
  const QFontMetrics fm(font);
  auto* label =
      make<QLabel>("lblPowerRegulator", panel, {8, 14, fm.horizontalAdvance(caption) + 2, 20});
  label->setText(caption);
  label->setFont(font);
  // The field spans from one pixel past "Power regulator " to two pixels short of the end of the
  // blanks, so it fills the gap before "%".
  const int fieldLeft = 8 + fm.horizontalAdvance(QStringLiteral("Power regulator ")) + 1;
  const int fieldRight =
      8 + fm.horizontalAdvance(QStringLiteral("Power regulator              ")) - 2;
  powerRegulator_ =
      make<TScalableEdit>("PowerRegulator", panel, {fieldLeft, 12, fieldRight - fieldLeft, 24});
  powerRegulator_->setText(QStringLiteral("100"));
  setTag(powerRegulator_, 1);
  // The OK button starts six pixels right of the label's right edge. Activate and Deactivate
  // follow at +52 and +140, tagged 1 and 0.
  const int okLeft = label->geometry().right() + 6;
  makeButton("OkPowerRegulator", panel, {okLeft, 11, 34, 26}, QStringLiteral("OK"), -1);
  makeButton("ActivateRegulator", panel, {okLeft + 52, 11, 84, 26}, QStringLiteral("Activate"), 1);
  makeButton("DeactivateRegulator", panel, {okLeft + 140, 11, 84, 26}, QStringLiteral("Deactivate"),
             0);
}

void TQVLaserControlFrame::buildSystemPanel(QWidget* panel) {
  // Six buttons share the tab's width: the four of the laser, then the trend window and the
  // recording viewer.
  makeButton("ClearError", panel, {4, 10, 66, 28}, QStringLiteral("Clear Error"), -1);
  makeButton("Reset", panel, {73, 10, 66, 28}, QStringLiteral("Reset"), -1);
  makeButton("SaveSettings", panel, {142, 10, 66, 28}, QStringLiteral("Save Settings"), -1);
  QPushButton* record =
      makeButton("RecordParam", panel, {211, 10, 66, 28}, QStringLiteral("Param Rec."), -1);
  QPushButton* trends =
      makeButton("ShowTrends", panel, {280, 10, 66, 28}, QStringLiteral("Trends"), -1);
  trends->setToolTip(QStringLiteral("Live trends of the values the console reads"));
  QPushButton* open =
      makeButton("OpenRecording", panel, {349, 10, 66, 28}, QStringLiteral("Open Rec."), -1);
  open->setToolTip(QStringLiteral("Show a recording (.qlp) file"));
  // One caption size for the row: the largest at which every caption fits its button.
  const QList<QPushButton*> row = panel->findChildren<QPushButton*>();
  // 99 is only a starting bound. Each fitCaption result can lower it, and the smallest point size
  // found is then given to every button on the row.
  int points = 99;
  for (QPushButton* b : row) {
    fitCaption(b);
    points = std::min(points, b->font().pointSize());
  }
  for (QPushButton* b : row) {
    QFont f = b->font();
    f.setPointSize(points);
    b->setFont(f);
  }
  record->setToolTip(QStringLiteral(
      "Start/stop collecting Laser's parameters. When this is activated, auto detecting "
      "laser's connection will be deactivated."));
}

void TQVLaserControlFrame::buildAdvancedPanel(QWidget* panel) {
  cmdBox_ = make<TScalableEdit>("CmdBox", panel, {4, 4, 122, 22});
  // The validator's parent is the box, so the box owns it.
  cmdBox_->setValidator(new LowerCaseValidator(cmdBox_));
  cmdBox_->setMaxLength(255);
  // CmdBox is tagged 0xF0000000 with no branch bits, unlike the frequency fields' 0xF0000001 and
  // 0xF0000002.
  setTag(cmdBox_, 0xF0000000u);
  auto* send = make<QToolButton>("SendCmd", panel, {128, 4, 22, 22});
  send->setIcon(qv::glyphIcon(qv::Glyph::Send));
  send->setIconSize(QSize(16, 16));
  send->setToolTip(QStringLiteral("Send command to laser"));
  cmdHistory_ = make<QListWidget>("CmdHistory", panel, {4, 30, 146, 140});
  cmdHistory_->setFont(qv::consoleFont(QStringLiteral("DejaVu Sans Mono"), 9));

  // The log is 400 by 166 from x 154, beside the history list. The whole terminal is clipped until
  // the panel's width grows from its starting single pixel.
  receiveBuffer_ = make<TScalableRichEdit>("ReceiveBuffer", panel, {154, 4, 400, 166});
  receiveBuffer_->setReadOnly(true);
  receiveBuffer_->setLineWrapMode(QTextEdit::NoWrap);
  receiveBuffer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  receiveBuffer_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  receiveBuffer_->setFont(qv::consoleFont(QStringLiteral("DejaVu Sans Mono"), 9));
  // One tab stop, as far from the margin as "1234567890123" is wide: answers line up after it.
  receiveBuffer_->setTabStopDistance(
      QFontMetricsF(receiveBuffer_->font()).horizontalAdvance(QStringLiteral("1234567890123")));
  receiveBuffer_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The selection stays visible while the log has no focus.
  QPalette p = receiveBuffer_->palette();
  // Copying the Active colours into the Inactive group gives the selection the same colours
  // whether or not the log has focus.
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
  }
  receiveBuffer_->setPalette(p);

  auto tallButton = [&](const char* name, int y, qv::Glyph glyph, const char* hint) {
    // Each tall button is 24 by 82 at x 558: Clear at y 4 and Close at y 88, with NoFocus.
    auto* b = make<QToolButton>(name, panel, {558, y, 24, 82});
    b->setAutoRaise(true);
    b->setIcon(qv::glyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(QString::fromLatin1(hint));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  tallButton("ClearRcvBuffer", 4, qv::Glyph::ClearLog, "Clear the log");
  closeAdvancedPanel_ = tallButton("CloseAdvancedPanel", 88, qv::Glyph::ClosePanel, "Close");
}

void TQVLaserControlFrame::buildStatusControls() {
  // The designed left edge and width are kept in members so later code can restore Laser On and
  // Laser Off to them.
  laserOnLeft_ = 424;
  laserOnWidth_ = 112;
  // Laser On runs from y 26 to 90 and Laser Off from 94 to 158, both 112 wide.
  laserOn_ = makeButton("LaserOn", this, {laserOnLeft_, kHeaderHeight + 4, laserOnWidth_, 64},
                        QString::fromLatin1(kLaserOnCaption), 1);
  laserOff_ = makeButton("LaserOff", this, {laserOnLeft_, kHeaderHeight + 72, laserOnWidth_, 64},
                         QStringLiteral("Laser Off"), 0);
  for (QPushButton* b : {laserOn_, laserOff_})
    b->setFont(qv::consoleFont(kTitleFace, 11, QFont::Bold));

  // The badge at y 163 is 30 high, so it ends at 193, inside the 196-pixel frame. It starts
  // hidden.
  iconLaserWarning_ = make<TImageEx>("IconLaserWarning", this, {427, kHeaderHeight + 141, 106, 30});
  iconLaserWarning_->setImages(badgeImage_);
  iconLaserWarning_->setImageIndex(0);
  iconLaserWarning_->hide();

  laserWarnSymbol_ = make<TImageEx>("LaserWarnSymbol", this, {541, kHeaderHeight + 4, 110, 110});
  laserWarnSymbol_->setImages(warnImages_);
  laserWarnSymbol_->setImageIndex(kSymbolActive);
  // The status description covers the lower 50 pixels of the 110-pixel warning symbol (y 86 to
  // 136). Raising it keeps it drawn above the symbol.
  laserStatusDesc_ = make<TImageEx>("LaserStatusDesc", this, {541, kHeaderHeight + 64, 110, 50});
  laserStatusDesc_->setImages(statusDescImages_);
  laserStatusDesc_->setImageIndex(kCaptionNone);
  laserStatusDesc_->raise();

  recordingIndicator_ =
      make<TStatusIndicator>("RecordingIndicator", this, {653, kHeaderHeight + 3, 24, 24});
  recordingIndicator_->setImages(ledImages_);
  // The indicator shows the grey image while its status is false and the red one when true; it
  // starts false and hidden.
  recordingIndicator_->setFalseImage(qv::kLedGrey);
  recordingIndicator_->setTrueImage(qv::kLedRed);
  recordingIndicator_->setStatus(false);
  recordingIndicator_->hide();
}
