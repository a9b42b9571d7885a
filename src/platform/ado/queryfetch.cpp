// The fetching of a query's rows: all at once, or in slices between the event loop's work.
#include "platform/ado/queryfetch.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <thread>

using ado_detail::kSliceNanoseconds;

// Steps up to `rows` more rows (all when negative), for at most about `nanoseconds` (no limit
// when negative). Values are copied into one buffer that grows by doubling; when the result is
// complete the unused tail is cut and the statement reset.
bool TADOQuery::FetchRows(qsizetype rows, qint64 nanoseconds) {
    sqlite3_stmt* s = fetch_->stmt;
    const int cols = int(names_.size());
    char* out = arena_.data();
    auto put = [&](const void* p, int n) {
        if (n <= 0) return;
        if (used_ + n > arena_.size()) {
            arena_.resize(std::max<qsizetype>(2 * arena_.size(), used_ + n + 256));
            out = arena_.data();
        }
        std::memcpy(out + used_, p, std::size_t(n));
        used_ += n;
    };
    QElapsedTimer clock;
    if (nanoseconds >= 0) clock.start();
    int rc = SQLITE_ROW;
    for (qsizetype n = 0; rows < 0 || n < rows; ++n) {
        if (nanoseconds >= 0 && (n & 63) == 63 && clock.nsecsElapsed() > nanoseconds) break;
        rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) break;
        for (int c = 0; c < cols; ++c) {
            TFieldKind k;
            switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                    k = TFieldKind::Integer;
                    break;
                case SQLITE_FLOAT:
                    k = TFieldKind::Float;
                    break;
                case SQLITE_BLOB:
                    k = TFieldKind::Blob;
                    break;
                case SQLITE_NULL:
                    k = TFieldKind::Null;
                    break;
                default:
                    k = TFieldKind::Text;
                    break;
            }
            if (k == TFieldKind::Blob) {
                const void* p = sqlite3_column_blob(s, c);
                put(p, sqlite3_column_bytes(s, c));
            } else if (k != TFieldKind::Null) {
                const unsigned char* p = sqlite3_column_text(s, c);
                put(p, sqlite3_column_bytes(s, c));
            }
            ends_.push_back(std::uint32_t(used_));
            kinds_.push_back(k);
        }
        ++rows_;
    }
    if (rc == SQLITE_ROW) return false;
    if (rc != SQLITE_DONE) {
        const QString sql = SQL.Text();
        EndFetch();
        Close();
        conn_->RaiseEngineError(sql, rc);
    }
    EndFetch();
    arena_.resize(used_);
    // Cut the tail of the last doubling, unless it is too small to be worth a copy.
    if (arena_.capacity() - used_ > std::max<qsizetype>(4096, used_ / 8)) arena_.squeeze();
    ends_.shrink_to_fit();
    kinds_.shrink_to_fit();
    return true;
}

void TADOQuery::EndFetch() {
    if (!fetch_) return;
    sqlite3_reset(fetch_->stmt);
    sqlite3_clear_bindings(fetch_->stmt);
    fetch_.reset();
    if (conn_ && conn_->fetching_ == this) conn_->fetching_ = nullptr;
}

void TADOQuery::FetchUntil(std::size_t rows) const {
    auto* self = const_cast<TADOQuery*>(this);
    if (!fetch_ || rows_ >= rows) return;
    const std::size_t before = rows_;
    Q_EMIT self->WaitingForRows(true);
    struct Done {
        TADOQuery* q;
        ~Done() { Q_EMIT q->WaitingForRows(false); }
    } done{self};
    // A walk row by row fetches ahead in chunks.
    const bool complete = self->FetchRows(
        rows == SIZE_MAX ? -1 : std::max<qsizetype>(qsizetype(rows - rows_), 1024), -1);
    if (rows_ != before || complete) self->Announce(complete);
}

void TADOQuery::FetchSlice() {
    if (!fetch_) return;
    Announce(FetchRows(-1, kSliceNanoseconds));
}

void TADOQuery::Announce(bool complete) {
    if (!complete) ScheduleSlice();
    TryLocate();
    if (disableCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    Q_EMIT RowsFetched(complete);
}

void TADOQuery::ScheduleSlice() {
    if (!fetch_ || fetch_->scheduled) return;
    fetch_->scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (!fetch_) return;
        fetch_->scheduled = false;
        FetchSlice();
    });
}
