/*
 * Moves the current row over the visible rows, finds rows by field values or by bookmark, and
 * rebuilds the visible rows when the filter, predicate or sort changes. Rows live in slots: order_
 * lists the slots in their stored order, view_ is the filtered and sorted list of slots that
 * positions index, and cur_ is a position in view_. Moves that can leave an edited row go through
 * leaveRowFor, so the target is found again after leaving. Filter and sort changes call leaveRow
 * first, then rebuildView between notifyReset(true) and notifyReset(false). Each move sets bof_
 * and eof_ itself; they are not worked out from cur_.
 */
#include "data/DatasetInternal.h"

#include "data/DataErrors.h"
#include "data/FilterExpression.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <optional>

namespace qv {

using namespace dataset_detail;

// ---------------------------------------------------------------- moves

void Dataset::setCurrent(int pos, bool signal)
{
    // cur_ is always updated, but currentRowChanged is emitted only when the position changed or
    // the caller forces it, and only while disabled_ is zero.
    const bool changed = pos != cur_;
    cur_ = pos;
    if ((changed || signal) && disabled_ == 0)
        emit currentRowChanged(pos);
}

void Dataset::first()
{
    checkBrowse("move");
    // On an empty view the position is -1 and bof_ and eof_ are both true.
    setCurrent(view_.empty() ? -1 : 0, false);
    bof_ = true;
    eof_ = view_.empty();
}

void Dataset::last()
{
    checkBrowse("move");
    // eof_ is set even when the current row was already the last; bof_ is true only when the view
    // is empty.
    setCurrent(recordCount() - 1, false);
    eof_ = true;
    bof_ = view_.empty();
}

int Dataset::leaveRowFor(int pos)
{
    // This returns the position to move to, or -1 when pos lies outside the view. When no row is
    // being edited, it returns pos unchanged if that position is shown.
    const bool shown = pos >= 0 && pos < recordCount();
    if (!isEditing())
        return shown ? pos : -1;
    // leaving may drop the row or post it out of the filter: the rows after
    // it move up, so the row is found again by its slot
    const int slot = shown ? at(view_, pos) : -1;
    leaveRow();
    const auto it = std::find(view_.begin(), view_.end(), slot);
    return slot < 0 || it == view_.end() ? -1 : static_cast<int>(it - view_.begin());
}

void Dataset::next()
{
    checkOpen("move");
    // Past the last row, pos is -1: cur_ stays where it is and only eof_ becomes true. leaveRow
    // has still run.
    const int pos = leaveRowFor(cur_ + 1);
    if (pos >= 0) {
        setCurrent(pos, false);
        bof_ = eof_ = false;
    } else {
        eof_ = true;
    }
}

void Dataset::prior()
{
    checkOpen("move");
    // Before the first row, cur_ stays where it is and only bof_ becomes true.
    const int pos = leaveRowFor(cur_ - 1);
    if (pos >= 0) {
        setCurrent(pos, false);
        bof_ = eof_ = false;
    } else {
        bof_ = true;
    }
}

bool Dataset::moveTo(int pos)
{
    checkOpen("move");
    pos = leaveRowFor(pos);
    // If the target is outside the view, the current row is not changed and false is returned. An
    // edited row may already have been left.
    if (pos < 0)
        return false;
    setCurrent(pos, false);
    bof_ = eof_ = false;
    return true;
}

bool Dataset::locate(QStringView field, const Value &value, LocateOptions options)
{
    // This is the one-field form of the many-field locate.
    return locate(QStringList{field.toString()}, std::vector<Value>{value}, options);
}

bool Dataset::locate(const QStringList &fields, const std::vector<Value> &values, LocateOptions options)
{
    checkBrowse("locate");
    if (static_cast<std::size_t>(fields.size()) != values.size())
        throw DatasetError(QStringLiteral("Locate needs one value per field"));
    // The options are bit flags tested one by one, so both can be given at once.
    const bool caseInsensitive = options & static_cast<int>(LocateOption::CaseInsensitive);
    const bool partial = options & static_cast<int>(LocateOption::PartialKey);

    // For each field, Key holds what matching every row needs, worked out once: the target in the
    // column's type, the UTF-8 bytes for a text column, and the integer for an int column.
    struct Key {
        int column;
        DataType type;
        Value target;  // in the column's type
        QByteArray utf8;
        qint64 integer = 0;
        bool textMatch = false;  // case-insensitive or partial text
    };
    std::vector<Key> keys;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        Key k;
        k.column = requireField(fields[i]);
        // Columns at or past storedCount_ are not server columns. They get the Unknown type, and
        // the value is compared as given.
        k.type = k.column < storedCount_ ? at(types_, k.column) : DataType::Unknown;
        const Value &v = at(values, i);
        // Case-insensitive and partial matching apply only to text and Unknown columns. For other
        // types these options are ignored and the value is converted to the column's type.
        k.textMatch = (caseInsensitive || partial) && (k.type == DataType::Text || k.type == DataType::Unknown);
        if (k.textMatch)
            k.target = Value(v.toString());
        else
            k.target = k.type == DataType::Unknown ? v : v.convertedTo(k.type);
        if (k.type == DataType::Text)
            k.utf8 = k.target.toString().toUtf8();
        if ((k.type == DataType::Int || k.type == DataType::Int64) && !k.target.isNull())
            k.integer = k.target.toInt64();
        keys.push_back(std::move(k));
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // In a text match, a null cell matches only a null target. Partial means the cell starts with
    // the target, so "Sm" matches "Smith".
    auto matches = [&](int slot, const Key &k) {
        if (k.textMatch) {
            if (readNull(slot, k.column))
                return k.target.isNull();
            const QString s = readString(slot, k.column);
            const QString t = k.target.toString();
            return partial ? s.startsWith(t, cs) : s.compare(t, cs) == 0;
        }
        // A server cell the row has not changed is compared on the server's text, without building
        // a Value: integers are parsed with from_chars, and text is compared byte for byte with
        // the UTF-8 target. Other types fall through to slotValue.
        if (k.column < storedCount_ && !ownValue(slot, k.column)) {
            const char *text = nullptr;
            int length = 0;
            // When baseCell reports no text, the server sent null, and only a null target matches.
            if (!baseCell(slot, k.column, text, length))
                return k.target.isNull();
            if (k.target.isNull())
                return false;
            if (k.type == DataType::Int || k.type == DataType::Int64) {
                qint64 v = 0;
                std::from_chars(text, text + length, v);
                return v == k.integer;
            }
            if (k.type == DataType::Text)
                return length == k.utf8.size() && std::memcmp(text, k.utf8.constData(), static_cast<std::size_t>(length)) == 0;
        }
        return slotValue(slot, k.column) == k.target;
    };
    // The first row in view order on which every key matches wins. If no row matches, the current
    // row is left alone and false is returned.
    for (std::size_t pos = 0; pos < view_.size(); ++pos) {
        const int slot = view_[pos];
        if (std::all_of(keys.begin(), keys.end(), [&](const Key &k) { return matches(slot, k); })) {
            setCurrent(static_cast<int>(pos), false);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

Bookmark Dataset::bookmark() const
{
    Bookmark b;
    // The slot and generation find the row again quickly. The key values, read now, find it after
    // the rows have been reloaded.
    b.slot = currentSlot();
    b.generation = generation_;
    b.position = cur_;
    // With no current row, the bookmark carries no key.
    if (b.slot < 0)
        return b;
    // The key is the key fields when they are set, else the key columns of a plan that has already
    // been built, else the first stored column.
    if (!keyFields_.isEmpty()) {
        for (const QString &f : keyFields_)
            b.keyColumns.push_back(requireField(f));
    } else if (plan_ && !plan_->keyColumns.empty()) {
        b.keyColumns = plan_->keyColumns;
    } else if (storedCount_ > 0) {
        b.keyColumns.push_back(0);
    }
    for (const int c : b.keyColumns)
        b.key.push_back(slotValue(b.slot, c));
    return b;
}

bool Dataset::gotoBookmark(const Bookmark &b)
{
    checkBrowse("go to a bookmark");
    if (!b.isValid() || view_.empty())
        return false;
    // Within the same generation a slot still names the same row, so the slot is looked up
    // directly.
    if (b.generation == generation_) {
        const auto it = std::find(view_.begin(), view_.end(), b.slot);
        if (it != view_.end()) {
            setCurrent(static_cast<int>(it - view_.begin()), false);
            bof_ = eof_ = false;
            return true;
        }
    } else if (!b.keyColumns.empty() &&
               std::all_of(b.keyColumns.begin(), b.keyColumns.end(), [this](int c) { return c < fieldCount(); })) {
        for (std::size_t pos = 0; pos < view_.size(); ++pos) {
            bool same = true;
            for (std::size_t k = 0; k < b.keyColumns.size() && same; ++k)
                same = slotValue(view_[pos], b.keyColumns[k]) == b.key[k];
            if (same) {
                setCurrent(static_cast<int>(pos), false);
                bof_ = eof_ = false;
                return true;
            }
        }
    }
    // When the row is not found, the bookmark's position is used, clamped to the last row, and
    // false is returned even though the current row moved. Example: a bookmark at position 10 in a
    // view now 4 rows long moves to position 3.
    setCurrent(std::min(b.position, recordCount() - 1), false);
    bof_ = eof_ = false;
    return false;
}

// ---------------------------------------------------------------- filter and sort

bool Dataset::rowMatches(int slot) const
{
    // A row is shown only if it passes both the predicate and the filter expression; the predicate
    // is tried first.
    if (predicate_ && !predicate_(Row(this, slot)))
        return false;
    if (filtered_ && !filterExpr_.isEmpty())
        return filterExpr_.matches([this, slot](int c) { return slotValue(slot, c); });
    return true;
}

void Dataset::rebuildView(int keepSlot)
{
    const bool filtering = predicate_ || (filtered_ && !filterExpr_.isEmpty());
    if (!filtering) {
        // With no filter, the view starts as a copy of the stored order.
        view_ = order_;
    } else {
        view_.clear();
        int current = -1;
        // an expression often names one field twice ("a = 1 or a = 2"): read once
        int readColumn = -1;
        Value readValue;
        // The reader caches the last column it read for the row in current. readColumn is reset to
        // -1 before each row, so a cached value never carries over to the next row.
        const FilterExpression::Reader read = [this, &current, &readColumn, &readValue](int c) {
            if (c != readColumn) {
                readValue = slotValue(current, c);
                readColumn = c;
            }
            return readValue;
        };
        const bool expression = filtered_ && !filterExpr_.isEmpty();
        // an expression of one stored column (a status filter, say) has one
        // answer per text the server sent: each is worked out once
        const int sole = expression ? filterExpr_.soleColumn() : -1;
        // Grouping by server text needs a stored column and a server result to read that text
        // from.
        const bool byText = sole >= 0 && sole < storedCount_ && result_;
        std::vector<std::pair<QByteArray, bool>> answers;  // few: a list beats a hash
        std::optional<bool> answerForNull;
        // the answer for a row whose cell of that column is the server's text
        // (null: the server sent null)
        const auto matchesText = [&](const char *text, int length) {
            // Every row whose cell is null shares one answer. It is worked out from the first such
            // row, read through current.
            if (!text) {
                if (!answerForNull)
                    answerForNull = filterExpr_.matches(read);
                return *answerForNull;
            }
            const QByteArrayView cell(text, length);
            for (const auto &[seen, answer] : answers)
                if (seen == cell)
                    return answer;
            const bool answer = filterExpr_.matches(read);
            // At most 64 distinct texts are kept. Texts seen after that are still matched
            // correctly, but their answers are not stored.
            if (answers.size() < 64)
                answers.emplace_back(cell.toByteArray(), answer);
            return answer;
        };
        const auto matchesRow = [&](int s) {
            // A cell the row has changed is not the server's text, so for that row the expression
            // is evaluated in full.
            if (!byText || ownValue(s, sole))
                return filterExpr_.matches(read);
            const char *text = nullptr;
            int length = 0;
            if (!baseCell(s, sole, text, length))
                text = nullptr;
            return matchesText(text, length);
        };
        // This path is taken only without a predicate, because it does not call one.
        if (byText && !predicate_) {
            // The column's cells are found first, then matched: finding a
            // row's cell does not wait on the row before, so the reads from
            // memory of a large result overlap instead of queueing.
            const std::size_t n = order_.size();
            struct Cell {
                const char *text;
                int length;
                bool own;
            };
            std::vector<Cell> cells(n);
            for (std::size_t i = 0; i < n; ++i) {
                Cell &c = cells[i];
                c.own = ownValue(order_[i], sole) != nullptr;
                c.length = 0;
                if (c.own || !baseCell(order_[i], sole, c.text, c.length))
                    c.text = nullptr;
            }
            // While row i is matched, the cell 16 rows ahead is prefetched.
            constexpr std::size_t kAhead = 16;
            for (std::size_t i = 0; i < n; ++i) {
                if (i + kAhead < n && cells[i + kAhead].text)
                    __builtin_prefetch(cells[i + kAhead].text);
                current = order_[i];
                readColumn = -1;
                // current is set before matching because both matchesText and the reader evaluate
                // the expression on current.
                if (cells[i].own ? filterExpr_.matches(read) : matchesText(cells[i].text, cells[i].length))
                    view_.push_back(current);
            }
        } else {
            for (const int s : order_) {
                current = s;
                readColumn = -1;
                if (predicate_ && !predicate_(Row(this, s)))
                    continue;
                if (expression && !matchesRow(s))
                    continue;
                view_.push_back(s);
            }
        }
    }
    if (!sortKeys_.empty() && view_.size() > 1) {
        // Each sort key's values are read once for every row, so the comparator does not read
        // cells again.
        std::vector<std::vector<Value>> keys(sortKeys_.size());
        for (std::size_t k = 0; k < sortKeys_.size(); ++k) {
            keys[k].reserve(view_.size());
            for (const int s : view_)
                keys[k].push_back(slotValue(s, sortKeys_[k].first));
        }
        std::vector<std::size_t> idx(view_.size());
        std::iota(idx.begin(), idx.end(), 0);
        // The sort is stable, so rows equal on every key keep their filtered order. A comparison
        // that throws ConversionError counts as equal. second set means descending.
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            for (std::size_t k = 0; k < sortKeys_.size(); ++k) {
                int c = 0;
                try {
                    c = compareValues(keys[k][a], keys[k][b]);
                } catch (const ConversionError &) {
                    c = 0;
                }
                if (c != 0)
                    return sortKeys_[k].second ? c > 0 : c < 0;
            }
            return false;
        });
        std::vector<int> sorted(view_.size());
        for (std::size_t i = 0; i < idx.size(); ++i)
            sorted[i] = view_[idx[i]];
        view_ = std::move(sorted);
    }
    // The current row becomes keepSlot at its new position when it is still shown, else the first
    // row, else -1 for an empty view.
    int pos = view_.empty() ? -1 : 0;
    if (keepSlot >= 0) {
        const auto it = std::find(view_.begin(), view_.end(), keepSlot);
        if (it != view_.end())
            pos = static_cast<int>(it - view_.begin());
    }
    cur_ = pos;
}

void Dataset::applyFilterChange()
{
    if (!isOpen())
        return;
    // When closed, nothing is rebuilt or signalled. After rebuilding, the current row is the first
    // row.
    notifyReset(true);
    rebuildView(-1);
    bof_ = true;
    eof_ = view_.empty();
    notifyReset(false);
    if (disabled_ == 0)
        emit currentRowChanged(cur_);
}

void Dataset::setFilter(const QString &expression)
{
    if (isOpen() && filtered_) {
        leaveRow();
        // The text is parsed into a local before anything is stored. Names resolve through
        // fieldIndex, and columns past storedCount_ are typed as Text.
        FilterExpression parsed = FilterExpression::parse(
            expression, [this](QStringView n) { return fieldIndex(n); },
            [this](int c) { return c < storedCount_ ? at(types_, c) : DataType::Text; });
        filterText_ = expression;
        filterExpr_ = std::move(parsed);
        applyFilterChange();
    } else {
        // When the dataset is closed or unfiltered, only the text is kept; setFiltered(true)
        // parses it when the dataset is open.
        filterText_ = expression;
    }
}

void Dataset::setFiltered(bool on)
{
    if (on == filtered_)
        return;
    if (!isOpen()) {
        filtered_ = on;
        return;
    }
    // The row is left before the expression changes, so a post is checked under the old filter.
    leaveRow();
    if (on) {
        filterExpr_ = FilterExpression::parse(
            filterText_, [this](QStringView n) { return fieldIndex(n); },
            [this](int c) { return c < storedCount_ ? at(types_, c) : DataType::Text; });
    } else {
        filterExpr_ = FilterExpression();
    }
    filtered_ = on;
    applyFilterChange();
}

void Dataset::setFilterPredicate(Predicate predicate)
{
    // The predicate is stored even when closed. applyFilterChange then returns without rebuilding.
    if (isOpen())
        leaveRow();
    predicate_ = std::move(predicate);
    applyFilterChange();
}

std::vector<std::pair<int, bool>> Dataset::parseSort(const QString &sort) const
{
    std::vector<std::pair<int, bool>> keys;
    // Example: "a, b  DESC" gives [(column of a, false), (column of b, true)]. simplified
    // collapses the spaces, so "b DESC" splits into two words.
    for (const QString &part : sort.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        if (words.isEmpty() || words.front().isEmpty())
            continue;
        bool descending = false;
        // A part with more than two words, or with a second word other than asc or desc, throws.
        if (words.size() > 2 || (words.size() == 2 && words[1].compare(u"asc", Qt::CaseInsensitive) != 0 &&
                                 words[1].compare(u"desc", Qt::CaseInsensitive) != 0))
            throw DatasetError(QStringLiteral("Sort order '%1' is not understood").arg(part.trimmed()));
        if (words.size() == 2)
            descending = words[1].compare(u"desc", Qt::CaseInsensitive) == 0;
        keys.emplace_back(requireField(words[0]), descending);
    }
    return keys;
}

void Dataset::setSort(const QString &sort)
{
    if (!isOpen()) {
        sortText_ = sort;
        return;
    }
    // The sort is parsed before the row is left, so text that cannot be parsed throws with the
    // edit untouched.
    std::vector<std::pair<int, bool>> keys = parseSort(sort);
    leaveRow();
    sortText_ = sort;
    sortKeys_ = std::move(keys);
    // The slot is read after leaveRow, so the sort keeps on the row that is current once the edit
    // is finished.
    const int keep = currentSlot();
    notifyReset(true);
    rebuildView(keep);
    notifyReset(false);
    if (disabled_ == 0)
        emit currentRowChanged(cur_);
}

}  // namespace qv
