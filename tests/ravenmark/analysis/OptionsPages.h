#pragma once
// Hostile options tables for the tests of the page's reader and of the options window:
// pages whose cost is theirs to choose, built the same way wherever a test needs one.
// Each is the table's markup alone (OptionsAnswer puts it between the service's
// markers), as std::string; QString::fromStdString makes it text.
#include <string>
#include <vector>

namespace optionspages {

inline std::string Repeated(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The start of a table's first cell with `attributes` attributes (" a0 a1 ..."), its
// tag still open: the parser reads such a tag slowly, so the reader stays busy with
// it until its limits end it.
inline std::string ManyAttributesTag(int attributes = 260000)
{
    std::string tag = "<TABLE><TR><TD";
    tag.reserve(tag.size() + size_t(attributes) * 8);
    for (int i = 0; i < attributes; ++i) tag += " a" + std::to_string(i);
    return tag;
}

// The tag of ManyAttributesTag closed, the cell holding "x", the table ended.
inline std::string ManyAttributesTable(int attributes = 260000)
{
    return ManyAttributesTag(attributes) + ">x</TD></TR></TABLE>";
}

// A table whose first row has kMostColumns (64) cells of "x", left open.
inline std::string WideRow() { return "<table><tr>" + Repeated("<td>x", 64); }

// Tables nested `levels` deep, each of `rows` rows of `cells` cells, every cell holding
// the next level (text at the last), with the given attributes on every cell.
inline std::string NestedTables(int levels, int rows, int cells, const std::string& cellAttrs = "")
{
    if (levels == 0) return "x";
    const std::string inner = NestedTables(levels - 1, rows, cells, cellAttrs);
    return "<table>" + Repeated("<tr>" + Repeated("<td" + cellAttrs + ">" + inner + "</td>", cells) + "</tr>", rows) +
           "</table>";
}

// Tables nested as deep as `counts` is long, the table of each level a row of that
// many cells, each cell (with the given attributes) holding the next level.
inline std::string NestedLevels(std::vector<int> counts, const std::string& cellAttrs = "")
{
    if (counts.empty()) return "x";
    const int n = counts.front();
    counts.erase(counts.begin());
    return "<table><tr>" + Repeated("<td" + cellAttrs + ">" + NestedLevels(counts, cellAttrs), n) + "</table>";
}

// The table between the service's markers, as the service's answer holds it.
inline std::string OptionsAnswer(const std::string& table)
{
    return "<HTML><BODY><!--Start Options Table-->" + table + "<!--End Options Table--></BODY></HTML>";
}

} // namespace optionspages
