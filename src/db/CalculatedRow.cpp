/*
 * Replays each stored row through a private query so that the handler can compute its texts, then
 * appends them to the row store.
 */
#include "db/CalculatedRow.h"

#include "db/Query.h"
#include "db/RowStore.h"

namespace db {

CalculatedRow::CalculatedRow(const std::string& queryName, const std::vector<Declared>& fields,
                             Handler handler)
    : handler_(std::move(handler))
{
    for (const Declared& f : fields)
        if (f.kind == FieldKind::CalculatedText)
            calculatedSlots_.push_back(f.slot);
    // view_ stays null here, which makes calculate() return at once.
    if (calculatedSlots_.empty() && !handler_)
        return;
    view_ = std::make_unique<Query>();
    view_->setObjectName(QString::fromStdString(queryName));
    for (const Declared& d : fields) {
        auto* f = new Field(view_.get(), *view_, d.name, d.kind, d.size);
        f->setSlot(d.slot);
    }
}

CalculatedRow::CalculatedRow(CalculatedRow&&) noexcept = default;
CalculatedRow& CalculatedRow::operator=(CalculatedRow&&) noexcept = default;
CalculatedRow::~CalculatedRow() = default;

void CalculatedRow::calculate(RowStore& rows, int row)
{
    if (!view_)
        return;
    view_->beginCalculation(rows, row);
    struct End
    {
        // The destructor ends the calculation even when the handler throws, and otherwise only
        // after the texts have been appended.
        Query& q;
        ~End() { q.endCalculation(); }
    } end{*view_};
    if (handler_)
        handler_(*view_);
    const std::vector<std::optional<std::string>>& texts = view_->calculatedTexts();
    // Texts and slots pair by index, in declaration order. A text the handler left unset goes in
    // as an empty view with the last argument true.
    for (size_t i = 0; i < calculatedSlots_.size(); ++i)
        rows.appendText(calculatedSlots_[i], texts[i] ? *texts[i] : std::string_view(), !texts[i]);
}

} // namespace db
