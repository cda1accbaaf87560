#include "locks/CopiedRows.h"

#include "db/RowStore.h"
#include "locks/RowParts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace locks {

namespace {

// How often a long loop looks whether it has been given up.
constexpr size_t kStopEvery = 4096;
// Below this many rows a copy is written by one thread: starting others would cost more than it saves.
constexpr size_t kRowsPerThread = 10000;

bool stopped(const std::atomic<bool>& stop)
{
    return stop.load(std::memory_order_relaxed);
}

// The two passes over the rows: one counts the bytes, the other writes them where they were counted.
struct Count
{
    size_t bytes = 0;
    void put(char) { ++bytes; }
    void put(std::string_view s) { bytes += s.size(); }
};

struct Write
{
    char* at;
    void put(char c) { *at++ = c; }
    void put(std::string_view s)
    {
        if (s.empty()) // an empty value may point nowhere
            return;
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    }
};

template <class Out> void plainValue(Out& out, std::string_view value)
{
    for (char c : value)
        out.put(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

template <class Out> void htmlValue(Out& out, std::string_view value)
{
    size_t from = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        std::string_view entity;
        switch (value[i]) {
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            continue;
        }
        out.put(value.substr(from, i - from));
        out.put(entity);
        from = i + 1;
    }
    out.put(value.substr(from));
}

// The value as it stands in its cell: the blanks that pad a fixed-width text are not seen there. Row
// -1 is the grid's empty line.
std::string_view shownValue(const db::RowStore& store, int row, int slot, char (&number)[16])
{
    if (row < 0 || slot < 0 || store.isNull(row, slot))
        return {};
    if (!store.isText(slot)) {
        const auto [end, error] = std::to_chars(number, number + sizeof number, store.intAt(row, slot));
        return error == std::errc() ? std::string_view(number, static_cast<size_t>(end - number))
                                    : std::string_view();
    }
    std::string_view body = store.textBodyAt(row, slot);
    // A body holds blanks at its end only when there were more of them than the store counts.
    while (!body.empty() && body.back() == ' ')
        body.remove_suffix(1);
    return body;
}

template <class Text, class Html> void titles(Text& text, Html& html, std::span<const CopiedColumn> columns)
{
    html.put("<table>\n<tr>");
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            text.put('\t');
        plainValue(text, columns[i].title);
        html.put("<th>");
        htmlValue(html, columns[i].title);
        html.put("</th>");
    }
    text.put('\n');
    html.put("</tr>\n");
}

template <class Text, class Html>
bool lines(Text& text, Html& html, const db::RowStore& store, std::span<const int> rows,
           std::span<const CopiedColumn> columns, const std::atomic<bool>& stop)
{
    char number[16];
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r % kStopEvery == 0 && stopped(stop))
            return false;
        html.put("<tr>");
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string_view value = shownValue(store, rows[r], columns[i].slot, number);
            if (i)
                text.put('\t');
            plainValue(text, value);
            html.put("<td>");
            htmlValue(html, value);
            html.put("</td>");
        }
        text.put('\n');
        html.put("</tr>\n");
    }
    return true;
}

} // namespace

bool writeCopiedRows(const db::RowStore& store, std::span<const int> rows,
                     std::span<const CopiedColumn> columns, const CopiedRoom& room,
                     const std::atomic<bool>& stop)
{
    // A long list is cut into parts, one per thread: each part's bytes are counted, then each is
    // written where the parts before it end.
    const size_t parts = partsFor(rows.size(), kRowsPerThread);
    const auto partRows = [&](size_t part) {
        const auto [begin, end] = partBounds(rows.size(), part, parts);
        return rows.subspan(begin, end - begin);
    };

    Count titleText, titleHtml;
    titles(titleText, titleHtml, columns);
    std::vector<CopiedSizes> sizes(parts);
    std::atomic<bool> gaveUp{false};
    eachPart(parts, [&](size_t part) {
        Count text, html;
        if (!lines(text, html, store, partRows(part), columns, stop))
            gaveUp = true;
        sizes[part] = {text.bytes, html.bytes};
    });
    if (gaveUp || stopped(stop))
        return false;

    static constexpr std::string_view kTableEnd = "</table>\n";
    CopiedSizes total{titleText.bytes, titleHtml.bytes + kTableEnd.size()};
    std::vector<CopiedSizes> starts(parts);
    for (size_t part = 0; part < parts; ++part) {
        starts[part] = {total.text, total.html - kTableEnd.size()};
        total.text += sizes[part].text;
        total.html += sizes[part].html;
    }
    // Not a structured binding: clang before 16 cannot capture one in the lambda below.
    const std::pair<char*, char*> rooms = room(total);
    char* const text = rooms.first;
    char* const html = rooms.second;
    Write heads{text}, headHtml{html};
    titles(heads, headHtml, columns);
    eachPart(parts, [&](size_t part) {
        Write partText{text + starts[part].text}, partHtml{html + starts[part].html};
        if (!lines(partText, partHtml, store, partRows(part), columns, stop))
            gaveUp = true;
    });
    std::memcpy(html + total.html - kTableEnd.size(), kTableEnd.data(), kTableEnd.size());
    return !gaveUp && !stopped(stop);
}

CopiedText copiedTable(std::span<const std::string> titles, std::span<const std::vector<std::string>> rows)
{
    struct Append
    {
        std::string& to;
        void put(char c) { to += c; }
        void put(std::string_view s) { to += s; }
    };
    CopiedText out;
    Append text{out.text}, html{out.html};
    const auto line = [&](std::span<const std::string> cells, std::string_view cell) {
        html.put("<tr>");
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                text.put('\t');
            plainValue(text, cells[i]);
            html.put(cell == "th" ? "<th>" : "<td>");
            htmlValue(html, cells[i]);
            html.put(cell == "th" ? "</th>" : "</td>");
        }
        text.put('\n');
        html.put("</tr>\n");
    };
    html.put("<table>\n");
    line(titles, "th");
    for (const std::vector<std::string>& row : rows)
        line(row, "td");
    html.put("</table>\n");
    return out;
}

std::optional<CopiedText> copiedRows(const db::RowStore& store, std::span<const int> rows,
                                     std::span<const CopiedColumn> columns, const std::atomic<bool>& stop)
{
    CopiedText out;
    const bool done = writeCopiedRows(
        store, rows, columns,
        [&](CopiedSizes sizes) {
            out.text.resize(sizes.text);
            out.html.resize(sizes.html);
            return std::make_pair(out.text.data(), out.html.data());
        },
        stop);
    if (!done)
        return std::nullopt;
    return out;
}

} // namespace locks
