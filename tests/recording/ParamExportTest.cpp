/*
 * Tests turn recorded samples into text for people and tools: operator labels for parameter codes,
 * ISO UTC times and CSV fields, a wide table with one row per polling cycle or per fixed interval,
 * long CSV and JSON forms, and a summary of a file's header and damage. The helpers at and codes
 * build samples, and pollingCycles is the shared input for the table tests. Each writer that
 * streams row by row must give the same bytes as building the whole table or document first.
 */
#include "recording/ParamExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace qv {
namespace {

// A numeric sample: the double goes into the value bytes through paramValue.
RecordedSample at(int64_t time, int16_t code, double value) {
  RecordedSample s;
  s.time = time;
  s.params.Code = code;
  s.params.Value = paramValue(value);
  return s;
}

// A code-list sample: up to eight list entries are copied byte by byte into Value; a longer list
// is cut at eight, and bytes not given keep their default.
RecordedSample codes(int64_t time, int16_t code, std::vector<uint8_t> list) {
  RecordedSample s;
  s.time = time;
  s.params.Code = code;
  for (size_t i = 0; i < list.size() && i < 8; ++i) s.params.Value[i] = list[i];
  return s;
}

TEST(ParamQuantity, CodesOfTheNewestCatalogueReadAsAnOperatorWould) {
  struct Case {
    int16_t code;
    const char* label;
  } cases[] = {
      {61, "current 1 (A)"},
      {162, "current 4 (A)"},
      {99, "state"},
      {87,
       "temperature 2 (\xC2\xB0"
       "C)"},
      {20,
       "power-supply temperature (\xC2\xB0"
       "C)"},
      {71, "trigger mode 1"},
      {73, "frequency 1 (Hz)"},
      {90, "error codes"},
      {91, "warning codes"},
      {175, "regulator level (%)"},
      {32, "flow rate (L/min)"},
      {4242, "code 4242"},
  };
  // Each code goes to a quantity and then to a label; an unknown code such as 4242 falls back to
  // "code N".
  for (const Case& c : cases) EXPECT_EQ(quantityLabel(quantityOfCode(c.code)), c.label) << c.code;
  EXPECT_TRUE(quantityOfCode(90).codeList);
  EXPECT_FALSE(quantityOfCode(61).codeList);
  // Reads that are never recorded have no quantity.
  EXPECT_FALSE(paramQuantity(lcReadMaxCurrent, 1));
  EXPECT_FALSE(paramQuantity(lcReadLDRunningTime, 1));
}

TEST(ParamExport, IsoTimesAndNumbers) {
  EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(isoUtc(1796996497123), "2026-12-11T13:41:37.123Z");
  // A negative time rounds down to the previous second, giving .999, not toward zero.
  EXPECT_EQ(isoUtc(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(numberText(12.5), "12.5");
  EXPECT_EQ(numberText(0.1), "0.1");
  // Not a number becomes an empty field.
  EXPECT_EQ(numberText(NAN), "");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  // A field with a comma or a quote is quoted, and each inner quote is doubled.
  EXPECT_EQ(csvField("say \"x\""), "\"say \"\"x\"\"\"");
}

// Two and a half polling cycles of state, current 1 and current 2, 10 ms apart, with a long error
// list (two samples of one moment) in the second.
std::vector<RecordedSample> pollingCycles() {
  return {at(1000, 99, 3),   at(1010, 61, 12.5),  at(1020, 62, 7),
          at(1030, 99, 3),   at(1040, 61, 12.75), at(1050, 62, 7),
          codes(1055, 90, {1, 2, 3, 4, 5, 6, 7, 8}), codes(1055, 90, {9, 10}),
          at(1060, 99, 1),   at(1070, 61, NAN)};
}

std::string wideCsv(const WideTable& t) {
  std::ostringstream csv;
  writeWideCsv(csv, t);
  return csv.str();
}

// Tracing pollingCycles: state comes again at 1030, so the first row ends there and takes the time
// 1020. The two error-code samples at 1055 join into one ten-entry list instead of starting a row.
// Current 1 is NaN at 1070, so its cell is empty.
TEST(ParamExport, WideTableHasOneRowPerPollingCycle) {
  // A row ends where a quantity comes again; its time is its last value's.
  EXPECT_EQ(wideCsv(makeWideTable(pollingCycles())),
            "time (UTC),current 1 (A),current 2 (A),error codes,state\n"
            "1970-01-01T00:00:01.020Z,12.5,7,,3\n"
            "1970-01-01T00:00:01.055Z,12.75,7,1 2 3 4 5 6 7 8 9 10,3\n"
            "1970-01-01T00:00:01.070Z,,,,1\n");
  // A quantity unknown to the catalogue gets a column at the end.
  EXPECT_EQ(wideCsv(makeWideTable({at(3000, 4242, 7), at(3000, 99, 2)})),
            "time (UTC),state,code 4242\n1970-01-01T00:00:03.000Z,2,7\n");
  // No samples give no rows.
  EXPECT_TRUE(makeWideTable({}).rows.empty());
  std::ostringstream streamed;  // row by row, the same
  writeWideCsv(streamed, pollingCycles());
  EXPECT_EQ(streamed.str(), wideCsv(makeWideTable(pollingCycles())));
}

TEST(ParamExport, ResampledWideTableCarriesTheLastValueForward) {
  // Steps of 25 ms from 1000 reach 1075, which covers the last sample at 1070: 1000, 1025, 1050
  // and 1075 make four rows. Each cell holds the last value at or before its row's time. At 1050
  // the error list from 1055 is not yet shown. At 1075 current 1 is empty because its last value
  // was NaN.
  EXPECT_EQ(resampledRows(pollingCycles(), 25), 4);
  EXPECT_EQ(wideCsv(makeWideTable(pollingCycles(), 25)),
            "time (UTC),current 1 (A),current 2 (A),error codes,state\n"
            "1970-01-01T00:00:01.000Z,,,,3\n"
            "1970-01-01T00:00:01.025Z,12.5,7,,3\n"
            "1970-01-01T00:00:01.050Z,12.75,7,,3\n"
            "1970-01-01T00:00:01.075Z,,7,1 2 3 4 5 6 7 8 9 10,1\n");
  std::ostringstream streamed;
  writeWideCsv(streamed, pollingCycles(), 25);
  EXPECT_EQ(streamed.str(), wideCsv(makeWideTable(pollingCycles(), 25)));
  // The rows stand on whole multiples of the interval; the last one covers the last sample.
  const WideTable t = makeWideTable({at(1001, 99, 1), at(2999, 99, 2)}, 1000);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0].time, 2000);
  EXPECT_EQ(t.rows[0].cells, std::vector<std::string>{"1"});
  EXPECT_EQ(t.rows[1].time, 3000);
  EXPECT_EQ(t.rows[1].cells, std::vector<std::string>{"2"});
}

TEST(ParamExport, LongFormsKeepTheirShape) {
  ParamFileContents c;
  c.opened = true;
  c.header.StartTime = 1000;
  RecordedSample s = at(1500, 61, 12.0);
  s.params.TimeOffset = 500;
  c.samples = {s, codes(1500, 90, {3, 7})};
  std::ostringstream csv;
  writeLongCsv(csv, c);
  // offset_ms is the sample's own TimeOffset; the code-list sample shows 0 and its entries
  // separated by spaces.
  EXPECT_EQ(csv.str(), "time_ms,offset_ms,code,value\n1500,500,61,12.0\n1500,0,90,3 7\n");
  const auto j = paramFileJson(c);
  EXPECT_EQ(j["header"]["start_time_ms"], 1000);
  EXPECT_EQ(j["samples"][0]["value"], 12.0);
  EXPECT_EQ(j["samples"][1]["codes"], nlohmann::json::array({3, 7}));
  // Written as it is made, the document is the same, with and without samples and skips.
  c.samples.push_back(at(1600, 62, std::nan("")));
  c.skipped = {{44, 2104, "corrupt chunk (incorrect data check)"}};
  // The second round runs after samples and skips are cleared, so empty arrays must also match.
  for (int round = 0; round < 2; ++round) {
    std::ostringstream streamed;
    writeParamFileJson(streamed, c);
    // The reference is a compact dump that replaces invalid UTF-8, so the streamed writer must
    // treat text the same way.
    EXPECT_EQ(streamed.str(), paramFileJson(c).dump(-1, ' ', false,
                                                    nlohmann::ordered_json::error_handler_t::replace));
    c.samples.clear();
    c.skipped.clear();
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(ParamExport, SummaryOfAHeaderAndOfADamagedFile) {
  // Summary times are local, so the zone is fixed to keep the expected strings stable.
  setenv("TZ", "UTC", 1);
  tzset();
  ParamFileContents c;
  c.opened = true;
  c.header.LaserSerial = 2210;
  c.header.HeadSerial = 1234;
  c.header.RunningMinutes = 74'045;  // 1234 h 05 min
  c.header.StartTime = 1796996497123;
  c.chunks = 2;
  c.stopReason = "chunk cut short at offset 2150";
  const auto rows = recordingSummary(c);
  const auto value = [&](const std::string& name) {
    for (const auto& [n, v] : rows)
      if (n == name) return v;
    return std::string("?");
  };
  EXPECT_EQ(value("laser serial"), "2210");
  EXPECT_EQ(value("running time"), "1234 h 05 min");
  EXPECT_EQ(value("diode 1"), "not read");
  EXPECT_EQ(value("start"), "2026-12-11 13:41:37.123");
  EXPECT_EQ(value("read"), "stopped: chunk cut short at offset 2150");
  c.skipped = {{2104, 4170, "corrupt chunk (incorrect data check)"}};
  // 2066 bytes is 4170 minus 2104.
  EXPECT_EQ(recordingSummary(c).back().second,
            "stopped: chunk cut short at offset 2150, skipped 2066 bytes from offset 2104 "
            "(corrupt chunk (incorrect data check))");
  c.stopReason.clear();
  EXPECT_EQ(recordingSummary(c).back().second,
            "to the end, skipped 2066 bytes from offset 2104 (corrupt chunk (incorrect data check))");
  // With samples on both sides, the gap they leave in local time.
  c.samples.resize(2);
  c.samples[0].time = c.header.StartTime + 12'000;
  c.samples[1].time = c.header.StartTime + 36'500;
  // samplesBefore of 1 puts the gap after the first sample: start plus 12 s gives 13:41:49.123 and
  // plus 36.5 s gives 13:42:13.623.
  c.skipped[0].samplesBefore = 1;
  EXPECT_EQ(recordingSummary(c).back().second,
            "to the end, skipped 2066 bytes from offset 2104 (corrupt chunk (incorrect data "
            "check)); samples missing between 2026-12-11 13:41:49.123 and 2026-12-11 "
            "13:42:13.623");
  c.opened = false;
  // A file that did not open gives a one-row summary.
  EXPECT_EQ(recordingSummary(c).size(), 1u);
}

}  // namespace
}  // namespace qv
