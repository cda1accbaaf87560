/*
 * Fills the calculated text fields of one stored row per call: a query built at the first row is
 * put on the row, the handler runs against it, and the resulting texts are appended to the store.
 */
#include "db/CalculatedRow.h"

#include "db/Query.h"
#include "db/RowStore.h"

namespace db {

CalculatedRow::CalculatedRow(const std::string& queryName, std::vector<Declared> fields, Handler handler)
    : queryName_(queryName), fields_(std::move(fields)), handler_(std::move(handler))
{
    for (const Declared& f : fields_)
        if (f.kind == FieldKind::CalculatedText)
            calculatedSlots_.push_back(f.slot);
}

CalculatedRow::CalculatedRow(CalculatedRow&&) noexcept = default;
CalculatedRow& CalculatedRow::operator=(CalculatedRow&&) noexcept = default;

CalculatedRow::~CalculatedRow()
{
    release();
}

void CalculatedRow::release() noexcept
{
    view_.reset();
}

void CalculatedRow::calculate(RowStore& rows, int row)
{
    if (calculatedSlots_.empty() && !handler_)
        return;
    // Assigned to view_ only once every field is made, so a throw midway leaves no half-declared
    // query for the next row.
    if (!view_) {
        auto view = std::make_unique<Query>();
        view->setObjectName(QString::fromStdString(queryName_));
        for (const Declared& d : fields_) {
            auto* f = new Field(view.get(), *view, d.name, d.kind, d.size);
            f->setSlot(d.slot);
        }
        view_ = std::move(view);
    }
    view_->beginCalculation(rows, row);
    // Ends the calculation also when the handler throws.
    struct End
    {
        Query& q;
        ~End() { q.endCalculation(); }
    } end{*view_};
    if (handler_)
        handler_(*view_);
    const std::vector<std::optional<std::string>>& texts = view_->calculatedTexts();
    // Paired by position: texts[i] belongs to the i-th CalculatedText field as declared; one
    // without a value is appended as null.
    for (size_t i = 0; i < calculatedSlots_.size(); ++i)
        rows.appendText(calculatedSlots_[i], texts[i] ? *texts[i] : std::string_view(), !texts[i]);
}

} // namespace db
