/*
 * Turns an XML spreadsheet into a flat list of credits lines and gives each line its column.
 * readCredits parses the buffer, gathers the styles, then walks the rows, putting blank entries
 * where row numbers were skipped. It hands the finished list to setCreditsColumns, which has to
 * come last because it looks back at earlier entries and matches their style names against the
 * gathered styles. Nothing is kept between calls: the output is the caller's vector and the
 * returned result.
 */
#include "MiniGames/Credits/CreditsReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pugixml.hpp>

#include "Framework/XmlErrors.h"

namespace {

const char* const kDefaultStyle = "Default";

// The first character-data child of a node, or null.
const char* firstText(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    return nullptr;
}

const CreditsStyle* findStyle(const std::vector<CreditsStyle>& styles, const std::string& name)
{
    for (const CreditsStyle& style : styles)
        if (style.name == name)
            return &style;
    return nullptr;
}

CreditsEnty emptyEntry(int64_t row)
{
    CreditsEnty entry;
    // Clamped because the callers count rows in 64 bits, while an entry stores 32.
    entry.row = static_cast<int32_t>(row < INT32_MIN ? INT32_MIN : row > INT32_MAX ? INT32_MAX : row);
    entry.style = kDefaultStyle;
    return entry;
}

} // namespace

// Counts the names of a run until there are more than `split`, then goes back and deals columns
// from the run's second entry on. With a split of 3 and five names, the fourth triggers the return
// and the columns become 0, -1, 1, 0, -1. A blank or centred entry ends the run.
void setCreditsColumns(std::vector<CreditsEnty>& entries, const std::vector<CreditsStyle>& styles, int32_t split)
{
    const int64_t count = static_cast<int64_t>(entries.size());
    int64_t run = 0;
    bool splitting = false;
    int32_t cycle = 0;
    for (int64_t i = 0; i < count; ++i) {
        CreditsEnty& entry = entries[size_t(i)];
        const CreditsStyle* style = findStyle(styles, entry.style);
        if (!entry.hasText || entry.text.empty() || (style != nullptr && style->centred)) {
            if (style != nullptr && style->centred)
                entry.bold = style->bold;
            // A last row of only a centre and a left name shows them at the
            // right and the left.
            if (splitting && i > 2 && entries[size_t(i - 1)].column == -1 && entries[size_t(i - 2)].column == 0)
                entries[size_t(i - 2)].column = 1;
            // The heading or blank line is centred, and the next run starts counting afresh.
            entry.column = 0;
            run = 0;
            cycle = 0;
            splitting = false;
        } else if (style != nullptr) {
            entry.bold = style->bold;
            if (!splitting) {
                ++run;
                if (run > split) {
                    splitting = true;
                    // Back to the run's second entry; the first stays in the
                    // centre.
                    i = i - run + 1;
                }
            } else {
                // Starts at the left because the run's first entry already holds the centre of the
                // first row.
                static const int32_t kColumns[3] = {-1, 1, 0};
                entry.column = kColumns[cycle];
                cycle = (cycle + 1) % 3;
            }
        } else {
            // A style name the sheet does not define gives a plain centred line.
            entry.column = 0;
            entry.bold = false;
        }
    }
}

CreditsReadResult readCredits(const char* data, size_t size, int32_t split, std::vector<CreditsEnty>& entries)
{
    CreditsReadResult result;
    entries.clear();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(data, data != nullptr ? size : 0, pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        result.xmlError = describeXmlError(parsed, data, data != nullptr ? size : 0);
        return result;
    }
    result.parsed = true;

    const pugi::xml_node workbook = document.child("Workbook");
    std::vector<CreditsStyle> styles;
    for (pugi::xml_node node = workbook.child("Styles").child("Style"); node; node = node.next_sibling("Style")) {
        CreditsStyle style;
        // pugixml returns an empty string for a missing node or attribute, so a style without a
        // Font or Alignment simply ends up neither bold nor centred.
        style.name = node.attribute("ss:ID").value();
        const char* bold = node.child("Font").attribute("ss:Bold").value();
        style.bold = std::strtoul(bold, nullptr, 10) == 1;
        style.centred = std::strcmp(node.child("Alignment").attribute("ss:Horizontal").value(), "Center") == 0;
        styles.push_back(std::move(style));
    }

    const pugi::xml_node table = workbook.child("Worksheet").child("Table");
    // The sheet row number expected for the next Row element.
    int64_t counter = 1;
    for (pugi::xml_node row = table.child("Row"); row; row = row.next_sibling("Row")) {
        if (static_cast<int32_t>(entries.size()) >= kMaxCreditsEntries) {
            result.truncated = true;
            break;
        }
        // A missing index reads as 0, meaning the row directly follows the one before it.
        int64_t index = std::strtoll(row.attribute("ss:Index").value(), nullptr, 10);
        index = index < INT32_MIN ? INT32_MIN : index > INT32_MAX ? INT32_MAX : index;
        // With counter 3 and index 6, blank entries for rows 3, 4 and 5 are added before the row
        // itself. An index on the first row adds none, so leading empty rows are dropped.
        if (index != 0 && index != counter && !entries.empty()) {
            // Rows left out of the sheet are empty lines.
            for (int64_t gap = index - counter; gap > 0; --gap) {
                // Checked for each blank line, so a huge index stops at the limit instead of
                // filling memory.
                if (static_cast<int32_t>(entries.size()) >= kMaxCreditsEntries) {
                    result.truncated = true;
                    break;
                }
                entries.push_back(emptyEntry(int64_t(entries.back().row) + 1));
            }
            if (result.truncated)
                break;
            counter = index;
        }
        CreditsEnty entry = emptyEntry(counter);
        // Only the row's first cell is read. A cell without data still counts as having text, but
        // the empty string makes the column pass treat it as a blank line.
        if (const pugi::xml_node cell = row.child("Cell")) {
            const char* text = firstText(cell.child("Data"));
            entry.text = text != nullptr ? text : "";
            entry.hasText = true;
            const char* style = cell.attribute("ss:StyleID").value();
            entry.style = style[0] != '\0' ? style : kDefaultStyle;
        }
        entries.push_back(std::move(entry));
        ++counter;
    }
    setCreditsColumns(entries, styles, split);
    return result;
}
