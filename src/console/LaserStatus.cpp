/*
 * Turns a laser state word into the console's status set and names that set's items. It also
 * applies either a new set or an on/off answer to the plain TStatusDisplay. ApplyStatus compares
 * the new set with the previous one and reports which events the console should raise. ApplyOnOff
 * handles the separate on/off answer, deferring to any warm-up item already in the set.
 * ResetStatusDisplay restores the symbol, captions and badge after a disconnection.
 */
#include "console/LaserStatus.h"

const char* LaserStatusItemName(TQVLaserStatusItem item) {
  static const char* const kNames[] = {"lsPSConnected", "lsHeadConnected", "lsLaserOn", "lsError",
                                       "lsWarning",     "lsWarmingUp",     "lsWarmedUp"};
  // Items past lsWarmedUp give an empty name instead of reading beyond the table.
  return item <= lsWarmedUp ? kNames[item] : "";
}

std::vector<std::string> LaserStatusNames(TQVLaserStatus status) {
  std::vector<std::string> names;
  for (int i = lsPSConnected; i <= lsWarmedUp; ++i) {
    const auto item = static_cast<TQVLaserStatusItem>(i);
    if (status.Contains(item)) names.emplace_back(LaserStatusItemName(item));
  }
  return names;
}

std::vector<std::string> LaserStatusWords(TQVLaserStatus status) {
  static const char* const kWords[] = {"connected", "laser head connected", "laser on", "error",
                                       "warning",   "warming up",           "warmed up"};
  std::vector<std::string> words;
  for (int i = lsPSConnected; i <= lsWarmedUp; ++i) {
    if (status.Contains(static_cast<TQVLaserStatusItem>(i))) words.emplace_back(kWords[i]);
  }
  return words;
}

TQVLaserStatus StatusFromState(uint32_t state, bool errorCodesPresent) {
  TQVLaserStatus s;
  // The two low bits pick the base set. State 3 gives PS, head and laser on. State 0 always adds
  // the error. State 1 adds the error only when error codes are present.
  switch (state & 3) {
    case 0: s.Include(lsPSConnected).Include(lsError); break;
    case 1:
      s.Include(lsPSConnected);
      if (errorCodesPresent) s.Include(lsError);
      break;
    case 2: s.Include(lsPSConnected).Include(lsHeadConnected); break;
    default: s.Include(lsPSConnected).Include(lsHeadConnected).Include(lsLaserOn); break;
  }
  // The warning test uses the low 14 bits, including the two low ones. So 8003 sets the warning
  // and, through its low bits, the laser-on item as well.
  if ((state & 0x3FFF) >= 8000) s.Include(lsWarning);
  const uint32_t warm = (state & 0xC000) >> 14;
  // The warm-up bits clear lsLaserOn: 3 plus 0x4000 gives PS, head and warming up, without laser
  // on. 0x8000 and 0xC000 both give warmed up.
  if (warm == 1) s.Include(lsWarmingUp).Exclude(lsLaserOn);
  else if (warm >= 2) s.Include(lsWarmedUp).Exclude(lsLaserOn);
  return s;
}

namespace {
const char* byWarmUp(bool warmUpRequired) { return warmUpRequired ? kWarmUpCaption : kLaserOnCaption; }
}  // namespace

TStatusChange ApplyStatus(TStatusDisplay& d, TQVLaserStatus previous, TQVLaserStatus next,
                          bool warmUpRequired) {
  TStatusChange change;
  // An unchanged set touches no display field and reports nothing.
  if (next == previous) return change;
  change.changed = true;
  // With an error, the status caption and the symbol hint are left as they were, so an error list
  // already shown stays.
  if (next.Contains(lsError)) {
    d.symbol = kSymbolActive;
    d.laserOnCaption = byWarmUp(warmUpRequired);
  } else {
    d.symbol = kSymbolActive;
    d.symbolHint.clear();
    if (next.Contains(lsWarmedUp)) {
      d.laserOnCaption = kLaserOnCaption;
      d.caption = kCaptionWarmedUp;
    } else if (next.Contains(lsWarmingUp)) {
      d.laserOnCaption = kWarmUpCaption;
      d.caption = kCaptionWarmingUp;
    } else if (next.Contains(lsLaserOn)) {
      d.caption = kCaptionLaserOn;
    } else {
      d.symbol = kSymbolIdle;
      d.laserOnCaption = byWarmUp(warmUpRequired);
      d.caption = kCaptionNone;
    }
    // An error counts as dismissed only when the new set has the head connected and the old set
    // held an error.
    change.errorDismissed = next.Contains(lsHeadConnected) && previous.Contains(lsError);
  }
  if (next.Contains(lsWarning)) {
    d.badgeVisible = true;
  } else {
    change.warningDismissed = next.Contains(lsHeadConnected) && previous.Contains(lsWarning);
    d.badgeVisible = false;
    d.badgeHint.clear();
  }
  return change;
}

bool ApplyOnOff(TStatusDisplay& d, TQVLaserStatus status, bool isOn, bool errorFree) {
  // A warm-up item in the set outranks the answer: the caption follows the set. Returning false
  // keeps the answer from being passed on.
  if (status.Contains(lsWarmedUp) || status.Contains(lsWarmingUp)) {
    d.symbol = kSymbolActive;
    d.caption = status.Contains(lsWarmedUp) ? kCaptionWarmedUp : kCaptionWarmingUp;
    d.symbolHint.clear();
    return false;
  }
  if (isOn) {
    d.symbol = kSymbolActive;
    d.caption = kCaptionLaserOn;
    d.symbolHint.clear();
  } else if (errorFree) {
    d.symbol = kSymbolIdle;
    d.caption = kCaptionNone;
    d.symbolHint.clear();
  }
  return true;
}

void ResetStatusDisplay(TStatusDisplay& d) {
  d.symbol = kSymbolActive;
  d.caption = kCaptionNone;
  d.laserOnCaption = kLaserOnCaption;
  d.badgeVisible = false;
}
