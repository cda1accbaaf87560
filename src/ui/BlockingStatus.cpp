#include "ui/BlockingStatus.h"

#include "db/Query.h"
#include "locks/BlockingStatusLine.h"
#include "locks/LockQuery.h"
#include "ui/StatusLine.h"

#include <QFontMetrics>
#include <QLabel>

namespace ui {

namespace {

// The longest status line, in characters; a narrower window gets a shorter one.
constexpr size_t kLongestStatusLine = 160;
constexpr size_t kShortestStatusLine = 20;
const QString kHeadLink = QStringLiteral("head");
const QString kMoreLink = QStringLiteral("more");

// The story with the head blocker and "+N more" as links; everything else, the host and program a
// client sent among it, is escaped.
QString blockingHtml(const locks::BlockingStatusLine& line, bool headIsListed)
{
    struct Part
    {
        std::pair<size_t, size_t> range;
        const QString* link;
    };
    std::vector<Part> parts;
    if (headIsListed && line.head.second > 0)
        parts.push_back({line.head, &kHeadLink});
    if (line.more.second > 0)
        parts.push_back({line.more, &kMoreLink});
    auto plain = [&](size_t from, size_t to) {
        return QString::fromUtf8(line.text.data() + from, qsizetype(to - from)).toHtmlEscaped();
    };
    QString html;
    size_t at = 0;
    for (const Part& part : parts) {
        html += plain(at, part.range.first);
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(*part.link, plain(part.range.first, part.range.first + part.range.second));
        at = part.range.first + part.range.second;
    }
    return html + plain(at, line.text.size());
}

} // namespace

BlockingStatus::BlockingStatus(db::Query& lockQuery, StatusLine& line, QObject* parent)
    : QObject(parent), query_(lockQuery), line_(line)
{
    makeRowCurrent = [this](int storeRow) { query_.setRecNo(storeRow); };
    // The picture is gathered as the rows come, so the complete list's is ready at once.
    connect(&query_, &db::Query::openingStarted, this, [this] {
        census_ = {};
        summary_ = {};
    });
    connect(&query_, &db::Query::rowsFetched, this,
            [this](int first, int last) { locks::addToCensus(census_, query_, first, last); });
    connect(&line_, &StatusLine::linkActivated, this, &BlockingStatus::linkActivated);
    connect(&line_, &StatusLine::resized, this, [this] {
        if (shown_)
            show(); // the line is cut to the width it has
    });
}

void BlockingStatus::windowRequestStarted(WindowRequest)
{
    hide();
}

void BlockingStatus::windowRequestEnded(RequestEnd& end)
{
    if (end.outcome != db::Request::Outcome::Cancelled && query_.active() && !query_.opening())
        show();
}

void BlockingStatus::listClosed()
{
    summary_ = {};
    hide();
}

void BlockingStatus::windowGoing()
{
    query_.disconnect(this);
}

void BlockingStatus::resolve()
{
    // Rows a blocking open stored without announcing them one chunk at a time.
    if (census_.rows() < static_cast<size_t>(query_.recordCount()))
        locks::addToCensus(census_, query_, static_cast<int>(census_.rows()), query_.recordCount() - 1);
    summary_ = census_.finish();
    shownHead_ = 0;
}

void BlockingStatus::show()
{
    // The longest line that fits the room beside the notes, in the line's font.
    const QFontMetrics metrics(line_.label()->font());
    const int room = line_.storyRoom();
    const locks::SessionTransactions* answer = transactions ? transactions() : nullptr;
    const locks::HeadBlocker* head = locks::shownHeadBlocker(summary_, shownHead_);
    const std::string note = locks::transactionClause(answer && head ? answer->find(head->spid) : nullptr);
    locks::BlockingStatusLine text;
    for (size_t chars = kLongestStatusLine;; chars -= std::max<size_t>(1, chars / 16)) {
        text = locks::blockingStatusLine(summary_, chars, shownHead_, note);
        if (chars <= kShortestStatusLine ||
            metrics.horizontalAdvance(QString::fromStdString(text.text)) <= room)
            break;
    }
    const bool listed = shownHead_ < summary_.heads.size() && summary_.heads[shownHead_].listed();
    // Shown before the line appears: its first layout resizes it, and the story is then cut again.
    shown_ = true;
    line_.showStory(
        blockingHtml(text, listed),
        summary_.heads.empty()
            ? QString()
            : QStringLiteral("Click the head blocker, or press Ctrl+B, to make its first row current "
                             "(Kill User then ends it); Ctrl+B again goes to the next one."));
}

void BlockingStatus::hide()
{
    if (!shown_)
        return;
    shown_ = false;
    line_.clearStory();
}

void BlockingStatus::linkActivated(const QString& link)
{
    if (!shown_)
        return;
    if (link == kHeadLink) {
        goToHeadBlocker();
    } else if (link == kMoreLink && !summary_.heads.empty()) {
        shownHead_ = (shownHead_ + 1) % summary_.heads.size();
        show();
    }
}

void BlockingStatus::goToHeadBlocker()
{
    if (shownHead_ >= summary_.heads.size() || !summary_.heads[shownHead_].listed())
        return;
    // Only the current row moves: Kill User then acts on it the way it always does.
    makeRowCurrent(summary_.heads[shownHead_].firstRow);
}

void BlockingStatus::nextHeadBlocker()
{
    if (!shown_ || summary_.heads.empty())
        return;
    const size_t heads = summary_.heads.size();
    const auto standsOn = [&](size_t i) {
        return !summary_.heads[i].listed() || summary_.heads[i].firstRow == query_.recNo();
    };
    // The one named first; once there, the next with rows of its own.
    size_t next = shownHead_ % heads;
    for (size_t tried = 0; tried < heads && standsOn(next); ++tried)
        next = (next + 1) % heads;
    if (next != shownHead_) {
        shownHead_ = next;
        show();
    }
    goToHeadBlocker();
}

} // namespace ui
