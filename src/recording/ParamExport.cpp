/*
 * Turns a recording that has already been read into its export forms: a long CSV and a JSON
 * document with one entry per sample, and a wide table with one row per polling cycle or per
 * resampling interval. For the wide table, wideColumns first fixes the columns and a map from code
 * to column. forEachWideRow then feeds the samples through a WideState, which holds each column's
 * current cell, and hands each finished row to a sink. That sink either collects the rows into a
 * WideTable or writes them straight to CSV. writeParamFileJson and the sample-taking writeWideCsv
 * write as they go, so no whole tree or table is built. recordingSummary and the time helpers
 * format the header and the outcome of reading for the viewer.
 */
#include "recording/ParamExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <tuple>

#include "platform/Clock.h"

namespace qv {

std::string isoUtc(int64_t unixMs) {
  const CalendarTime c = calendarTime(unixMs, false);
  const std::tm& tm = c.fields;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, c.ms);
  return buf;
}

// Non-finite values give an empty field. std::to_chars with no precision writes the shortest text
// that reads back to the same double; any double's shortest form fits in 32 bytes.
std::string numberText(double v) {
  if (!std::isfinite(v)) return {};
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Only fields holding a comma, quote, CR or LF are quoted, with each inner quote doubled: a,"b
// becomes "a,""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Only codes 90 and 91 are code lists in the long CSV and the JSON; the wide table goes by each
// column's codeList flag instead.
bool isCodeListCode(int16_t code) {
  return code == 90 || code == 91;
}

std::vector<int> sampleCodes(const TLaserParams& p) {
  // Only trailing zeros are cut, so a zero inside the list stays: Value {12,0,7,0,0} gives
  // {12,0,7}. An all-zero Value gives an empty list.
  size_t n = p.Value.size();
  while (n > 0 && p.Value[n - 1] == 0) --n;
  return std::vector<int>(p.Value.begin(), p.Value.begin() + static_cast<std::ptrdiff_t>(n));
}

namespace {

std::string codesText(const TLaserParams& p) {
  std::string list;
  // The codes are joined by single spaces; a sample with no codes gives "".
  for (int c : sampleCodes(p)) list += (list.empty() ? "" : " ") + std::to_string(c);
  return list;
}

// The long form keeps the number form it has always had (nlohmann's: "12.0", not "12").
std::string nlohmannNumber(double v) {
  return std::isfinite(v) ? nlohmann::json(v).dump() : std::string();
}

}  // namespace

void writeLongCsv(std::ostream& out, const ParamFileContents& contents) {
  out << "time_ms,offset_ms,code,value\n";
  for (const RecordedSample& s : contents.samples) {
    // The records are packed: copy their fields out before using them.
    const int32_t offset = s.params.TimeOffset;
    const int16_t code = s.params.Code;
    // A non-code-list sample whose value is not finite leaves the value field empty.
    out << s.time << "," << offset << "," << code << ",";
    if (isCodeListCode(code))
      out << codesText(s.params);
    else
      out << nlohmannNumber(paramDouble(s.params.Value));
    out << "\n";
  }
  out.flush();
}

namespace {

using Json = nlohmann::ordered_json;

Json sampleJson(const RecordedSample& s) {
  const int32_t offset = s.params.TimeOffset;
  const int16_t code = s.params.Code;
  // Keys are inserted in this order, and ordered_json keeps that order in the output.
  Json j = {{"time_ms", s.time}, {"offset_ms", offset}, {"code", code}};
  if (isCodeListCode(code))
    j["codes"] = sampleCodes(s.params);
  else
    j["value"] = paramDouble(s.params.Value);
  return j;
}

Json headerJson(const TParamFileHeader& h) {
  return {{"head_serial", uint16_t(h.HeadSerial)},
          {"laser_serial", uint16_t(h.LaserSerial)},
          {"running_minutes", uint32_t(h.RunningMinutes)},
          {"diode1_minutes", uint32_t(h.Diode1Minutes)},
          {"diode2_minutes", uint32_t(h.Diode2Minutes)},
          {"start_time_ms", int64_t(h.StartTime)}};
}

Json skippedJson(const std::vector<SkippedBytes>& skipped) {
  Json list = Json::array();
  for (const SkippedBytes& k : skipped) list.push_back({{"from", k.from}, {"to", k.to}, {"why", k.why}});
  return list;
}

// An indent of -1 writes one compact line. The replace handler writes invalid UTF-8 (for example
// in a skip reason) as U+FFFD instead of throwing.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

nlohmann::ordered_json paramFileJson(const ParamFileContents& contents) {
  Json samples = Json::array();
  for (const RecordedSample& s : contents.samples) samples.push_back(sampleJson(s));
  Json doc{{"header", headerJson(contents.header)}, {"samples", std::move(samples)}};
  if (!contents.skipped.empty()) doc["skipped"] = skippedJson(contents.skipped);
  return doc;
}

void writeParamFileJson(std::ostream& out, const ParamFileContents& contents) {
  // The keys come in the same order paramFileJson uses. Each sample is dumped alone, so only one
  // sample's tree exists at a time.
  out << "{\"header\":" << dumped(headerJson(contents.header)) << ",\"samples\":[";
  for (size_t i = 0; i < contents.samples.size(); ++i)
    out << (i ? "," : "") << dumped(sampleJson(contents.samples[i]));
  out << "]";
  if (!contents.skipped.empty()) out << ",\"skipped\":" << dumped(skippedJson(contents.skipped));
  out << "}";
}

namespace {

// The table's columns, one per recorded quantity (known ones first, in the order of their
// commands and sub-ids), and the column of each code.
WideTable wideColumns(const std::vector<RecordedSample>& samples, std::map<int16_t, size_t>& columnOf) {
  WideTable table;
  std::map<int16_t, ParamQuantity> quantities;
  for (const RecordedSample& s : samples) {
    const int16_t code = s.params.Code;
    // quantityOfCode is called once for each distinct code.
    if (!quantities.count(code)) quantities.emplace(code, quantityOfCode(code));
  }
  std::vector<std::pair<int16_t, ParamQuantity>> order(quantities.begin(), quantities.end());
  // A quantity counts as unknown when its name starts with "code " (rfind at position 0 is a
  // prefix test).
  const auto known = [](const ParamQuantity& q) { return q.name.rfind("code ", 0) != 0; };
  // Known quantities sort first, then by command, then sub-id, then code. The code as last key
  // makes the order total.
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return std::make_tuple(!known(a.second), int(a.second.command), a.second.subId, a.first) <
           std::make_tuple(!known(b.second), int(b.second.command), b.second.subId, b.first);
  });
  for (const auto& [code, q] : order) {
    columnOf[code] = table.columns.size();
    table.columns.push_back(q);
  }
  return table;
}

// The values as they stand after each sample: a quantity's last value, with the samples of one
// long code list (same code, same moment) joined.
class WideState {
 public:
  // columns_ is a reference, so the column vector must outlive this state.
  explicit WideState(const std::vector<ParamQuantity>& columns)
      : columns_(columns), cells_(columns.size()), times_(columns.size(), INT64_MIN) {}
  // Takes a sample; false when it continues the code list already in its cell.
  bool take(const RecordedSample& s, size_t col) {
    const ParamQuantity& q = columns_[col];
    const std::string text =
        q.codeList ? codesText(s.params) : numberText(paramDouble(s.params.Value));
    // A code-list sample at the same time as its cell's value is a continuation. For example, two
    // samples at 1000 ms holding "1 … 8" and "9" become one cell "1 … 8 9".
    const bool continues = q.codeList && times_[col] == s.time;
    if (continues) {
      if (!text.empty()) cells_[col] += (cells_[col].empty() ? "" : " ") + text;
    } else {
      cells_[col] = text;
    }
    times_[col] = s.time;
    return !continues;
  }
  bool has(size_t col) const { return times_[col] != INT64_MIN; }
  void clear() {
    std::fill(cells_.begin(), cells_.end(), std::string());
    std::fill(times_.begin(), times_.end(), INT64_MIN);
  }
  const std::vector<std::string>& cells() const { return cells_; }

 private:
  const std::vector<ParamQuantity>& columns_;
  std::vector<std::string> cells_;
  std::vector<int64_t> times_;  // of each cell's value; INT64_MIN: none
};

// Gives the smallest multiple of interval at or after t, for either sign. With interval 1000: 1500
// gives 2000, 2000 stays 2000, and -1500 gives -1000, because the division truncates toward zero.
int64_t firstGridTime(int64_t t, int64_t interval) {
  const int64_t q = t / interval * interval;
  return q < t ? q + interval : q;
}

using RowSink = std::function<void(const WideTable::Row&)>;

// Hands each row of the table (one per polling cycle, or one per interval when intervalMs > 0)
// to `take` as soon as it is complete: one row at a time is all that stands in memory.
void forEachWideRow(const std::vector<RecordedSample>& samples,
                    const std::vector<ParamQuantity>& columns,
                    const std::map<int16_t, size_t>& columnOf, int64_t intervalMs,
                    const RowSink& take) {
  // No samples give no rows at all, not even an empty one.
  if (samples.empty()) return;
  if (intervalMs <= 0) {
    WideState cycle(columns);
    int64_t time = 0;
    for (const RecordedSample& s : samples) {
      const size_t col = columnOf.at(s.params.Code);
      // time is that of the previous sample of any column, so a list continues only while nothing
      // else was recorded in between.
      const bool continuesList = columns[col].codeList && cycle.has(col) && time == s.time;
      // A quantity read a second time: the cycle is over.
      if (cycle.has(col) && !continuesList) {
        // For example, the codes A, B, A close a row at B's time holding A and B. The second A
        // then starts a new cycle, and it was cleared so that quantities not re-read stay empty.
        take({time, cycle.cells()});
        cycle.clear();
      }
      cycle.take(s, col);
      time = s.time;
    }
    take({time, cycle.cells()});
    return;
  }
  // The samples in time order (a file holds them so; this keeps the rule whole if it does not).
  std::vector<const RecordedSample*> ordered;
  ordered.reserve(samples.size());
  for (const RecordedSample& s : samples) ordered.push_back(&s);
  // stable_sort keeps file order among equal times, so the later of two samples at one time wins
  // its cell.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const RecordedSample* a, const RecordedSample* b) { return a->time < b->time; });
  WideState state(columns);
  const int64_t first = firstGridTime(ordered.front()->time, intervalMs);
  const int64_t rows = resampledRows(samples, intervalMs);
  size_t next = 0;
  // For example, with an interval of 1000 and samples at 1500 and 3200, the rows are 2000, 3000
  // and 4000. The first two hold the 1500 sample's value, and 4000 also holds the value from 3200.
  for (int64_t k = 0; k < rows; ++k) {
    const int64_t t = first + k * intervalMs;
    while (next < ordered.size() && ordered[next]->time <= t) {
      state.take(*ordered[next], columnOf.at(ordered[next]->params.Code));
      ++next;
    }
    take({t, state.cells()});
  }
}

WideTable wideTable(const std::vector<RecordedSample>& samples, int64_t intervalMs) {
  std::map<int16_t, size_t> columnOf;
  WideTable table = wideColumns(samples, columnOf);
  forEachWideRow(samples, table.columns, columnOf, intervalMs,
                 [&](const WideTable::Row& r) { table.rows.push_back(r); });
  return table;
}

void writeWideHeader(std::ostream& out, const std::vector<ParamQuantity>& columns) {
  out << "time (UTC)";
  for (const ParamQuantity& q : columns) out << "," << csvField(quantityLabel(q));
  out << "\n";
}

void writeWideRow(std::ostream& out, const WideTable::Row& r) {
  out << isoUtc(r.time);
  for (const std::string& c : r.cells) out << "," << csvField(c);
  out << "\n";
}

}  // namespace

WideTable makeWideTable(const std::vector<RecordedSample>& samples) { return wideTable(samples, 0); }

WideTable makeWideTable(const std::vector<RecordedSample>& samples, int64_t intervalMs) {
  // With intervalMs at or below 0, only the columns come back, with no rows.
  if (intervalMs <= 0) {
    std::map<int16_t, size_t> columnOf;
    return wideColumns(samples, columnOf);
  }
  return wideTable(samples, intervalMs);
}

int64_t resampledRows(const std::vector<RecordedSample>& samples, int64_t intervalMs) {
  if (samples.empty() || intervalMs <= 0) return 0;
  // The samples are scanned for their earliest and latest times instead of taking the first and
  // last, so order does not matter. The count runs over the grid moments from the first to the
  // last, inclusive.
  int64_t first = samples.front().time, last = first;
  for (const RecordedSample& s : samples) {
    first = std::min(first, s.time);
    last = std::max(last, s.time);
  }
  return (firstGridTime(last, intervalMs) - firstGridTime(first, intervalMs)) / intervalMs + 1;
}

void writeWideCsv(std::ostream& out, const std::vector<RecordedSample>& samples, int64_t intervalMs) {
  std::map<int16_t, size_t> columnOf;
  const WideTable columns = wideColumns(samples, columnOf);
  // The header is written even for no samples, leaving a CSV with a header line only.
  writeWideHeader(out, columns.columns);
  forEachWideRow(samples, columns.columns, columnOf, intervalMs,
                 [&](const WideTable::Row& r) { writeWideRow(out, r); });
  out.flush();
}

std::string runningTimeText(uint32_t minutes) {
  // 0xFFFFFFFF marks a value never read. Otherwise, for example, 74045 minutes become "1234 h 05
  // min".
  if (minutes == 0xFFFFFFFFu) return "not read";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%u h %02u min", minutes / 60, minutes % 60);
  return buf;
}

std::string localTimeText(int64_t unixMs) {
  const CalendarTime c = calendarTime(unixMs, true);
  const std::tm& tm = c.fields;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, c.ms);
  return buf;
}

namespace {

// "; samples missing between 13:41:49.000 and 13:42:13.000, ...": where the skipped bytes leave a
// gap between the samples around them, in local time.
std::string missingTimes(const ParamFileContents& c) {
  std::string text;
  size_t named = 0;
  for (const SkippedBytes& k : c.skipped) {
    // Only skips that lost samples are named, and at most ten of them.
    if (!k.samplesLost || named == 10) continue;
    // samplesBefore counts the samples read before the skip. With 5 samples and samplesBefore 3,
    // the gap lies between samples[2] and samples[3]. A value of 0 gives "before" the first
    // sample, and 5 gives "after" the last.
    const bool before = k.samplesBefore > 0 && k.samplesBefore <= c.samples.size();
    const bool after = k.samplesBefore < c.samples.size();
    if (!before && !after) continue;
    text += named++ == 0 ? "; samples missing " : ", ";
    const std::string last = before ? localTimeText(c.samples[k.samplesBefore - 1].time) : "";
    const std::string next = after ? localTimeText(c.samples[k.samplesBefore].time) : "";
    text += before && after ? "between " + last + " and " + next
            : before        ? "after " + last
                            : "before " + next;
  }
  return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> recordingSummary(const ParamFileContents& c) {
  std::vector<std::pair<std::string, std::string>> rows;
  // An unopened recording gives the single row "read", with the reader's error if there is one.
  if (!c.opened) {
    rows.push_back({"read", c.error.empty() ? "cannot be read" : c.error});
    return rows;
  }
  const TParamFileHeader& h = c.header;
  rows.push_back({"laser serial", std::to_string(uint16_t(h.LaserSerial))});
  rows.push_back({"head serial", std::to_string(uint16_t(h.HeadSerial))});
  rows.push_back({"running time", runningTimeText(h.RunningMinutes)});
  rows.push_back({"diode 1", runningTimeText(h.Diode1Minutes)});
  rows.push_back({"diode 2", runningTimeText(h.Diode2Minutes)});
  rows.push_back({"start", localTimeText(h.StartTime)});
  rows.push_back({"samples", std::to_string(c.samples.size())});
  rows.push_back({"chunks", std::to_string(c.chunks)});
  // "complete" means no stop and no skips. "to the end" means skips but no stop. A stop reason
  // replaces both.
  std::string read = c.stopReason.empty() ? (c.skipped.empty() ? "complete" : "to the end")
                                           : "stopped: " + c.stopReason;
  if (!c.skipped.empty()) read += ", skipped " + skippedText(c.skipped) + missingTimes(c);
  rows.push_back({"read", read});
  return rows;
}

void writeWideCsv(std::ostream& out, const WideTable& table) {
  writeWideHeader(out, table.columns);
  for (const WideTable::Row& r : table.rows) writeWideRow(out, r);
  out.flush();
}

}  // namespace qv
