#pragma once

#include "data/Value.h"

#include <QString>

#include <functional>
#include <memory>

namespace qv {

// The small filter language of the lists: comparisons (= <> < <= > >=) of a
// field with a number, a quoted text or date ('2026-12-12', read with the
// process date format), true/false or another field; "is null" and "is not
// null"; joined with and / or / not and parentheses. Field names are found
// without regard to case. A NULL field value makes a comparison false.
//
//   (iStatus = 1 or iStatus = 2)
//   (iStatus = 2) and (dMaturityDate <= '2026-12-12')
//   iType = 1 and idCurrency = 3 and idLender_Participant = 7
class FilterExpression {
public:
    // Resolves a field name to its column (-1 when unknown) and gives the
    // column's type; literals are converted to the type of the field they
    // meet once, here. Raises UnknownNameError naming an unknown field, and
    // DatasetError or ConversionError for text that is not an expression.
    using Resolver = std::function<int(QStringView name)>;
    using TypeOf = std::function<DataType(int column)>;
    static FilterExpression parse(const QString &text, const Resolver &resolve, const TypeOf &typeOf);

    FilterExpression();
    ~FilterExpression();
    FilterExpression(FilterExpression &&) noexcept;
    FilterExpression &operator=(FilterExpression &&) noexcept;

    bool isEmpty() const;
    // Reads a column of the row being tested.
    using Reader = std::function<Value(int column)>;
    bool matches(const Reader &read) const;
    // The one column the expression reads, or -1 when it reads several or none.
    int soleColumn() const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

}  // namespace qv
