// The in-memory sorting of a fetched result.
#include "platform/ado/ado.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>

#include "platform/ado/sortkey.h"

// The fetched data stays in place: order_ lists row numbers in sorted sequence, and an empty
// order_ means the fetched order. All rows must be fetched first, since the keys cover rows 0 to
// rows_ - 1. An unknown field throws before sort_ and order_ change, so the former sort stays in
// force.
void TADOQuery::SetSort(const QString& sort) {
    RequireActive();
    locate_.reset();
    FetchAll();
    struct Key {
        int col;
        bool desc;
    };
    std::vector<Key> keys;
    for (const QString& part : sort.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // "Name DESC, Code" gives Name descending, then Code ascending; a second word other than
        // DESC counts as ascending.
        QStringList words = part.simplified().split(QLatin1Char(' '));
        if (words.isEmpty() || words[0].isEmpty()) continue;
        const int col = FindField(words[0]);
        if (col < 0)
            throw EDatabaseError(QStringLiteral("%1: 找不到字段 '%2'").arg(objectName(), words[0]));
        const bool desc =
            words.size() > 1 && words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        keys.push_back({col, desc});
    }
    // Keep the current record current.
    const std::size_t curPhys = cur_ >= 0 ? Physical(cur_) : 0;
    // The physical row had to be read above, while order_ still held the old order.
    sort_ = sort;
    order_.clear();
    if (!keys.empty()) {
        const int cols = int(names_.size());
        // Text is ordered as Chinese users expect (pinyin), numbers numerically, NULL first.
        QCollator coll{QLocale(QLocale::Chinese, QLocale::China)};
        coll.setNumericMode(false);
        // What a comparison needs of each cell, side by side, so that sorting touches no row.
        enum : std::uint8_t { kNull, kEmpty, kNumber, kText };
        struct Cell {
            std::uint8_t kind;
            double number;
        };
        std::vector<std::vector<TTextSortKey>> textKeys(keys.size());
        std::vector<std::vector<Cell>> cells(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            textKeys[k].reserve(rows_);
            cells[k].reserve(rows_);
            for (std::size_t r = 0; r < rows_; ++r) {
                int len;
                const char* p = CellData(r, keys[k].col, &len);
                textKeys[k].push_back(TextSortKey(coll, QString::fromUtf8(p, len)));
                // kinds_ holds row after row: with 5 columns, row 2 and column 3 is entry 2 * 5 +
                // 3 = 13.
                const TFieldKind kind = kinds_[r * std::size_t(cols) + std::size_t(keys[k].col)];
                if (kind == TFieldKind::Null)
                    cells[k].push_back({kNull, 0});
                else if (kind == TFieldKind::Integer || kind == TFieldKind::Float)
                    cells[k].push_back({kNumber, QByteArray::fromRawData(p, len).toDouble()});
                else
                    // The collator gives no usable key for empty text: empty sorts first.
                    cells[k].push_back({len == 0 ? kEmpty : kText, 0});
            }
        }
        order_.resize(rows_);
        std::iota(order_.begin(), order_.end(), 0u);
        auto cmp = [&](std::uint32_t a, std::uint32_t b) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const Cell& x = cells[k][a];
                const Cell& y = cells[k][b];
                int r = 0;
                if (x.kind == kNull || y.kind == kNull) {
                    // A NULL x against a value gives 0 - 1 = -1, so it comes first; two NULLs give
                    // 0 and leave the choice to the next key.
                    r = int(x.kind != kNull) - int(y.kind != kNull);
                } else if (x.kind == kNumber && y.kind == kNumber) {
                    r = int(x.number > y.number) - int(x.number < y.number);
                } else if (x.kind == kEmpty || y.kind == kEmpty) {
                    r = int(x.kind != kEmpty) - int(y.kind != kEmpty);
                } else {
                    r = textKeys[k][a].compare(textKeys[k][b]);
                    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
                }
                // Descending swaps the test instead of reversing the finished list, so NULLs go
                // last while equal rows keep their sequence.
                if (r != 0) return keys[k].desc ? r > 0 : r < 0;
            }
            return false;
        };
        // Rows equal in all keys stay in fetched order, because iota starts from it and the sort
        // is stable; the previous sort has no influence.
        std::stable_sort(order_.begin(), order_.end(), cmp);
    }
    if (cur_ >= 0) {
        if (order_.empty()) {
            cur_ = int(curPhys);
        } else {
            // order_ holds each row number once, so the search finds the record's new position:
            // with order_ 2, 0, 1, physical row 0 is at position 1.
            cur_ = int(std::find(order_.begin(), order_.end(), std::uint32_t(curPhys)) -
                       order_.begin());
        }
    }
    Changed();
    Moved();
}
