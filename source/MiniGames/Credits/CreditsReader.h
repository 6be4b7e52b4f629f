#pragma once

// The credits file: a spreadsheet in the XML form of office spreadsheets
// ("Workbook" / "Styles" / "Worksheet" / "Table" / "Row" / "Cell" / "Data").
// Each row is one line of the credits; a cell's style makes its line bold
// and a centred style marks a heading. Long runs of names in a style that is
// not centred are set three to a row: centre, left, right.
//
// Pure data: no scene, no engine. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One line of the credits.
struct CreditsEnty {
    // The cell's text; empty for an empty row.
    std::string text;
    // False for a row without a cell.
    bool hasText = false;
    // -1 left, 0 centre, +1 right.
    int32_t column = 0;
    // The row number in the sheet (1-based).
    int32_t row = 0;
    bool bold = false;
    // The cell's style, "Default" when it names none.
    std::string style;
};

// A style of the sheet, as the credits read it.
struct CreditsStyle {
    std::string name;
    bool bold = false;
    bool centred = false;
};

struct CreditsReadResult {
    bool parsed = false;
    // Why the text did not parse ("not well-formed XML (...)"), for the log.
    std::string xmlError;
    // The sheet asked for more lines than kMaxCreditsEntries: the rest were
    // left out.
    bool truncated = false;
};

// The most lines the credits hold; a row index beyond them (a damaged sheet
// asking for billions of empty rows) ends the reading there.
constexpr int32_t kMaxCreditsEntries = 10000;

// Reads the sheet in `data` (any encoding pugixml detects) into `entries`
// (emptied first) and sets their columns with runs longer than `split`
// names set three to a row. parsed is false when the text is no XML.
CreditsReadResult readCredits(const char* data, size_t size, int32_t split, std::vector<CreditsEnty>& entries);

// The column pass on its own (readCredits runs it): `styles` are the sheet's
// styles.
void setCreditsColumns(std::vector<CreditsEnty>& entries, const std::vector<CreditsStyle>& styles, int32_t split);
