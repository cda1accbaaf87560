/*
 * Builds the plain text and the HTML table side by side in one pass over the titles and then the
 * lines, so both hold the same cells in the same order. Each value loses its trailing blanks
 * first; after that the text gets tabs and line breaks flattened, the table gets escaping.
 */
#include "ui/CopiedRows.h"

#include "ui/LockTableModel.h"

namespace ui {

namespace {

// The value as it stands in its cell: the blanks that pad a fixed-width text are not seen there.
QString shownText(QString text)
{
    // Only blanks at the end go: "sa   " has size 5, end stops at 2 and "sa" remains. A value of
    // blanks alone becomes empty.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

QString oneLine(QString text)
{
    // Replaced one for one, so a CR LF pair gives two blanks.
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

CopiedRows copiedRows(const LockTableModel& model, std::span<const int> lines, std::span<const int> columns)
{
    CopiedRows out;
    out.html = QStringLiteral("<table>\n<tr>");
    for (size_t i = 0; i < columns.size(); ++i) {
        const QString title = model.headerData(columns[i], Qt::Horizontal).toString();
        out.text += (i ? QStringLiteral("\t") : QString()) + oneLine(title);
        out.html += QStringLiteral("<th>%1</th>").arg(title.toHtmlEscaped());
    }
    out.text += QLatin1Char('\n');
    out.html += QStringLiteral("</tr>\n");
    for (int line : lines) {
        out.html += QStringLiteral("<tr>");
        for (size_t i = 0; i < columns.size(); ++i) {
            const QString value = shownText(model.cellText(line, columns[i]));
            // The tab goes before each cell but the first, so three columns give two tabs and an
            // empty cell still keeps its place.
            out.text += (i ? QStringLiteral("\t") : QString()) + oneLine(value);
            out.html += QStringLiteral("<td>%1</td>").arg(value.toHtmlEscaped());
        }
        out.text += QLatin1Char('\n');
        out.html += QStringLiteral("</tr>\n");
    }
    out.html += QStringLiteral("</table>\n");
    return out;
}

} // namespace ui
