/*
 * Decides which read-outs, entry fields, labels, trigger buttons and tabs the console panels show.
 * It works from the branch masks C, F and T (bit b for branch b), the PP and RG flags, and the
 * commands the catalogue offers. OfferedCommands reads the catalogue into TCommandsOffered, which
 * ArrangePanels then combines with the masks. DesignedLayout gives a fixed two-branch layout. The
 * resulting TPanelLayout answers tab and trigger-button questions itself.
 */
#include "console/PanelLayout.h"

#include <algorithm>

#include "catalogue/CommandCatalogue.h"
#include "link/QVLaser.h"

namespace {
bool has(uint8_t mask, int b) { return (mask >> b) & 1u; }
// Bit 0 is never set here. kBoth marks branches 1 and 2 together.
constexpr uint8_t kBoth = (1u << 1) | (1u << 2);
}  // namespace

TCommandsOffered OfferedCommands(const TCommandList& catalogue) {
  TCommandsOffered offered;
  offered.settableCurrents = offered.readableMaxCurrents = 0;
  // Only branches 1 to 4 are looked up. A negative index means the catalogue has no such command
  // for that branch.
  for (int b = 1; b <= 4; ++b) {
    if (catalogue.IndexOfCommand(lcSetCurrent, b) >= 0)
      offered.settableCurrents = static_cast<uint8_t>(offered.settableCurrents | (1u << b));
    if (catalogue.IndexOfCommand(lcReadMaxCurrent, b) >= 0)
      offered.readableMaxCurrents = static_cast<uint8_t>(offered.readableMaxCurrents | (1u << b));
  }
  offered.hvOn = SendsOwnMeaning(catalogue, lcSetHVOn, 1);
  return offered;
}

TPanelLayout ArrangePanels(uint8_t C, uint8_t F, uint8_t T, bool PP, bool RG, int lhcVersion,
                           const TCommandsOffered& offered) {
  TPanelLayout L;
  const uint8_t c12 = C & kBoth, f12 = F & kBoth, t12 = T & kBoth;
  // row1 counts features shown for both branch 1 and branch 2. common counts those shown for only
  // one of them, which go to the common panel.
  int row1 = 0, common = 0;

  if (c12 == kBoth) {
    L.nomCurrent[1] = L.nomCurrent[2] = true;
    L.currentRows = 2;
    ++row1;
  } else if (c12 != 0) {
    // Exactly one of the two branches is set here: C = 4 (branch 2 only) marks nomCurrent[2].
    L.nomCurrent[has(C, 1) ? 1 : 2] = true;
    L.currentRows = 1;
    ++common;
  }
  // With PP set, none of these branches applies. The PP block below sets the frequency read-outs
  // instead.
  if (f12 == kBoth && !PP) {
    L.actFrequency[1] = L.actFrequency[2] = true;
    ++row1;
  } else if (has(F, 1) && !PP) {
    L.actFrequency[1] = true;
    ++common;
  } else if (f12 == (1u << 2) && !PP) {
    L.actFrequency[2] = true;
    ++common;
  }
  if (t12 == kBoth) {
    L.triggerMode[1] = L.triggerMode[2] = true;
    ++row1;
  } else if (t12 != 0) {
    L.triggerMode[has(T, 1) ? 1 : 2] = true;
    ++common;
  }
  if (PP) {
    // The pulse rate always shows; the internal gate only when branch 1 has a frequency.
    L.infoPulsePicker = L.actFrequency[2] = true;
    L.infoInternal = L.actFrequency[1] = has(F, 1);
  }
  L.regulatorLevel = RG;
  L.commonPanel = PP || RG || common > 0;
  L.branchRows = row1 > 0;

  // Branches 3 and 4 add rows but never count toward row1 or the common panel: C = 30 (branches 1
  // to 4) gives four rows.
  for (int b = 3; b <= 4; ++b) {
    if (has(C, b)) {
      L.nomCurrent[b] = true;
      ++L.currentRows;
    }
  }
  // A branch whose current has no set command keeps its read-out but gets no entry field; one
  // whose maximum has no read command shows its nominal current alone.
  for (int b = 1; b <= 4; ++b) {
    L.currentEntry[b] = has(C, b) && has(offered.settableCurrents, b);
    L.maxCurrent[b] = L.nomCurrent[b] && has(offered.readableMaxCurrents, b);
  }
  switch (L.currentRows) {
    // A single row puts the "Current" label on branch 1 only when C is exactly branch 1; otherwise
    // it goes on branch 2.
    case 1: L.currentLabel[C == (1u << 1) ? 1 : 2] = "Current"; break;
    case 2: L.currentLabel[1] = "Current1", L.currentLabel[2] = "Current2"; break;
    case 3: L.currentLabel[1] = "I1", L.currentLabel[2] = "I2", L.currentLabel[3] = "I3"; break;
    default: break;  // 0, or 4 with the small designed "1" to "4"
  }
  // One label or the three "I" labels in 12-point type, the four small numbers in 6-point.
  if (L.currentRows == 1 || L.currentRows == 3) L.currentLabelPoints = 12;
  if (L.currentRows == 4) L.currentLabelPoints = 6;

  L.triggerBranchLabels = t12 == kBoth;
  // HV On is offered only when triggers are not set per branch, the version is 3, and the
  // catalogue's HV On command sends its own meaning.
  L.hvOn = t12 != kBoth && lhcVersion == 3 && offered.hvOn;
  L.triggerButtons[1] = has(T, 1);
  L.triggerButtons[2] = has(T, 2);

  L.frequencyField[1] = has(F, 1);
  // PP alone gives branch 2 a frequency field, even when F lacks branch 2.
  L.frequencyField[2] = PP || has(F, 2);
  L.lblFrequency[1] = has(F, 1) && !PP;
  L.lblFrequency[2] = has(F, 2) && !PP;
  L.lblInternalGate = PP && has(F, 1);
  L.lblPulsePicker = PP;
  if (f12 == (1u << 1)) L.frequencyTitle[1] = "Frequency";
  if (f12 == (1u << 2)) L.frequencyTitle[2] = "Frequency";

  // The tabs keep this order. System and Advanced always come last, so a layout with empty masks
  // and no flags still has those two tabs.
  if (C != 0) L.tabs.push_back("Current");
  if (T != 0) L.tabs.push_back("Trigger");
  if (F != 0 || PP) L.tabs.push_back("Frequency");
  if (RG) L.tabs.push_back("Regulator");
  L.tabs.push_back("System");
  L.tabs.push_back("Advanced");
  return L;
}

TPanelLayout DesignedLayout() {
  // A fixed layout of two full branches, with no PP, regulator or HV On, and label point sizes
  // left at their defaults.
  TPanelLayout L;
  L.nomCurrent[1] = L.nomCurrent[2] = true;
  L.maxCurrent[1] = L.maxCurrent[2] = true;
  L.actFrequency[1] = L.actFrequency[2] = true;
  L.triggerMode[1] = L.triggerMode[2] = true;
  L.branchRows = true;
  L.currentRows = 2;
  L.currentEntry[1] = L.currentEntry[2] = true;
  L.currentLabel[1] = "Current1";
  L.currentLabel[2] = "Current2";
  L.triggerButtons[1] = L.triggerButtons[2] = true;
  L.triggerBranchLabels = true;
  L.frequencyField[1] = L.frequencyField[2] = true;
  L.lblFrequency[1] = L.lblFrequency[2] = true;
  L.tabs = {"Current", "Trigger", "Frequency", "System", "Advanced"};
  return L;
}

bool TPanelLayout::hasTab(const std::string& caption) const {
  return std::find(tabs.begin(), tabs.end(), caption) != tabs.end();
}

bool TPanelLayout::offersTriggerButton(int branch, int mode) const {
  // Only branches 1 and 2 have trigger buttons, and there are none without a Trigger tab.
  if (!hasTab("Trigger") || branch < 1 || branch > 2) return false;
  switch (mode) {
    case tmInternal:
    case tmExternal:
    case tmCW:
      return triggerButtons[branch];
    // HV On appears on branch 1 only. Any mode not listed never gets a button.
    case tmHVOn:
      return branch == 1 && hvOn;
    default:
      return false;
  }
}
